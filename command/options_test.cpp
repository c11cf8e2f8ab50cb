// Every command's options as its declarations make them: in the usage line
// and the help, refused with the option named, one meaning per name.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/arguments.h"
#include "end_to_end_fixtures.h"
#include "command/subcommands.h"

namespace vesperlanthorn::command {

using formats::Option;

namespace {

class Options : public EndToEnd {};

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// `word` in `text` as a word of its own: "--twin" is not in "[--twin-output FILE]".
bool hasWord(const std::string& text, const std::string& word) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const char before = at == 0 ? ' ' : text[at - 1];
        const char after = at + word.size() < text.size() ? text[at + word.size()] : '\n';
        if ((before == ' ' || before == '[') && (after == ' ' || after == ']' || after == '\n')) return true;
    }
    return false;
}

TEST_F(Options, EveryDeclaredOptionIsInTheUsageAndHelpAndABadValueNamesIt) {
    for (const Subcommand* s : subcommands()) {
        const std::string name(s->name);
        const Result help = run(name + " --help");
        ASSERT_EQ(0, help.status) << name;
        const std::size_t blank = help.out.find("\n\n");
        ASSERT_NE(std::string::npos, blank) << name;
        const std::string usage = help.out.substr(0, blank);
        const std::string text = help.out.substr(blank);
        // The usage line is wrapped to a terminal's width.
        for (std::size_t at = 0, end = 0; at < usage.size(); at = end + 1) {
            end = std::min(usage.find('\n', at), usage.size());
            EXPECT_LE(end - at, 80u) << name << ": " << usage.substr(at, end - at);
        }
        const std::vector<Option> options = s->options();
        ASSERT_FALSE(options.empty()) << name;
        for (const Option& o : options) {
            const std::string option(o.name);
            const std::string label = o.takesValue() ? option + " " + std::string(o.value) : option;
            const std::string where = name + " " + option;
            EXPECT_TRUE(hasWord(usage, label)) << where << "\n" << usage;
            // One entry, at the start of a line.
            EXPECT_EQ(1u, count(text, "\n  " + label + " ") + count(text, "\n  " + label + "\n"))
                << where << "\n" << text;
            if (!o.oldName.empty()) {
                EXPECT_NE(std::string::npos, text.find(std::string(o.oldName))) << where;
            }
            // A flag takes no value; every value option refuses an empty one.
            const Result bad = run(name + " " + (o.takesValue() ? option + " ''" : option + "=yes"));
            EXPECT_EQ(2, bad.status) << where << "\n" << bad.err;
            EXPECT_NE(std::string::npos, bad.err.find(option)) << where << "\n" << bad.err;
            EXPECT_TRUE(bad.out.empty()) << where;
        }
        const Result unknown = run(name + " --no-such-option");
        EXPECT_EQ(2, unknown.status) << name;
        EXPECT_NE(std::string::npos, unknown.err.find("unknown option '--no-such-option'")) << name << unknown.err;
    }
}

// --seed reads the same everywhere: plain digits up to 2^64-1. Where it goes
// to srand (run, fly) a seed beyond an unsigned int is refused, not folded.
TEST_F(Options, TheSeedReadsTheSameInEveryCommand) {
    struct Case {
        std::string command;
        std::string seed;
        int status;
        std::string message;  // in standard error
    };
    const std::string big = "18446744073709551615";
    const std::vector<Case> cases = {
        {"run -o o.csv", "4294967295", 0, ""},
        {"run", "4294967296", 2, "--seed: 4294967296 is above 4294967295: this seed goes to srand"},
        {"fly", "4294967296", 2, "--seed: 4294967296 is above 4294967295: this seed goes to srand"},
        {"campaign --runs 1 -o c.csv", big, 0, ""},
        {"upset --rates 1e-6 --runs 1 -o u.csv", big, 0, ""},
        {"campaign --runs 1", "18446744073709551616", 2, "--seed: expected a whole number, found \"18446744073709551616\""},
        {"upset --rates 1e-6 --runs 1", "18446744073709551616", 2,
         "--seed: expected a whole number, found \"18446744073709551616\""},
    };
    for (const Case& c : cases) {
        const Result r = run(c.command + " --seed " + c.seed);
        EXPECT_EQ(c.status, r.status) << c.command << " " << c.seed << "\n" << r.err;
        if (!c.message.empty()) {
            EXPECT_NE(std::string::npos, r.err.find(c.message)) << c.command << "\n" << r.err;
        }
    }
    // The same refusal, word for word, from each command that takes a seed.
    for (const char* command : {"run", "fly", "campaign --runs 1", "upset --rates 1e-6 --runs 1"}) {
        const Result r = run(std::string(command) + " --seed -1");
        EXPECT_EQ(2, r.status) << command;
        EXPECT_EQ("vesperlanthorn: --seed: expected a whole number, found \"-1\" (see vesperlanthorn --help)\n", r.err)
            << command;
    }
}

// run's threads are --threads; --jobs, the studies' worker processes, is
// still taken by run as its old name, with one warning however often given.
TEST_F(Options, RunTakesItsOldJobsSpellingWithOneWarning) {
    ASSERT_EQ(0, run("scenario -o s.csv").status);
    const Result threads = run("run s.csv --threads 3 -o out.csv");
    ASSERT_EQ(0, threads.status) << threads.err;
    EXPECT_TRUE(threads.err.empty()) << threads.err;
    const std::string outputs = read("out.csv");
    const Result jobs = run("run s.csv --jobs 2 --jobs=3 -o out.csv");
    ASSERT_EQ(0, jobs.status) << jobs.err;
    EXPECT_EQ("vesperlanthorn: warning: --jobs is the old name of --threads here; give --threads\n", jobs.err);
    EXPECT_EQ(outputs, read("out.csv"));
    EXPECT_EQ(threads.out, jobs.out);
    const Result zero = run("run s.csv --jobs 0");
    EXPECT_EQ(2, zero.status);
    EXPECT_NE(std::string::npos, zero.err.find("--threads: expected 1 to 4096 threads")) << zero.err;
    // The studies' --jobs is processes; --threads is no option of theirs.
    const Result study = run("campaign s.csv --runs 2 --threads 2");
    EXPECT_EQ(2, study.status);
    EXPECT_NE(std::string::npos, study.err.find("unknown option '--threads'")) << study.err;
}

}  // namespace
}  // namespace vesperlanthorn::command
