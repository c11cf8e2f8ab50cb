#include "harness/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "harness/error.h"

namespace vesperlanthorn::tool {

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (toStdout()) {
        file_ = stdout;
        return;
    }
    // A device or a pipe (-o /dev/null, a FIFO) is written in place: a
    // rename would replace it with a regular file.
    struct stat info {};
    if (::stat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        if (S_ISDIR(info.st_mode)) throw ToolError(path_ + ": is a directory");
        file_ = std::fopen(path_.c_str(), "w");
        if (file_ == nullptr) {
            throw ToolError(path_ + ": cannot open for writing: " + std::strerror(errno));
        }
        return;
    }
    // Through a symbolic link, replace the file it names, not the link.
    std::string target = path_;
    if (::lstat(path_.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }
    target_ = target;
    std::vector<char> name(target.begin(), target.end());
    const std::string_view suffix = ".tmp-XXXXXX";
    name.insert(name.end(), suffix.begin(), suffix.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        throw ToolError(path_ + ": cannot create the output file: " + std::strerror(errno));
    }
    temporary_ = name.data();
    // mkstemp makes the file private; give it the mode a new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    file_ = ::fdopen(fd, "w");
    if (file_ == nullptr) {
        ::close(fd);
        ::unlink(temporary_.c_str());
        throw ToolError(path_ + ": cannot open the output file: " + std::strerror(errno));
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

OutputFile::~OutputFile() {
    if (toStdout() || committed_) return;
    if (file_ != nullptr) std::fclose(file_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::write(const char* data, std::size_t size) { std::fwrite(data, 1, size, file_); }

void OutputFile::write(std::string_view text) { write(text.data(), text.size()); }

void OutputFile::commit() {
    if (toStdout()) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            throw ToolError("cannot write to standard output", exitFailure);
        }
        committed_ = true;
        return;
    }
    const bool failed = std::ferror(file_) != 0;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (failed || closed != 0) {
        throw ToolError(path_ + ": cannot write the output file", exitFailure);
    }
    if (temporary_.empty()) {  // written in place
        committed_ = true;
        return;
    }
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        throw ToolError(path_ + ": cannot move the output file into place: " +
                            std::strerror(errno),
                        exitFailure);
    }
    committed_ = true;
}

}  // namespace vesperlanthorn::tool
