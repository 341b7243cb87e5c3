#pragma once
// The measurement data file (*.orx): a serialised list of tagged items, one per
// point and, last, the parameter record.
//
//   offset    size  field
//   0         2     list tag 50 (unsigned)
//   2         2     item count N + 1 (signed)
//   4         2     list capacity, max(14100, N + 1) (signed)
//   6         2     growth step 0 (signed)
//   8 + 20k   20    point k: tag 630, Time, Current, Potential (three Real6)
//   8 + 20N   1636  tag 631, MethodRecord
//
// 1644 + 20 N bytes, little-endian. Bytes after the record item are ignored.

#include "file_result.h"
#include "model/record.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace orvanex {

constexpr std::uint16_t DataListTag = 50;
constexpr std::uint16_t PointItemTag = 630;
constexpr std::uint16_t RecordItemTag = 631;
constexpr std::int16_t MinimumListCapacity = 14100;
constexpr std::size_t DataFileHeaderSize = 8;
constexpr std::size_t PointItemSize = 2 + 3 * 6;
constexpr std::size_t RecordItemSize = 2 + MethodRecord::FileSize;

// Free space below which a save is refused with message 4, whatever the size
// of the file (a save also needs room for the whole new file, see
// SaveDataFile).
constexpr std::uint64_t DataFileMinimumFreeSpace = 1638;

constexpr const char* DataFileFilter = "Measuring data  (*.orx)";
constexpr const char* DataFilePattern = "*.orx";
constexpr const char* DataFileExtension = "orx";

// 1644 + 20 N.
constexpr std::size_t DataFileSize(std::size_t pointCount) {
    return DataFileHeaderSize + PointItemSize * pointCount + RecordItemSize;
}

struct DataFileContents {
    MethodRecord Record;
    Points Data;
};

// The file image of a record and its points. `points` must hold at most
// MaxPoints entries (the item count is a signed 16-bit field).
std::vector<std::uint8_t> EncodeDataFile(const MethodRecord& record, const Points& points);

// Decodes a file image: its `count` items, ignoring any bytes after them. On
// failure returns false and `reason` says in words what is wrong ("the file is
// truncated ..."); `out` is then unchanged.
// A record whose period is not positive is taken with the default period and
// `corrected` set, so that its points stay readable.
bool DecodeDataFile(std::span<const std::uint8_t> bytes, DataFileContents& out, std::string& reason,
                    bool* corrected = nullptr);

// Reads and decodes the file at `path`; `out` is only written on success.
FileResult ReadDataFile(const std::string& path, DataFileContents& out);

// Writes the file at `path`, replacing an existing one atomically. Refused with
// NoSpace when the disk has less than DataFileMinimumFreeSpace or less than
// the file's size free.
FileResult WriteDataFile(const std::string& path, const MethodRecord& record, const Points& points);

// As WriteDataFile, but only as a new file: `path` must not exist, and
// `taken` is set when it does (see WriteNewFile).
FileResult WriteNewDataFile(const std::string& path, const MethodRecord& record,
                            const Points& points, bool* taken = nullptr);

// Opening a data file into the document. The file is read first; only when it
// was read completely does anything change: CurrentMethod := MethodCount and
// `applyLastMethod` runs (the application rebuilds its methods menu there; by
// default the last method's record is made current and the axes parsed); then
// the points and the record are taken from the file, FileName and TitleText
// name the file, the axes are parsed, the program compiled, both flags cleared
// and the record stored as the last method. A failed read leaves the whole
// document as it was, so neither the current points nor the name of the file
// that was open before are lost.
FileResult LoadDataFile(Document& doc, const std::string& path,
                        const std::function<void(Document&)>& applyLastMethod = {});

// What loading a data file and recovering a journal share: the measurement
// `record` with `data` becomes the method after the stored ones
// (CurrentMethod := MethodCount, `applyLastMethod` runs as above), its axes
// parsed, its program compiled and the record stored as that method. Names
// and flags are the caller's.
void TakeMeasurement(Document& doc, const MethodRecord& record, Points data,
                     const std::function<void(Document&)>& applyLastMethod);

// Saving the document's record and points to `path`. On success FileName and
// TitleText name the file and both flags are cleared; on any failure the
// document is left exactly as it was, so the data still count as unsaved.
FileResult SaveDataFile(Document& doc, const std::string& path);

// "Orvanex - [" + name + "]".
std::string TitleFor(const std::string& fileName);

} // namespace orvanex
