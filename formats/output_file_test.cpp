#include "formats/output_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "formats/error.h"
#include "formats/signal_cleanup.h"

namespace vesperlanthorn::formats {
namespace {

namespace fs = std::filesystem;

// Every test runs twice: with unnamed files, and with the named temporary
// file of a file system that has none.
class OutputFileTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vesperlanthorn-out-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir_ = pattern;
        OutputFile::allowUnnamedFiles(unnamed());
    }
    void TearDown() override {
        OutputFile::allowUnnamedFiles(true);
        fs::remove_all(dir_);
    }
    bool unnamed() const { return GetParam(); }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static mode_t modeOf(const fs::path& p) {
        struct stat info {};
        EXPECT_EQ(0, ::stat(p.c_str(), &info));
        return info.st_mode & 07777;
    }
    fs::path dir_;
};

TEST_P(OutputFileTest, AppearsOnlyOnCommitAndReplacesTheOldFile) {
    const fs::path target = dir_ / "out.csv";
    std::ofstream(target) << "old";
    {
        OutputFile f(target.string());
        f.write("new");
        EXPECT_EQ("old", read(target));
        // An unnamed file has no name to leave behind; the fallback's
        // temporary file sits beside the target.
        EXPECT_EQ(unnamed() ? 1u : 2u, entries());
        f.commit();
    }
    EXPECT_EQ("new", read(target));
    EXPECT_EQ(1u, entries());
}

TEST_P(OutputFileTest, LeavesNothingWhenNotCommitted) {
    {
        OutputFile f((dir_ / "out.csv").string());
        f.write("partial");
        EXPECT_EQ(unnamed() ? 0u : 1u, entries());
    }
    EXPECT_EQ(0u, entries());
}

TEST_P(OutputFileTest, WritesAFifoInPlaceAndFollowsSymbolicLinks) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    std::string received;
    std::thread reader([&] { received = read(fifo); });
    {
        OutputFile f(fifo.string());
        f.write("through the pipe");
        f.commit();
    }
    reader.join();
    EXPECT_EQ("through the pipe", received);
    EXPECT_TRUE(fs::is_fifo(fifo));

    const fs::path real = dir_ / "real.csv";
    const fs::path link = dir_ / "link.csv";
    std::ofstream(real) << "old";
    fs::create_symlink(real, link);
    OutputFile f(link.string());
    f.write("new");
    f.commit();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ("new", read(real));
}

// A chain of links, relative ones read from the folder of the link, ending
// in a name that does not exist yet: that file is created, every link stays.
TEST_P(OutputFileTest, CreatesTheFileADanglingChainOfLinksNames) {
    fs::create_directory(dir_ / "sub");
    fs::create_symlink("sub/second", dir_ / "first");
    fs::create_symlink("../results.csv", dir_ / "sub" / "second");
    OutputFile f((dir_ / "first").string());
    EXPECT_EQ((dir_ / "sub" / "../results.csv").string(), f.target());
    f.write("rows");
    f.commit();
    EXPECT_TRUE(fs::is_symlink(dir_ / "first"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "sub" / "second"));
    EXPECT_EQ("rows", read(dir_ / "results.csv"));
    EXPECT_EQ("rows", read(dir_ / "first"));
}

TEST_P(OutputFileTest, RefusesALoopOfLinksAndWritesNothing) {
    fs::create_symlink("b", dir_ / "a");
    fs::create_symlink("a", dir_ / "b");
    fs::create_symlink("self", dir_ / "self");
    for (const char* name : {"a", "self"}) {
        try {
            OutputFile f((dir_ / name).string());
            ADD_FAILURE() << name << " accepted";
        } catch (const ToolError& e) {
            EXPECT_EQ(exitBadInput, e.exitStatus());
            EXPECT_NE(std::string::npos, std::string(e.what()).find("the symbolic links form a loop"))
                << e.what();
        }
    }
    EXPECT_EQ(3u, entries());
    EXPECT_TRUE(fs::is_symlink(dir_ / "a"));
}

TEST_P(OutputFileTest, AReplacedFileKeepsItsModeAndANewOneGetsTheUmasks) {
    for (mode_t mode : {0600, 0640, 0755, 0444}) {
        const fs::path target = dir_ / ("out-" + std::to_string(mode));
        std::ofstream(target) << "old";
        ASSERT_EQ(0, ::chmod(target.c_str(), mode));
        OutputFile f(target.string());
        f.write("new");
        f.commit();
        EXPECT_EQ(mode, modeOf(target)) << std::oct << mode;
        EXPECT_EQ("new", read(target));
    }
    const mode_t mask = ::umask(027);
    {
        OutputFile f((dir_ / "fresh").string());
        f.commit();
    }
    ::umask(mask);
    EXPECT_EQ(0640u, modeOf(dir_ / "fresh"));
}

// Documented: the target is replaced by a new file, so another hard link to
// the old file keeps the old contents.
TEST_P(OutputFileTest, AHardLinkedTargetIsReplacedByANewFile) {
    const fs::path target = dir_ / "out.csv";
    std::ofstream(target) << "old";
    fs::create_hard_link(target, dir_ / "other-name");
    OutputFile f(target.string());
    f.write("new");
    f.commit();
    EXPECT_EQ("new", read(target));
    EXPECT_EQ("old", read(dir_ / "other-name"));
    EXPECT_EQ(1u, fs::hard_link_count(target));
}

// A process ended by a signal while it writes leaves no file and no
// temporary name behind, and ends by that signal (a shell's 128 + signal).
TEST_P(OutputFileTest, ASignalRemovesTheTemporaryFileAndEndsTheProcessByTheSignal) {
    std::vector<int> signals(std::begin(cleanupSignals), std::end(cleanupSignals));
    if (unnamed()) signals.push_back(SIGKILL);  // nothing is named, so nothing is left
    for (int sig : signals) {
        int ready[2];
        ASSERT_EQ(0, ::pipe(ready));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int s : cleanupSignals) ::signal(s, SIG_DFL);
            const rlimit noCore{0, 0};  // SIGQUIT would dump a core
            ::setrlimit(RLIMIT_CORE, &noCore);
            OutputFile out((dir_ / "out.csv").string());
            OutputFile stores((dir_ / "stores.csv").string());
            out.write(std::string(1 << 20, 'x'));  // more than the buffer holds
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
            while (true) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(1, ::read(ready[0], &byte, 1));
        ::close(ready[0]);
        EXPECT_EQ(unnamed() ? 0u : 2u, entries()) << "signal " << sig;
        ASSERT_EQ(0, ::kill(child, sig));
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig;
        EXPECT_EQ(0u, entries()) << "signal " << sig;
        for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    }
}

// What a child process reports: its exit status and the message of the
// ToolError it caught ("" when it committed).
struct ChildResult {
    int status;
    std::string message;
};

// Runs `body` in a child process (which may rearrange its own descriptors
// first), so that descriptors 1 and 2 can point elsewhere.
ChildResult inChild(const std::function<void()>& body) {
    int report[2];
    EXPECT_EQ(0, ::pipe(report));
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        int status = 0;
        std::string message;
        try {
            body();
        } catch (const ToolError& e) {
            message = e.what();
            status = e.exitStatus();
        }
        if (::write(report[1], message.data(), message.size()) < 0) status = 99;
        ::_exit(status);
    }
    ::close(report[1]);
    std::string message;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) message.append(buffer, n);
    ::close(report[0]);
    int status = 0;
    EXPECT_EQ(child, ::waitpid(child, &status, 0));
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, message};
}

void writeAndCommit(const std::string& name, std::string_view text) {
    OutputFile f(name);
    f.write(text);
    f.commit();
}

// A name of one of the process's open descriptors writes to that descriptor
// where it stands: a log opened for appending keeps its earlier lines and
// stays the same file, whatever name leads to it.
TEST_P(OutputFileTest, ANameOfAnOpenDescriptorWritesToTheDescriptor) {
    const fs::path log = dir_ / "log.txt";
    fs::create_symlink("/dev/stdout", dir_ / "to-stdout.csv");
    const std::string names[] = {"-", "/dev/stdout", "/dev/stderr", "/dev/fd/5", "/proc/self/fd/5",
                                 "/proc/thread-self/fd/1", "/dev/fd/../fd/5",
                                 (dir_ / "to-stdout.csv").string()};
    for (const std::string& name : names) {
        std::ofstream(log) << "earlier\n";
        struct stat before {};
        ASSERT_EQ(0, ::stat(log.c_str(), &before));
        const ChildResult r = inChild([&] {
            const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
            for (int to : {1, 2, 5}) ::dup2(fd, to);
            writeAndCommit(name, "rows\n");
        });
        EXPECT_EQ(0, r.status) << name << ": " << r.message;
        EXPECT_EQ("earlier\nrows\n", read(log)) << name;
        struct stat after {};
        ASSERT_EQ(0, ::stat(log.c_str(), &after));
        EXPECT_EQ(before.st_ino, after.st_ino) << name;
        EXPECT_TRUE(fs::is_symlink(dir_ / "to-stdout.csv"));
    }
    EXPECT_EQ(2u, entries());
}

TEST_P(OutputFileTest, ANameOfAPipesDescriptorWritesIntoThePipe) {
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    {
        OutputFile f("/proc/self/fd/" + std::to_string(fds[1]));
        EXPECT_EQ(fds[1], f.descriptor());
        EXPECT_FALSE(f.canGoBack());
        f.write("through the pipe");
        f.commit();
    }
    // The descriptor itself stays open for whatever else writes to it.
    EXPECT_EQ(1, ::write(fds[1], "!", 1));
    ::close(fds[1]);
    char buffer[64];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    ::close(fds[0]);
    EXPECT_EQ("through the pipe!", std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))));
    EXPECT_EQ(0u, entries());
}

// Refused when the file is opened, before any work: a descriptor that is
// not open, or open for reading only.
TEST_P(OutputFileTest, ADescriptorThatCannotBeWrittenIsRefusedAtOnce) {
    const int readOnly = ::open("/dev/null", O_RDONLY);
    EXPECT_GE(readOnly, 0);
    const int closed = ::dup(readOnly);  // a number no descriptor has once closed
    ::close(closed);
    for (const int fd : {closed, readOnly}) {
        const std::string name = "/dev/fd/" + std::to_string(fd);
        try {
            OutputFile f(name);
            ADD_FAILURE() << name << " accepted";
        } catch (const ToolError& e) {
            EXPECT_EQ(exitBadInput, e.exitStatus());
            EXPECT_EQ(name + ": cannot write to descriptor " + std::to_string(fd) + ": Bad file descriptor",
                      std::string(e.what()));
        }
    }
    ::close(readOnly);
    EXPECT_EQ(0u, entries());
}

// A write that fails says why, whichever way the file is written.
TEST_P(OutputFileTest, AFailedWriteGivesTheSystemsReason) {
    const std::string rows(1 << 20, 'x');  // more than the buffer holds
    const std::string out = (dir_ / "out.csv").string();
    const struct {
        std::string name;
        std::function<void()> setup;
        std::string message;
    } cases[] = {
        {"/dev/full", [] {}, "/dev/full: cannot write the output file: No space left on device"},
        {"/dev/fd/7", [] { ::dup2(::open("/dev/full", O_WRONLY), 7); },
         "/dev/fd/7: cannot write to descriptor 7: No space left on device"},
        {"-", [] { ::dup2(::open("/dev/full", O_WRONLY), 1); },
         "cannot write to standard output: No space left on device"},
        {out,
         [] {
             ::signal(SIGXFSZ, SIG_IGN);
             const rlimit size{4096, 4096};
             ::setrlimit(RLIMIT_FSIZE, &size);
         },
         out + ": cannot write the output file: File too large"},
    };
    for (const auto& c : cases) {
        const ChildResult r = inChild([&] {
            c.setup();
            writeAndCommit(c.name, rows);
        });
        EXPECT_EQ(exitFailure, r.status) << c.name;
        EXPECT_EQ(c.message, r.message);
        EXPECT_EQ(0u, entries()) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OutputFileTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Unnamed" : "NamedTemporary";
                         });

}  // namespace
}  // namespace vesperlanthorn::formats
