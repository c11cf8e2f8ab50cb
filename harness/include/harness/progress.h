// Progress of a long job on stderr, shown only when stderr is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vesperlanthorn::tool {

class Progress {
public:
    // total 0: unknown. `unit` names what is counted ("steps", "runs").
    Progress(std::string unit, std::uint64_t total);
    ~Progress();  // clears the line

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

    bool enabled_;
    bool shown_ = false;
    std::uint64_t calls_ = 0;
    std::string unit_;
    std::uint64_t total_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace vesperlanthorn::tool
