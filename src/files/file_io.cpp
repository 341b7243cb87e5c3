#include "file_io.h"

#include "paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib> // realpath's buffer is freed with free
#include <cstring>
#include <mutex>

namespace orvanex {

namespace {

std::optional<std::uint64_t> SystemFreeSpace(const std::string& directory) {
    struct statvfs info {};
    if (::statvfs(directory.c_str(), &info) != 0) return std::nullopt;
    return std::uint64_t(info.f_bavail) * std::uint64_t(info.f_frsize);
}

std::mutex& ProbeMutex() {
    static std::mutex m;
    return m;
}

FreeSpaceProbe& InstalledProbe() {
    static FreeSpaceProbe probe;
    return probe;
}

// Closes a descriptor on every path out of a function.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now and reports the close's own failure (NFS and full disks
    // report late write errors there).
    int Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// Creates a new, empty file beside the target under a name of its own.
int CreateTemporaryBeside(const std::string& directory, mode_t mode, std::string& name,
                          int& error) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        const unsigned n = counter.fetch_add(1) ^ (unsigned(tick) << 8);
        name = JoinPath(directory, ".orvanex-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(n) + ".tmp");
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) {
            error = errno;
            return -1;
        }
    }
    error = EEXIST;
    return -1;
}

} // namespace

std::string SystemReason(int error) {
    std::string text = std::strerror(error);
    return text;
}

std::string CannotReadMessage(const std::string& path, const std::string& reason) {
    return "Cannot read \"" + path + "\": " + reason + ".";
}

std::string CannotWriteMessage(const std::string& path, const std::string& reason,
                               bool previousKept) {
    std::string text = "Cannot write \"" + path + "\": " + reason + ".";
    if (previousKept) text += " The previous file is unchanged.";
    return text;
}

int WriteAllBytes(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        data += written;
        size -= std::size_t(written);
    }
    return 0;
}

FileResult WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                               WriteFailureMessage message) {
    std::string target = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = ::realpath(path.c_str(), nullptr)) {
            target = resolved;
            std::free(resolved);
        }
    }

    bool exists = false;
    mode_t mode = 0666; // narrowed by the umask for a new file
    if (::stat(target.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return FileResult::Failure(message(path, "it is a directory", false));
        if (!S_ISREG(info.st_mode))
            return FileResult::Failure(message(path, "it is not a regular file", false));
        exists = true;
        mode = info.st_mode & 07777;
        // Replacing by rename would bypass the file's own write protection.
        if (::access(target.c_str(), W_OK) != 0)
            return FileResult::Failure(message(path, SystemReason(errno), true));
    } else if (errno != ENOENT) {
        return FileResult::Failure(message(path, SystemReason(errno), false));
    }

    const std::string directory = DirectoryOf(target);
    std::string temporary;
    int error = 0;
    Descriptor fd(CreateTemporaryBeside(directory, mode, temporary, error));
    if (fd.get() < 0) return FileResult::Failure(message(path, SystemReason(error), exists));

    auto fail = [&](int err) {
        ::unlink(temporary.c_str());
        return FileResult::Failure(message(path, SystemReason(err), exists));
    };

    if (exists) {
        // The umask applied at creation; give back the target's own mode and,
        // where allowed, its owner.
        ::fchmod(fd.get(), mode);
        if (::fchown(fd.get(), info.st_uid, info.st_gid) != 0) {
            // Not permitted for ordinary users on other people's files; the
            // file then belongs to the user who saved it.
        }
    }
    if (int err = WriteAllBytes(fd.get(), bytes.data(), bytes.size())) return fail(err);
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (int err = fd.Close()) return fail(err);
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);

    // Make the rename itself durable; the data are already in place if this
    // fails, so it is not reported.
    Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return FileResult::Success();
}

FileResult ReadFilePrefix(const std::string& path, std::size_t limit,
                          std::vector<std::uint8_t>& out) {
    // Non-blocking, so that a FIFO in the file's place cannot hang the program.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        const int err = errno;
        out.clear();
        FileResult result = FileResult::Failure(CannotReadMessage(path, SystemReason(err)));
        if (err == ENOENT) result.status = FileStatus::Missing;
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        const int err = errno;
        out.clear();
        return FileResult::Failure(CannotReadMessage(path, SystemReason(err)));
    }
    if (S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode)) {
        out.clear();
        return FileResult::Failure(CannotReadMessage(
            path, S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file"));
    }

    // The size fstat gives is read in one go into `out`, whose capacity (and
    // contents, overwritten without being cleared first) callers may keep
    // between reads; a file that grew meanwhile is read on through a small
    // buffer, up to the limit.
    const std::size_t expected =
        std::size_t(info.st_size) < limit ? std::size_t(info.st_size) : limit;
    out.resize(expected);
    std::size_t filled = 0;
    auto fail = [&](int err) {
        out.clear();
        return FileResult::Failure(CannotReadMessage(path, SystemReason(err)));
    };
    while (filled < out.size()) {
        const ssize_t got = ::read(fd.get(), out.data() + filled, out.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (got == 0) break;
        filled += std::size_t(got);
    }
    out.resize(filled);
    while (out.size() < limit) {
        std::uint8_t more[4096];
        const std::size_t want = std::min(sizeof more, limit - out.size());
        const ssize_t got = ::read(fd.get(), more, want);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (got == 0) break;
        out.insert(out.end(), more, more + got);
    }
    return FileResult::Success();
}

FreeSpaceProbe SetFreeSpaceProbe(FreeSpaceProbe probe) {
    std::lock_guard lock(ProbeMutex());
    FreeSpaceProbe previous = std::move(InstalledProbe());
    InstalledProbe() = std::move(probe);
    return previous;
}

std::optional<std::uint64_t> FreeSpaceFor(const std::string& path) {
    const std::string directory = DirectoryOf(path);
    FreeSpaceProbe probe;
    {
        std::lock_guard lock(ProbeMutex());
        probe = InstalledProbe();
    }
    return probe ? probe(directory) : SystemFreeSpace(directory);
}

bool TooLittleSpaceFor(const std::string& path, std::uint64_t needed) {
    const auto free = FreeSpaceFor(path);
    return free && *free < needed;
}

} // namespace orvanex
