/*
 * Reports a long job's progress on standard error. Each Progress takes the process-wide style when
 * it is constructed; show then drops calls that come too early and writes count, rate and time
 * left for the others.
 */
#include "processes/progress.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>

namespace vesperlanthorn::processes {
namespace {

std::atomic<ProgressStyle> style{ProgressStyle::terminal};

// Short jobs stay quiet; then at most four redraws a second on a terminal.
constexpr auto firstAfter = std::chrono::milliseconds(500);
constexpr auto redrawEvery = std::chrono::milliseconds(250);

}  // namespace

void setProgressStyle(ProgressStyle s) { style.store(s); }
ProgressStyle progressStyle() { return style.load(); }

// The negated test also catches NaN, and the upper limit keeps infinity and huge values away from
// llround.
std::string durationText(double seconds) {
    if (!(seconds >= 0.0) || seconds > 1e9) return "?";
    // Rounding comes before the split into units, so 59.6 reads "1 min 00 s" and not "60 s".
    const auto s = static_cast<unsigned long long>(std::llround(seconds));
    char text[48];
    if (s < 60) {
        std::snprintf(text, sizeof text, "%llu s", s);
    } else if (s < 3600) {
        std::snprintf(text, sizeof text, "%llu min %02llu s", s / 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu h %02llu min", s / 3600, s / 60 % 60);
    }
    return text;
}

// Whether to draw is settled here, so a later setProgressStyle does not affect an existing object.
Progress::Progress(std::string unit, std::uint64_t total, std::chrono::milliseconds lineEvery)
    : style_(progressStyle()),
      enabled_(style_ == ProgressStyle::lines ||
               (style_ == ProgressStyle::terminal && ::isatty(STDERR_FILENO) == 1)),
      unit_(std::move(unit)),
      total_(total),
      lineEvery_(lineEvery),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

Progress::~Progress() {
    if (shown_ && style_ == ProgressStyle::terminal) std::fputs("\r\033[K", stderr);
}

void Progress::show(std::uint64_t done) {
    const auto now = std::chrono::steady_clock::now();
    const bool lines = style_ == ProgressStyle::lines;
    const std::chrono::steady_clock::duration first = lines ? lineEvery_ : firstAfter;
    const std::chrono::steady_clock::duration every = lines ? lineEvery_ : redrawEvery;
    // Time is measured from the start and from the last output, so a terminal stays empty for 500
    // ms and plain lines wait one full interval.
    if (now - start_ < first || now - last_ < every) {
        return;
    }
    last_ = now;
    shown_ = true;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = static_cast<double>(done) / seconds;
    std::string text = std::to_string(done);
    char part[96];
    if (total_ > 0) {
        std::snprintf(part, sizeof part, " of %llu %s (%.0f%%)", static_cast<unsigned long long>(total_),
                      unit_.c_str(), 100.0 * static_cast<double>(done) / static_cast<double>(total_));
        text += part;
    } else {
        text += " " + unit_;
    }
    std::snprintf(part, sizeof part, ", %.0f %s/s", rate, unit_.c_str());
    text += part;
    // Zero done would give a zero rate, and done above the total would wrap the unsigned
    // difference. For 300 of 1000 after 60 s, the rate is 5/s and 700 / 5 gives "2 min 20 s left".
    if (total_ > 0 && done > 0 && done <= total_) {
        text += ", " + durationText(static_cast<double>(total_ - done) / rate) + " left";
    }
    if (lines) {
        std::fprintf(stderr, "vesperlanthorn: %s\n", text.c_str());
    } else {
        // Return to the line start and erase it first, so a shorter text leaves no remains of a
        // longer one.
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
    }
    std::fflush(stderr);
}

}  // namespace vesperlanthorn::processes
