/*
 * Finds out ahead of time whether a file could be written, by asking the file system about names,
 * types and permissions without creating anything. Both checks return the reason as text for the
 * user, or an empty string when nothing stands in the way. The answer holds for the moment of the
 * call only, so the later write can still fail.
 */
#include "files/file_checks.h"

#include "files/paths.h"
#include "model/utf8.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace orvanex {

std::string OutputProblem(const std::string& path) {
    if (path.empty()) return "no file name";
    // Each part of the name within the file system's limit, found now rather
    // than when the run has ended.
    const std::string dir = DirectoryOf(path);
    // pathconf gives -1 when the directory does not exist or sets no limit; NAME_MAX then stands
    // in, and a missing directory is reported further down.
    long nameMax = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (nameMax <= 0) nameMax = NAME_MAX;
    // For "out/a.csv" the parts measure 3 and 5 bytes. After the last part `begin` becomes size +
    // 1, which ends the loop.
    for (std::size_t begin = 0; begin <= path.size();) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        if (long(end - begin) > nameMax)
            return "a part of the name is longer than " + std::to_string(nameMax) + " bytes";
        begin = end + 1;
    }
    // PATH_MAX counts the terminating null, so the longest usable name is one byte shorter.
    if (path.size() >= PATH_MAX)
        return "the name is longer than " + std::to_string(PATH_MAX - 1) + " bytes";
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "it is a directory";
        // A device, a pipe or a socket would be replaced by a plain file.
        if (!S_ISREG(st.st_mode))
            return "it is not a regular file (a device, a pipe or a socket); the standard "
                   "output is \"-\"";
        // Replacing a file through a temporary one needs rights on the directory only, so a
        // write-protected target has to be refused explicitly.
        if (access(path.c_str(), W_OK) != 0) return "it cannot be replaced (no write permission)";
    }
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "the directory \"" + TextForMessage(dir) + "\" does not exist";
    // Creating an entry in a directory takes both write and search permission.
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return "the directory \"" + TextForMessage(dir) + "\" is not writable";
    return {};
}

std::string StartDirectoryProblem(const std::string& directory) {
    const char* tail = ", so kvel.cal cannot be saved. The new constants can still be used "
                       "until the program ends.";
    if (directory.empty())
        return std::string("The directory the program was started in is not known") + tail;
    // The name as the user can read it, whatever bytes it holds.
    const std::string named = "\"" + TextForMessage(directory) + "\"";
    struct stat info {};
    if (::stat(directory.c_str(), &info) != 0)
        return "The start directory " + named + " can no longer be used (" + std::strerror(errno) +
               ")" + tail;
    if (!S_ISDIR(info.st_mode))
        return "The start directory " + named + " is no longer a directory" + tail;
    // Only entering is tested, not writing, so an empty result means no more than that saving can
    // be tried.
    if (::access(directory.c_str(), X_OK) != 0)
        return "The start directory " + named + " cannot be entered (" + std::strerror(errno) +
               ")" + tail;
    return {};
}

} // namespace orvanex
