// Progress lines: what each style writes to standard error, and the time
// left as users read it.
#include "processes/progress.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>
#include <thread>

namespace vesperlanthorn::processes {
namespace {

// What the body writes to standard error (a file here, not a terminal).
template <typename Body>
std::string standardErrorOf(Body body) {
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(capture), STDERR_FILENO);
    body();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::rewind(capture);
    std::string text;
    for (int c; (c = std::fgetc(capture)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(capture);
    return text;
}

struct StyleGuard {
    ~StyleGuard() { setProgressStyle(ProgressStyle::terminal); }
};

TEST(Progress, EachStyleWritesWhatItPromises) {
    StyleGuard guard;
    const auto work = [] {
        Progress p("runs", 1000, std::chrono::milliseconds(20));
        for (std::uint64_t done : {100u, 200u, 300u}) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            p.updateNow(done);
        }
    };
    // Lines for a log: one per interval, each whole, with the time left.
    setProgressStyle(ProgressStyle::lines);
    const std::string lines = standardErrorOf(work);
    EXPECT_NE(lines.find("vesperlanthorn: 100 of 1000 runs (10%), "), std::string::npos) << lines;
    EXPECT_NE(lines.find("vesperlanthorn: 300 of 1000 runs (30%), "), std::string::npos) << lines;
    EXPECT_NE(lines.find(" runs/s, "), std::string::npos) << lines;
    EXPECT_NE(lines.find(" left\n"), std::string::npos) << lines;
    EXPECT_EQ(lines.find('\r'), std::string::npos) << lines;
    // The terminal style draws nothing where standard error is no terminal,
    // and quiet draws nothing anywhere.
    for (ProgressStyle quietHere : {ProgressStyle::terminal, ProgressStyle::quiet}) {
        setProgressStyle(quietHere);
        EXPECT_EQ(standardErrorOf(work), "");
    }
}

TEST(Progress, TheTimeLeftReadsAsUsersSayIt) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "0 s"},         {4.4, "4 s"},           {59.4, "59 s"},          {60.0, "1 min 00 s"},
        {200.0, "3 min 20 s"}, {3599.4, "59 min 59 s"}, {3600.0, "1 h 00 min"}, {7500.0, "2 h 05 min"},
        {-1.0, "?"},          {1e300, "?"},
    };
    for (const auto& c : cases) EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;
    EXPECT_EQ(durationText(std::numeric_limits<double>::quiet_NaN()), "?");
}

}  // namespace
}  // namespace vesperlanthorn::processes
