#pragma once
// The outcome of a file operation, with the text the user is shown.

#include <string>

namespace orvanex {

enum class FileStatus {
    Ok,        // done
    Corrected, // done, but values out of range were replaced; `message` says which
    Missing,   // the file does not exist (not an error for the configuration)
    NoSpace,   // refused before writing: too little free space (message 4)
    Failed,    // reading or writing failed; nothing was changed; `message` says why
};

struct FileResult {
    FileStatus status = FileStatus::Ok;
    std::string message; // empty for Ok and Missing

    // True when the operation took effect (Ok or Corrected).
    bool ok() const { return status == FileStatus::Ok || status == FileStatus::Corrected; }

    static FileResult Success() { return {}; }
    static FileResult Failure(std::string text) { return {FileStatus::Failed, std::move(text)}; }
};

} // namespace orvanex
