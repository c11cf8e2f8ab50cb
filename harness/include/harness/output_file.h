// A file that appears only when complete: rows go to a temporary file beside
// the target, which is renamed over the target on commit and removed if the
// command fails first. "-" writes to standard output instead; an existing
// target that is not a regular file (a device such as /dev/null, a FIFO) is
// written in place.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vesperlanthorn::tool {

class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view text);
    void write(const char* data, std::size_t size);
    // Flushes, closes and renames into place; throws a ToolError on any
    // write failure (then nothing is left behind).
    void commit();

    bool toStdout() const { return path_ == "-"; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string target_;     // path_, or the file a symbolic link names
    std::string temporary_;  // empty when writing in place
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

}  // namespace vesperlanthorn::tool
