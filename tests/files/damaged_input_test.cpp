// Damaged files: truncated, bit-flipped and oversized data, configuration
// and calibration files. Each is read without a crash (the sanitizer build checks every
// access) and each failure has its own message.

#include "files/calibration_file.h"
#include "files/config_file.h"
#include "files/data_file.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace orvanex {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;
using testing::Spit;

using Bytes = std::vector<std::uint8_t>;

// Takes the bytes of a valid data, configuration or calibration file, damages a copy and checks
// what the reader makes of it. The three formats react differently: a damaged data file is refused
// with a reason and leaves the caller's contents alone, a configuration with bad values is
// corrected, and a calibration that is too short gives way to the defaults. Some tests decode
// bytes in memory, which keeps thousands of bit flips quick, and others go through a scratch
// directory to cover the file handling too. Offsets and sizes in the cases belong to the valid
// files built by the helpers, so a change to a helper moves the expected numbers.
void SetU16(Bytes& b, std::size_t offset, std::uint16_t v) {
    // The low byte comes first, as in the file. at() throws on an offset outside the buffer, so a
    // wrong offset in a case shows up at once.
    b.at(offset) = std::uint8_t(v);
    b.at(offset + 1) = std::uint8_t(v >> 8);
}

// Three points and the record: points at 8, 28, 48, the record item at 68.
Bytes ValidDataFile() {
    // The header takes 8 bytes, a point item 20 and the record item 1636, so the file has 8 + 3 *
    // 20 + 1636 = 1704 bytes. The messages expected below quote that size.
    Points points = {{0, -4e-7, 0.1}, {0.01, -3.9e-7, 0.2}, {0.02, -3.8e-7, 0.3}};
    return EncodeDataFile(MethodRecord{}, points);
}

// A damage edits the bytes in place and may also change their number. The reason is a part of the
// message, not the whole of it.
struct DataCase {
    const char* name;
    std::function<void(Bytes&)> damage;
    const char* reason;
};

const std::vector<DataCase>& DataCases() {
    // The item count includes the record, so a count of 20000 is reported as 19999 points, and
    // FFFF is read as the signed value -1. With the count 3 the last item is the point at 48,
    // hence the complaint about the missing record. Item numbers in messages start at 1: the tag
    // at offset 28 belongs to item 2.
    static const std::vector<DataCase> cases = {
        {"empty", [](Bytes& b) { b.clear(); }, "the file is empty"},
        {"one byte", [](Bytes& b) { b.resize(1); }, "the file is truncated (1 byte)"},
        {"header only", [](Bytes& b) { b.resize(8); },
         "truncated: its 4 items need 1704 bytes, the file has 8 bytes"},
        {"cut inside a point", [](Bytes& b) { b.resize(30); }, "truncated"},
        {"cut inside the record", [](Bytes& b) { b.resize(b.size() - 1); },
         "the file has 1703 bytes"},
        {"wrong list tag", [](Bytes& b) { SetU16(b, 0, 51); },
         "not a measurement data file (it starts with 51, not with the list tag 50)"},
        {"flipped high bit of the list tag", [](Bytes& b) { b[1] ^= 0x80; },
         "not a measurement data file"},
        {"no items", [](Bytes& b) { SetU16(b, 2, 0); }, "holds no items (item count 0)"},
        {"negative count", [](Bytes& b) { SetU16(b, 2, 0xFFFF); }, "item count -1"},
        {"more points than allowed", [](Bytes& b) { SetU16(b, 2, 20000); },
         "holds 19999 points; at most 16000 are allowed"},
        {"count one too high", [](Bytes& b) { SetU16(b, 2, 5); }, "truncated"},
        {"count one too low", [](Bytes& b) { SetU16(b, 2, 3); },
         "the last item is a point; the parameter record is missing"},
        {"unknown tag of a point", [](Bytes& b) { SetU16(b, 28, 632); },
         "item 2 has the unknown tag 632 (offset 28)"},
        {"record before the points", [](Bytes& b) { SetU16(b, 8, 631); },
         "the parameter record is item 1 of 4; it must be the last item"},
        {"last item is a point", [](Bytes& b) { SetU16(b, 68, 630); },
         "the last item is a point; the parameter record is missing"},
        {"last item unknown", [](Bytes& b) { SetU16(b, 68, 0); },
         "the last item has the unknown tag 0 (offset 68)"},
        {"random bytes",
         [](Bytes& b) {
             b.resize(5000);
             // A fixed start value makes the "random" bytes the same on each run. The 32-bit
             // arithmetic wraps, which is well defined for an unsigned type.
             std::uint32_t x = 12345;
             for (auto& c : b)
                 c = std::uint8_t((x = x * 1103515245 + 12345) >> 16);
             // The list tag 50 is 0x32 in its low byte, so 0x31 here rules out that the bytes
             // begin with a valid tag by chance.
             b[0] = 0x31;
         },
         "not a measurement data file"},
    };
    return cases;
}

TEST(DamagedDataFile, EachDamageIsRefusedWithItsOwnMessage) {
    ScratchDir dir;
    for (const DataCase& c : DataCases()) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new valid file, so damages do not add up.
        Bytes b = ValidDataFile();
        c.damage(b);
        const std::string path = dir / "damaged.orx";
        Spit(path, b);
        DataFileContents out;
        // A recognisable point that is in none of the files; it shows whether a failed read wrote
        // to the output.
        out.Data = {{9, 9, 9}};
        const FileResult r = ReadDataFile(path, out);
        EXPECT_EQ(r.status, FileStatus::Failed);
        EXPECT_THAT(r.message, HasSubstr("Cannot read \"" + path + "\": "));
        EXPECT_THAT(r.message, HasSubstr(c.reason));
        EXPECT_EQ(out.Data, (Points{{9, 9, 9}})); // untouched on failure
    }
}

// The format's reader reads the items the count gives and stops there, so
// bytes after the record make no difference and are not reported.
TEST(DataFile, BytesAfterTheLastItemAreIgnored) {
    ScratchDir dir;
    const std::string path = dir / "longer.orx";
    const Bytes valid = ValidDataFile();
    DataFileContents expected;
    std::string reason;
    // The reference is the decoded valid file and not the points it was made from, because the
    // 6-byte reals round their values.
    ASSERT_TRUE(DecodeDataFile(valid, expected, reason));
    struct Case {
        const char* name;
        std::function<void(Bytes&)> extend;
    };
    // The largest regular file has 1644 + 20 * 16000 = 321644 bytes, so 400000 goes beyond what a
    // limit on the file size would let through. The second case appends a complete valid file,
    // whose own header must not be taken for more items.
    for (const Case& c : {
             Case{"one byte", [](Bytes& b) { b.push_back(0); }},
             Case{"a second file",
                  [&](Bytes& b) { b.insert(b.end(), valid.begin(), valid.end()); }},
             Case{"beyond the largest file", [](Bytes& b) { b.resize(400000, 0x55); }},
         }) {
        SCOPED_TRACE(c.name);
        Bytes b = valid;
        c.extend(b);
        Spit(path, b);
        DataFileContents out;
        const FileResult r = ReadDataFile(path, out);
        EXPECT_EQ(r.status, FileStatus::Ok);
        EXPECT_EQ(r.message, "");
        EXPECT_EQ(out.Data, expected.Data);
        EXPECT_EQ(out.Record, expected.Record);
    }
    // A record without points followed by the bytes of one point.
    Bytes empty = EncodeDataFile(MethodRecord{}, {});
    // The count is 1, the record alone, so the 20 added bytes must not turn into a point.
    empty.resize(empty.size() + PointItemSize, 0);
    DataFileContents out;
    EXPECT_TRUE(DecodeDataFile(empty, out, reason)) << reason;
    EXPECT_TRUE(out.Data.empty());
}

TEST(DamagedDataFile, EverySingleBitFlipIsEitherRefusedOrHarmless) {
    const Bytes valid = ValidDataFile();
    // The list tag, the count and the four item tags must be exact; the
    // capacity and growth fields are not used by a reader, and the reals and
    // texts can take any value.
    const std::set<std::size_t> checked = {0, 1, 2, 3, 8, 9, 28, 29, 48, 49, 68, 69};
    // That is 1704 * 8 = 13632 decodings, which is why this test works in memory and writes no
    // files.
    for (std::size_t offset = 0; offset < valid.size(); ++offset) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes b = valid;
            b[offset] ^= std::uint8_t(1 << bit);
            DataFileContents out;
            std::string reason;
            const bool ok = DecodeDataFile(b, out, reason);
            // The condition works both ways: a flip at a listed offset must be refused, and a flip
            // anywhere else must be accepted.
            ASSERT_EQ(ok, !checked.count(offset)) << "offset " << offset << " bit " << bit;
            if (ok) {
                ASSERT_EQ(out.Data.size(), 3u);
                // This includes the flip of the period's sign bit: the decoder has to replace the
                // negative period, not pass it on.
                ASSERT_GT(out.Record.Period, 0);
            } else {
                ASSERT_FALSE(reason.empty());
            }
        }
    }
}

Bytes ValidConfiguration() {
    Document doc;
    ResetToDefaults(doc);
    // MethodCount is the index of the last method, so 3 means four methods in slots 0 to 3.
    doc.Methods.MethodCount = 3;
    doc.Methods.CurrentMethod = 1;
    return EncodeConfiguration(doc.Methods, doc.Config);
}

// The ranges a document must keep whatever the file held. A failing ASSERT returns from this
// helper only; the calling test goes on.
void ExpectUsable(const Document& d) {
    // This comes before the loop below, which indexes the slots up to MethodCount. With a count
    // above 9 the helper returns here and the loop is not reached.
    ASSERT_LE(d.Methods.MethodCount, 9);
    ASSERT_LE(d.Methods.CurrentMethod, d.Methods.MethodCount);
    ASSERT_GE(d.Config.Electrodes, 2);
    ASSERT_LE(d.Config.Electrodes, 4);
    ASSERT_GE(d.Config.Graph.AxisPartition, 2);
    ASSERT_LE(d.Config.Graph.AxisPartition, 255);
    // The bound is inclusive because MethodCount is itself the index of a used slot.
    for (int i = 0; i <= d.Methods.MethodCount; ++i)
        ASSERT_GT(d.Methods.Methods[i].Period, 0);
}

TEST(DamagedConfiguration, BitFlipsNeverLeaveValuesThatReachBeyondTheSlots) {
    ScratchDir dir;
    const Bytes valid = ValidConfiguration();
    const std::string path = dir / "orvanex.ini";
    // Every bit of the counts and the settings, and a spread of the rest.
    std::vector<std::size_t> offsets;
    // The part from the count to the end of the file is covered byte by byte; the longer part
    // before it is sampled at every 97th byte to keep the run short.
    for (std::size_t o = ConfigurationCountOffset; o < ConfigurationFileSize; ++o)
        offsets.push_back(o);
    for (std::size_t o = 0; o < ConfigurationCountOffset; o += 97)
        offsets.push_back(o);
    for (std::size_t offset : offsets) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes b = valid;
            b[offset] ^= std::uint8_t(1 << bit);
            MethodList methods;
            Settings settings;
            std::string problem, corrections;
            // A flipped bit is no reason to refuse a configuration: decoding must succeed and
            // bring bad values back into range.
            ASSERT_TRUE(DecodeConfiguration(b, methods, settings, problem, corrections));
            Document d;
            d.Methods = methods;
            d.Config = settings;
            ExpectUsable(d);
        }
    }
    // Through the file as well, for the values the corrections concern.
    for (std::size_t offset : {ConfigurationCountOffset, ConfigurationCurrentOffset}) {
        Bytes b = valid;
        // Flipping the top bit turns the count 3 into 131 and the current method 1 into 129, both
        // far beyond the slots, so a correction has to be reported.
        b[offset] ^= 0x80;
        Spit(path, b);
        Document d;
        const FileResult r = ReadConfiguration(d, path);
        EXPECT_EQ(r.status, FileStatus::Corrected) << offset;
        ExpectUsable(d);
        // The working copy must be the method selected after the correction, not the one the
        // damaged index named.
        EXPECT_EQ(d.Current, d.Methods.Methods[d.Methods.CurrentMethod]);
    }
}

TEST(DamagedConfiguration, TruncatedAndOversizedFiles) {
    ScratchDir dir;
    const std::string path = dir / "orvanex.ini";
    struct Case {
        std::size_t size;
        FileStatus status;
        const char* reason;
    };
    for (const Case c : {Case{0, FileStatus::Failed, "the file is empty"},
                         Case{1, FileStatus::Failed, "(1 of 16792 bytes)"},
                         Case{16551, FileStatus::Failed, "(16551 of 16792 bytes)"},
                         Case{16792, FileStatus::Ok, ""}, Case{1 << 20, FileStatus::Ok, ""}}) {
        Bytes b = ValidConfiguration();
        // Shortens the file or fills it up with A5 bytes. In the 1 MiB case these lie behind the
        // 16792 bytes of the format and must have no effect.
        b.resize(c.size, 0xA5);
        Spit(path, b);
        Document d;
        const FileResult r = ReadConfiguration(d, path);
        EXPECT_EQ(r.status, c.status) << c.size;
        EXPECT_THAT(r.message, HasSubstr(c.reason)) << c.size;
        ExpectUsable(d);
        // The 3 comes from the file. After a failed read the count is 0, which still means one
        // usable method in slot 0.
        EXPECT_EQ(d.Methods.MethodCount, c.status == FileStatus::Ok ? 3 : 0) << c.size;
    }
}

TEST(DamagedCalibration, ShortFilesFallBackToTheDefaultsAndLongerOnesLoadTheirFirstRecord) {
    CalibrationTable calibrated;
    calibrated.PotentialZero[2] = -0.0123;
    calibrated.CurrentGain[7] = 1.5;
    Bytes record(CalibrationTable::FileSize);
    WriteCalibrationRecord(calibrated, record.data());
    // The expected table is read back from the record, so rounding by the stored number format
    // cannot cause a difference.
    const CalibrationTable stored = ReadCalibrationRecord(record.data());
    struct Case {
        std::size_t size;
        CalibrationLoad status;
        const char* message;
    };
    for (const Case c :
         {Case{0, CalibrationLoad::Damaged, "0 bytes instead of 384"},
          Case{1, CalibrationLoad::Damaged, "1 bytes instead of 384"},
          Case{383, CalibrationLoad::Damaged, "383 bytes instead of 384"},
          Case{384, CalibrationLoad::Loaded, ""}, Case{385, CalibrationLoad::Loaded, ""},
          Case{1 << 20, CalibrationLoad::Loaded, ""}}) {
        ScratchDir dir;
        Bytes b = record;
        // One byte too few is damage, but surplus bytes of 81 are ignored and the first 384 are
        // loaded.
        b.resize(c.size, 0x81);
        Spit(dir / "kvel.cal", b);
        CalibrationTable table;
        table.PotentialGain[0] = 42; // never kept half-way
        const CalibrationLoadResult r = LoadCalibration(table, dir.path());
        EXPECT_EQ(r.status, c.status) << c.size;
        EXPECT_THAT(r.message, HasSubstr(c.message)) << c.size;
        EXPECT_EQ(table, c.status == CalibrationLoad::Loaded ? stored : CalibrationTable{})
            << c.size;
    }
    ScratchDir dir;
    // A directory under the file's name is present but cannot be read as a file. That must be told
    // apart from a file that is too short.
    std::filesystem::create_directory(dir / "kvel.cal");
    CalibrationTable table;
    EXPECT_EQ(LoadCalibration(table, dir.path()).status, CalibrationLoad::Unreadable);
    EXPECT_EQ(table, CalibrationTable{});
}

TEST(DamagedCalibration, EveryBitFlipLoadsAsTheFlippedRecord) {
    ScratchDir dir;
    Bytes record(CalibrationTable::FileSize);
    WriteCalibrationRecord(CalibrationTable{}, record.data());
    // Steps of 5 and bit numbers modulo 8 have no common factor, so the flips run through all
    // eight bit positions: 0, 5, 2, 7, 4, 1, 6, 3 and again from 0.
    for (std::size_t offset = 0; offset < record.size(); offset += 5) {
        Bytes b = record;
        b[offset] ^= std::uint8_t(1 << (offset % 8));
        Spit(dir / "kvel.cal", b);
        CalibrationTable table;
        // The format has nothing that detects a changed bit, so a record of full length loads
        // whatever its values are.
        ASSERT_EQ(LoadCalibration(table, dir.path()).status, CalibrationLoad::Loaded);
        ASSERT_EQ(table, ReadCalibrationRecord(b.data())) << offset;
    }
}

} // namespace
} // namespace orvanex
