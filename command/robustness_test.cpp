// End to end: the built command interrupted, short of space, or handed a
// file that is not what it should be, leaves nothing behind and says what
// went wrong.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "end_to_end_fixtures.h"
#include "formats/signal_cleanup.h"

namespace vesperlanthorn::command {

using formats::cleanupSignals;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Starts the built command as a real child process, disturbs it with signals, size limits or
// unsuitable files, and then looks at its exit status, its messages and the files left over. The
// fixture gives the command a folder of its own to work in and captures its output one level
// above, so a listing of that folder shows just the test's inputs and what the command left. Tests
// that interrupt a run first poll /proc or the child list until the command is busy, then send the
// signal and wait for the end.
const std::string header =
    "in0_0,in0_1,in0_2,in1_0,in1_1,in1_2,in1_3,in2_0,in2_1,in2_2,in3_0,in3_1,in3_2,in3_3,"
    "in4_0,in4_1,in4_2,in5_0,in5_1,in5_2,in6,in7,in8\n";
// The last two values, in7 and in8, are 0, so this row asks for no fault injection.
const std::string row = "3,0,4,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,0,0,0\n";

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A started command: its process, and the write end of its standard input.
struct Started {
    // Whoever starts the command must pass this to wait once, or the ended child stays a zombie.
    pid_t pid;
    int input;  // -1 when standard input is /dev/null
};

// Each start truncates stdout.txt and stderr.txt in dir_, so err() speaks of the latest command
// alone. Read it before starting another.
class Robustness : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name into its argument, which therefore has to be a writable
        // array.
        char pattern[] = "/tmp/vesperlanthorn-robust-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir_ = pattern;
        work_ = dir_ / "work";
        fs::create_directory(work_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts the command in work/ with its output in dir_; `fileSizeLimit`
    // stands in for a full disk (writes beyond it fail with EFBIG).
    Started start(const std::vector<std::string>& args, bool pipeInput = false,
                  rlim_t fileSizeLimit = RLIM_INFINITY) {
        int fds[2] = {-1, -1};
        if (pipeInput) {
            EXPECT_EQ(0, ::pipe(fds));
        }
        const pid_t pid = ::fork();
        if (pid == 0) {
            // _exit leaves the child without running the test program's exit handlers or flushing
            // buffers copied by fork. The statuses 120 and 127 mark a failed chdir and a failed
            // execv.
            if (::chdir(work_.c_str()) != 0) ::_exit(120);
            const int in = pipeInput ? fds[0] : ::open("/dev/null", O_RDONLY);
            const int out = ::open((dir_ / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open((dir_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            // If the child kept this write end, it would never see the end of its own input, even
            // after the test closed its copy.
            if (pipeInput) ::close(fds[1]);
            // Ignored signals stay ignored across execv. If the test runner was started with one
            // ignored, as nohup does with SIGHUP, the command would inherit that without this
            // reset.
            for (int sig : cleanupSignals) ::signal(sig, SIG_DFL);
            ::signal(SIGXFSZ, SIG_IGN);
            // SIGQUIT dumps core by default, and a core file in work/ would be taken for something
            // the command left behind.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            // Passing the limit raises SIGXFSZ, which would kill the command. It is ignored above,
            // and that survives execv, so the write fails with an error the command can report.
            const rlimit size{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &size);
            std::vector<char*> argv{const_cast<char*>(VESPERLANTHORN_COMMAND)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            // execv finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            ::execv(VESPERLANTHORN_COMMAND, argv.data());
            ::_exit(127);
        }
        // The parent keeps just the write end. While that is open, the command waits for more
        // input instead of finishing.
        if (pipeInput) ::close(fds[0]);
        return {pid, pipeInput ? fds[1] : -1};
    }
    // The exit status, or 128 + the signal that ended it (as a shell says).
    static int wait(pid_t pid) {
        int status = 0;
        EXPECT_EQ(pid, ::waitpid(pid, &status, 0));
        // For example, an end by SIGTERM, signal 15, gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int run(const std::vector<std::string>& args, rlim_t fileSizeLimit = RLIM_INFINITY) {
        return wait(start(args, false, fileSizeLimit).pid);
    }
    std::string err() const { return slurp(dir_ / "stderr.txt"); }

    std::set<std::string> entries(const fs::path& folder) const {
        std::set<std::string> names;
        // The walk is recursive and lists folders too, so a folder the command made and left empty
        // is also noticed.
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            names.insert(fs::relative(e.path(), folder).string());
        }
        return names;
    }
    void write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a command reads it.
        std::ofstream(work_ / name, std::ios::binary) << text;
    }

    fs::path dir_;
    fs::path work_;
};

// How many files in work/ the process holds open (its unnamed output files
// show as "work/#<inode> (deleted)").
int openFilesIn(pid_t pid, const fs::path& folder) {
    int count = 0;
    std::error_code ec;
    // With the error code, a process that is gone gives an empty listing, and a descriptor closed
    // in the meantime gives an empty target. Neither is counted.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        // The added slash keeps a sibling folder whose name merely begins the same from matching.
        if (target.starts_with(folder.string() + "/")) ++count;
    }
    return count;
}

// SIGKILL cannot be handled, so an empty folder after it means the unfinished files had no name
// there, not that they were cleaned up.
TEST_F(Robustness, AnInterruptedRunLeavesNoFileAndEndsByTheSignal) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGKILL}) {
        const Started c = start({"run", "-", "-o", "out.csv", "--stores", "st.csv"}, true);
        std::string text = header;
        for (int i = 0; i < 2000; ++i) text += row;
        // The text is 132 + 2000 * 47 = 94132 bytes, more than the 65536 a Linux pipe holds by
        // default, so this write returns only once the command has read part of it.
        ASSERT_EQ(static_cast<ssize_t>(text.size()), ::write(c.input, text.data(), text.size()));
        // Both files are open and rows are being written; the input stays open.
        ASSERT_TRUE(waitFor([&] { return openFilesIn(c.pid, work_) == 2; })) << "signal " << sig;
        ASSERT_EQ(0, ::kill(c.pid, sig));
        // The input is closed after this wait, so reaching its end cannot be what stopped the
        // command.
        EXPECT_EQ(128 + sig, wait(c.pid)) << "signal " << sig;
        ::close(c.input);
        EXPECT_EQ(std::set<std::string>{}, entries(work_)) << "signal " << sig;
    }
}

TEST_F(Robustness, AKilledCampaignTakesItsWorkersAlongAndLeavesNoReport) {
    // One row of 4294967295 faults: minutes of work per run, announced.
    write("big.csv", header + row + "3,0,4,1,0,0,0,1,0,0,1,0,0,0,0,1,0,0,0,-1,0,1,4294967295\n");
    // SIGTERM gives the campaign a chance to stop its workers. SIGKILL does not, so there the
    // workers must end without its help.
    for (int sig : {SIGTERM, SIGKILL}) {
        const Started c = start({"campaign", "big.csv", "--runs", "4", "--jobs", "2", "-o", "report.csv"});
        ASSERT_TRUE(waitFor([&] { return childrenOf(c.pid).size() == 2; }));
        // The workers are listed before the kill, because orphans are given another parent and
        // could no longer be found through the campaign.
        const std::vector<pid_t> workers = childrenOf(c.pid);
        ASSERT_EQ(0, ::kill(c.pid, sig));
        EXPECT_EQ(128 + sig, wait(c.pid));
        for (pid_t w : workers) {
            EXPECT_TRUE(waitFor([&] { return ended(w); }, std::chrono::seconds(10)))
                << "worker " << w << " outlived the campaign (signal " << sig << ")";
            // A worker that fails the check is killed here, or it would go on computing long after
            // the test.
            if (!ended(w)) ::kill(w, SIGKILL);
        }
        EXPECT_EQ((std::set<std::string>{"big.csv"}), entries(work_));
        EXPECT_NE(std::string::npos,
                  err().find("vesperlanthorn: warning: big.csv:3: column 23 (in8): 4294967295 faults "
                             "in one step; the block injects every one, which takes about"))
            << err();
    }
}

// Cases where a voted zero takes copy 1's sign: several (mode, site) pairs
// leak, so the sweep writes several examples.
const std::string sweepCases = header +
                               "3,0,4,-1,-0,-0,-0,-0,-0,-1,1,0,0,0,1,0,0,0,0,-1,0,0,0\n"
                               "1,0,0,1,0,0,0,1,0,0,1,0,0,0,1,0,0,1,0,0,0,0,0\n";

// A complete sweep first shows which names to expect. The two failing sweeps are then held against
// that: one is blocked at an example, the other at the report.
TEST_F(Robustness, TheSweepWritesAllItsExamplesOrNone) {
    write("cases.csv", sweepCases);
    const std::vector<std::string> sweep = {"sweep", "--cases", "cases.csv", "--steps", "4",
                                            "--jobs", "1", "-o", "report.csv", "--examples"};
    // The arguments are taken by value, so sweep stays as it is and each run gets its own folder
    // after the final --examples.
    auto with = [&](std::vector<std::string> args, const std::string& folder) {
        args.push_back(folder);
        return args;
    };
    ASSERT_EQ(0, run(with(sweep, "all"))) << err();
    const std::set<std::string> all = entries(work_ / "all");
    // With this many entries, a sweep that stopped halfway would leave some that the checks below
    // can see.
    ASSERT_GE(all.size(), 6u);
    fs::remove_all(work_ / "all");
    fs::remove(work_ / "report.csv");

    // The last example's fault script cannot be written: a folder has its name.
    fs::create_directories(work_ / "ex" / *all.rbegin());
    EXPECT_EQ(2, run(with(sweep, "ex")));
    EXPECT_NE(std::string::npos, err().find("is a directory")) << err();
    // The folder that was there before stays, and the examples written ahead of the failure are
    // withdrawn.
    EXPECT_EQ(std::set<std::string>{*all.rbegin()}, entries(work_ / "ex"));
    fs::remove_all(work_ / "ex");

    // Space runs out at the report, after every example was written: the
    // examples go too, and with them the folders the sweep made.
    EXPECT_EQ(1, run(with(sweep, "new/ex"), 16384));
    // The size limit applies to each file separately: the examples fit in 16384 bytes and the
    // report does not.
    EXPECT_NE(std::string::npos, err().find("report.csv: cannot write the output file")) << err();
    EXPECT_EQ((std::set<std::string>{"cases.csv"}), entries(work_));
}

// /dev/zero never ends and holds no newline, so a reader without a length limit would go on until
// memory ran out.
TEST_F(Robustness, FilesThatAreNotScenariosAreNamedAtOnce) {
    fs::create_directory(work_ / "adir");
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"run", "/dev/zero", "-o", "out.csv"},
         "vesperlanthorn: /dev/zero:1: the line is longer than 65536 bytes, the most a line of "
         "these files may hold\n"},
        {{"fly", "/dev/zero"},
         "vesperlanthorn: /dev/zero: the mission file is longer than 1048576 bytes (1 MiB), the "
         "most a mission file may hold\n"},
        {{"upset", "--fly", "/dev/zero", "--rates", "1e-6", "--runs", "1"},
         "vesperlanthorn: /dev/zero: the mission file is longer than 1048576 bytes (1 MiB), the "
         "most a mission file may hold\n"},
        {{"run", "adir", "-o", "out.csv"}, "vesperlanthorn: adir: is a directory, not a scenario file\n"},
        {{"campaign", "adir", "--runs", "1"}, "vesperlanthorn: adir: is a directory, not a scenario file\n"},
        {{"run", "--fault-script", "adir"}, "vesperlanthorn: adir: is a directory, not a fault script\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(2, run(c.args)) << c.args[1];
        EXPECT_EQ(c.message, err());
        EXPECT_EQ(std::set<std::string>{"adir"}, entries(work_));
    }
}

TEST_F(Robustness, OutputThroughSymbolicLinksAndModes) {
    write("s.csv", header + row);
    // A relative link is resolved from the folder it lies in, so this one names
    // work/results/out.csv, which does not exist yet. The run must create that file and leave the
    // link a link.
    fs::create_symlink("results/out.csv", work_ / "dangling.csv");
    fs::create_directory(work_ / "results");
    ASSERT_EQ(0, run({"run", "s.csv", "-o", "dangling.csv"})) << err();
    EXPECT_TRUE(fs::is_symlink(work_ / "dangling.csv"));
    // The 11 characters compared are the start of the output header.
    EXPECT_EQ("step,out0_0", slurp(work_ / "results" / "out.csv").substr(0, 11));

    fs::create_symlink("loop-b", work_ / "loop-a");
    fs::create_symlink("loop-a", work_ / "loop-b");
    EXPECT_EQ(2, run({"run", "s.csv", "-o", "loop-a"}));
    EXPECT_EQ("vesperlanthorn: loop-a: the symbolic links form a loop\n", err());
    EXPECT_TRUE(fs::is_symlink(work_ / "loop-a"));

    write("private.csv", "old");
    fs::permissions(work_ / "private.csv", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_EQ(0, run({"run", "s.csv", "-o", "private.csv"})) << err();
    // Replacing a file must keep its mode. A newly created file would commonly be readable by
    // others.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(work_ / "private.csv").permissions());
}

}  // namespace
}  // namespace vesperlanthorn::command
