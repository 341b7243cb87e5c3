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

bool SamePath(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (a.empty() || b.empty()) return false;
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::equivalent(a, b, error)) return true;
    const fs::path ra = fs::weakly_canonical(fs::absolute(a, error), error);
    if (error) return false;
    const fs::path rb = fs::weakly_canonical(fs::absolute(b, error), error);
    return !error && ra == rb;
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
