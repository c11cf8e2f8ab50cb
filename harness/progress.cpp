/*
 * Draws a single status line on stderr that overwrites itself as work advances and is erased at
 * the end. Both time limits are measured from construction, so build the object when the work
 * starts.
 */
#include "harness/progress.h"

#include <unistd.h>

#include <cstdio>

namespace vesperlanthorn::tool {

Progress::Progress(std::string unit, std::uint64_t total)
    : enabled_(::isatty(STDERR_FILENO) == 1),
      unit_(std::move(unit)),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

Progress::~Progress() {
    // Returns to the line start and clears it, but only if something was drawn, so quiet runs emit
    // no escape codes.
    if (shown_) std::fputs("\r\033[K", stderr);
}

void Progress::show(std::uint64_t done) {
    const auto now = std::chrono::steady_clock::now();
    // Short jobs stay quiet; then at most four updates a second.
    if (now - start_ < std::chrono::milliseconds(500) || now - last_ < std::chrono::milliseconds(250)) {
        return;
    }
    last_ = now;
    shown_ = true;
    // At least 0.5 here, so the rate never divides by zero.
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = static_cast<double>(done) / seconds;
    // A total of zero means no percentage can be given.
    if (total_ > 0) {
        std::fprintf(stderr, "\r\033[K%llu of %llu %s (%.0f%%), %.0f %s/s",
                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
                     unit_.c_str(), 100.0 * static_cast<double>(done) / static_cast<double>(total_),
                     rate, unit_.c_str());
    } else {
        std::fprintf(stderr, "\r\033[K%llu %s, %.0f %s/s", static_cast<unsigned long long>(done),
                     unit_.c_str(), rate, unit_.c_str());
    }
    std::fflush(stderr);
}

}  // namespace vesperlanthorn::tool
