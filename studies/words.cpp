#include "studies/words.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vesperlanthorn::studies {

std::string counted(std::uint64_t n, std::string_view singular, std::string_view plural) {
    std::string text = std::to_string(n) + " ";
    if (n == 1) return text.append(singular);
    if (!plural.empty()) return text.append(plural);
    return text.append(singular).append("s");
}

namespace {

// The most digits tried: enough to tell any two doubles apart in "%g", and
// any end of an interval of up to 10^20 runs from 0 in "%f".
constexpr int mostSignificant = 17;
constexpr int mostDecimals = 24;

std::string printed(double percent, PercentDigits d) {
    char text[64];
    std::snprintf(text, sizeof text, d.significant ? "%.*g" : "%.*f", d.precision, percent);
    return text;
}

// Whether `text` reads as 0 or 100 while `percent` is neither.
bool readsAsAnEnd(double percent, const std::string& text) {
    const double shown = std::strtod(text.c_str(), nullptr);
    return (shown == 0.0 && percent != 0.0) || (shown == 100.0 && percent != 100.0);
}

int most(PercentDigits d) { return d.significant ? mostSignificant : mostDecimals; }

}  // namespace

std::string percentText(double percent, PercentDigits d) {
    std::string text = printed(percent, d);
    while (readsAsAnEnd(percent, text) && d.precision < most(d)) {
        ++d.precision;
        text = printed(percent, d);
    }
    return text;
}

std::string percentInterval(double low, double high, PercentDigits d, std::string_view unit) {
    std::string a = printed(low, d);
    std::string b = printed(high, d);
    while ((readsAsAnEnd(low, a) || readsAsAnEnd(high, b) || (low != high && a == b)) &&
           d.precision < most(d)) {
        ++d.precision;
        a = printed(low, d);
        b = printed(high, d);
    }
    return "[" + a + std::string(unit) + ", " + b + std::string(unit) + "]";
}

namespace {

// A file the shell would run for a command name: a regular file we may execute.
bool runnable(const std::string& path, struct stat& s) {
    return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string commandForShell() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "vesperlanthorn";  // no /proc: the name is the best guess
    struct stat selfStat {};
    if (::stat(self.c_str(), &selfStat) != 0) return shellQuoted(self.string());
    const std::string name = self.filename().string();
    // The name runs this binary only if the first file of that name on PATH
    // that can be run is this one.
    const char* path = std::getenv("PATH");
    if (path == nullptr) return shellQuoted(self.string());
    std::string_view dirs = path;
    while (true) {
        const std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        if (dir.empty()) dir = ".";  // an empty entry means the current directory
        const std::string candidate = std::string(dir) + "/" + name;
        struct stat s {};
        if (runnable(candidate, s)) {
            if (s.st_dev == selfStat.st_dev && s.st_ino == selfStat.st_ino) return shellQuoted(name);
            break;
        }
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return shellQuoted(self.string());
}

std::string shellQuoted(std::string_view word) {
    const bool plain =
        !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                "0123456789_-./+:,=@%") == std::string_view::npos;
    if (plain) return std::string(word);
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace vesperlanthorn::studies
