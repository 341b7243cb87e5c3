/*
 * Claims, releases and looks up an instrument module through a non-blocking flock on that module's
 * file, whose text is the holder's name. Claiming and asking both go through OpenFile, which
 * checks the directory, creates what is absent and answers a descriptor or a reason. The
 * descriptor of a successful claim stays open in fd_ for as long as the claim lasts, and the lock
 * on it, not the text, decides ownership.
 */
#include "simulator/instrument_lock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanex::sim {
namespace {

// For "/a/b" this makes "/a", then "/a/b"; i > 0 skips the empty name before a leading slash.
// Results are ignored because existing levels fail too, and a level that could not be made shows
// up when the lock file is opened.
void MakeDirectories(const std::string& dir) {
    std::string partial;
    for (std::size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || (dir[i] == '/' && i > 0)) {
            partial = dir.substr(0, i);
            ::mkdir(partial.c_str(), 0700);
        }
    }
}

std::string ReadName(int fd) {
    char buf[256];
    ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return {};
    std::string s(buf, std::size_t(n));
    if (auto nl = s.find('\n'); nl != std::string::npos) s.erase(nl);
    return s;
}

} // namespace

std::string LockDirectoryProblem(const std::string& directory) {
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0) {
        // A directory that does not exist yet is no problem, since OpenFile creates it next.
        if (errno == ENOENT) return {};
        return std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) return "not a directory";
    // AT_EACCESS tests with the effective ids, the ones open() goes by; creating a file needs both
    // write and search permission.
    if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return "a directory without write permission";
    return {};
}

std::string DefaultLockDirectory() {
    if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x)
        return std::string(x) + "/orvanex-instrument";
    return "/tmp/orvanex-instrument-" + std::to_string(::getuid());
}

InstrumentLock::InstrumentLock(std::string directory, std::string module)
    : path_(directory + "/" + module + ".lock"), directory_(std::move(directory)) {}

InstrumentLock::~InstrumentLock() {
    SetOwner("");
}

bool InstrumentLock::Held() {
    return fd_ >= 0 || !Owner().empty();
}

int InstrumentLock::OpenFile(std::string& problem) {
    if (std::string why = LockDirectoryProblem(directory_); !why.empty()) {
        problem = "unusable lock directory " + directory_ + ": " + why;
        return -1;
    }
    MakeDirectories(directory_);
    // O_NONBLOCK keeps the open from hanging on a FIFO, O_NOFOLLOW refuses a symbolic link as the
    // file, and O_CLOEXEC keeps an exec'd child from inheriting the descriptor and with it the
    // lock.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW, 0600);
    if (fd < 0) {
        problem = "unusable lock file " + path_ + ": " + std::strerror(errno);
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        problem = "unusable lock file " + path_ + ": not a regular file";
        return -1;
    }
    return fd;
}

std::string InstrumentLock::Owner() {
    // A probe through a second descriptor would conflict with our own flock, so our name comes
    // from memory.
    if (fd_ >= 0) return name_;
    std::string owner;
    int fd = OpenFile(owner);
    if (fd < 0) return owner;
    // The probe is shared so that two processes asking at once do not take each other for a
    // holder.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            owner = ReadName(fd);
            if (owner.empty()) owner = "another program";
        } else {
            owner = "unusable lock file " + path_ + ": " + std::strerror(errno);
        }
    } else {
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return owner;
}

void InstrumentLock::SetOwner(const std::string& name) {
    if (name.empty()) {
        if (fd_ >= 0) {
            // The text is cleared while the lock is still held; after the unlock it could wipe the
            // next holder's name.
            if (::ftruncate(fd_, 0) != 0) { /* the lock matters, not the text */
            }
            ::flock(fd_, LOCK_UN);
            ::close(fd_);
            fd_ = -1;
        }
        name_.clear();
        return;
    }
    if (fd_ < 0) {
        std::string problem; // Owner() reports it
        int fd = OpenFile(problem);
        if (fd < 0) return;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return;
        }
        fd_ = fd;
    }
    // 255 bytes is the most that ReadName's buffer takes in.
    name_ = name.substr(0, 255);
    std::string text = name_ + "\n";
    if (::ftruncate(fd_, 0) == 0) {
        if (::pwrite(fd_, text.data(), text.size(), 0) <
            0) { /* readers then see "another program" */
        }
    }
}

} // namespace orvanex::sim
