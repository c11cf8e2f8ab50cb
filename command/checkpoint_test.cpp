// Studies with --checkpoint DIR and --resume DIR, end to end: the built
// command interrupted and resumed gives the report of one plain run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "studies/sha256.h"
#include "end_to_end_fixtures.h"

namespace vesperlanthorn::command {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The summary without what depends on how the runs ran: the time, the
// workers' speed-up and the report's name.
std::string portable(const std::string& summary) {
    // Turns "2 workers, 0.53 s" into "2 workers, T s". The worker count is kept, so summaries from
    // different --jobs still differ there.
    static const std::regex time(R"((\d+ workers?), [0-9.]+ s)");
    static const std::regex speedUp(R"(  speed-up .*\n)");
    static const std::regex report(R"((report +)\S+)");
    // The speed-up line is removed whole, not masked, because a summary may have none. The dot
    // does not match a newline, so the lines after it stay.
    const std::string placed = std::regex_replace(summary, speedUp, "");
    return std::regex_replace(std::regex_replace(placed, time, "$1, T s"), report, "$1R");
}

// Changes the first occurrence only. A missing text fails the test, so a case cannot pass by using
// unchanged input. EXPECT is used because ASSERT cannot return from a function with a result.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Both helpers look at file names in a folder under the test's directory, not at contents.
class Checkpoints : public EndToEnd {
protected:
    std::set<std::string> entries(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_ / folder)) names.insert(e.path().filename().string());
        return names;
    }
    // Everything except study.txt counts as a part, so a stray or temporary file in the directory
    // upsets the slice counts the tests expect.
    std::set<std::string> parts(const std::string& folder) {
        std::set<std::string> names = entries(folder);
        names.erase("study.txt");
        return names;
    }
};

struct Study {
    const char* args;
    // The smaller of 64 and the items divided by the workers, rounded down. 300 runs give 64; 7
    // runs give 3; three rates of 14 runs are 42 items and give 21.
    std::size_t slices;  // on 2 workers
};

// Runs each study three ways, plain, checkpointed, and resumed after most parts are deleted, and
// compares report and summary with the plain ones.
TEST_F(Checkpoints, ACheckpointedRunAndAResumedOneAreThePlainRunByteForByte) {
    const Study studies[] = {
        {"campaign --runs 300 --faults 1 --seed 9", 64},
        {"campaign --runs 7 --seed 3 --tolerance 1e-9", 3},  // nothing injected: the warning too
        {"sweep --cases cases.csv --steps 2", 7},
        {"sweep --cases cases.csv --modes 1,2 --steps 1 --flip 63,0", 5},  // leaks: first cases
        {"upset --rates 0,1e-4,3e-3 --runs 14 --scrub-every 9 --seed 4", 21},
        {"upset --fly m.toml --rates 1e-6,2e-5 --runs 6", 6},
        {"upset --fly m.toml --rates 5e-6/bit/s,1e-6 --operating-rate 1e-7/bit/day --scrub-every 2s --runs 6", 6},
        // The census: its doubles and k-upset runs in slices.
        {"upset c3.csv --census --scrub-every 2 --k-runs 9 --seed 4 --operating-rate 1e-7/bit/day "
         "--control-period 0.2 --target 0.5 --rates 1e-7",
         64},
    };
    writeSmallStudyInputs();
    for (const Study& study : studies) {
        SCOPED_TRACE(study.args);
        const std::string args = study.args;
        const Result plain = run(args + " --jobs 2 -o plain.csv");
        ASSERT_EQ(0, plain.status) << plain.err;
        // Uses as many workers as the plain run, so the summaries can be compared with their
        // worker counts in place.
        const Result whole = run(args + " --jobs 2 --checkpoint ck -o whole.csv");
        ASSERT_EQ(0, whole.status) << whole.err;
        EXPECT_EQ(read("plain.csv"), read("whole.csv"));
        EXPECT_EQ(portable(plain.out), portable(whole.out));
        // Standard error must match too: a fresh checkpointed run adds no message of its own and
        // repeats a warning just as the plain run gives it.
        EXPECT_EQ(plain.err, whole.err);
        // Has to hold before going on, because the deletion below works from this count.
        ASSERT_EQ(study.slices, parts("ck").size());
        EXPECT_TRUE(exists("ck/part-1.csv") && exists("ck/study.txt"));

        // As if interrupted after the first slice and before the second-last:
        // resumed on other workers, the slices stay those the study began with.
        for (std::size_t i = 2; i + 1 <= study.slices; ++i) fs::remove(dir_ / ("ck/part-" + std::to_string(i) + ".csv"));
        // Only the first and last parts are left by now: of 7, parts 2 to 6 are gone. Three
        // workers would cut 7 runs into 2 slices, but the directory's 3 must be kept.
        const Result resumed = run(args + " --jobs 3 --resume ck -o resumed.csv");
        ASSERT_EQ(0, resumed.status) << resumed.err;
        EXPECT_EQ(read("plain.csv"), read("resumed.csv"));
        // The resumed summary rightly says 3 workers, so those nine characters are exchanged
        // before the comparison. If they are absent, replace throws and the test fails.
        EXPECT_EQ(portable(plain.out), portable(resumed.out).replace(portable(resumed.out).find("3 workers"), 9, "2 workers"));
        // The first and last part are the same file when there is just one slice. With 64 slices
        // the message must read 2 done and 62 to run.
        const std::size_t done = study.slices == 1 ? 1 : 2;
        EXPECT_NE(std::string::npos,
                  resumed.err.find("resuming ck: " + std::to_string(done) + " of " +
                                   std::to_string(study.slices) + " slices done, " +
                                   std::to_string(study.slices - done) + " to run"))
            << resumed.err;
        EXPECT_EQ(study.slices, parts("ck").size());
        // The next study uses the same directory name, and --checkpoint accepts only a new or
        // empty one.
        fs::remove_all(dir_ / "ck");
    }
}

// A kit law's study checkpoints and resumes as the block's; the law and its
// parameters are the study's, so another law or value does not resume it.
TEST_F(Checkpoints, ALawsStudyResumesToThePlainReportAndNotAsAnotherLaws) {
    write("d.toml", "[spacecraft]\nrate_deg_s = [1.0, -1.5, 0.5]\n"
                    "[[phase]]\nmode = 0\nduration_s = 2000\nuntil_detumbled = true\nhold_s = 30\n");
    const std::string study = "upset --fly d.toml --law bdot --rates 1e-6,2e-5 --runs 6 --scrub-every 5";
    const Result plain = run(study + " --jobs 2 -o plain.csv");
    ASSERT_EQ(0, plain.status) << plain.err;
    ASSERT_EQ(0, run(study + " --jobs 2 --checkpoint ck -o whole.csv").status);
    EXPECT_EQ(read("plain.csv"), read("whole.csv"));
    // One part from the middle is enough to make the resume compute something and join it with the
    // kept parts.
    fs::remove(dir_ / "ck/part-2.csv");
    const Result resumed = run(study + " --jobs 3 --resume ck -o resumed.csv");
    ASSERT_EQ(0, resumed.status) << resumed.err;
    EXPECT_EQ(read("plain.csv"), read("resumed.csv"));
    // The resume above has completed the directory again, so a refusal here comes from the changed
    // law or parameter and not from a lost part.
    for (const std::string& other : {std::string(" --law-parameters gain_Nms=0.02"), std::string(" --law block")}) {
        const Result r = run(study + other + " --resume ck -o other.csv");
        EXPECT_EQ(2, r.status) << other;
        EXPECT_NE(std::string::npos, r.err.find("--resume: \"ck\" holds another study")) << other << ": " << r.err;
        EXPECT_FALSE(exists("other.csv"));
    }
}

// A campaign long enough to interrupt: 64 runs of about 50 ms each, two to a slice.
const std::string longCampaign = "campaign --runs 64 --faults 5000 --seed 5 --jobs 2";

// Interrupts a real process between slices or within one, then checks three things: how it ended,
// what it left behind, and that a resume from there equals a plain run.
TEST_F(Checkpoints, InterruptedItLeavesOnlyWholePartsAndNoWorkerAndResumesToThePlainReport) {
    // Started by hand because the test needs the process id while the command is still running.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The paths in the command are relative, so the child moves to the test's directory first.
        // It leaves through _exit on failure, which skips the test program's own exit handlers in
        // the copy.
        if (::chdir(dir_.c_str()) != 0) ::_exit(120);
        ::signal(SIGINT, SIG_DFL);
        // The shell's exec makes the command take over this process id; otherwise the signal and
        // the search for children would meet the shell instead.
        const std::string command = "exec '" VESPERLANTHORN_COMMAND "' " + longCampaign +
                                    " --checkpoint ck -o report.csv >out.txt 2>err.txt";
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits for one finished slice, so that there is something to resume from.
    ASSERT_TRUE(waitFor([&] { return exists("ck/part-1.csv"); }));
    ASSERT_TRUE(waitFor([&] { return childrenOf(pid).size() == 2; }));
    // The workers are listed before the signal: once their parent has gone they belong to another
    // process and can no longer be found through pid.
    const std::vector<pid_t> workers = childrenOf(pid);
    // Goes to the parent alone, unlike Ctrl-C in a terminal, which reaches the whole foreground
    // group. The workers have to end without receiving it themselves.
    ASSERT_EQ(0, ::kill(pid, SIGINT));
    int status = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
    // The command must die of the signal, not exit with a status of 130; a shell derives 130 from
    // 128 plus SIGINT's 2.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(130, 128 + WTERMSIG(status));  // as a shell reports it
    // The workers are not children of this test, so they cannot be waited for and are polled
    // instead. One that is still running fails the check and is then killed, so that it does not
    // outlast the test.
    for (const pid_t w : workers) {
        EXPECT_TRUE(waitFor([&] { return ended(w); }, std::chrono::seconds(10))) << "worker " << w;
        if (!ended(w)) ::kill(w, SIGKILL);
    }
    EXPECT_FALSE(exists("report.csv"));
    const std::set<std::string> kept = parts("ck");
    ASSERT_GE(kept.size(), 1u);
    // 64 runs at two to a slice make 32 parts; with all of them there, the interruption would have
    // tested nothing.
    ASSERT_LT(kept.size(), 32u) << "the campaign finished before it was interrupted";
    // The slices run in order: the parts there are the first ones, each whole.
    for (std::size_t i = 1; i <= kept.size(); ++i) {
        // Since the loop runs to the number of files found, a gap in the numbering or a leftover
        // temporary file makes one of these names missing.
        const std::string name = "part-" + std::to_string(i) + ".csv";
        ASSERT_EQ(1u, kept.count(name)) << name;
        const std::string part = read("ck/" + name);
        // Sealing the part anew must change nothing, which shows that its end line fits the lines
        // above it.
        EXPECT_EQ(part, resealed(part)) << name << " is not sealed whole";
    }

    const Result resumed = run(longCampaign + " --resume ck -o report.csv");
    ASSERT_EQ(0, resumed.status) << resumed.err;
    // The count of slices done must equal the parts found after the interruption, so no finished
    // slice is thrown away.
    EXPECT_NE(std::string::npos, resumed.err.find("resuming ck: " + std::to_string(kept.size()) + " of 32"))
        << resumed.err;
    const Result plain = run(longCampaign + " -o plain.csv");
    ASSERT_EQ(0, plain.status);
    EXPECT_EQ(read("plain.csv"), read("report.csv"));
    EXPECT_EQ(portable(plain.out), portable(resumed.out));
}

// A damaged part is no reason to refuse the directory: the command reports it, runs that slice
// again and replaces the file.
TEST_F(Checkpoints, ADamagedPartIsRunAgain) {
    const std::string study = "upset --rates 1e-4,3e-3 --runs 8 --seed 2 --jobs 2";
    ASSERT_EQ(0, run(study + " -o plain.csv").status);
    ASSERT_EQ(0, run(study + " --checkpoint ck").status);  // 8 slices, no report
    const std::string good = read("ck/part-3.csv");
    // Each case is made from the good part. The changed byte keeps the old end line, so the length
    // is right and only the seal can reveal it.
    const struct {
        const char* what;
        std::string part;
        const char* message;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2), "ck/part-3.csv: the part is truncated or damaged"},
        {"a byte changed", replaced(good, ",0,", ",1,"), "its lines are not those its end line seals"},
        {"empty", "", "ck/part-3.csv"},
        {"cut in its version line", good.substr(0, good.find("# version") + 12), "ck/part-3.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Damaged afresh each time, because the resume before it has put a good part back.
        write("ck/part-3.csv", c.part);
        const Result r = run(study + " --resume ck -o resumed.csv");
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("so its slice runs again")) << r.err;
        // Only the damaged slice is repeated; the other seven parts are used as they are.
        EXPECT_NE(std::string::npos, r.err.find("7 of 8 slices done, 1 to run")) << r.err;
        EXPECT_EQ(read("plain.csv"), read("resumed.csv"));
        // Compares the text before the jobs line only, so what follows it may differ between the
        // two writings of the part.
        EXPECT_EQ(good.substr(0, good.find("# jobs")), read("ck/part-3.csv").substr(0, good.find("# jobs")));
        // Removed so that the next case cannot pass by reading this case's report.
        fs::remove(dir_ / "resumed.csv");
    }
}

// Unlike damage, a mismatch of study, version or format must stop the command with status 2 and
// leave the directory as it was.
TEST_F(Checkpoints, ADirectoryOfAnotherStudyOrVersionIsRefused) {
    const std::string study = "campaign --runs 12 --faults 1 --jobs 2";
    ASSERT_EQ(0, run(study + " --checkpoint ck").status);  // 6 slices
    // Differs from the first study in its seed alone, so its part 2 is intact and has the same
    // slice number, yet belongs to another study.
    ASSERT_EQ(0, run(study + " --seed 2 --checkpoint other").status);
    const std::string studyFile = read("ck/study.txt");
    const std::string part2 = read("ck/part-2.csv");
    // The version line is taken from a real part, so the test holds for whichever version is
    // built.
    const std::string versionLine = part2.substr(part2.find("# version"), part2.find('\n', part2.find("# version")) - part2.find("# version"));
    // The part with another version is sealed again, so that the version and not the seal is what
    // fails. The one in another format is not, so the format has to be judged before the seal.
    const struct {
        const char* what;
        std::string args;
        std::function<void()> change;
        const char* message;
    } cases[] = {
        {"another seed", study + " --seed 3 --resume ck", [] {}, "--resume: \"ck\" holds another study: its options or input files differ"},
        {"another command", "sweep --steps 1 --resume ck", [] {}, "holds a campaign study, not a sweep study"},
        {"no study there", study + " --resume nothing", [] {}, "holds no study begun with --checkpoint"},
        {"another version's study", study + " --resume ck",
         [&] { write("ck/study.txt", replaced(studyFile, versionLine, "# version 0.0.1")); },
         "was begun by vesperlanthorn 0.0.1; this is vesperlanthorn"},
        {"another study's part", study + " --resume ck",
         [&] { fs::copy_file(dir_ / "other/part-2.csv", dir_ / "ck/part-2.csv", fs::copy_options::overwrite_existing); },
         "ck/part-2.csv is not slice 2/6 of this study"},
        {"another slice's part", study + " --resume ck",
         [&] { fs::copy_file(dir_ / "ck/part-1.csv", dir_ / "ck/part-2.csv", fs::copy_options::overwrite_existing); },
         "ck/part-2.csv is not slice 2/6 of this study (it is shard 1/6"},
        {"another version's part", study + " --resume ck",
         [&] { write("ck/part-2.csv", resealed(replaced(part2, versionLine, "# version 0.0.1"))); },
         "ck/part-2.csv:2: a part written by vesperlanthorn 0.0.1"},
        {"another format's part", study + " --resume ck",
         [&] { write("ck/part-2.csv", replaced(part2, "# vesperlanthorn part 2", "# vesperlanthorn part 1")); },
         "ck/part-2.csv:1: a part in another format"},
        {"a new study into a used directory", study + " --checkpoint ck", [] {}, "--checkpoint: \"ck\" is not empty; --resume ck"},
        {"with --shard", study + " --checkpoint new --shard 1/2 -o p.csv", [] {}, "--checkpoint cannot be given with --shard"},
        {"with --examples", study + " --resume ck --examples ex", [] {}, "--examples cannot be given with --checkpoint or --resume"},
        {"both", study + " --checkpoint new --resume ck", [] {}, "give one of --checkpoint DIR and --resume DIR"},
        {"standard input", "campaign - --runs 3 --checkpoint new", [] {}, "--checkpoint: the input cannot be standard input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // Taken after the change, since it is the altered directory that the refused command must
        // leave alone.
        const std::set<std::string> before = entries("ck");
        const std::string before2 = read("ck/part-2.csv");
        // Standard input is empty, so the case that names "-" cannot wait for input if it is not
        // refused.
        const Result r = run(c.args + " -o report.csv </dev/null");
        EXPECT_EQ(2, r.status);
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_FALSE(exists("report.csv"));
        // Checks that a refused command has not even created the directories named in its options.
        EXPECT_FALSE(exists("new"));
        EXPECT_FALSE(exists("ex"));
        EXPECT_EQ(before, entries("ck"));  // nothing run, nothing removed
        EXPECT_EQ(before2, read("ck/part-2.csv"));
        // Puts back the only two files that the changes touch, so every case starts from the same
        // complete study.
        write("ck/study.txt", studyFile);
        write("ck/part-2.csv", part2);
    }
    // Put back, the directory resumes: nothing left to run.
    const Result r = run(study + " --resume ck -o report.csv");
    ASSERT_EQ(0, r.status) << r.err;
    // All six parts are accepted again, which also shows that none of the refused commands harmed
    // the other parts.
    EXPECT_NE(std::string::npos, r.err.find("6 of 6 slices done, 0 to run")) << r.err;
}

}  // namespace
}  // namespace vesperlanthorn::command
