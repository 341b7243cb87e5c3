#pragma once
// Small helpers shared by the file-layer tests: a scratch directory, whole-file
// reads done without the code under test, and a private tmpfs of fixed size.

#include "files/file_io.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace orvanex::testing {

// A fresh directory under the system's temporary directory, removed with its
// contents at the end of the test.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvanex-files-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Names in the directory, to see that no temporary file was left behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

inline std::vector<std::uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void Spit(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void Spit(const std::string& path, const std::string& text) {
    Spit(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

inline std::uint16_t U16At(const std::vector<std::uint8_t>& b, std::size_t offset) {
    return std::uint16_t(b.at(offset) | (b.at(offset + 1) << 8));
}

inline std::vector<std::uint8_t> BytesAt(const std::vector<std::uint8_t>& b, std::size_t offset,
                                         std::size_t n) {
    return {b.begin() + std::ptrdiff_t(offset), b.begin() + std::ptrdiff_t(offset + n)};
}

// Permission bits in octal, as "0664", so that a failure reads as a mode.
inline std::string Octal(unsigned mode) {
    char text[16];
    std::snprintf(text, sizeof text, "%04o", mode);
    return text;
}

// The permission bits of a file (of its target, through a link).
inline std::string ModeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::string("no file: ") + std::strerror(errno);
    return Octal(info.st_mode & 07777);
}

// Sets the process's umask for the duration of a test, so that a mode the
// umask would narrow shows whether a writer gives a file's own mode back.
class UmaskOverride {
public:
    explicit UmaskOverride(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskOverride() { ::umask(previous_); }
    UmaskOverride(const UmaskOverride&) = delete;
    UmaskOverride& operator=(const UmaskOverride&) = delete;

private:
    mode_t previous_;
};

// Replaces the free-space probe for the duration of a test.
class FreeSpaceOverride {
public:
    explicit FreeSpaceOverride(std::uint64_t bytes)
        : previous_(SetFreeSpaceProbe([bytes](const std::string&) { return bytes; })) {}
    ~FreeSpaceOverride() { SetFreeSpaceProbe(std::move(previous_)); }

private:
    FreeSpaceProbe previous_;
};

// A tmpfs of `kilobytes` mounted on a scratch directory in a mount namespace
// of this process only, so a real "No space left on device" or "Read-only
// file system" can be produced. available() is false (the test should skip)
// where the machine allows neither a mount namespace nor a user namespace.
class SmallTmpfs {
public:
    explicit SmallTmpfs(unsigned kilobytes) {
        if (!EnterPrivateMountNamespace()) {
            why_ = std::string("no private mount namespace: ") + std::strerror(errno);
            return;
        }
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
        if (::mount("orvanex-test", dir_.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why_ = std::string("mount failed: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }

    bool available() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string operator/(const std::string& name) const { return dir_ / name; }
    const std::string& path() const { return dir_.path(); }
    std::vector<std::string> Entries() const { return dir_.Entries(); }

    // Fills the file system up to `leave` free bytes with a filler file.
    void FillLeaving(std::uint64_t leave) {
        const std::string filler = dir_ / "filler";
        std::FILE* f = std::fopen(filler.c_str(), "ab");
        std::vector<char> block(4096, 'x');
        for (;;) {
            const auto free = FreeSpaceFor(filler);
            if (!free || *free <= leave) break;
            const std::uint64_t chunk = std::min<std::uint64_t>(block.size(), *free - leave);
            if (std::fwrite(block.data(), 1, chunk, f) != chunk) break;
            std::fflush(f);
        }
        std::fclose(f);
    }

    bool MakeReadOnly() {
        return ::mount(nullptr, dir_.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    static bool EnterPrivateMountNamespace() {
        if (::unshare(CLONE_NEWNS) != 0) {
            // Without the privilege for a mount namespace, an unprivileged user
            // namespace maps this user to root inside it.
            const uid_t uid = ::getuid();
            const gid_t gid = ::getgid();
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
            auto put = [](const char* file, const std::string& text) {
                std::ofstream out(file);
                out << text;
                return bool(out.flush());
            };
            put("/proc/self/setgroups", "deny");
            if (!put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
                !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n"))
                return false;
        }
        // Keep the mount below from propagating to the rest of the system.
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    }

    ScratchDir dir_;
    bool mounted_ = false;
    std::string why_;
};

} // namespace orvanex::testing
