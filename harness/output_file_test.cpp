/*
 * Checks OutputFile against a real directory: what the target holds before and after commit, what
 * an uncommitted object leaves behind, and how a FIFO and a symbolic link are treated. Each test
 * gets its own directory, made in SetUp and removed in TearDown, so entries() counts only what
 * that test put there. The inner blocks end the OutputFile's life before the directory is looked
 * at.
 */
#include "harness/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace vesperlanthorn::tool {
namespace {

namespace fs = std::filesystem;

class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the X's, so the pattern must be a writable array.
        char pattern[] = "/tmp/vesperlanthorn-out-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir_;
};

TEST_F(OutputFileTest, AppearsOnlyOnCommitAndReplacesTheOldFile) {
    const fs::path target = dir_ / "out.csv";
    std::ofstream(target) << "old";
    {
        OutputFile f(target.string());
        f.write("new");
        EXPECT_EQ("old", read(target));
        EXPECT_EQ(2u, entries());  // the target and the temporary beside it
        f.commit();
    }
    EXPECT_EQ("new", read(target));
    EXPECT_EQ(1u, entries());
}

TEST_F(OutputFileTest, LeavesNothingWhenNotCommitted) {
    {
        OutputFile f((dir_ / "out.csv").string());
        f.write("partial");
    }
    EXPECT_EQ(0u, entries());
}

TEST_F(OutputFileTest, WritesAFifoInPlaceAndFollowsSymbolicLinks) {
    const fs::path fifo = dir_ / "pipe";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    std::string received;
    // Opening a FIFO for writing blocks until a reader opens it, so the reader has to be running
    // before the OutputFile is constructed. It reads until commit closes the writing end.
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

}  // namespace
}  // namespace vesperlanthorn::tool
