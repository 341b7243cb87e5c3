/*
 * Turns a measurement, its points and its parameter record, into the byte image of a data file and
 * back, and moves that image between the disk and the document. Loading reads a bounded prefix,
 * checks the whole structure, decodes into a separate buffer and only then changes the document.
 * Saving runs the other way: limits and free space first, then encoding, then one write of the
 * complete image, and the document takes the new name only after that succeeded.
 */
#include "data_file.h"

#include "file_io.h"
#include "model/current_program.h"
#include "model/record_io.h"
#include "model/utf8.h"
#include "paths.h"
#include "point_items.h"
#include "real6_codec.h"

#include <algorithm>

namespace orvanex {

namespace {

// The count in the file includes the parameter record, so it may be one above the point limit.
constexpr std::size_t MaximumItemCount = std::size_t(MaxPoints) + 1;

std::string Bytes(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

} // namespace

std::string TitleFor(const std::string& fileName) {
    return "Orvanex - [" + fileName + "]";
}

// The buffer gets its final size at once and `p` walks through it, header, points, record. Three
// points give count 4 and 8 + 3 * 20 + 1636 = 1704 bytes. The count is narrowed to 16 bits
// unchecked, so the caller must have limited the number of points, as both write functions do.
std::vector<std::uint8_t> EncodeDataFile(const MethodRecord& record, const Points& points) {
    const std::size_t n = points.size();
    std::vector<std::uint8_t> bytes(DataFileSize(n));
    std::uint8_t* p = bytes.data();
    const auto count = std::int16_t(n + 1);
    PutU16(p, DataListTag);
    PutU16(p + 2, std::uint16_t(count));
    // Up to 14099 points the capacity stays 14100; 14100 points make the count 14101, which is
    // then stored itself.
    PutU16(p + 4, std::uint16_t(count > MinimumListCapacity ? count : MinimumListCapacity));
    PutU16(p + 6, 0);
    p += DataFileHeaderSize;
    for (const MeasuredPoint& point : points) {
        PutU16(p, PointItemTag);
        // Behind the two-byte tag each value takes six bytes, hence the offsets 2, 8 and 14 and
        // the item size of 20.
        real6::Encode(point.Time, p + 2);
        real6::Encode(point.Current, p + 8);
        real6::Encode(point.Potential, p + 14);
        p += PointItemSize;
    }
    PutU16(p, RecordItemTag);
    WriteMethodRecord(record, p + 2);
    return bytes;
}

bool DecodeDataFile(std::span<const std::uint8_t> bytes, DataFileContents& out, std::string& reason,
                    bool* corrected) {
    if (corrected) *corrected = false;
    const std::size_t size = bytes.size();
    // Two bytes are enough to test the list tag, so a foreign file of 2 to 7 bytes is reported as
    // the wrong kind of file and not as a truncated one.
    if (size < 2) {
        reason = size == 0 ? "the file is empty" : "the file is truncated (" + Bytes(size) + ")";
        return false;
    }
    const std::uint8_t* b = bytes.data();
    if (GetU16(b) != DataListTag) {
        reason = "it is not a measurement data file (it starts with " + std::to_string(GetU16(b)) +
                 ", not with the list tag 50)";
        return false;
    }
    if (size < DataFileHeaderSize) {
        reason = "the file is truncated (" + Bytes(size) + ")";
        return false;
    }
    // The field is signed: stored bytes FF FF read as -1 and are refused here. Count 0 must go
    // too, because the subtraction of 1 below would wrap around in std::size_t.
    const auto count = std::int16_t(GetU16(b + 2));
    if (count < 1) {
        reason = "the file holds no items (item count " + std::to_string(count) +
                 "), so it has no parameter record";
        return false;
    }
    if (std::size_t(count) > MaximumItemCount) {
        reason = "the file holds " + std::to_string(count - 1) + " points; at most " +
                 std::to_string(MaxPoints) + " are allowed";
        return false;
    }
    // Once the size is known to cover all counted items, the tag and record reads below stay
    // inside `bytes`.
    const std::size_t expected = DataFileSize(std::size_t(count) - 1);
    if (size < expected) {
        reason = "the file is truncated: its " + std::to_string(count) + " items need " +
                 Bytes(expected) + ", the file has " + Bytes(size);
        return false;
    }
    // Bytes after the record item are not read, as the format's own reader
    // reads `count` items and stops.

    // Every item but the last must be a point and the last the record. Everything is checked before
    // `out` is touched; the points are then decoded straight into it, into whatever capacity it
    // already has. The record item after them keeps the wide reads of the decoder inside the file.
    const std::size_t n = std::size_t(count) - 1;
    // Kept outside the loop because it ends at 8 + 20 * n, the start of the record item, which is
    // checked and read from there. With n = 0 that is directly behind the header.
    std::size_t offset = DataFileHeaderSize;
    for (std::size_t k = 0; k < n; ++k, offset += PointItemSize) {
        const std::uint16_t tag = GetU16(b + offset);
        if (tag == PointItemTag) [[likely]]
            continue;
        if (tag == RecordItemTag)
            reason = "the parameter record is item " + std::to_string(k + 1) + " of " +
                     std::to_string(count) + "; it must be the last item";
        else
            reason = "item " + std::to_string(k + 1) + " has the unknown tag " +
                     std::to_string(tag) + " (offset " + std::to_string(offset) + ")";
        return false;
    }
    const std::uint16_t lastTag = GetU16(b + offset);
    if (lastTag != RecordItemTag) {
        reason = lastTag == PointItemTag
                     ? std::string("the last item is a point; the parameter record is missing")
                     : "the last item has the unknown tag " + std::to_string(lastTag) +
                           " (offset " + std::to_string(offset) + ")";
        return false;
    }

    out.Data.resize(n);
    DecodePointItems(b + DataFileHeaderSize, n, out.Data.data());
    out.Record = ReadMethodRecord(b + offset + 2);
    // Written as a negation so that a NaN, for which every comparison is false, is replaced as
    // well as zero and negative periods.
    if (!(out.Record.Period > 0)) {
        // A run needs a positive period; keep the points readable.
        out.Record.Period = MethodRecord{}.Period;
        if (corrected) *corrected = true;
    }
    return true;
}

// A corrected period is still a successful decode: `out` is filled, and the status only carries
// the message to show.
FileResult ReadDataFile(const std::string& path, DataFileContents& out) {
    // Kept between reads: a fresh buffer of this size costs more in page
    // faults than the decoding itself.
    thread_local std::vector<std::uint8_t> bytes;
    // The largest file the count can describe; anything after it is not read.
    FileResult read = ReadFilePrefix(path, DataFileSize(MaxPoints), bytes);
    if (!read.ok()) return read;
    std::string reason;
    bool corrected = false;
    if (!DecodeDataFile(bytes, out, reason, &corrected))
        return FileResult::Failure(CannotReadMessage(path, reason));
    if (corrected)
        return {FileStatus::Corrected,
                "The measurement period in \"" + TextForMessage(path) +
                    "\" is not a positive number; the default period of 0.01 s is used instead."};
    return FileResult::Success();
}

FileResult WriteDataFile(const std::string& path, const MethodRecord& record,
                         const Points& points) {
    // Must come before EncodeDataFile, whose 16-bit count could not hold an arbitrary number of
    // points.
    if (points.size() > std::size_t(MaxPoints))
        return FileResult::Failure(CannotWriteMessage(
            path, "the measurement has more than " + std::to_string(MaxPoints) + " points", false));
    const std::size_t size = DataFileSize(points.size());
    if (TooLittleSpaceFor(path, std::max<std::uint64_t>(DataFileMinimumFreeSpace, size)))
        return {FileStatus::NoSpace, "Cannot write. Full disk."};
    const std::vector<std::uint8_t> bytes = EncodeDataFile(record, points);
    return WriteFileAtomically(path, bytes);
}

FileResult WriteNewDataFile(const std::string& path, const MethodRecord& record,
                            const Points& points, bool* taken) {
    // Cleared first, so that a refusal for too many points or too little space is not mistaken for
    // a name already in use.
    if (taken) *taken = false;
    if (points.size() > std::size_t(MaxPoints))
        return FileResult::Failure(CannotWriteMessage(
            path, "the measurement has more than " + std::to_string(MaxPoints) + " points", false));
    const std::size_t size = DataFileSize(points.size());
    if (TooLittleSpaceFor(path, std::max<std::uint64_t>(DataFileMinimumFreeSpace, size)))
        return {FileStatus::NoSpace, "Cannot write. Full disk."};
    return WriteNewFile(path, EncodeDataFile(record, points), taken);
}

FileResult LoadDataFile(Document& doc, const std::string& path,
                        const std::function<void(Document&)>& applyLastMethod) {
    // A local target keeps the document untouched until the read has succeeded; the points are
    // then moved out of it, not copied.
    DataFileContents contents;
    FileResult result = ReadDataFile(path, contents);
    if (!result.ok()) return result;

    TakeMeasurement(doc, contents.Record, std::move(contents.Data), applyLastMethod);
    // The file stores neither the electrode connection nor the calibration, so values left from an
    // earlier run must not be credited to these points; the CSV export writes "not recorded" for 0
    // electrodes.
    doc.RunElectrodes = 0;
    doc.RunConstants = {};
    doc.FileName = BaseName(path);
    doc.TitleText = TitleFor(doc.FileName);
    doc.DataModified = false;
    doc.Untitled = false;
    return result;
}

// `record` is a reference that is copied only near the end, so it must not refer to doc.Current,
// which is overwritten before that.
void TakeMeasurement(Document& doc, const MethodRecord& record, Points data,
                     const std::function<void(Document&)>& applyLastMethod) {
    // The slots are 0 to Capacity - 1. With 3 stored methods the measurement goes to slot 3; with
    // a full list the count is lowered by one, so the last slot is reused instead of writing past
    // the array.
    if (doc.Methods.MethodCount >= MethodList::Capacity)
        doc.Methods.MethodCount = MethodList::Capacity - 1;
    doc.Methods.CurrentMethod = doc.Methods.MethodCount;
    if (applyLastMethod) {
        applyLastMethod(doc);
    } else {
        doc.Current = doc.Methods.Methods[doc.Methods.CurrentMethod];
        ParseAxes(doc);
    }
    // The measurement goes in after the method switch, which has set doc.Current from the slot or
    // run the callback; the other way round, that step could replace the loaded record.
    doc.Data = std::move(data);
    doc.Current = record;
    ParseAxes(doc);
    CompileProgram(doc);
    // Comes last because it stores doc.Current, which must already be the loaded record, into the
    // slot chosen above.
    StoreCurrentMethod(doc);
}

// Names and flags change only after the write succeeded, so a failed save still leaves the data
// marked as modified.
FileResult SaveDataFile(Document& doc, const std::string& path) {
    FileResult result = WriteDataFile(path, doc.Current, doc.Data);
    if (!result.ok()) return result;
    doc.FileName = BaseName(path);
    doc.TitleText = TitleFor(doc.FileName);
    doc.Untitled = false;
    doc.DataModified = false;
    return result;
}

} // namespace orvanex
