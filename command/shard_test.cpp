// Sharded studies and `vesperlanthorn merge`, end to end: the built command
// on real files.
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "studies/sha256.h"
#include "studies/version.h"
#include "end_to_end_fixtures.h"

namespace vesperlanthorn::command {

using studies::Sha256;
using studies::versionName;

namespace {

namespace fs = std::filesystem;

// Adds the making of parts to the EndToEnd fixture, whose run, read and write the tests use to
// work on files in one directory.
class Shards : public EndToEnd {
protected:
    // Shards 1 to n of `study`, each with another worker count, as p<i>.csv.
    std::string shards(const std::string& study, int n, const std::string& prefix = "p") {
        // Each name is added with a space before it, so a caller can append the result straight to
        // "merge".
        std::string names;
        for (int i = n; i >= 1; --i) {  // listed last shard first: merge puts them in order
            const std::string name = prefix + std::to_string(i) + ".csv";
            // The worker count is 1 + i % 3, so shards 1, 2 and 3 run with 2, 3 and 1 workers. A
            // result that depended on the number of workers would then show up as a difference
            // after the merge.
            const Result r = run(study + " --shard " + std::to_string(i) + "/" + std::to_string(n) +
                                 " --jobs " + std::to_string(1 + i % 3) + " -o " + name);
            // The ASSERT macros need a function that returns void, so a failed shard is recorded
            // here and the loop goes on.
            EXPECT_EQ(0, r.status) << r.err;
            names += " " + name;
        }
        return names;
    }
};

// The summary without what depends on where the runs ran: the worker
// count, the time, the workers' speed-up (with the census's blank line
// after it) and the report's name.
std::string portable(const std::string& summary) {
    // The patterns are static because compiling a regex is slow and this function is called twice
    // for each merge.
    static const std::regex workers(R"(\d+ workers?, [0-9.]+ s)");
    static const std::regex speedUp(R"(  speed-up .*\n\n?)");
    static const std::regex report(R"((report +)\S+)");
    const std::string placed = std::regex_replace(summary, speedUp, "");
    // "$1R" keeps the label with its padding and replaces the name alone, so full.csv and
    // merged.csv both become "R".
    return std::regex_replace(std::regex_replace(placed, workers, "W workers, T s"), report, "$1R");
}

// `text` with its line that starts with `start` replaced by `line`.
std::string withLine(const std::string& text, const std::string& start, const std::string& line) {
    // Takes the last such line. When there is none, npos + 1 wraps to 0, which the check below
    // reports. A match needs a line end before it, so the first line of a text cannot be found
    // this way unless the caller puts one in front.
    const std::size_t at = text.rfind("\n" + start) + 1;
    EXPECT_NE(0u, at) << start;
    // The search stops at the old line's end without passing it, so that line end is kept and
    // `line` must not bring its own.
    return text.substr(0, at) + line + text.substr(text.find('\n', at));
}

// `text` with the first `from` in it replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // A missing `from` is reported and the text comes back unchanged, since replace would throw on
    // npos.
    const std::size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Field `column` (from 0) of every row that starts with a digit set to `value`.
std::string withField(const std::string& text, int column, const std::string& value) {
    std::istringstream in(text);
    std::string out;
    std::string line;
    while (std::getline(in, line)) {
        // Header lines, column names and census rows start with "#" or a letter and pass through
        // unchanged.
        if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
            std::size_t begin = 0;
            // For column 2 of "4,0,1,7", begin goes from 0 to 2 to 4, where the "1" stands. In the
            // last column no comma follows, and the replacement runs to the end of the line.
            for (int c = 0; c < column; ++c) begin = line.find(',', begin) + 1;
            line.replace(begin, line.find(',', begin) - begin, value);
        }
        // getline drops the line end, so it is put back; the result ends in one even if `text` did
        // not.
        out += line + "\n";
    }
    return out;
}

// A command line without -o and --shard, and the numbers of shards to split it into.
struct Study {
    const char* args;
    std::vector<int> shardCounts;
};

// Each study is run once whole and then split and merged for each N. The report must match byte
// for byte, the summary after portable has taken out what depends on the machine, and the error
// output as it is.
TEST_F(Shards, MergedShardsAreTheUnshardedReportByteForByte) {
    const Study studies[] = {
        {"campaign --runs 40 --faults 1 --seed 9", {1, 3, 7}},
        {"campaign --runs 30 --seed 3 --tolerance 1e-9", {3}},  // nothing injected: the warning too
        {"sweep --cases cases.csv --steps 2", {1, 3, 7}},
        {"sweep --cases cases.csv --modes 1,2 --steps 1 --flip 63,0", {3}},  // leaks: first cases
        {"upset --rates 0,1e-4,3e-3 --runs 14 --scrub-every 9 --seed 4", {1, 3, 7}},
        {"upset --fly m.toml --rates 1e-6,2e-5 --runs 6", {3}},
        // Units that need the mission's period, which merge takes from the parts.
        {"upset --fly m.toml --rates 5e-6/bit/s,1e-6 --operating-rate 1e-7/bit/day --scrub-every 2s --runs 6", {3}},
        {"upset --rates 0.0001,30/bit/day --control-period 0.2 --scrub-every 1.8s --runs 9 --seed 4", {3}},
        // The region's time share, which merge takes from the parts.
        {"upset --fly region.toml --rates 1e-6,2e-5 --runs 6 --saa-share 0.97 --scrub-every 3", {1, 3}},
        // The census: its doubles and its k-upset runs, the extrapolation and the target's rates.
        {"upset c3.csv --census --scrub-every 2 --k-runs 9 --seed 4 --operating-rate 1e-7/bit/day "
         "--control-period 0.2 --target 0.5 --rates 1e-7",
         {1, 3, 7}},
        {"upset c3.csv --census --k-upsets 2 --k-runs 5", {4}},
    };
    // The command lines name cases.csv, m.toml, region.toml and c3.csv, so the inputs have to
    // exist before the first run.
    writeSmallStudyInputs();
    for (const Study& study : studies) {
        const Result full = run(std::string(study.args) + " -o full.csv");
        ASSERT_EQ(0, full.status) << study.args << ": " << full.err;
        for (const int n : study.shardCounts) {
            SCOPED_TRACE(std::string(study.args) + ", N = " + std::to_string(n));
            // After 7 shards, going on with 3 leaves p4.csv to p7.csv behind. They do no harm,
            // because the merge gets just the names returned here.
            const std::string parts = shards(study.args, n);
            const Result merged = run("merge" + parts + " -o merged.csv");
            ASSERT_EQ(0, merged.status) << merged.err;
            EXPECT_EQ(read("full.csv"), read("merged.csv"));
            EXPECT_EQ(portable(full.out), portable(merged.out));
            // The parts' workers ran elsewhere: the merge has no speed-up to give.
            EXPECT_EQ(std::string::npos, merged.out.find("speed-up")) << merged.out;
            // Warnings count too: the campaign that injects nothing must give the same one after a
            // merge.
            EXPECT_EQ(full.err, merged.err);
            // Without this a later merge that wrote nothing could pass on the file of an earlier
            // one.
            fs::remove(dir_ / "merged.csv");
        }
    }
}

// A report's first lines say where it comes from: the study's command with
// its options in one order, without how it was run (-o, --jobs, --progress,
// --examples), the version, the seed, and each input file's SHA-256. The
// same study gives the same lines however its options were given.
TEST_F(Shards, AReportStatesWhereItComesFrom) {
    writeSmallStudyInputs();
    // The expected input line is worked out from the file as written, so the test holds no fixed
    // digest of it.
    Sha256 sha;
    sha.add(read("m.toml"));
    const std::string mission = sha.hex();
    // Both command lines of a case ask for the same study, with other orders, "--runs=3" for
    // "--runs 3" and other worker counts and outputs. The expected line has the positional
    // argument first and then the options by name. The campaign names no seed and its report still
    // states seed 1; the sweep's has no seed line.
    const struct {
        const char* one;
        const char* other;
        std::string provenance;
    } cases[] = {
        {"upset --fly m.toml --rates 1e-6 --runs 3 --seed 5 --jobs 2 -o a.csv",
         "upset --runs=3 --progress --seed 5 --jobs 1 --rates 1e-6 -o b.csv --fly m.toml",
         "# command vesperlanthorn upset m.toml --fly --rates 1e-6 --runs 3 --seed 5\n# version " + versionName() +
             "\n# seed 5\n# input " + mission + " m.toml\n"},
        {"campaign --runs 4 --faults 1 -o a.csv --examples ex", "campaign --faults 1 --runs 4 --quiet -o b.csv",
         "# command vesperlanthorn campaign --faults 1 --runs 4\n# version " + versionName() + "\n# seed 1\n"},
        {"sweep --modes 2 --steps 1 -o a.csv", "sweep --steps 1 --modes 2 --jobs 3 -o b.csv",
         "# command vesperlanthorn sweep --modes 2 --steps 1\n# version " + versionName() + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.one);
        ASSERT_EQ(0, run(c.one).status);
        ASSERT_EQ(0, run(c.other).status);
        EXPECT_EQ(read("a.csv"), read("b.csv"));
        EXPECT_EQ(c.provenance, read("a.csv").substr(0, c.provenance.size()));
        // What follows the expected lines must be exactly the report's body, so an extra
        // provenance line would fail here even though the prefix matched.
        EXPECT_EQ(read("a.csv").substr(c.provenance.size()), reportBody(read("a.csv")));
    }
}

// Two runs in three shards leave one shard with nothing: shard 1 gets no run, shard 2 gets run 0
// and shard 3 the other one.
TEST_F(Shards, AShardSaysWhatItRanAndAnEmptyShardIsAPart) {
    const Result r = run("campaign --runs 2 --shard 1/3 -o p.csv");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("shard 1/3, no run of 2")) << r.out;
    const Result second = run("campaign --runs 2 --shard 2/3 -o p2.csv");
    EXPECT_NE(std::string::npos, second.out.find("shard 2/3, 1 run (0 to 0) of 2")) << second.out;
    ASSERT_EQ(0, run("campaign --runs 2 --shard 3/3 -o p3.csv").status);
    ASSERT_EQ(0, run("campaign --runs 2 -o full.csv").status);
    // The empty part is needed as well, since the merge expects all three shards; it is given in
    // the middle, out of order.
    ASSERT_EQ(0, run("merge p3.csv p.csv p2.csv -o merged.csv").status);
    EXPECT_EQ(read("full.csv"), read("merged.csv"));
}

// These are errors of usage, found before any result is written, so neither the part nor the
// merged file may exist afterwards.
TEST_F(Shards, BadShardOptionsStopWithStatusTwo) {
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"campaign --runs 5 --shard 0/3 -o p.csv", "--shard: expected I/N"},
        {"campaign --runs 5 --shard 4/3 -o p.csv", "--shard: expected I/N"},
        {"campaign --runs 5 --shard 3 -o p.csv", "--shard: expected I/N"},
        {"sweep --shard 1/0 -o p.csv", "--shard: expected I/N"},
        {"campaign --runs 5 --shard 1/2", "--shard needs -o PART.csv"},
        {"campaign --runs 5 --shard 1/2 -o p.csv --examples ex", "--examples cannot be given with --shard"},
        {"upset --rates 1e-3 --runs 2 --shard 1/2 -o p.csv --examples ex", "--examples cannot be given with --shard"},
        {"campaign - --runs 5 --shard 1/2 -o p.csv", "cannot be standard input"},
        {"merge -o m.csv", "merge needs the parts"},
        {"merge p.csv --jobs 2 -o m.csv", "unknown option '--jobs'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // With /dev/null as standard input, a command that did read "-" would get an empty file
        // instead of waiting for input.
        const Result r = run(std::string(c.args) + " </dev/null");
        EXPECT_EQ(2, r.status);
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_FALSE(exists("p.csv"));
        EXPECT_FALSE(exists("m.csv"));
    }
}

// Each case spoils one thing about three good parts and expects its own message, so the cases also
// fix which check speaks first when several would fail.
TEST_F(Shards, MergeRefusesPartsThatDoNotFitAndWritesNothing) {
    const std::string study = "campaign s.csv --runs 12 --faults 1";
    // A scenario of two steps, whose rows differ in in6 alone.
    write("s.csv", "in0_0,in0_1,in0_2,in1_0,in1_1,in1_2,in1_3,in2_0,in2_1,in2_2,in3_0,in3_1,in3_2,"
                   "in3_3,in4_0,in4_1,in4_2,in5_0,in5_1,in5_2,in6,in7,in8\n"
                   "3,0,4,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,1,0,0\n"
                   "3,0,4,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,2,0,0\n");
    shards(study, 3);  // p1.csv .. p3.csv
    // The parts as first written, in memory, from which each case starts afresh. With 12 runs in 3
    // shards each holds 4 rows, and p2.csv starts at run 4, which is why the edits below look for
    // "\n4,".
    const std::string good[] = {read("p1.csv"), read("p2.csv"), read("p3.csv")};
    // A cut in p2.csv: the rows without the last `bytes` bytes.
    auto cut = [&](std::size_t bytes) { write("p2.csv", good[1].substr(0, good[1].size() - bytes)); };
    // `prepare` has to succeed and runs before `change`. Among the cuts, cut(1) takes just the
    // final line end, while cut(2) also takes the last character of the seal; the two give
    // different messages.
    const struct {
        const char* what;
        std::string prepare;  // a command run first (empty: none)
        std::string parts;
        std::function<void()> change;
        const char* message;
    } cases[] = {
        {"another seed", study + " --seed 2 --shard 2/3 -o q2.csv", "p1.csv q2.csv p3.csv", [] {},
         "are parts of different runs: options"},
        {"another command", "sweep --modes 1 --steps 1 --shard 2/3 -o q2.csv", "p1.csv q2.csv p3.csv",
         [] {}, "is a part of a campaign, q2.csv of a sweep"},
        {"another scenario in the same file", "", "p1.csv q2.csv p3.csv",
         [&] {
             // The last 6 bytes are "2,0,0\n", so this changes in7 and in8 of the second step.
             // Shard 2 is run while the file is changed, and then s.csv is put back; that is why
             // it is done here and not in `prepare`.
             const std::string s = read("s.csv");
             write("s.csv", s.substr(0, s.size() - 6) + "2,1,3\n");
             run(study + " --shard 2/3 -o q2.csv");
             write("s.csv", s);
         },
         "the same options, different input files"},
        {"another shard count", study + " --shard 2/4 -o q2.csv", "p1.csv q2.csv p3.csv", [] {},
         "come from runs split differently"},
        {"a missing shard", "", "p3.csv p1.csv", [] {}, "missing shard 2 of 3"},
        {"a shard twice", "", "p1.csv p2.csv p2.csv p3.csv", [] {}, "are both shard 2/3: overlapping"},
        {"no end line", "", "p1.csv p2.csv p3.csv", [&] { cut(good[1].size() - good[1].rfind("# end")); },
         "truncated or damaged: it has no end line"},
        {"cut in a row", "", "p1.csv p2.csv p3.csv", [&] { cut(good[1].size() - good[1].rfind("# end") + 9); },
         "truncated or damaged: it has no end line"},
        {"cut in the end line", "", "p1.csv p2.csv p3.csv", [&] { cut(1); }, "its end line has no line end"},
        {"a row lost", "", "p1.csv p2.csv p3.csv",
         [&] {
             // Erases from the line end before the row up to the one after it, so that one line
             // end remains between its neighbours. The end line still says 4 rows.
             std::string s = good[1];
             const std::size_t row = s.find("\n4,");
             s.erase(row, s.find('\n', row + 1) - row);
             write("p2.csv", s);
         },
         "its end line counts 4 rows, it holds 3"},
        {"a count changed by hand", "", "p1.csv p2.csv p3.csv",
         [&] {
             // The first field equal to 1 after the start of the row becomes 2. Sealing the part
             // again lets it pass the seal, so the check of the row's sums is the one that refuses
             // it.
             std::string s = good[1];
             const std::size_t row = s.find("\n4,");
             const std::size_t field = s.find(",1,", row);
             s.replace(field, 3, ",2,");
             write("p2.csv", resealed(s));
         },
         "the row's counts do not add up"},
        {"a count changed, not sealed again", "", "p1.csv p2.csv p3.csv",
         [&] {
             // The same edit without a new seal: now the seal is what refuses the part, before the
             // row's sums are looked at.
             std::string s = good[1];
             const std::size_t row = s.find("\n4,");
             const std::size_t field = s.find(",1,", row);
             s.replace(field, 3, ",2,");
             write("p2.csv", s);
         },
         "p2.csv: the part is truncated or damaged: its lines are not those its end line seals"},
        {"the end line's seal cut", "", "p1.csv p2.csv p3.csv", [&] { cut(2); },
         "its lines are not those its end line seals"},
        {"a report, not a part", "", "p1.csv full.csv p3.csv", [&] { run(study + " -o full.csv"); },
         "full.csv:1: not a part of a sharded run"},
        {"no such part", "", "p1.csv p2.csv p3.csv nothing.csv", [] {}, "nothing.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes what the case before did to the parts, cuts in p2.csv included.
        for (int i = 0; i < 3; ++i) write("p" + std::to_string(i + 1) + ".csv", good[i]);
        // A file that is already there shows more than a missing one would: a refused merge must
        // leave its contents alone.
        write("merged.csv", "kept\n");
        // Removes the replacement part of an earlier case, so that a case cannot pass on a stale
        // q2.csv.
        fs::remove(dir_ / "q2.csv");
        if (!c.prepare.empty()) {
            ASSERT_EQ(0, run(c.prepare).status);
        }
        c.change();
        const Result r = run("merge " + c.parts + " -o merged.csv");
        EXPECT_EQ(2, r.status);
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_EQ("", r.out);
        // Together with the empty output above, this shows that the merge stopped before it
        // reported or replaced anything.
        EXPECT_EQ("kept\n", read("merged.csv"));
    }
}

// Parts that are whole and sealed, yet do not hold what their own header
// says: an emptied shard, counts that are not the slice's, the study's size
// changed. Each is refused with status 2, naming the part and the line.
TEST_F(Shards, MergeChecksEachPartsRowsAgainstItsOwnHeader) {
    // The sizes set the numbers in the messages. The campaign gives each shard 4 runs; the upset
    // study's 4 runs leave 1 to shard 2. The sweep has 1288 cases in each of 2 modes, in units of
    // 8, so 322 units, of which shard 1 has 107, or 856 cases.
    const std::string campaign = "campaign --runs 12 --faults 1";
    const std::string upset = "upset --rates 0.01 --runs 4 --seed 3";
    const std::string sweep = "sweep --modes 1,2 --steps 1";
    // 2260 doubles and 4 cells of 5 k-upset runs: the single copy's doubles and the cells in p3.
    writeSmallStudyInputs();
    // The 2260 doubles and 4 x 5 runs make 2280 items, 760 to a shard, so p2.csv starts at
    // "d,0,760". With 6 runs to a cell there would be 2284, the number in the message about
    // changed k-runs.
    const std::string census = "upset c3.csv --census --k-runs 5 --seed 3";
    // `from` in the part replaced by `to`, resealed.
    const auto changed = [](const std::string& from, const std::string& to) {
        // The strings are captured by value because the function is called in the loop below, long
        // after the temporaries that `from` and `to` refer to are gone.
        return [from, to](const std::string& p) { return resealed(replaced(p, from, to)); };
    };
    // `parts` decides which check is reached. A run count changed in one part makes it disagree
    // with the others; changed in all three, the parts agree, and the merge has to notice that 13
    // runs do not fit the 12 items in the header.
    const struct {
        const char* what;
        std::string study;
        std::vector<int> parts;  // the ones changed, of 3
        std::function<std::string(const std::string&)> change;
        const char* message;
    } cases[] = {
        {"a campaign part emptied, its end line and seal made to fit", campaign, {3},
         [](const std::string& p) {
             // Keeps the text up to and including the line of column names, which starts with
             // "run,", and adds an end line for 0 rows. Its seal "0" is a filler that resealing
             // replaces, so the part is consistent except for its slice of 4 runs.
             return resealed(p.substr(0, p.find('\n', p.find("\nrun,") + 1) + 1) +
                             "# end rows 0 seconds 0.01 sha256 0\n");
         },
         "p3.csv:6: the part's slice is 4 runs, its end line counts 0 rows"},
        {"a campaign's run count changed in one part", campaign, {2},
         [](const std::string& p) { return resealed(withLine(p, "# arg 12", "# arg 13")); },
         "are parts of different runs: options '--runs 12 --faults 1' against '--runs 13 --faults 1'"},
        {"a campaign's run count changed in every part", campaign, {1, 2, 3},
         [](const std::string& p) { return resealed(withLine(p, "# arg 12", "# arg 13")); },
         "p1.csv:6: the part counts 12 items of the study, its arguments make 13 runs"},
        {"an upset part's runs changed", upset, {2},
         [](const std::string& p) { return resealed(withField(p, 2, "19")); },
         "p2.csv:22: 19 runs, the part's slice holds 1 at this rate"},  // after the control_period fact
        {"an upset row failing more runs than it holds", upset, {2},
         [](const std::string& p) { return resealed(withField(p, 6, "5")); },
         "p2.csv:22: the row's counts of runs do not fit its 1 runs"},
        {"an upset part's field changed, not sealed again", upset, {2},
         [](const std::string& p) { return withField(p, 2, "19"); },
         "p2.csv: the part is truncated or damaged: its lines are not those its end line seals"},
        {"a sweep part's cases changed", sweep, {1},
         [](const std::string& p) { return resealed(withField(p, 2, "9")); },
         "p1.csv:16: 9 cases, the part's slice holds 856 of mode 1"},
        {"a sweep row leaking without its first leaking case", sweep, {1},
         [](const std::string& p) { return resealed(withField(p, 4, "1")); },
         "p1.csv:16: the row's leaking runs and its first leaking case do not fit its 856 cases"},
        {"a sweep's case count changed", sweep, {1, 2, 3},
         [](const std::string& p) { return resealed(withLine(p, "# fact cases", "# fact cases 1300")); },
         "p1.csv:13: 1300 cases in 2 modes are 326 units, the part's items (p1.csv:6) count 322"},
        {"a sweep's random cases more than its cases", sweep, {1, 2, 3},
         [](const std::string& p) { return resealed(withLine(p, "# fact random_cases", "# fact random_cases 1289")); },
         "p1.csv:14: 1288 cases of which 1289 random: not a sweep's"},
        {"a census's k-runs changed in every part", census, {1, 2, 3}, changed("# arg 5\n", "# arg 6\n"),
         "p1.csv:6: the part counts 2280 items of the study, its arguments make 2284 census items"},
        {"a census row of no kind", census, {2}, changed("\nd,0,760,", "\nx,0,760,"),
         "expected a census row, \"d\" or \"k\""},
        {"a census double out of its place", census, {2}, changed("\nd,0,761,", "\nd,0,762,"),
         "not the row of the census item expected here (d,0,761)"},
        {"a census bit failing at more steps than the scenario has", census, {2}, changed("\nd,0,760,0,", "\nd,0,760,4,"),
         "bit 0's counts do not fit 3 steps (not a row the census wrote)"},
        {"a census cell's runs changed", census, {3}, changed("\nk,0,1,5,", "\nk,0,1,4,"),
         "not the row of the census item expected here (k,0,1,5)"},
        {"a census cell failing more runs than it holds", census, {3},
         [](const std::string& p) {
             // The 1 is added to step over the line end, and turns a failed search into 0 for the
             // check below. The rest of the row becomes a single field, 6 failing runs in a cell
             // of 5.
             const std::size_t row = p.find("\nk,0,3,5,") + 1;
             EXPECT_NE(0u, row);
             return resealed(p.substr(0, row) + "k,0,3,5,6" + p.substr(p.find('\n', row)));
         },
         "6 failing of 5 runs (not a row the census wrote)"},
        {"a census part with a row lost, its end line made to fit", census, {1},
         [](const std::string& p) {
             std::string s = p;
             // The end line is lowered to 759 along with the lost row, so the part agrees with
             // itself and is refused by the 760 items of its slice.
             const std::size_t row = s.find("\nd,0,5,");
             s.erase(row, s.find('\n', row + 1) - row);
             return resealed(replaced(s, "# end rows 760 ", "# end rows 759 "));
         },
         "759 rows, its slice makes 760"},
        {"a census part among a sampled study's", census, {2},
         [&](const std::string&) {
             // Ignores the text it is given and returns a part of a sampled study with the same
             // shard number, 2 of 3.
             EXPECT_EQ(0, run("upset c3.csv --rates 0.01 --runs 4 --shard 2/3 -o q.csv").status);
             return read("q.csv");
         },
         "are parts of different runs: options"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The parts are made anew for each case, as the studies differ and the case before has
        // overwritten some of them.
        shards(c.study, 3);
        for (const int part : c.parts) {
            const std::string name = "p" + std::to_string(part) + ".csv";
            write(name, c.change(read(name)));
        }
        write("merged.csv", "kept\n");
        const Result r = run("merge p1.csv p2.csv p3.csv -o merged.csv");
        EXPECT_EQ(2, r.status);
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_EQ("kept\n", read("merged.csv"));
    }
}

// Parts are transient: one of another format or another version of the
// program is refused, the message naming the version that merges.
TEST_F(Shards, MergeRefusesPartsOfAnotherVersion) {
    // One shard of one is a complete study in a single part, so the version or format is all that
    // can be wrong with it.
    ASSERT_EQ(0, run("campaign --runs 3 --shard 1/1 -o p1.csv").status);
    const std::string good = read("p1.csv");
    // "# version " is 10 characters long; what follows up to the line end is the version that the
    // messages must name.
    const std::string version = good.substr(good.find("# version ") + 10,
                                            good.find('\n', good.find("# version ")) - good.find("# version ") - 10);
    // The format stands on the first line, which withLine cannot match, so a line end is put in
    // front and taken off again by substr(1). That part is not sealed again: the expected message
    // shows that the format is judged before the seal.
    const struct {
        const char* what;
        std::string part;
        std::string message;
    } cases[] = {
        {"format 1, before parts had a version and a seal",
         withLine("\n" + good, "# vesperlanthorn part 2", "# vesperlanthorn part 1").substr(1),
         "p1.csv:1: a part in format \"1\", written by another version of vesperlanthorn; this is "
         "vesperlanthorn " + version},
        {"another version", resealed(withLine(good, "# version ", "# version 0.0.1 (git 0123456789ab)")),
         "p1.csv:2: a part written by vesperlanthorn 0.0.1 (git 0123456789ab); this is vesperlanthorn " +
             version},
        {"no version", resealed(withLine(good, "# version ", "# command campaign")),
         "p1.csv:2: the part names no version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write("p1.csv", c.part);
        const Result r = run("merge p1.csv -o merged.csv");
        EXPECT_EQ(2, r.status);
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_FALSE(exists("merged.csv"));
    }
    // Guards the test itself: an empty or wrongly cut version would let the messages above match
    // too easily.
    EXPECT_NE(std::string::npos, version.find(VESPERLANTHORN_PROJECT_VERSION)) << version;
}

// A count in a part sizes nothing: a sweep of 10^8 cases, consistent in
// every count, merges in little memory; one of 4 x 10^9 is refused at its
// line (a sweep counts its cases in 32 bits).
TEST_F(Shards, MergeSizesNothingByACountInAPart) {
    // The sweep of one mode has 1288 cases, or 161 units of 8. The test raises that count in the
    // header and the row without running the cases.
    const std::string study = "sweep --modes 1 --steps 1";
    ASSERT_EQ(0, run(study + " --shard 1/1 -o p1.csv").status);
    const std::string good = read("p1.csv");
    // 100000000 cases are 12500000 units of 8, so the items line and the row's count of cases are
    // raised together. With 200 random cases left as they were, the summary has to give 99999800
    // on the axis.
    std::string big = withLine(good, "# fact cases", "# fact cases 100000000");
    big = withLine(big, "# items", "# items 0 12500000 12500000");
    write("big.csv", resealed(withField(big, 2, "100000000")));
    const Result r = run("merge big.csv -o merged.csv");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("100000000 cases (random 200, axis 99999800)")) << r.out;
    // RUSAGE_CHILDREN covers the children that have ended and been waited for, and ru_maxrss is
    // the peak of the largest one, not a sum. Linux gives it in kB, so 1 << 20 is 1 GiB. The call
    // has to come after the merge.
    rusage usage{};
    ASSERT_EQ(0, getrusage(RUSAGE_CHILDREN, &usage));
    EXPECT_LT(usage.ru_maxrss, 1L << 20) << "kB at most, of the merge and the shard";  // 1 GiB

    // The first part fails because 4000000000 / 8 is 500000000 units against 161. The second
    // raises the items to 536870912, which is 2^32 / 8, so that check passes and the count itself
    // is refused: the largest 32-bit number is 4294967295.
    const struct {
        const char* what;
        std::string part;
        const char* message;
    } refused[] = {
        {"4 x 10^9 cases, the rest as it was",
         resealed(withLine(good, "# fact cases", "# fact cases 4000000000")),
         "huge.csv:13: 4000000000 cases in 1 mode are 500000000 units, the part's items (huge.csv:6) count 161"},
        {"2^32 cases, the items made to fit",
         resealed(withLine(withLine(good, "# fact cases", "# fact cases 4294967296"), "# items",
                           "# items 0 536870912 536870912")),
         "huge.csv:13: 4294967296 cases of which 200 random: not a sweep's"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        write("huge.csv", c.part);
        // Another output name than above, since merged.csv exists from the merge that succeeded
        // and could not show that nothing was written.
        const Result r = run("merge huge.csv -o merged2.csv");
        EXPECT_EQ(2, r.status);
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_FALSE(exists("merged2.csv"));
    }
}

}  // namespace
}  // namespace vesperlanthorn::command
