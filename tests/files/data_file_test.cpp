// The measurement data file: its byte layout (inspected at fixed offsets, not
// through the reader), the round trip, and what Open and Save do to the
// document on success and on failure.

#include "files/data_file.h"
#include "model/current_program.h"
#include "model/record_io.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

namespace orvanex {
namespace {

using testing::BytesAt;
using ::testing::ElementsAre;
using testing::FreeSpaceOverride;
using ::testing::HasSubstr;
using testing::ScratchDir;
using testing::Slurp;
using testing::Spit;
using testing::U16At;

// The default program at 10 ms, "measured" with a potential that varies so
// that every point differs.
Document DefaultMeasurement() {
    Document doc;
    ResetToDefaults(doc);
    // Fills Data with the points of the program, 16 s at 10 ms or 1600 of them. The loop below
    // depends on that and only adds the potentials.
    BuildSchedule(doc);
    for (std::size_t k = 0; k < doc.Data.size(); ++k)
        doc.Data[k].Potential = 0.3 * std::sin(0.01 * double(k)) - 1e-5 * double(k);
    doc.DataModified = true;
    return doc;
}

Points SomePoints(std::size_t n) {
    Points points(n);
    // The values stay in a realistic range up to the full 16000 points: the current climbs by
    // 5e-11 A per point from -4e-7 to about 4e-7 A, and the potential repeats after 977 points
    // between -0.4 and 0.576 V.
    for (std::size_t k = 0; k < n; ++k)
        points[k] = {0.01 * double(k), -4e-7 + 5e-11 * double(k), 0.001 * double(k % 977) - 0.4};
    return points;
}

// What a point reads back as: each value through the 6-byte real once.
MeasuredPoint ThroughReal6(const MeasuredPoint& p) {
    return {DecodeReal6(EncodeReal6(p.Time)), DecodeReal6(EncodeReal6(p.Current)),
            DecodeReal6(EncodeReal6(p.Potential))};
}

TEST(DataFileLayout, DefaultProgramAtTenMillisecondsIsLaidOutAtItsOffsets) {
    ScratchDir dir;
    Document doc = DefaultMeasurement();
    ASSERT_EQ(doc.Data.size(), 1600u);
    ASSERT_TRUE(SaveDataFile(doc, dir / "run.orx").ok());

    const auto b = Slurp(dir / "run.orx");
    // 8 bytes of header, 1600 points of 20 bytes and 1636 for the record item make 33644.
    ASSERT_EQ(b.size(), 33644u);
    EXPECT_EQ(U16At(b, 0), 50);    // list tag
    EXPECT_EQ(U16At(b, 2), 1601);  // item count N + 1
    EXPECT_EQ(U16At(b, 4), 14100); // capacity: 14100 while N + 1 is smaller
    EXPECT_EQ(U16At(b, 6), 0);     // growth step
    for (std::size_t k = 0; k < 1600; ++k)
        ASSERT_EQ(U16At(b, 8 + 20 * k), 630) << "point " << k;
    // Point 1: 0.01 s (the documented encoding), -399 nA, its potential.
    EXPECT_THAT(BytesAt(b, 10 + 20, 6), ElementsAre(0x7A, 0x71, 0x3D, 0x0A, 0xD7, 0x23));
    // Point k starts at 8 + 20 * k with its 2-byte tag; time, current and potential follow at 2, 8
    // and 14 bytes from there. That gives the bases 10, 16 and 22 used here, with 20 added for
    // point 1.
    EXPECT_NEAR(DecodeReal6(&b[16 + 20]), -399e-9, 1e-17); // 39-bit fraction
    EXPECT_EQ(DecodeReal6(&b[16 + 20]), DecodeReal6(EncodeReal6(doc.Data[1].Current)));
    EXPECT_EQ(DecodeReal6(&b[22 + 20]), DecodeReal6(EncodeReal6(doc.Data[1].Potential)));
    // Point 0 at time 0 is six zero bytes; point 100 at 1 s is 81 00 00 00 00 00.
    EXPECT_THAT(BytesAt(b, 10, 6), ElementsAre(0, 0, 0, 0, 0, 0));
    EXPECT_THAT(BytesAt(b, 10 + 20 * 100, 6), ElementsAre(0x81, 0, 0, 0, 0, 0));

    // The record item follows the last point directly, at 32008. Its own 2-byte tag is the reason
    // for the "record + 2" below.
    const std::size_t record = 8 + 20 * 1600;
    EXPECT_EQ(U16At(b, record), 631);
    std::vector<std::uint8_t> expected(MethodRecord::FileSize);
    // The record in the file must be the same bytes that WriteMethodRecord gives for the
    // document's current record.
    WriteMethodRecord(doc.Current, expected.data());
    EXPECT_EQ(BytesAt(b, record + 2, MethodRecord::FileSize), expected);
    // Spot checks of the record itself: "0" at its start, the program at 126,
    // the period 0.01 at 627, the description at 633.
    EXPECT_EQ(b[record + 2], '0');
    EXPECT_EQ(b[record + 3], 0);
    // Reading the text as a C string relies on the zero byte that ends it inside the record.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[record + 2 + 126])),
              "Linear (-400,400,50);");
    EXPECT_THAT(BytesAt(b, record + 2 + 627, 6), ElementsAre(0x7A, 0x71, 0x3D, 0x0A, 0xD7, 0x23));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[record + 2 + 633])),
              "Date & time: \r\nName: \r\nOperator: \r\n");
}

TEST(DataFileLayout, CountAndCapacityFollowThePointCount) {
    struct Case {
        std::size_t points;
        std::uint16_t count, capacity;
    };
    // The capacity is the larger of 14100 and the item count. 14099 points make 14100 items and
    // just fit; one point more raises the capacity to 14101.
    for (const Case c : {Case{0, 1, 14100}, Case{1, 2, 14100}, Case{14099, 14100, 14100},
                         Case{14100, 14101, 14101}, Case{16000, 16001, 16001}}) {
        const auto b = EncodeDataFile(MethodRecord{}, SomePoints(c.points));
        // 1644 is the size of a file without points: 8 bytes of header and 1636 for the record
        // item.
        ASSERT_EQ(b.size(), 1644 + 20 * c.points) << c.points;
        EXPECT_EQ(U16At(b, 2), c.count) << c.points;
        EXPECT_EQ(U16At(b, 4), c.capacity) << c.points;
        EXPECT_EQ(U16At(b, 8 + 20 * c.points), 631) << c.points;
    }
}

TEST(DataFileRoundTrip, DefaultProgramReadsBackBitForBit) {
    ScratchDir dir;
    Document saved = DefaultMeasurement();
    ASSERT_TRUE(SaveDataFile(saved, dir / "run.orx").ok());

    Document opened;
    ResetToDefaults(opened);
    ASSERT_TRUE(LoadDataFile(opened, dir / "run.orx").ok());
    // The sizes must agree before the loop indexes both lists with the same k.
    ASSERT_EQ(opened.Data.size(), saved.Data.size());
    for (std::size_t k = 0; k < saved.Data.size(); ++k) {
        // memcmp compares the bits of the whole point, so a changed sign of zero would be noticed
        // as well.
        const MeasuredPoint want = ThroughReal6(saved.Data[k]);
        ASSERT_EQ(std::memcmp(&opened.Data[k], &want, sizeof want), 0) << "point " << k;
    }
    MethodRecord wantRecord = saved.Current;
    // The period in memory is a double and loses bits in the file, so the expected record takes
    // the same rounding before the comparison.
    wantRecord.Period = DecodeReal6(EncodeReal6(saved.Current.Period));
    EXPECT_EQ(opened.Current, wantRecord);
    // Near 0.01 a 6-byte real has steps of about 1.4e-14, so rounding is off by at most half of
    // that, within the tolerance.
    EXPECT_NEAR(opened.Current.Period, 0.01, 1e-14);

    // Saving what was read writes the very same bytes.
    ASSERT_TRUE(SaveDataFile(opened, dir / "again.orx").ok());
    // The opened values are already rounded, so encoding them again loses nothing. Repeated
    // opening and saving therefore does not let a measurement drift.
    EXPECT_EQ(Slurp(dir / "again.orx"), Slurp(dir / "run.orx"));
}

TEST(DataFileRoundTrip, EmptyAndFullMeasurements) {
    ScratchDir dir;
    // Both ends of the allowed range: a record alone in 1644 bytes, and 16000 points in 321644
    // bytes.
    for (std::size_t n : {std::size_t(0), std::size_t(MaxPoints)}) {
        const Points points = SomePoints(n);
        const std::string path = dir / ("n" + std::to_string(n) + ".orx");
        ASSERT_TRUE(WriteDataFile(path, MethodRecord{}, points).ok());
        const auto b = Slurp(path);
        ASSERT_EQ(b.size(), 1644 + 20 * n);
        EXPECT_EQ(U16At(b, 2), n + 1);
        DataFileContents read;
        ASSERT_TRUE(ReadDataFile(path, read).ok());
        ASSERT_EQ(read.Data.size(), n);
        for (std::size_t k = 0; k < n; ++k)
            ASSERT_EQ(read.Data[k], ThroughReal6(points[k]));
    }
}

TEST(DataFileWrite, MorePointsThanTheFormatAllowsAreRefused) {
    ScratchDir dir;
    const FileResult r = WriteDataFile(dir / "big.orx", MethodRecord{}, SomePoints(MaxPoints + 1));
    EXPECT_EQ(r.status, FileStatus::Failed);
    EXPECT_THAT(r.message, HasSubstr("more than 16000 points"));
    // The count is refused before anything is created: the directory holds neither the file nor a
    // temporary one.
    EXPECT_TRUE(dir.Entries().empty());
}

// ---------------------------------------------------------------------------
// The document around Open and Save.

struct DocumentSnapshot {
    Points Data;
    MethodRecord Current;
    // The records of the slots in their file form, one behind the other.
    std::vector<std::uint8_t> Methods;
    std::uint8_t MethodCount, CurrentMethod;
    std::string FileName, TitleText;
    bool Untitled, DataModified;

    explicit DocumentSnapshot(const Document& d)
        : Data(d.Data), Current(d.Current), MethodCount(d.Methods.MethodCount),
          CurrentMethod(d.Methods.CurrentMethod), FileName(d.FileName), TitleText(d.TitleText),
          Untitled(d.Untitled), DataModified(d.DataModified) {
        // Takes in all slots, also those above MethodCount, so a write to an unused slot would be
        // noticed too.
        for (const MethodRecord& m : d.Methods.Methods) {
            std::vector<std::uint8_t> b(MethodRecord::FileSize);
            WriteMethodRecord(m, b.data());
            Methods.insert(Methods.end(), b.begin(), b.end());
        }
    }
    // Compares member by member in the order of declaration. A field added to the struct takes
    // part by itself, but the constructor has to fill it from the document.
    bool operator==(const DocumentSnapshot&) const = default;
};

// Three methods, the middle one current, with a measurement of its own that
// has not been saved yet, after an earlier file "before.orx" was opened.
Document BusyDocument() {
    Document doc;
    ResetToDefaults(doc);
    // The index of the last method, so slots 0 to 2 are in use. Slot 2, named "Standard", is the
    // one that opening a data file replaces.
    doc.Methods.MethodCount = 2;
    doc.Methods.CurrentMethod = 1;
    doc.Methods.MethodNames[2].Set("Standard");
    doc.Methods.MethodNames[1].Set("A");
    doc.Methods.MethodNames[0].Set("B");
    doc.Methods.Methods[1].TimeMaxText.Set("20 s");
    // Current is a copy of the selected slot, so both have to be set for a consistent document.
    doc.Current = doc.Methods.Methods[1];
    doc.Data = SomePoints(5);
    doc.FileName = "before.orx";
    doc.TitleText = TitleFor("before.orx");
    doc.Untitled = false;
    // Unsaved points make the failure tests meaningful: losing them or clearing the flag would
    // show in the snapshot.
    doc.DataModified = true;
    return doc;
}

TEST(DataFileOpen, ReadFileBecomesTheLastMethodAndIsSaved) {
    ScratchDir dir;
    MethodRecord fileRecord;
    fileRecord.TimeMaxText.Set("30 s");
    fileRecord.PotentialMaxText.Set("2 V");
    fileRecord.PotentialMinText.Set("-2");
    fileRecord.ProgramText.Set("LEVEL(100,30);");
    // 0.5 is exact in a 6-byte real, so the record can be compared below with plain ==, without
    // rounding it first.
    fileRecord.Period = 0.5;
    ASSERT_TRUE(WriteDataFile(dir / "m.orx", fileRecord, SomePoints(7)).ok());

    Document doc = BusyDocument();
    int applied = 0;
    // The callback runs once, and by then the last method has to be selected already. Code that
    // reacts to the change of method relies on that order.
    const FileResult r = LoadDataFile(doc, dir / "m.orx", [&](Document& d) {
        ++applied;
        EXPECT_EQ(d.Methods.CurrentMethod, d.Methods.MethodCount);
    });
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(applied, 1);
    // Method 1 was current before; opening moves the selection to the last slot and puts the
    // file's record there.
    EXPECT_EQ(doc.Methods.CurrentMethod, 2);
    EXPECT_EQ(doc.Methods.Methods[2], fileRecord);
    EXPECT_EQ(doc.Methods.MethodNames[2].str(), "Standard"); // the name stays
    EXPECT_EQ(doc.Current, fileRecord);
    EXPECT_EQ(doc.Data.size(), 7u);
    // Just the file name is kept, without the directory it was opened from.
    EXPECT_EQ(doc.FileName, "m.orx");
    EXPECT_EQ(doc.TitleText, "Orvanex - [m.orx]");
    EXPECT_FALSE(doc.Untitled);
    EXPECT_FALSE(doc.DataModified);
    // Axes and program follow the file's record.
    EXPECT_EQ(doc.TimeAxis.Max, 30);
    EXPECT_EQ(doc.PotentialAxis.UnitName, "V");
    EXPECT_EQ(doc.Program.Count, 2);
    // The duration is the 30 in LEVEL(100,30), which shows that the program was built anew from
    // the text in the file.
    EXPECT_DOUBLE_EQ(doc.Program.Duration(), 30);
}

TEST(DataFileOpen, PeriodThatIsNotPositiveIsReplacedAndReported) {
    ScratchDir dir;
    MethodRecord record;
    record.Period = -0.01;
    // Writing does not check the period, so the negative value really reaches the file and has to
    // be handled when it is read.
    ASSERT_TRUE(WriteDataFile(dir / "neg.orx", record, SomePoints(3)).ok());
    Document doc;
    ResetToDefaults(doc);
    const FileResult r = LoadDataFile(doc, dir / "neg.orx");
    // Corrected is a success with a remark: the three points are loaded, and the message names the
    // period used instead.
    EXPECT_EQ(r.status, FileStatus::Corrected);
    EXPECT_THAT(r.message, HasSubstr("0.01 s"));
    EXPECT_EQ(doc.Data.size(), 3u);
    EXPECT_EQ(doc.Current.Period, MethodRecord{}.Period); // 10 ms as the file holds it
}

TEST(DataFileOpen, FailedReadChangesNothing) {
    ScratchDir dir;
    auto valid = EncodeDataFile(MethodRecord{}, SomePoints(3));
    // One missing byte at the end is enough: the points are complete but the record is not, and
    // nothing of the file may be taken over.
    valid.resize(valid.size() - 1);
    Spit(dir / "cut.orx", valid);

    for (const std::string& name : {std::string("cut.orx"), std::string("absent.orx")}) {
        Document doc = BusyDocument();
        const DocumentSnapshot before(doc);
        bool applied = false;
        // The callback must stay silent on failure, because it would announce a change of method
        // that did not happen.
        const FileResult r = LoadDataFile(doc, dir / name, [&](Document&) { applied = true; });
        // An absent file has its own status, so a caller can tell it from one that is there but
        // damaged.
        EXPECT_EQ(r.status, name == "absent.orx" ? FileStatus::Missing : FileStatus::Failed);
        EXPECT_THAT(r.message, HasSubstr(dir / name));
        EXPECT_FALSE(applied);
        // The unsaved points, the record and the earlier file's name all stay,
        // so a later Save cannot write over the damaged file unasked.
        EXPECT_TRUE(DocumentSnapshot(doc) == before) << name;
    }
}

TEST(DataFileSave, SuccessNamesTheFileAndClearsTheFlags) {
    ScratchDir dir;
    Document doc = BusyDocument();
    // BusyDocument clears this flag, so it is set here to make the change by the save visible.
    doc.Untitled = true;
    const Points points = doc.Data;
    ASSERT_TRUE(SaveDataFile(doc, dir / "new.orx").ok());
    EXPECT_EQ(doc.FileName, "new.orx");
    EXPECT_EQ(doc.TitleText, "Orvanex - [new.orx]");
    EXPECT_FALSE(doc.Untitled);
    EXPECT_FALSE(doc.DataModified);
    EXPECT_EQ(doc.Data, points); // the record item is not left in the list
}

TEST(DataFileSave, TooLittleFreeSpaceIsMessageFourAndChangesNothing) {
    ScratchDir dir;
    struct Case {
        std::size_t points;
        std::uint64_t free;
        bool refused;
    };
    // Below 1638 bytes always; otherwise when the file itself would not fit.
    for (const Case c : {Case{0, 1637, true}, Case{0, 1644, false}, Case{1600, 2000, true},
                         Case{1600, 33643, true}, Case{1600, 33644, false}}) {
        // Created anew in each pass, so the free space of one case does not carry over to the
        // next.
        FreeSpaceOverride space(c.free);
        Document doc = BusyDocument();
        doc.Data = SomePoints(c.points);
        const DocumentSnapshot before(doc);
        // The name contains both numbers of the case, so a file saved by one case cannot be
        // mistaken for a leftover of another.
        const std::string path =
            dir / ("s" + std::to_string(c.points) + "-" + std::to_string(c.free));
        const FileResult r = SaveDataFile(doc, path);
        if (c.refused) {
            EXPECT_EQ(r.status, FileStatus::NoSpace) << c.points << " " << c.free;
            EXPECT_EQ(r.message, "Cannot write. Full disk.");
            // A refused save must keep the modified flag, the name and the caption, or the unsaved
            // points would look saved.
            EXPECT_TRUE(DocumentSnapshot(doc) == before);
            EXPECT_FALSE(std::filesystem::exists(path));
        } else {
            EXPECT_TRUE(r.ok()) << c.points << " " << c.free;
        }
    }
}

TEST(DataFileSave, FailedWriteKeepsFlagsCaptionAndName) {
    ScratchDir dir;
    Document doc = BusyDocument();
    const DocumentSnapshot before(doc);
    // The parent directory is missing, so the file cannot be created and the save fails for a
    // reason other than space.
    const FileResult r = SaveDataFile(doc, dir / "no-such-dir/x.orx");
    EXPECT_EQ(r.status, FileStatus::Failed);
    EXPECT_THAT(r.message, HasSubstr("no-such-dir/x.orx"));
    // The system's own error text has to be part of the message, next to the path, so the user
    // learns the cause.
    EXPECT_THAT(r.message, HasSubstr("No such file or directory"));
    EXPECT_TRUE(DocumentSnapshot(doc) == before);
}

} // namespace
} // namespace orvanex
