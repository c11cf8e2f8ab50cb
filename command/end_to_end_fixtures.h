// The built command run end to end in a directory of its own, as a user
// runs it: for the tests of fly, upset --fly and the sharded studies.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace vesperlanthorn::tool {

struct Result {
    int status;
    std::string out;
    std::string err;
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vesperlanthorn-e2e-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(pattern));
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Arguments must not need quoting.
    Result run(const std::string& args) {
        const std::string command = "cd '" + dir_.string() + "' && '" VESPERLANTHORN_COMMAND "' " +
                                    args + " >stdout.txt 2>stderr.txt";
        // A shell on purpose: the arguments as a user types them.
        const int raw = std::system(command.c_str());  // NOLINT(cert-env33-c)
        Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read("stdout.txt"), read("stderr.txt")};
        std::filesystem::remove(dir_ / "stdout.txt");
        std::filesystem::remove(dir_ / "stderr.txt");
        return r;
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) { return std::filesystem::exists(dir_ / name); }

    std::filesystem::path dir_;
};

}  // namespace vesperlanthorn::tool
