#include "paths.h"

#include "model/record_io.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace orvanex {

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    std::size_t start = 0;
    while (start < name.size() && name[start] == '/')
        ++start;
    if (dir.back() == '/') return dir + name.substr(start);
    return dir + "/" + name.substr(start);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

namespace {

// The absolute path a write to `path` reaches: its directory resolved, and a
// link in its place followed to what it names, also when that does not
// exist yet (a dangling link is where a write creates the file). Empty when
// it cannot be worked out.
std::filesystem::path WrittenPath(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path p = fs::absolute(path, error);
    if (error) return {};
    // As many links as the system itself follows before giving up (ELOOP).
    for (int hop = 0; hop < 40; ++hop) {
        const fs::path name = p.filename();
        if (name.empty() || name == "." || name == "..") {
            p = fs::weakly_canonical(p, error);
            return error ? fs::path() : p;
        }
        const fs::path directory = fs::weakly_canonical(p.parent_path(), error);
        if (error) return {};
        const fs::path here = directory / name;
        if (!fs::is_symlink(fs::symlink_status(here, error))) return here;
        const fs::path target = fs::read_symlink(here, error);
        if (error) return {};
        p = target.is_absolute() ? target : directory / target;
    }
    return {};
}

} // namespace

bool SamePath(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (a.empty() || b.empty()) return false;
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    const std::filesystem::path ra = WrittenPath(a);
    return !ra.empty() && ra == WrittenPath(b);
}

std::string CurrentDirectory() {
    std::vector<char> buffer(256);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
        if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

bool FitsPathField(const std::string& path, std::size_t fieldSize) {
    std::string encoded;
    if (!Utf8ToCp1252(path, encoded)) return false;
    return encoded.size() + 1 <= fieldSize && encoded.find('\0') == std::string::npos;
}

bool StoreDataDirectory(Settings& settings, const std::string& directory) {
    using Field = decltype(settings.DataDirectory);
    std::string encoded;
    if (!FitsPathField(directory, Field::Size) || !Utf8ToCp1252(directory, encoded)) {
        settings.DataDirectory.Set("");
        return false;
    }
    settings.DataDirectory.Set(encoded);
    return true;
}

std::string StoredDataDirectory(const Settings& settings) {
    return Cp1252ToUtf8(settings.DataDirectory.str());
}

} // namespace orvanex
