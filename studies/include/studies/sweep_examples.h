// The sweep's reproducers as one set: every example is written, or none is.
// A failure part way (a full disk, a name that is taken by a folder) removes
// the files the set wrote so far and the folders it created, and so does a
// catchable signal for the files (formats/signal_cleanup.h).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "studies/sweep.h"

namespace vesperlanthorn::studies {

class SweepExamples {
public:
    // Creates the folder (and missing parents) at once, so that a bad path
    // fails before the sweep runs.
    explicit SweepExamples(std::string directory);
    // Unless finished: removes every file the set wrote and the folders it
    // created.
    ~SweepExamples();
    SweepExamples(const SweepExamples&) = delete;
    SweepExamples& operator=(const SweepExamples&) = delete;

    // Writes one example's scenario and fault script (writeSweepExample).
    void add(std::uint32_t mode, const SweepWrite& write, const SweepCase& c, Variant variant,
             const SweepSettings& settings);
    // The set is complete: it stays.
    void finish();

private:
    struct Written {
        std::string path;
        int cleanupSlot;
    };
    std::string directory_;
    std::vector<std::filesystem::path> created_;  // outermost first
    std::vector<Written> written_;
    bool finished_ = false;
};

}  // namespace vesperlanthorn::studies
