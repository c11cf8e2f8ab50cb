#include "command/words.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vesperlanthorn::tool {

std::string counted(std::uint64_t n, std::string_view singular, std::string_view plural) {
    std::string text = std::to_string(n) + " ";
    if (n == 1) return text.append(singular);
    if (!plural.empty()) return text.append(plural);
    return text.append(singular).append("s");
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

}  // namespace vesperlanthorn::tool
