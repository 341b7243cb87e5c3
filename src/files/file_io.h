#pragma once
// Whole-file reads and atomic replacement, the primitives every file format of
// the program uses. Failures come back as a FileResult whose message names the
// file and the system's reason.

#include "file_result.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvanex {

// The user's texts for failures.
std::string CannotReadMessage(const std::string& path, const std::string& reason);
std::string CannotWriteMessage(const std::string& path, const std::string& reason,
                               bool previousKept);
std::string SystemReason(int error);

// Makes the text of a failed write from the path given, the reason and
// whether the previous file is still in place.
using WriteFailureMessage = std::string (*)(const std::string& path, const std::string& reason,
                                            bool previousKept);

// Replaces `path` with `bytes` so that the file is either the old one or the
// complete new one, whatever happens: the bytes go to a temporary file beside
// the target, are flushed to the disk, and the temporary is renamed over the
// target. A symbolic link is followed, so the file it names is replaced. An
// existing target keeps its permissions; a read-only one is not replaced.
// A file format with texts of its own for failures passes `message`.
FileResult WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                               WriteFailureMessage message = CannotWriteMessage);

// Writes `bytes` to a file that does not exist yet, never replacing one: the
// name is created exclusively, and `taken` is set when something of that name
// is already there (a link too). A failed write removes what was written.
FileResult WriteNewFile(const std::string& path, std::span<const std::uint8_t> bytes,
                        bool* taken = nullptr);

// The temporary files of WriteFileAtomically are named
// ".orvanex-PID-START-HOST-BOOT-SERIAL.tmp": the writer's pid and start time
// (ProcessStartTicks) and tokens of this machine and its boot, so that a later
// writer can tell a leftover of a writer that was killed from the file of a
// writer still at work.
std::string TemporaryFileName(long pid, std::uint64_t startTicks, unsigned serial);

// When process `pid` started, in clock ticks since the machine started;
// nullopt when that cannot be read (no such process, no /proc).
std::optional<std::uint64_t> ProcessStartTicks(long pid);

// Removes from `directory` the temporary files of writers that are gone: only
// regular files of this user named exactly as TemporaryFileName names them,
// whose writer ran on this machine and is no longer running (its pid is gone,
// taken by a process that started at another time, or it ran before the
// machine last started). Every atomic write does this in its own directory
// first. Returns how many were removed.
int RemoveLeftoverTemporaries(const std::string& directory);

// Reads at most `limit` bytes from the start of the regular file `path`.
// Missing (with a message) when the file does not exist, Failed for any other
// problem, including a directory or a device in its place.
FileResult ReadFilePrefix(const std::string& path, std::size_t limit,
                          std::vector<std::uint8_t>& out);

// Writes all of `size` bytes to `fd`, resuming after short writes and
// interruptions. Returns 0 or the errno of the failure.
int WriteAllBytes(int fd, const std::uint8_t* data, std::size_t size);

// Free bytes available to this program in `directory`; nullopt when unknown.
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::string& directory)>;

// Installs the probe the writers ask before writing (tests use it to simulate a
// nearly full disk); an empty probe restores the system's. Returns the old one.
FreeSpaceProbe SetFreeSpaceProbe(FreeSpaceProbe probe);

// Asks the installed probe about the directory that holds `path`.
std::optional<std::uint64_t> FreeSpaceFor(const std::string& path);

// True when the disk that would hold `path` is known to have fewer than
// `needed` free bytes. Unknown free space does not block a write: the write
// itself reports a full disk.
bool TooLittleSpaceFor(const std::string& path, std::uint64_t needed);

} // namespace orvanex
