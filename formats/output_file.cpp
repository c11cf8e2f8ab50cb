#include "formats/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>

#include "formats/error.h"
#include "formats/signal_cleanup.h"

namespace vesperlanthorn::formats {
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

// The descriptor N that a name in the process's own descriptor folder
// stands for (/proc/PID/fd/N, also reached through /proc/self,
// /proc/thread-self and /dev/fd), or -1. Opening such a name would reopen,
// or through a rename replace, the file behind the descriptor instead of
// writing where the descriptor stands.
int ownDescriptor(const std::string& name) {
    const std::string last = std::filesystem::path(name).filename().string();
    const auto digits = [](std::string_view text) {
        return !text.empty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(last) || last.size() > 9) return -1;
    std::error_code ec;
    const std::string folder = std::filesystem::canonical(folderOf(name), ec).string();
    if (ec) return -1;
    const std::string own = "/proc/" + std::to_string(::getpid());
    bool ours = folder == own + "/fd";
    const std::string task = own + "/task/";
    if (!ours && folder.starts_with(task) && folder.ends_with("/fd")) {
        ours = digits(std::string_view(folder).substr(task.size(), folder.size() - task.size() - 3));
    }
    return ours ? std::stoi(last) : -1;
}

// Where a name leads: the file at the end of its chain of links, or one of
// the process's open descriptors; or what stopped the walk.
struct Destination {
    std::string target;
    int descriptor = -1;
    bool exists = false;  // a file (not a link) stands at target
    struct stat info {};
    const char* problem = nullptr;  // with its errno
    int error = 0;
    bool loop = false;
};

Destination follow(const std::string& path) {
    Destination d;
    d.target = path;
    for (int hops = 0;; ++hops) {
        d.descriptor = ownDescriptor(d.target);
        if (d.descriptor >= 0) return d;
        if (::lstat(d.target.c_str(), &d.info) != 0) {
            if (errno != ENOENT) {
                d.problem = "cannot create the output file";
                d.error = errno;
            }
            return d;
        }
        if (!S_ISLNK(d.info.st_mode)) {
            d.exists = true;
            return d;
        }
        if (hops == maxLinkHops) {
            d.loop = true;
            return d;
        }
        char text[PATH_MAX];
        const ssize_t length = ::readlink(d.target.c_str(), text, sizeof text);
        if (length < 0 || length == static_cast<ssize_t>(sizeof text)) {
            d.problem = "cannot read the symbolic link";
            d.error = length < 0 ? errno : ENAMETOOLONG;
            return d;
        }
        const std::string named(text, static_cast<std::size_t>(length));
        d.target = named.starts_with('/') ? named : folderOf(d.target) + "/" + named;
    }
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

void OutputFile::allowUnnamedFiles(bool allow) { unnamedAllowed = allow; }

std::optional<int> OutputFile::descriptorNamed(const std::string& path) {
    if (path == "-") return 1;
    const int descriptor = follow(path).descriptor;
    return descriptor >= 0 ? std::optional<int>(descriptor) : std::nullopt;
}

std::string OutputFile::describeDescriptor(int descriptor) {
    switch (descriptor) {
    case 0: return "standard input";
    case 1: return "standard output";
    case 2: return "standard error";
    default: return "descriptor " + std::to_string(descriptor);
    }
}

void OutputFile::fail(const std::string& what, int error, int exitStatus) const {
    std::string message = path_ == "-" ? std::string() : path_ + ": ";
    if (target_ != path_ && !target_.empty()) {
        message.insert(message.size() - 2, " (the file its link names, " + target_ + ")");
    }
    message += what;
    if (error != 0) message += ": " + systemErrorText(error);
    throw ToolError(message, exitStatus);
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
    Destination d;
    if (path_ == "-") {
        d.descriptor = 1;
    } else {
        d = follow(path_);
        target_ = d.descriptor >= 0 ? path_ : d.target;
    }
    if (d.loop) throw ToolError(path_ + ": the symbolic links form a loop");
    if (d.problem != nullptr) fail(d.problem, d.error);
    if (d.descriptor >= 0) {
        descriptor_ = d.descriptor;
        openDescriptor();
        return;
    }
    const bool exists = d.exists;
    const struct stat& info = d.info;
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

void OutputFile::openDescriptor() {
    // Checked now, so that a closed or read-only descriptor stops the
    // command before its work, not after it.
    const int flags = ::fcntl(descriptor_, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY || (flags & O_PATH) != 0) {
        fail("cannot write to " + describeDescriptor(descriptor_), flags < 0 ? errno : EBADF);
    }
    if (descriptor_ == 1) {
        kind_ = Kind::standardOutput;
        file_ = stdout;
        return;
    }
    // A buffered stream on a copy of the descriptor: closing it on commit
    // leaves the descriptor itself open (standard error keeps its messages).
    fd_ = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) fail("cannot write to " + describeDescriptor(descriptor_), errno);
    file_ = ::fdopen(fd_, "w");
    if (file_ == nullptr) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        fail("cannot write to " + describeDescriptor(descriptor_), error);
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    kind_ = Kind::descriptor;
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

void OutputFile::write(const char* data, std::size_t size) {
    // The first failure's reason is kept for commit's message: later calls
    // may leave errno at something else.
    if (std::fwrite(data, 1, size, file_) != size && writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
}

void OutputFile::write(std::string_view text) { write(text.data(), text.size()); }

bool OutputFile::canGoBack() const {
    if (kind_ == Kind::unnamed || kind_ == Kind::named) return true;
    if (kind_ == Kind::standardOutput || kind_ == Kind::descriptor) return false;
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
        throw ToolError(path_ + ": cannot put the output file in place: " + systemErrorText(errno),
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
                                systemErrorText(error),
                            exitFailure);
        }
    }
    if (std::rename(name.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        unregisterCleanup(slot);
        throw ToolError(path_ + ": cannot move the output file into place: " + systemErrorText(error),
                        exitFailure);
    }
    unregisterCleanup(slot);
}

void OutputFile::commit() {
    int error = std::fflush(file_) != 0 ? errno : 0;
    if (writeError_ != 0) error = writeError_;
    const bool failed = error != 0 || std::ferror(file_) != 0;
    if (kind_ == Kind::standardOutput) {
        if (failed) {
            std::clearerr(stdout);  // a later output to it starts afresh
            fail("cannot write to standard output", error, exitFailure);
        }
        committed_ = true;
        return;
    }
    if (!failed && kind_ == Kind::unnamed) linkIntoPlace();  // while the descriptor is open
    const int closed = std::fclose(file_);
    if (closed != 0 && error == 0) error = errno;
    file_ = nullptr;
    if (failed || closed != 0) {
        if (kind_ == Kind::unnamed && !failed) ::unlink(target_.c_str());
        const std::string what = kind_ == Kind::descriptor
                                     ? "cannot write to " + describeDescriptor(descriptor_)
                                     : std::string("cannot write the output file");
        throw ToolError(path_ + ": " + what + (error != 0 ? ": " + systemErrorText(error) : ""),
                        exitFailure);
    }
    if (kind_ == Kind::named) {
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
            throw ToolError(path_ + ": cannot move the output file into place: " +
                                systemErrorText(errno),
                            exitFailure);
        }
        unregisterCleanup(cleanupSlot_);
        cleanupSlot_ = -1;
    }
    committed_ = true;
}

}  // namespace vesperlanthorn::formats
