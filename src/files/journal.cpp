/*
 * Turns a run's header and measured points into checksummed journal bytes, reads them back as far
 * as they are intact, and finds, locks and deletes the journal files. A journal is one fixed-size
 * header followed by blocks that carry a running sequence number and the index of their first
 * point, so DecodeJournal stops at the first block that does not continue the run and has
 * LostAfter count what is missing. FindJournals clears unfinished files, then passes each listed
 * path to TakeJournal, which locks before it reads and notes in the FoundJournal whether the file
 * was held, refused or decoded.
 */
#include "files/journal.h"

#include "files/calibration_file.h"
#include "files/file_io.h"
#include "model/record_io.h"
#include "model/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace orvanex {

namespace {

constexpr char HeaderMagic[8] = {'O', 'R', 'V', 'X', 'J', 'R', 'N', 'L'};
constexpr char BlockTag[4] = {'P', 'N', 'T', 'S'};
// A journal written until its header is durable: ".run-PID-START.tmp".
constexpr const char* UnfinishedStart = ".run-";
constexpr const char* UnfinishedEnd = ".tmp";
constexpr std::size_t VersionFieldSize = 16;
// The fixed fields before the method record fill exactly 40 bytes: 8 magic, 2 format, 2 header
// size, 16 version, 8 start time, 2 scheduled points, 1 electrodes and 1 ADC input. Moving one
// shifts the literal offsets in both EncodeJournalHeader and DecodeJournal.
constexpr std::size_t RecordOffset = 40;
constexpr std::size_t CalibrationOffset = RecordOffset + MethodRecord::FileSize;
constexpr std::size_t HeaderCrcOffset = CalibrationOffset + CalibrationTable::FileSize;
static_assert(HeaderCrcOffset + 4 == JournalHeaderSize);

// More than any run can measure is no journal the program wrote.
constexpr std::size_t LargestJournal = JournalHeaderSize + MaxPoints * JournalBlockSize(1);

// Each entry is the CRC step for one whole byte, lowest bit first, worked out at compile time. For
// n = 128, seven shifts bring the set bit down to 1 and the eighth round gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> CrcTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}();

// Stores the lowest byte first whatever the machine's own byte order, so 0x0102 becomes 02 01 and
// six zero bytes. GetU64 must mirror this.
void PutU64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// Starts at the highest byte, p[7], and shifts it up as the lower ones come in, which undoes
// PutU64.
std::uint64_t GetU64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// What a run stores: values as a data file holds them, so a point whose
// doubles are anything else was not written by a run.
bool RunValue(double v) {
    // Comparing the bits rather than the values tells -0.0 from 0.0, which == would treat as
    // equal.
    return std::bit_cast<std::uint64_t>(RoundToReal6(v)) == std::bit_cast<std::uint64_t>(v);
}

// Three states matter to callers: size 0 means no usable head, size above 0 without intact means a
// plausible head whose block is cut short or fails its CRC, and intact means that the count and
// indices are covered by a matching CRC.
struct Block {
    std::size_t size = 0; // bytes, 0 when the bytes hold no plausible block start
    std::uint32_t sequence = 0;
    std::uint32_t first = 0;
    std::size_t count = 0;
    bool intact = false; // complete and its CRC matches
};

// The block starting at `p` with `left` bytes after it.
Block ReadBlock(const std::uint8_t* p, std::size_t left) {
    Block b;
    if (left < 16 || std::memcmp(p, BlockTag, 4) != 0) return b;
    b.count = GetU16(p + 4);
    // The count is already stored in b, so a fresh Block is returned to keep an implausible count
    // from leaking out. The range check also comes before the count is used to work out a size.
    if (b.count < 1 || b.count > JournalBlockCapacity || GetU16(p + 6) != 0) return {};
    b.size = JournalBlockSize(b.count);
    b.sequence = GetU32(p + 8);
    b.first = GetU32(p + 12);
    // The size and count stay filled in for a block that runs past the end, because LostAfter uses
    // them to count the points whose bytes are present.
    if (left < b.size) return b;
    b.intact = Crc32(p, b.size - 4) == GetU32(p + b.size - 4);
    return b;
}

// How many points are known to have been in bytes[at ..] once the block at
// `at` (sequence `sequence`, its first point `start`) could not be taken.
// Every intact block there tells by its index how far the run had come,
// the block at `at` too (one after a gap in the indices, or out of
// sequence). What follows the last of them is the block the damage hit:
// its length tells its count when it is exactly one block long (any bit of
// it may be the damaged one), else its head when that fits in place; of a
// block cut short (the writer was stopped in the middle) only the points
// whose bytes are there count.
std::size_t LostAfter(const std::uint8_t* p, std::size_t size, std::size_t at,
                      std::uint32_t sequence, std::size_t start) {
    std::size_t known = start;
    std::size_t tail = at; // where the bytes after the last intact block begin
    std::size_t tailFirst = start;
    std::uint32_t tailSequence = sequence;
    // Moves byte by byte, since the length of a damaged block cannot be relied on to find the next
    // one. Example: with start 10, a spoilt one-point block followed by an intact one with first
    // 11 and count 1 gives known = 12, so two points are lost.
    for (std::size_t k = at; k + JournalBlockOverhead <= size; ++k) {
        if (p[k] != std::uint8_t(BlockTag[0])) continue;
        const Block next = ReadBlock(p + k, size - k);
        if (!next.intact || next.first > std::uint32_t(MaxPoints)) continue;
        const std::size_t end =
            std::min<std::size_t>(std::size_t(next.first) + next.count, std::size_t(MaxPoints));
        // Blocks that end before the furthest point seen do not move the tail back. Equality
        // counts, so an intact block that ends exactly at known still moves the tail past itself.
        if (end >= known) {
            known = end;
            tail = k + next.size;
            tailFirst = end;
            tailSequence = next.sequence + 1;
        }
        // Jumps over the intact block, the loop's own ++k adding the last byte, so that point data
        // inside it is not searched for tags.
        k += next.size - 1;
    }
    const std::size_t left = size - tail;
    std::size_t inTail = 0;
    for (std::size_t n = 1; n <= JournalBlockCapacity && inTail == 0; ++n)
        if (left == JournalBlockSize(n)) inTail = n;
    if (inTail == 0 && left >= 16) {
        const Block b = ReadBlock(p + tail, left);
        // The head is believed only if it continues the last intact block in both index and
        // sequence. A block of 5 points cut 3 bytes after its second point counts as 2, because
        // the division drops the partial third.
        if (b.size > 0 && b.first == tailFirst && b.sequence == tailSequence)
            inTail = b.size > left ? std::min(b.count, (left - 16) / JournalPointSize) : b.count;
    }
    // Neither side can fall below start: known begins there and only grows, and the caller never
    // holds more than MaxPoints points. The subtraction therefore cannot wrap.
    return std::min(known + inTail, std::size_t(MaxPoints)) - start;
}

} // namespace

// The value is inverted on entry and again on return, so a former result can be passed as crc to
// go on: the CRC of A followed by B equals Crc32 of B begun with the CRC of A.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = CrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::vector<std::uint8_t> EncodeJournalHeader(const JournalHeader& header) {
    std::vector<std::uint8_t> out(JournalHeaderSize, 0);
    std::uint8_t* p = out.data();
    std::memcpy(p, HeaderMagic, 8);
    PutU16(p + 8, JournalFormatVersion);
    PutU16(p + 10, std::uint16_t(JournalHeaderSize));
    WriteTextField(header.Version, VersionFieldSize, p + 12);
    PutU64(p + 28, std::uint64_t(header.StartTime));
    PutU16(p + 36, header.ScheduledPoints);
    p[38] = header.Electrodes;
    p[39] = header.AdcInput;
    WriteMethodRecord(header.Record, p + RecordOffset);
    WriteCalibrationRecord(header.Calibration, p + CalibrationOffset);
    // Written last because it covers every byte before it; a field filled in after this would make
    // DecodeJournal refuse the header as damaged.
    PutU32(p + HeaderCrcOffset, Crc32(p, HeaderCrcOffset));
    return out;
}

// Appends one block behind whatever out already holds. The count must lie between 1 and
// JournalBlockCapacity, or ReadBlock rejects the block; sequence must start at 0 and rise by one
// per block, and firstIndex must equal the number of points in the blocks before it.
void AppendJournalBlock(std::vector<std::uint8_t>& out, std::uint32_t sequence,
                        std::uint32_t firstIndex, const MeasuredPoint* points, std::size_t count) {
    const std::size_t start = out.size();
    out.resize(start + JournalBlockSize(count));
    // Taken after the resize, which may move the buffer.
    std::uint8_t* p = out.data() + start;
    std::memcpy(p, BlockTag, 4);
    PutU16(p + 4, std::uint16_t(count));
    PutU16(p + 6, 0);
    PutU32(p + 8, sequence);
    PutU32(p + 12, firstIndex);
    std::uint8_t* q = p + 16;
    for (std::size_t k = 0; k < count; ++k, q += JournalPointSize) {
        PutU64(q, std::bit_cast<std::uint64_t>(points[k].Time));
        PutU64(q + 8, std::bit_cast<std::uint64_t>(points[k].Current));
        PutU64(q + 16, std::bit_cast<std::uint64_t>(points[k].Potential));
    }
    // After the loop q stands just behind the last point, where the CRC goes. It covers the head
    // as well as the points, so a changed count or index is noticed too.
    PutU32(q, Crc32(p, JournalBlockSize(count) - 4));
}

// Returns false only for a header it cannot use, and then leaves out untouched. Damage among the
// blocks still returns true, with the good points in front of it kept and Damaged and LostPoints
// set.
bool DecodeJournal(std::span<const std::uint8_t> bytes, JournalContents& out, std::string& reason,
                   JournalRefusal* refusal) {
    auto refuse = [&](JournalRefusal kind, std::string why) {
        if (refusal) *refusal = kind;
        reason = std::move(why);
        return false;
    };
    if (refusal) *refusal = JournalRefusal::None;
    const std::uint8_t* p = bytes.data();
    if (bytes.size() < 8 || std::memcmp(p, HeaderMagic, 8) != 0)
        return refuse(JournalRefusal::Foreign, "it is not a journal of Orvanex");
    if (bytes.size() < 12) return refuse(JournalRefusal::Damaged, "its header is incomplete");
    const std::uint16_t format = GetU16(p + 8);
    // Checked before the header size and CRC, since another format may place those differently;
    // otherwise such a file would be reported as damaged instead of as another version.
    if (format != JournalFormatVersion) {
        // The writer's version tells the user which program can take it.
        std::string writer;
        if (bytes.size() >= 12 + VersionFieldSize) writer = ReadTextField(p + 12, VersionFieldSize);
        return refuse(JournalRefusal::OtherVersion,
                      "it is a journal of format " + std::to_string(format) +
                          (writer.empty() ? std::string()
                                          : ", written by Orvanex " + TextForMessage(writer)) +
                          ", and this version of Orvanex reads format " +
                          std::to_string(JournalFormatVersion) + " only");
    }
    // The length must be known to be sufficient before the CRC at HeaderCrcOffset and the records
    // are read.
    if (GetU16(p + 10) != JournalHeaderSize || bytes.size() < JournalHeaderSize)
        return refuse(JournalRefusal::Damaged, "its header is incomplete");
    if (Crc32(p, HeaderCrcOffset) != GetU32(p + HeaderCrcOffset))
        return refuse(JournalRefusal::Damaged, "its header is damaged");
    JournalContents c;
    // Any program version writes this format: a journal left by the version
    // before an upgrade is read like one of this version.
    c.Header.Version = ReadTextField(p + 12, VersionFieldSize);
    c.Header.StartTime = std::int64_t(GetU64(p + 28));
    c.Header.ScheduledPoints = GetU16(p + 36);
    c.Header.Electrodes = p[38];
    c.Header.AdcInput = p[39];
    c.Header.Record = ReadMethodRecord(p + RecordOffset);
    c.Header.Calibration = ReadCalibrationRecord(p + CalibrationOffset);

    std::size_t at = JournalHeaderSize;
    std::uint32_t sequence = 0;
    while (at < bytes.size()) {
        const Block b = ReadBlock(p + at, bytes.size() - at);
        // A matching CRC is not enough: a block repeated, skipped or out of order has a valid CRC
        // but the wrong sequence or first index, and taking it would put points at the wrong place
        // in the run.
        bool taken = b.intact && b.sequence == sequence && b.first == c.Data.size() &&
                     c.Data.size() + b.count <= std::size_t(MaxPoints);
        const std::size_t start = c.Data.size();
        if (taken) {
            const std::uint8_t* q = p + at + 16;
            for (std::size_t k = 0; k < b.count; ++k, q += JournalPointSize) {
                const MeasuredPoint point{std::bit_cast<double>(GetU64(q)),
                                          std::bit_cast<double>(GetU64(q + 8)),
                                          std::bit_cast<double>(GetU64(q + 16))};
                if (!RunValue(point.Time) || !RunValue(point.Current) ||
                    !RunValue(point.Potential)) {
                    taken = false;
                    break;
                }
                c.Data.push_back(point);
            }
        }
        if (!taken) {
            // A block is taken whole or not at all, so points already added before a bad value
            // turned up are dropped again. LostAfter then counts from start.
            c.Data.resize(start);
            c.Damaged = true;
            c.LostPoints = LostAfter(p, bytes.size(), at, sequence, start);
            break;
        }
        at += b.size;
        ++sequence;
    }
    out = std::move(c);
    return true;
}

FileResult ReadJournal(const std::string& path, JournalContents& out, JournalRefusal* refusal) {
    if (refusal) *refusal = JournalRefusal::None;
    std::vector<std::uint8_t> bytes;
    FileResult read = ReadFilePrefix(path, LargestJournal, bytes);
    // Passed on unchanged, so a caller can still tell Missing from Failed.
    if (!read.ok()) return read;
    std::string reason;
    if (!DecodeJournal(bytes, out, reason, refusal))
        return FileResult::Failure(CannotReadMessage(path, reason));
    return FileResult::Success();
}

std::string JournalDamageText(const JournalContents& contents) {
    if (!contents.Damaged) return {};
    // This happens, for example, when fewer than 16 bytes of a block reached the file: its head is
    // incomplete, so no count can be read from it.
    if (contents.LostPoints == 0)
        return "The journal's end was cut short; no measured point is known to be lost.";
    return "The journal's end was damaged: " + std::to_string(contents.LostPoints) +
           (contents.LostPoints == 1 ? " point is lost." : " points are lost.");
}

std::string JournalTimeText(std::int64_t startTime) {
    const std::time_t t = std::time_t(startTime);
    std::tm local{};
    if (!localtime_r(&t, &local)) return "an unknown time";
    char text[48];
    // The hour is not padded while minutes and seconds are, as in 9:05:02. tm_year counts from
    // 1900 and tm_mon from 0.
    std::snprintf(text, sizeof text, "%d.%02d.%02d %d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string JournalDirectory() {
    // A relative XDG_STATE_HOME is passed over in favour of HOME. With neither usable the result
    // is empty, which FindJournals takes as no journals.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + "/orvanex";
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0')
        return std::string(home) + "/.local/state/orvanex";
    return {};
}

std::string JournalFileName(std::int64_t startTime, long pid, int serial) {
    const std::time_t t = std::time_t(startTime);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    // The fields run from year to second, so the name sort in JournalFiles puts runs in order of
    // their local start time.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string name = "run-";
    name += stamp;
    name += '-';
    name += std::to_string(pid);
    // Serial 0 adds nothing; serial 2 adds "-2" before the extension, which keeps names apart for
    // the same second and pid.
    if (serial > 0) {
        name += '-';
        name += std::to_string(serial);
    }
    name += JournalExtension;
    return name;
}

std::string UnfinishedJournalFileName(std::int64_t startTime, long pid) {
    // Must keep the start and end that RemoveUnfinishedJournals looks for. The leading dot also
    // keeps the file out of JournalFiles.
    return ".run-" + std::to_string(pid) + "-" + std::to_string(startTime) + UnfinishedEnd;
}

std::vector<std::string> JournalFiles(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return names;
    const std::string ext = JournalExtension;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The length test has to come first: for a name shorter than the extension the subtraction
        // would wrap and compare would throw.
        if (name.size() > ext.size() && name[0] != '.' &&
            name.compare(name.size() - ext.size(), ext.size(), ext) == 0)
            names.push_back(directory + "/" + name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

JournalLock& JournalLock::operator=(JournalLock&& other) noexcept {
    // Without this test, assigning a lock to itself would close its descriptor and lose the lock.
    if (this != &other) {
        Reset();
        fd_ = other.Release();
    }
    return *this;
}

void JournalLock::Reset() {
    // Closing the descriptor is what gives up the flock, so there is no separate unlock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

JournalLock JournalLock::TryTake(const std::string& path, bool& held, std::string& error) {
    held = false;
    error.clear();
    // Read-only: recovering needs no more, and flock works on any descriptor,
    // so a journal on a read-only disk or without write permission is still
    // taken, and one a living program holds is still told.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = SystemReason(errno);
        return {};
    }
    // Does not wait for the holder. An flock belongs to one opening of the file, so a second
    // opening within this same program is turned away as well.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            held = true;
        else
            error = SystemReason(err);
        return {};
    }
    return JournalLock(fd);
}

void RemoveUnfinishedJournals(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (!dir) return;
    const std::string end = UnfinishedEnd;
    std::vector<std::string> leftovers;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.rfind(UnfinishedStart, 0) == 0 && name.size() > end.size() &&
            name.compare(name.size() - end.size(), end.size(), end) == 0)
            leftovers.push_back(directory + "/" + name);
    }
    ::closedir(dir);
    // Deleting waits until the directory has been read, so the listing does not change under
    // readdir.
    for (const std::string& path : leftovers) {
        bool held = false;
        std::string error;
        // The lock lives until the end of the if statement, so the file is unlinked while still
        // locked. A file that is held or cannot be opened is left alone.
        if (JournalLock lock = JournalLock::TryTake(path, held, error)) ::unlink(path.c_str());
    }
}

std::vector<FoundJournal> FindJournals(const std::string& directory) {
    std::vector<FoundJournal> found;
    if (directory.empty()) return found;
    RemoveUnfinishedJournals(directory);
    for (const std::string& path : JournalFiles(directory)) {
        FoundJournal j;
        j.path = path;
        TakeJournal(j);
        // The list only describes the journals and keeps none locked. Another program may take or
        // delete one afterwards, so call TakeJournal again before acting on an entry.
        j.lock.Reset();
        found.push_back(std::move(j));
    }
    return found;
}

// On true, j keeps the lock and the decoded contents. On false it has no lock, and either held is
// set or refused gives the reason. Pass j without a lock of its own, since TryTake opens the file
// anew before the old lock is replaced.
bool TakeJournal(FoundJournal& j) {
    j.held = false;
    j.refused.clear();
    j.contents = {};
    std::string error;
    j.lock = JournalLock::TryTake(j.path, j.held, error);
    if (j.held) return false;
    if (!j.lock) {
        j.refused = CannotReadMessage(j.path, error);
        return false;
    }
    // Read only once the lock is taken, so a program that respects the lock cannot be adding
    // blocks meanwhile.
    if (const FileResult read = ReadJournal(j.path, j.contents); !read.ok()) {
        j.refused = read.message;
        j.lock.Reset();
        return false;
    }
    return true;
}

bool DeleteJournal(const std::string& path, std::string& reason) {
    reason.clear();
    // A file that is already gone counts as deleted, so repeating the call does no harm.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    reason = SystemReason(errno);
    return false;
}

} // namespace orvanex
