#pragma once
// Checks of the file system made before a file is written, so that a refusal
// comes before the work (a run, a calibration) rather than after it.

#include <string>

namespace orvanex {

// Why `path` could not be written, or empty when it names a regular file
// (or none yet) whose every name part fits the file system, in a directory
// that exists and is writable. Devices, pipes, sockets and directories are
// refused: outputs are replaced whole through a temporary file.
std::string OutputProblem(const std::string& path);

// Why kvel.cal cannot be written into the start directory `directory` (it
// is not known, gone, not a directory, or cannot be entered); empty when it
// can be tried. The file is never written anywhere else.
std::string StartDirectoryProblem(const std::string& directory);

} // namespace orvanex
