// The text export, compared byte for byte with hand-written files.

#include "files/text_export.h"
#include "model/units.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanex {
namespace {

using testing::FreeSpaceOverride;
using testing::ScratchDir;
using testing::Slurp;

// Built from the iterator range, so zero bytes and bytes above 0x7F survive and the comparison
// stays byte for byte.
std::string Text(const std::vector<std::uint8_t>& b) {
    return std::string(b.begin(), b.end());
}

// A default document with four points. Values are held in seconds, amperes and volts, and the
// export scales them to the axis units: -4e-7 A appears as -400.0 nA and 0.1234 V as 123.4 mV.
Document SmallMeasurement() {
    Document doc;
    ResetToDefaults(doc); // s with 2 decimals, nA with 1, mV with 1
    doc.Current.Description.Set("Date & time: 01.02.2024 10:00\r\nName: cell 1\r\nOperator: A\r\n");
    // The last row also checks rounding: 1.23456e-6 A is 1234.56 nA and is written as 1234.6.
    doc.Data = {
        {0.0, -4e-7, 0.1234},
        {0.01, -3.995e-7, -0.05},
        {10.5, 4e-7, -0.5},
        {12345.67, 1.23456e-6, 1.23456}, // wider than 7 characters, no padding
    };
    return doc;
}

TEST(TextExport, SmallMeasurementMatchesTheHandWrittenFile) {
    ScratchDir dir;
    const Document doc = SmallMeasurement();
    ASSERT_TRUE(ExportText(doc, dir / "m.txt").ok());
    // The description ends in CR LF and one more line end follows it: an empty
    // line before the header.
    const std::string expected = "Orvanex\r\n"
                                 "Date & time: 01.02.2024 10:00\r\n"
                                 "Name: cell 1\r\n"
                                 "Operator: A\r\n"
                                 "\r\n"
                                 "Time\tCurrent\tVoltage\r\n"
                                 "[s]\t[nA]\t[mV]\r\n"
                                 "   0.00\t -400.0\t  123.4\r\n"
                                 "   0.01\t -399.5\t  -50.0\r\n"
                                 "  10.50\t  400.0\t -500.0\r\n"
                                 "12345.67\t 1234.6\t 1234.6\r\n";
    EXPECT_EQ(Text(Slurp(dir / "m.txt")), expected);
}

// The columns take unit and decimals from the axes, not from fixed defaults: with a 2 ms axis,
// 0.0015 s is written as 1.500.
TEST(TextExport, UnitsAndDecimalsFollowTheAxesAndDescriptionIsTakenAsStored) {
    Document doc;
    ResetToDefaults(doc);
    // Without a line end of its own the description is closed by a single CR LF, so no empty line
    // comes before the header. The byte E9 must go out unchanged, not as UTF-8.
    doc.Current.Description.Set("one line, no line end, caf\xE9"); // Windows-1252 e acute
    ASSERT_TRUE(ParsePotentialAxis("-0.5 V", "0.5 V", doc.PotentialAxis));
    ASSERT_TRUE(ParseTimeAxis("0", "2 ms", doc.TimeAxis));
    ASSERT_TRUE(ParseCurrentAxis("-5", "5 uA", doc.CurrentAxis));
    // The last potential, -0.00001 V, rounds to zero at four decimals and has to appear as 0.0000
    // without a minus sign.
    doc.Data = {{0.0015, -2.5e-6, 0.1234}, {0.002, 5e-6, -0.00001}};
    const std::string expected = "Orvanex\r\n"
                                 "one line, no line end, caf\xE9\r\n"
                                 "Time\tCurrent\tVoltage\r\n"
                                 "[ms]\t[uA]\t[V]\r\n"
                                 "  1.500\t -2.500\t 0.1234\r\n"
                                 "  2.000\t  5.000\t 0.0000\r\n";
    EXPECT_EQ(FormatTextExport(doc), expected);
}

// The empty line comes from the default description, which ends in CR LF itself.
TEST(TextExport, EmptyMeasurementWritesOnlyTheHead) {
    Document doc;
    ResetToDefaults(doc);
    EXPECT_EQ(FormatTextExport(doc), "Orvanex\r\n"
                                     "Date & time: \r\nName: \r\nOperator: \r\n"
                                     "\r\n"
                                     "Time\tCurrent\tVoltage\r\n"
                                     "[s]\t[nA]\t[mV]\r\n");
}

// An export is not a save: the document keeps its data file name and title, and its changes still
// count as unsaved.
TEST(TextExport, LeavesTheDocumentAsItWas) {
    ScratchDir dir;
    Document doc = SmallMeasurement();
    doc.FileName = "data.orx";
    doc.TitleText = "Orvanex - [data.orx]";
    doc.Untitled = false;
    doc.DataModified = true;
    ASSERT_TRUE(ExportText(doc, dir / "data.txt").ok());
    EXPECT_EQ(doc.FileName, "data.orx");
    EXPECT_EQ(doc.TitleText, "Orvanex - [data.orx]");
    EXPECT_FALSE(doc.Untitled);
    EXPECT_TRUE(doc.DataModified);
}

TEST(TextExport, FreeSpaceRuleIsTwentyThreeBytesPerPointPlusAThousand) {
    ScratchDir dir;
    for (std::size_t points : {0, 1000}) {
        Document doc;
        ResetToDefaults(doc);
        doc.Data.assign(points, MeasuredPoint{1, 1e-7, 0.1});
        // For 1000 points this is 24000, while the text has 83 bytes of head and 1000 lines of 25,
        // so 25083. With no points the text is only 83 bytes and the estimate of 1000 decides.
        const std::uint64_t estimate = 23 * points + 1000;
        ASSERT_EQ(TextExportFreeSpaceEstimate(points), estimate);
        // A line of three 7-character numbers is 25 bytes, more than the
        // estimate allows for; the larger of the two counts.
        const std::uint64_t real = FormatTextExport(doc).size();
        const std::uint64_t needed = std::max(estimate, real);
        struct Case {
            std::uint64_t free;
            bool refused;
        };
        // Free space equal to the need is enough; one byte less is refused. For no points the
        // first two cases are the same, 999 bytes.
        for (const Case c :
             {Case{estimate - 1, true}, Case{needed - 1, true}, Case{needed, false}}) {
            FreeSpaceOverride space(c.free);
            // The free space is part of the name, so a file from an accepted case cannot be taken
            // for one left by a refused case.
            const std::string path =
                dir / ("t" + std::to_string(points) + "-" + std::to_string(c.free));
            const FileResult r = ExportText(doc, path);
            EXPECT_EQ(r.status, c.refused ? FileStatus::NoSpace : FileStatus::Ok)
                << points << " points, " << c.free << " free";
            EXPECT_EQ(std::filesystem::exists(path), !c.refused);
            if (c.refused) {
                EXPECT_EQ(r.message, "Cannot write. Full disk.");
            }
        }
    }
}

TEST(TextExport, TextLargerThanTheEstimateNeedsItsRealSize) {
    ScratchDir dir;
    Document doc;
    ResetToDefaults(doc);
    // Wide numbers: each line is far longer than 23 bytes.
    doc.Data.assign(100, MeasuredPoint{123456789.0, 1e-3, 1e3});
    const std::size_t size = FormatTextExport(doc).size();
    ASSERT_GT(size, TextExportFreeSpaceEstimate(100));
    {
        // This is still above the estimate, so only the check against the real size can refuse it.
        // The block ends the override before the next one is installed.
        FreeSpaceOverride space(size - 1);
        EXPECT_EQ(ExportText(doc, dir / "wide.txt").status, FileStatus::NoSpace);
    }
    FreeSpaceOverride space(size);
    EXPECT_TRUE(ExportText(doc, dir / "wide.txt").ok());
}

} // namespace
} // namespace orvanex
