#include "harness/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "harness/error.h"
#include "harness/signal_cleanup.h"

namespace vesperlanthorn::tool {
namespace {

std::atomic<bool> unnamedAllowed{true};

// More links than this in a chain is a loop, as for the kernel's own walk.
constexpr int maxLinkHops = 40;

std::string folderOf(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? "." : folder;
}

// A fresh name beside the target for a temporary file: the process id and a
// counter; a name that is taken is skipped by the caller's O_EXCL or linkat.
std::string temporaryName(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    return target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// Gives a name to an unnamed file: through /proc, or by descriptor where
// /proc is missing (which needs CAP_DAC_READ_SEARCH).
int linkDescriptor(int fd, const std::string& name) {
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return -1;
    return ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

void OutputFile::allowUnnamedFiles(bool allow) { unnamedAllowed = allow; }

void OutputFile::fail(const std::string& what, int error) const {
    std::string message = path_;
    if (target_ != path_ && !target_.empty()) message += " (the file its link names, " + target_ + ")";
    message += ": " + what;
    if (error != 0) message += std::string(": ") + std::strerror(error);
    throw ToolError(message);
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    if (toStdout()) {
        kind_ = Kind::standardOutput;
        file_ = stdout;
        return;
    }
    // Follow a chain of symbolic links to the file it names: that file is
    // replaced, or created when the last link dangles, and the links stay.
    target_ = path_;
    struct stat info {};
    bool exists = false;
    for (int hops = 0;; ++hops) {
        if (::lstat(target_.c_str(), &info) != 0) {
            if (errno != ENOENT) fail("cannot create the output file", errno);
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            break;
        }
        if (hops == maxLinkHops) throw ToolError(path_ + ": the symbolic links form a loop");
        char text[PATH_MAX];
        const ssize_t length = ::readlink(target_.c_str(), text, sizeof text);
        if (length < 0 || length == static_cast<ssize_t>(sizeof text)) {
            fail("cannot read the symbolic link", length < 0 ? errno : ENAMETOOLONG);
        }
        const std::string named(text, static_cast<std::size_t>(length));
        target_ = named.starts_with('/') ? named : folderOf(target_) + "/" + named;
    }
    if (exists && S_ISDIR(info.st_mode)) fail("is a directory", 0);
    // A device or a pipe (-o /dev/null, a FIFO) is written in place: a
    // rename would replace it with a regular file.
    if (exists && !S_ISREG(info.st_mode)) {
        file_ = std::fopen(target_.c_str(), "w");
        if (file_ == nullptr) fail("cannot open for writing", errno);
        kind_ = Kind::inPlace;
        return;
    }
    openTemporary(exists, info.st_mode, info.st_uid, info.st_gid);
    file_ = ::fdopen(fd_, "w");
    if (file_ == nullptr) {
        const int error = errno;
        ::close(fd_);
        if (kind_ == Kind::named) ::unlink(temporary_.c_str());
        unregisterCleanup(cleanupSlot_);
        fail("cannot open the output file", error);
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
}

void OutputFile::openTemporary(bool exists, mode_t mode, uid_t owner, gid_t group) {
    const std::string folder = folderOf(target_);
    if (unnamedAllowed) {
        fd_ = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            kind_ = Kind::unnamed;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            fail("cannot create the output file", errno);
        }
    }
    if (fd_ < 0) {  // the file system has no unnamed files: a named one
        kind_ = Kind::named;
        while (fd_ < 0) {
            temporary_ = temporaryName(target_);
            // Registered before it exists, so no signal finds it unregistered.
            cleanupSlot_ = registerCleanup(temporary_);
            fd_ = ::open(temporary_.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            if (fd_ >= 0) break;
            const int error = errno;
            unregisterCleanup(cleanupSlot_);
            cleanupSlot_ = -1;
            if (error != EEXIST) fail("cannot create the output file", error);
        }
        if (!exists) ::fchmod(fd_, 0666 & ~currentUmask());
    }
    if (exists) {
        // The replacement keeps the old file's owner, group and mode (owner
        // and group only where the process may set them; the mode after
        // them, since a change of owner clears the set-id bits).
        if (owner != ::geteuid() || group != ::getegid()) {
            [[maybe_unused]] const int ignored = ::fchown(fd_, owner, group);
        }
        ::fchmod(fd_, mode & 07777);
    }
}

OutputFile::~OutputFile() {
    if (kind_ == Kind::standardOutput || committed_) return;
    if (file_ != nullptr) std::fclose(file_);  // an unnamed file vanishes here
    if (kind_ == Kind::named) {
        ::unlink(temporary_.c_str());
        unregisterCleanup(cleanupSlot_);
    }
}

void OutputFile::write(const char* data, std::size_t size) { std::fwrite(data, 1, size, file_); }

void OutputFile::write(std::string_view text) { write(text.data(), text.size()); }

bool OutputFile::canGoBack() const {
    if (kind_ == Kind::unnamed || kind_ == Kind::named) return true;
    return ::lseek(::fileno(file_), 0, SEEK_CUR) >= 0;
}

void OutputFile::overwrite(std::size_t offset, std::string_view text) {
    const long end = std::ftell(file_);
    if (end < 0 || std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
        throw ToolError(path_ + ": cannot go back in the output file to complete its header " +
                            "(a pipe cannot take this format)",
                        exitFailure);
    }
    write(text);
    std::fseek(file_, end, SEEK_SET);
}

void OutputFile::linkIntoPlace() {
    if (linkDescriptor(fd_, target_) == 0) return;
    if (errno != EEXIST) {
        throw ToolError(path_ + ": cannot put the output file in place: " + std::strerror(errno),
                        exitFailure);
    }
    // Replacing a file: a name beside it for the moment of the rename.
    std::string name;
    int slot = -1;
    while (true) {
        name = temporaryName(target_);
        slot = registerCleanup(name);
        if (linkDescriptor(fd_, name) == 0) break;
        const int error = errno;
        unregisterCleanup(slot);
        if (error != EEXIST) {
            throw ToolError(path_ + ": cannot put the output file in place: " +
                                std::strerror(error),
                            exitFailure);
        }
    }
    if (std::rename(name.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        unregisterCleanup(slot);
        throw ToolError(path_ + ": cannot move the output file into place: " + std::strerror(error),
                        exitFailure);
    }
    unregisterCleanup(slot);
}

void OutputFile::commit() {
    if (kind_ == Kind::standardOutput) {
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            throw ToolError("cannot write to standard output", exitFailure);
        }
        committed_ = true;
        return;
    }
    const bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
    if (!failed && kind_ == Kind::unnamed) linkIntoPlace();  // while the descriptor is open
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (failed || closed != 0) {
        if (kind_ == Kind::unnamed && !failed) ::unlink(target_.c_str());
        throw ToolError(path_ + ": cannot write the output file", exitFailure);
    }
    if (kind_ == Kind::named) {
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
            throw ToolError(path_ + ": cannot move the output file into place: " +
                                std::strerror(errno),
                            exitFailure);
        }
        unregisterCleanup(cleanupSlot_);
        cleanupSlot_ = -1;
    }
    committed_ = true;
}

}  // namespace vesperlanthorn::tool
