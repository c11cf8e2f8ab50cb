// Progress of a long job on standard error: a line redrawn in place on a
// terminal (the default), plain lines every few seconds for logs and batch
// jobs (--progress), or nothing (--quiet).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vesperlanthorn::processes {

enum class ProgressStyle {
    terminal,  // redrawn in place, only when standard error is a terminal
    lines,     // a plain line every few seconds, wherever standard error goes
    quiet,     // nothing
};

// The style of every Progress of this process (standard error is the
// process's): the front end sets it once from --progress or --quiet.
void setProgressStyle(ProgressStyle style);
ProgressStyle progressStyle();

// "4 s", "3 min 20 s", "2 h 05 min": a time left, to the second below an hour.
std::string durationText(double seconds);

class Progress {
public:
    // total 0: unknown. `unit` names what is counted ("steps", "runs");
    // `lineEvery` is the time between two plain lines (--progress).
    Progress(std::string unit, std::uint64_t total,
             std::chrono::milliseconds lineEvery = std::chrono::seconds(5));
    ~Progress();  // clears the terminal line

    // Cheap enough to call every step: looks at the clock every 4096 calls.
    void update(std::uint64_t done) {
        if (enabled_ && (++calls_ & 4095) == 0) show(done);
    }
    // Looks at the clock on every call, for slow jobs.
    void updateNow(std::uint64_t done) {
        if (enabled_) show(done);
    }

private:
    void show(std::uint64_t done);

    ProgressStyle style_;
    bool enabled_;
    bool shown_ = false;
    std::uint64_t calls_ = 0;
    std::string unit_;
    std::uint64_t total_;
    std::chrono::steady_clock::duration lineEvery_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace vesperlanthorn::processes
