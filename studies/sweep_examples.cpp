#include "studies/sweep_examples.h"

#include <sys/stat.h>

#include <system_error>

#include "formats/error.h"
#include "formats/signal_cleanup.h"

namespace vesperlanthorn::studies {

using formats::ToolError;
using formats::registerCleanup;
using formats::unregisterCleanup;

namespace {

// A file's identity: a file put in place by an output file is a new one,
// so a changed identity tells what this set wrote from what was there.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

Identity identityOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {};
    return {true, info.st_dev, info.st_ino};
}

}  // namespace

SweepExamples::SweepExamples(std::string directory) : directory_(std::move(directory)) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::path p = fs::absolute(directory_, ec); !p.empty() && !fs::exists(p, ec);
         p = p.parent_path()) {
        created_.insert(created_.begin(), p);
        if (p == p.parent_path()) break;
    }
    fs::create_directories(directory_, ec);
    if (ec) {
        created_.clear();
        throw ToolError("--examples: cannot create the directory " + formats::quoted(directory_) + ": " +
                        ec.message());
    }
}

SweepExamples::~SweepExamples() {
    for (const Written& w : written_) unregisterCleanup(w.cleanupSlot);
    if (finished_) return;
    std::error_code ec;
    for (const Written& w : written_) std::filesystem::remove(w.path, ec);
    // Innermost first; a folder that is not empty (something else was put
    // there meanwhile) stays.
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) std::filesystem::remove(*it, ec);
}

void SweepExamples::add(std::uint32_t mode, const SweepWrite& write, const SweepCase& c,
                        Variant variant, const SweepSettings& settings) {
    const std::string stem = (std::filesystem::path(directory_) / exampleStem(mode, write)).string();
    const std::string paths[2] = {stem + ".scenario.csv", stem + ".faults.csv"};
    const Identity before[2] = {identityOf(paths[0]), identityOf(paths[1])};
    // Whether it completes or not, note what it put in place.
    const auto note = [&] {
        for (int i = 0; i < 2; ++i) {
            const Identity now = identityOf(paths[i]);
            if (now.exists && !(now == before[i])) {
                written_.push_back({paths[i], registerCleanup(paths[i])});
            }
        }
    };
    try {
        writeSweepExample(directory_, mode, write, c, variant, settings);
    } catch (...) {
        note();
        throw;
    }
    note();
}

void SweepExamples::finish() { finished_ = true; }

}  // namespace vesperlanthorn::studies
