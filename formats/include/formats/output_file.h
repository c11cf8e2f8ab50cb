// A file that appears only when complete. Rows go to an unnamed file in the
// target's folder (O_TMPFILE), which is linked into place on commit: until
// then no name exists that a crash, a signal or SIGKILL could leave behind.
// Where the file system refuses unnamed files, a temporary file beside the
// target takes its place, renamed over the target on commit, removed if the
// command fails first or is ended by a catchable signal
// (formats/signal_cleanup.h).
//
// "-" writes to standard output instead, and so does any name of one of the
// process's open descriptors (/dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N, or a link to one): the rows go to that descriptor where
// it stands, as a shell's redirection set it up (appended to a log opened
// with >>, after what a group of commands wrote before), never to a file
// put in place of what it names; one not open for writing is refused when
// the OutputFile is made. An existing target that is not a
// regular file (a device such as /dev/null, a FIFO) is written in place. A
// symbolic link is followed, through any chain of links, to the file it
// names, which is replaced (or created, when the link dangles); a loop of
// links is refused. A replaced file keeps its mode (and owner and group
// where the process may set them). It is a new file: other hard links to
// the old one keep the old contents.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace vesperlanthorn::formats {

class OutputFile {
public:
    explicit OutputFile(std::string path);
    ~OutputFile();  // drops the file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view text);
    void write(const char* data, std::size_t size);
    // Writes `text` again at `offset` of what was written (a header completed
    // at the end); throws a ToolError where the target cannot seek (a pipe).
    void overwrite(std::size_t offset, std::string_view text);
    // Flushes, closes and puts the file in place; throws a ToolError on any
    // write failure, with the system's reason (then nothing is left behind).
    void commit();

    bool toStdout() const { return descriptor_ == 1; }
    // The open descriptor written to ("-": 1), or -1 for a file.
    int descriptor() const { return descriptor_; }
    // False for a target that cannot seek (a pipe, a terminal) and for an
    // open descriptor (it starts where others wrote before), where overwrite
    // cannot work.
    bool canGoBack() const;
    const std::string& path() const { return path_; }
    // The file that receives the rows: path(), or what its links name.
    const std::string& target() const { return target_; }

    // The open descriptor an OutputFile of `path` would write to, without
    // opening anything: for the checks that two outputs do not share one
    // and for where a summary goes (standard error when an output takes
    // standard output).
    static std::optional<int> descriptorNamed(const std::string& path);
    // "standard output", "standard error", or "descriptor N".
    static std::string describeDescriptor(int descriptor);

    // For tests: false makes every later OutputFile use a named temporary
    // file, as on a file system without unnamed files.
    static void allowUnnamedFiles(bool allow);

private:
    enum class Kind { standardOutput, descriptor, inPlace, unnamed, named };

    // Refuses a descriptor not open for writing (a ToolError, status 2).
    void openDescriptor();
    // exists: a regular file stands at the target, with this mode, owner, group.
    void openTemporary(bool exists, mode_t mode, uid_t owner, gid_t group);
    void linkIntoPlace();
    // Throws "PATH: what: the system's reason" (error 0: no reason).
    [[noreturn]] void fail(const std::string& what, int error, int exitStatus = 2) const;

    std::string path_;
    std::string target_;
    Kind kind_ = Kind::inPlace;
    std::string temporary_;  // Kind::named: the temporary file's name
    int cleanupSlot_ = -1;
    int descriptor_ = -1;
    int fd_ = -1;
    std::FILE* file_ = nullptr;
    int writeError_ = 0;  // errno of the first write that failed
    bool committed_ = false;
};

}  // namespace vesperlanthorn::formats
