#include "file_io.h"

#include "model/utf8.h"
#include "paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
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

std::uint32_t Fnv1a(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text)
        h = (h ^ c) * 16777619u;
    return h;
}

std::string Hex8(std::uint32_t v) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(v));
    return text;
}

std::string FirstLineOf(const char* path) {
    std::FILE* f = std::fopen(path, "re");
    if (!f) return {};
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    return got ? std::string(line) : std::string();
}

// This machine (its name and pid namespace) and its current boot, so that a
// temporary's pid is judged only where it means the same process: a
// directory may be shared with other machines or containers, and pids start
// again after a reboot.
struct MachineTokens {
    std::string host;
    std::string boot;
};

const MachineTokens& ThisMachine() {
    static const MachineTokens tokens = [] {
        char name[256] = {};
        ::gethostname(name, sizeof name - 1);
        char space[64] = {};
        if (::readlink("/proc/self/ns/pid", space, sizeof space - 1) < 0) space[0] = '\0';
        return MachineTokens{Hex8(Fnv1a(std::string(name) + "\n" + space)),
                             Hex8(Fnv1a(FirstLineOf("/proc/sys/kernel/random/boot_id")))};
    }();
    return tokens;
}

bool AllDigits(const std::string& s) {
    return !s.empty() && s.size() <= 20 &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool AllHex8(const std::string& s) {
    return s.size() == 8 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

constexpr const char* TemporaryStart = ".orvanex-";
constexpr const char* TemporaryEnd = ".tmp";

// The writer named by a temporary name of exactly the pattern
// TemporaryFileName makes; false for any other name.
struct TemporaryOwner {
    long pid = 0;
    std::uint64_t start = 0;
    std::string host, boot;
};

bool ParseTemporaryName(const std::string& name, TemporaryOwner& owner) {
    const std::string start = TemporaryStart, end = TemporaryEnd;
    if (name.size() <= start.size() + end.size() || name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - end.size(), end.size(), end) != 0)
        return false;
    const std::string middle = name.substr(start.size(), name.size() - start.size() - end.size());
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t dash; (dash = middle.find('-', from)) != std::string::npos; from = dash + 1)
        parts.push_back(middle.substr(from, dash - from));
    parts.push_back(middle.substr(from));
    if (parts.size() != 5 || !AllDigits(parts[0]) || !AllDigits(parts[1]) || !AllHex8(parts[2]) ||
        !AllHex8(parts[3]) || !AllDigits(parts[4]))
        return false;
    if (parts[0].size() > 9) return false;
    owner.pid = std::stol(parts[0]);
    owner.start = std::stoull(parts[1]);
    owner.host = parts[2];
    owner.boot = parts[3];
    return owner.pid > 0;
}

// Whether the process that made a temporary is certainly gone. Another
// machine's writer cannot be judged and counts as alive.
bool WriterIsGone(const TemporaryOwner& owner) {
    const MachineTokens& here = ThisMachine();
    if (owner.host != here.host) return false;
    if (owner.boot != here.boot) return true; // written before this machine last started
    if (::kill(pid_t(owner.pid), 0) == -1 && errno == ESRCH) return true;
    // A live process under that pid that started at another time took over
    // the pid of a writer that is gone.
    const auto start = ProcessStartTicks(owner.pid);
    return start && *start != owner.start;
}

// Creates a new, empty file beside the target under a name of its own.
int CreateTemporaryBeside(const std::string& directory, mode_t mode, std::string& name,
                          int& error) {
    static std::atomic<unsigned> counter{0};
    static const std::uint64_t started = ProcessStartTicks(::getpid()).value_or(0);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        const unsigned n = counter.fetch_add(1) ^ (unsigned(tick) << 8);
        name = JoinPath(directory, TemporaryFileName(::getpid(), started, n));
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

std::optional<std::uint64_t> ProcessStartTicks(long pid) {
    // Field 22 of /proc/PID/stat; the name in field 2 may hold blanks and
    // parentheses, so the fields are counted from its closing one.
    const std::string stat = FirstLineOf(("/proc/" + std::to_string(pid) + "/stat").c_str());
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::size_t at = close + 1;
    for (int field = 3; field <= 22; ++field) {
        while (at < stat.size() && stat[at] == ' ')
            ++at;
        const std::size_t endOfField = std::min(stat.find(' ', at), stat.size());
        if (at >= endOfField) return std::nullopt;
        if (field == 22) {
            const std::string text = stat.substr(at, endOfField - at);
            if (!AllDigits(text)) return std::nullopt;
            return std::stoull(text);
        }
        at = endOfField;
    }
    return std::nullopt;
}

std::string TemporaryFileName(long pid, std::uint64_t startTicks, unsigned serial) {
    const MachineTokens& here = ThisMachine();
    return TemporaryStart + std::to_string(pid) + "-" + std::to_string(startTicks) + "-" +
           here.host + "-" + here.boot + "-" + std::to_string(serial) + TemporaryEnd;
}

int RemoveLeftoverTemporaries(const std::string& directory) {
    Descriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return 0;
    DIR* listing = ::fdopendir(::dup(dir.get()));
    if (!listing) return 0;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        TemporaryOwner owner;
        if (ParseTemporaryName(entry->d_name, owner) && WriterIsGone(owner))
            names.push_back(entry->d_name);
    }
    ::closedir(listing);
    int removed = 0;
    for (const std::string& name : names) {
        // Only a regular file of this user: never a link, a directory or
        // someone else's file that happens to carry the pattern.
        struct stat info {};
        if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        if (::unlinkat(dir.get(), name.c_str(), 0) == 0) ++removed;
    }
    return removed;
}

std::string SystemReason(int error) {
    std::string text = std::strerror(error);
    return text;
}

std::string CannotReadMessage(const std::string& path, const std::string& reason) {
    return "Cannot read \"" + TextForMessage(path) + "\": " + reason + ".";
}

std::string CannotWriteMessage(const std::string& path, const std::string& reason,
                               bool previousKept) {
    std::string text = "Cannot write \"" + TextForMessage(path) + "\": " + reason + ".";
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
    RemoveLeftoverTemporaries(directory);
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

FileResult WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes, bool* taken) {
    if (taken) *taken = false;
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() < 0) {
        const int err = errno;
        if (taken) *taken = err == EEXIST;
        return FileResult::Failure(CannotWriteMessage(path, SystemReason(err), false));
    }
    auto fail = [&](int err) {
        ::unlink(path.c_str());
        return FileResult::Failure(CannotWriteMessage(path, SystemReason(err), false));
    };
    if (int err = WriteAllBytes(fd.get(), bytes.data(), bytes.size())) return fail(err);
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (int err = fd.Close()) return fail(err);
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
