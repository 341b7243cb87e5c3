#pragma once
// Paths (native, UTF-8) and the fixed-size path fields of the records, whose
// texts are Windows-1252. A path that a field cannot hold exactly is never
// stored cut short: a shortened directory would name a different directory.

#include "model/record.h"

#include <string>

namespace orvanex {

// "dir/name" with exactly one separator between the two; `name` alone when
// `dir` is empty.
std::string JoinPath(const std::string& dir, const std::string& name);

// The part after the last "/" ("a.orx" for "/data/a.orx").
std::string BaseName(const std::string& path);

// The part before the last "/", "/" for a file in the root, "." without one.
std::string DirectoryOf(const std::string& path);

// The process's current directory; empty when it cannot be determined.
std::string CurrentDirectory();

// Whether two paths name one file: the same file where both exist (also
// through links), otherwise the same absolute path once "." and "..", the
// links of the directories and a link in the file's own place (even one
// naming a file that does not exist yet) are resolved.
bool SamePath(const std::string& a, const std::string& b);

// Whether the UTF-8 text `path` fits a text field of `fieldSize` bytes once
// converted to Windows-1252 (every character representable, room for the
// terminator).
bool FitsPathField(const std::string& path, std::size_t fieldSize);

// Stores `directory` in Settings::DataDirectory when it fits; otherwise the
// field is emptied, so a later session starts in its default directory instead
// of a wrong one. Returns whether the directory was stored.
bool StoreDataDirectory(Settings& settings, const std::string& directory);

// The directory held in Settings::DataDirectory as a native path; empty when
// the field is empty.
std::string StoredDataDirectory(const Settings& settings);

} // namespace orvanex
