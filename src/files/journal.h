#pragma once
// The run journal: what a run has measured, kept on the disk while it
// measures, so that a crash, a kill or a power cut before the save loses
// nothing. One file per run, in the user's state directory.
//
//   header block (JournalHeaderSize bytes, little-endian)
//   0     8     magic "ORVXJRNL"
//   8     2     format version (JournalFormatVersion)
//   10    2     header size
//   12    16    program version, zero-filled text
//   28    8     start of the run, seconds since 1970 (signed)
//   36    2     points scheduled
//   38    1     electrodes
//   39    1     ADC input
//   40    1634  the run's MethodRecord (record_io)
//   1674  384   the calibration constants in use (kvel.cal layout)
//   2058  4     CRC-32 of bytes 0 to 2057
//
//   point blocks, one after the other
//   0     4     tag "PNTS"
//   4     2     points n in the block, 1 to JournalBlockCapacity
//   6     2     zero
//   8     4     sequence number, 0 for the first block
//   12    4     index of the block's first point
//   16    24 n  the points: Time, Current, Potential as 64-bit IEEE doubles
//   16+24n 4    CRC-32 of the block's bytes before it
//
// A reader takes every complete block up to the first one that is cut,
// damaged or out of sequence, and counts the points lost after it from the
// indices of the intact blocks and the length or head of the last one.
// Points are the doubles the run measured, bit for bit. The program version
// is the writer's, for the user: every version of the same format reads it.

#include "file_result.h"
#include "model/calibration_table.h"
#include "model/record.h"
#include "model/version.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvanex {

constexpr std::uint16_t JournalFormatVersion = 1;
constexpr std::size_t JournalHeaderSize = 2062;
constexpr std::size_t JournalBlockCapacity = 32;
constexpr std::size_t JournalPointSize = 24;
constexpr std::size_t JournalBlockOverhead = 20;
constexpr const char* JournalExtension = ".journal";

constexpr std::size_t JournalBlockSize(std::size_t points) {
    return JournalBlockOverhead + JournalPointSize * points;
}

// CRC-32 (the polynomial of zip and PNG), continued from `crc`.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

struct JournalHeader {
    std::string Version = ProgramVersion();
    std::int64_t StartTime = 0;
    std::uint16_t ScheduledPoints = 0;
    std::uint8_t Electrodes = 2;
    std::uint8_t AdcInput = 2;
    MethodRecord Record{};
    CalibrationTable Calibration{};
};

std::vector<std::uint8_t> EncodeJournalHeader(const JournalHeader& header);
// Appends the block of points[0 .. count-1] (1 to JournalBlockCapacity).
void AppendJournalBlock(std::vector<std::uint8_t>& out, std::uint32_t sequence,
                        std::uint32_t firstIndex, const MeasuredPoint* points, std::size_t count);

enum class JournalRefusal {
    None,
    Foreign,      // not a journal of this program
    OtherVersion, // another format
    Damaged,      // its header is cut or damaged: it holds no usable record
};

struct JournalContents {
    JournalHeader Header;
    Points Data;
    // Bytes after the last complete block that could not be taken.
    bool Damaged = false;
    // Points known to have been in the part that could not be taken (from
    // the indices of intact blocks there and the length or head of the
    // broken last one).
    std::size_t LostPoints = 0;
};

// Decodes a journal image. A refused image returns false, `reason` says why
// in words and `refusal` which kind; `out` is then unchanged.
bool DecodeJournal(std::span<const std::uint8_t> bytes, JournalContents& out, std::string& reason,
                   JournalRefusal* refusal = nullptr);

// Reads and decodes the journal at `path`; a refusal is a failure whose
// message names the file.
FileResult ReadJournal(const std::string& path, JournalContents& out,
                       JournalRefusal* refusal = nullptr);

// "The journal's end was damaged: 12 points are lost." or empty.
std::string JournalDamageText(const JournalContents& contents);

// Local date and time of a run's start: "2024.03.07 9:05:03".
std::string JournalTimeText(std::int64_t startTime);

// --- where journals live ------------------------------------------------------

// $XDG_STATE_HOME/orvanex, else $HOME/.local/state/orvanex; empty when
// neither is set.
std::string JournalDirectory();

// The name of a new journal of process `pid` for a run started at
// `startTime`: "run-20240307-090503-1234.journal".
std::string JournalFileName(std::int64_t startTime, long pid, int serial = 0);

// The hidden name a new journal of process `pid` is written under until its
// header is on the disk: ".run-1234-1709802303.tmp". FindJournals never
// offers such a file; RemoveUnfinishedJournals clears them away.
std::string UnfinishedJournalFileName(std::int64_t startTime, long pid);

// The journals in `directory` (names ending in JournalExtension), sorted.
std::vector<std::string> JournalFiles(const std::string& directory);

// A journal's file descriptor with its lock held (flock, exclusive). While a
// program lives it holds the lock of each journal it writes or recovered, so
// a journal whose lock can be taken belongs to no living program.
class JournalLock {
public:
    JournalLock() = default;
    explicit JournalLock(int fd) : fd_(fd) {}
    ~JournalLock() { Reset(); }
    JournalLock(JournalLock&& other) noexcept : fd_(other.Release()) {}
    JournalLock& operator=(JournalLock&& other) noexcept;
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

    // Opens `path` and takes its lock without waiting. `held` is set when a
    // living program holds it; `error` says why it could not be opened.
    static JournalLock TryTake(const std::string& path, bool& held, std::string& error);

    int Descriptor() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor (the lock goes with it); the file stays.
    void Reset();

private:
    int fd_ = -1;
};

// One journal found in the journal directory.
struct FoundJournal {
    std::string path;
    bool held = false;   // a living program holds it (nothing else is known)
    std::string refused; // why it cannot be recovered (a message naming it)
    JournalLock lock;    // held only after TakeJournal
    JournalContents contents;
};

// Every journal in `directory`, sorted by name, each read under its lock
// and let go again, so that a folder of any number of journals costs one
// descriptor at a time. Hidden leftovers of journals whose header never
// reached the disk are removed when no program holds them.
std::vector<FoundJournal> FindJournals(const std::string& directory);

// Those hidden leftovers of programs killed before their header was durable,
// removed when no program holds them.
void RemoveUnfinishedJournals(const std::string& directory);

// Takes the lock of the journal at `j.path` and reads it under the lock,
// for recovering it. False, with `j.held` or `j.refused` set, when a living
// program holds it (another may have taken it since it was found) or it
// cannot be read.
bool TakeJournal(FoundJournal& j);

// Deletes a journal. Deleting needs write access to its folder, not to the
// file; false with the system's reason when it fails.
bool DeleteJournal(const std::string& path, std::string& reason);

} // namespace orvanex
