// The CSV export: the layout against a hand-written file, and every number
// read back bit for bit.

#include "files/csv_export.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <random>

namespace orvanex {
namespace {

using testing::FreeSpaceOverride;
using testing::ScratchDir;
using testing::Slurp;

TEST(CsvExport, SmallMeasurementMatchesTheHandWrittenFile) {
    MethodRecord r;
    // The record holds single-byte text: \xE9 is é and is expected as the UTF-8 pair C3 A9. The
    // line break at the end must not add an empty description line, and the date line is taken
    // from the stamp in the first line.
    r.Description.Set(
        "Date & time:  2024.02.01  &  10:00:00\r\nName: caf\xE9, cell 1\r\nOperator: A\r\n");
    r.ProgramText.Set("Linear (-400,400,50);\r\nOpen (2);");
    // The one axis text set here; the other five in the expected file are the record's defaults.
    r.PotentialMaxText.Set("1.5 V");
    r.Period = 0.25;
    // The values cover both notations: -4e-7 is written as -4e-07, while 12345.67 stays in plain
    // digits and a zero is just 0.
    const Points points = {{0, -4e-7, 0.1234}, {0.01, -3.995e-7, -0.05}, {12345.67, 1e-6, 0}};
    const std::string expected = "# Orvanex measurement\n"
                                 "# date,\"2024.02.01  &  10:00:00\"\n"
                                 "# description,\"Date & time:  2024.02.01  &  10:00:00\"\n"
                                 "# description,\"Name: caf\xC3\xA9, cell 1\"\n"
                                 "# description,\"Operator: A\"\n"
                                 "# program,\"Linear (-400,400,50);\"\n"
                                 "# program,\"Open (2);\"\n"
                                 "# period_s,\"0.25\"\n"
                                 "# time_axis_min,\"0\"\n"
                                 "# time_axis_max,\"16 s\"\n"
                                 "# potential_axis_min,\"-500\"\n"
                                 "# potential_axis_max,\"1.5 V\"\n"
                                 "# current_axis_min,\"-500\"\n"
                                 "# current_axis_max,\"500 nA\"\n"
                                 "# electrodes,\"3\"\n"
                                 "# points,\"3\"\n"
                                 "# calibration,\"not recorded\"\n"
                                 "# potential_zero,\"not recorded\"\n"
                                 "# potential_gain,\"not recorded\"\n"
                                 "# current_zero,\"not recorded\"\n"
                                 "# current_gain,\"not recorded\"\n"
                                 "time_s,current_A,potential_V\n"
                                 "0,-4e-07,0.1234\n"
                                 "0.01,-3.995e-07,-0.05\n"
                                 "12345.67,1e-06,0\n";
    EXPECT_EQ(FormatCsvExport(r, points, 3), expected);
}

TEST(CsvExport, WhatTheRecordDoesNotHoldIsSaidSo) {
    MethodRecord r;
    // Three kinds of absence: a description without a stamp gives "not recorded" as its date, an
    // empty program still gets its line with an empty value, and 0 electrodes means the number is
    // not known.
    r.Description.Set("no stamp here");
    r.ProgramText.Set("");
    const std::string text = FormatCsvExport(r, {}, 0);
    EXPECT_NE(
        text.find("# date,\"not recorded\"\n# description,\"no stamp here\"\n# program,\"\"\n"),
        std::string::npos)
        << text;
    EXPECT_NE(
        text.find(
            "# electrodes,\"not recorded\"\n# points,\"0\"\n# calibration,\"not recorded\"\n"),
        std::string::npos)
        << text;
    // The header row has 28 characters and a line break. Being last, it shows that no data row
    // follows when there are no points.
    EXPECT_EQ(text.substr(text.size() - 29), "time_s,current_A,potential_V\n");
    // The default description's stamp has no date yet.
    EXPECT_EQ(DateOfDescription(MethodRecord{}.Description.str()), "");
    // Blanks after the stamp are cut, but those inside it and the one-digit day parts stay as
    // written.
    EXPECT_EQ(DateOfDescription("Date & time:  2026.1.02  &  9:05:00  "), "2026.1.02  &  9:05:00");
}

// Whatever the record's texts hold, each "#" line stays one line and one
// key with one quoted value: a line break in an axis text starts no row, a
// comma or quote splits no cell.
TEST(CsvExport, NoRecordTextBreaksACommentLineOrItsCell) {
    // The texts use each form of line break: \n inside, \r at the end, \r\n at the start and a
    // lone \r. A break inside a text or at its start makes a further line with the same key; one
    // at the end adds nothing.
    MethodRecord r;
    r.TimeMinText.Set("0\nx,y,z");
    r.TimeMaxText.Set("16 s\r");
    r.PotentialMinText.Set("\r\n-1");
    r.ProgramText.Set("LEVEL(100,2); OPEN(1);");
    r.Description.Set("say \"hi\",\rthen\r\n\r\nbye");
    const std::string text = FormatCsvExport(r, {{0, 1e-7, 0.5}}, 2);
    // Searched with a line break on both sides, so only a whole line matches. `header` is then the
    // break that ends the last comment line.
    const std::size_t header = text.find(std::string("\n") + CsvHeaderRow + "\n");
    ASSERT_NE(header, std::string::npos) << text;
    std::vector<std::string> comments;
    // The last round finds its line break at `header` itself and moves `at` past it, which ends
    // the loop.
    for (std::size_t at = 0; at <= header;) {
        const std::size_t end = text.find('\n', at);
        comments.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    for (const std::string& line : comments) {
        ASSERT_EQ(line.rfind("# ", 0), 0u) << line;
        if (line == "# Orvanex measurement") continue;
        // "# key," and one quoted field whose quotes are doubled.
        const std::size_t comma = line.find(',');
        ASSERT_NE(comma, std::string::npos) << line;
        // The key starts at index 2, after "# ". The first character that is neither a small
        // letter nor an underscore has to be the comma.
        ASSERT_EQ(line.find_first_not_of("abcdefghijklmnopqrstuvwxyz_", 2), comma) << line;
        // Room for the comma and two quotes. Without it the length computed for `inner` could wrap
        // around.
        ASSERT_GE(line.size(), comma + 3) << line;
        EXPECT_EQ(line[comma + 1], '"') << line;
        EXPECT_EQ(line.back(), '"') << line;
        // For `# program,""` the comma is at 9 and the size 12, so the inner text has length 0.
        const std::string inner = line.substr(comma + 2, line.size() - comma - 3);
        // At a quote the next character must be one too, and the increment skips the pair. A
        // single quote at the very end is compared with the string's terminating zero and fails.
        for (std::size_t i = 0; i < inner.size(); ++i)
            if (inner[i] == '"') EXPECT_EQ(inner[i++ + 1], '"') << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    }
    for (const char* line :
         {"# time_axis_min,\"0\"", "# time_axis_min,\"x,y,z\"", "# time_axis_max,\"16 s\"",
          "# potential_axis_min,\"\"", "# potential_axis_min,\"-1\"",
          "# program,\"LEVEL(100,2); OPEN(1);\"", "# description,\"say \"\"hi\"\",\"",
          "# description,\"then\"", "# description,\"\"", "# description,\"bye\""})
        EXPECT_NE(std::find(comments.begin(), comments.end(), line), comments.end()) << line;
    // The comma and line break inside the axis text started no row: after the header there is just
    // the one point.
    EXPECT_EQ(text.substr(header + 1), std::string(CsvHeaderRow) + "\n0,1e-07,0.5\n");
}

TEST(CsvExport, StatesTheCalibrationTheRunMeasuredWith) {
    RunCalibration used;
    // This flag decides whether the constants are written at all; the end of the test clears it
    // again.
    used.Recorded = true;
    used.Source = "/lab/bench 2/kvel.cal";
    used.Constants.PotentialZero[1] = 0.000105;
    used.Constants.PotentialGain[7] = 0.998713;
    used.Constants.CurrentZero[4] = -0.0031;
    // A value with no finite decimal form: it is written with the 16 digits needed to read back
    // the same double.
    used.Constants.CurrentGain[0] = 1.0 / 3;
    // Each list has eight values. Those not set above show the neutral constants, 0 for a zero and
    // 1 for a gain.
    const std::string text = FormatCsvExport(MethodRecord{}, {}, 2, &used);
    EXPECT_NE(text.find("# points,\"0\"\n"
                        "# calibration,\"/lab/bench 2/kvel.cal\"\n"
                        "# potential_zero,\"0 0.000105 0 0 0 0 0 0\"\n"
                        "# potential_gain,\"1 1 1 1 1 1 1 0.998713\"\n"
                        "# current_zero,\"0 0 0 0 -0.0031 0 0 0\"\n"
                        "# current_gain,\"0.3333333333333333 1 1 1 1 1 1 1\"\n"
                        "time_s,current_A,potential_V\n"),
              std::string::npos)
        << text;
    // A path that is no UTF-8 and holds a line break stays one valid line.
    used.Source = "/lab/bad\xff\nname/kvel.cal";
    // The byte FF cannot occur in UTF-8 and becomes the replacement character EF BF BD. The line
    // break splits the path over two lines with the same key.
    EXPECT_NE(
        FormatCsvExport(MethodRecord{}, {}, 2, &used)
            .find("# calibration,\"/lab/bad\xEF\xBF\xBD\"\n# calibration,\"name/kvel.cal\"\n"),
        std::string::npos);
    // Source and constants are still filled in, yet the result is the same as when no calibration
    // is passed.
    used.Recorded = false;
    EXPECT_NE(
        FormatCsvExport(MethodRecord{}, {}, 2, &used).find("# calibration,\"not recorded\"\n"),
        std::string::npos);
}

// Every value a data file can hold, from the smallest to the largest Real6,
// comes back from the text as the same double.
TEST(CsvExport, EveryNumberReadsBackBitForBit) {
    // A fixed seed, so a failing value turns up again in the next run.
    std::mt19937_64 random(7);
    // A mantissa below 2 and an exponent of at most 126 keep every value below 2^127, the limit of
    // Real6. Each is rounded to Real6 first because a data file can hold nothing finer.
    std::uniform_real_distribution<double> mantissa(-2, 2);
    std::uniform_int_distribution<int> exponent(-128, 126);
    Points points;
    for (int k = 0; k < 3000; ++k)
        points.push_back({RoundToReal6(std::ldexp(mantissa(random), exponent(random))),
                          RoundToReal6(std::ldexp(mantissa(random), exponent(random))),
                          RoundToReal6(std::ldexp(mantissa(random), exponent(random)))});
    // The ends of the range are added by hand, since random values would hardly hit them: the
    // largest value of either sign, and below it the smallest, 2^-128, and zero.
    points.push_back({RoundToReal6(0.01), Real6Max(), -Real6Max()});
    points.push_back({RoundToReal6(std::ldexp(1.0, -128)), RoundToReal6(-4e-7), 0});
    const std::string text = FormatCsvExport(MethodRecord{}, points, 2);
    std::size_t at = text.find("time_s,current_A,potential_V\n");
    ASSERT_NE(at, std::string::npos);
    // Skips the header row and its line break, so `at` stands on the first number.
    at += std::strlen(CsvHeaderRow) + 1;
    for (const MeasuredPoint& expected : points) {
        double values[3];
        for (int i = 0; i < 3; ++i) {
            const char* first = text.data() + at;
            // from_chars does not skip blanks, so a stray one before a number would be an error
            // here. `end` must then point at the separator: a comma after the first two values, a
            // line break after the third.
            const auto [end, error] = std::from_chars(first, text.data() + text.size(), values[i]);
            ASSERT_EQ(error, std::errc()) << text.substr(at, 40);
            ASSERT_EQ(*end, i < 2 ? ',' : '\n');
            at = std::size_t(end - text.data()) + 1;
        }
        // The bits are compared because == would take -0 for 0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(values[0]),
                  std::bit_cast<std::uint64_t>(expected.Time));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(values[1]),
                  std::bit_cast<std::uint64_t>(expected.Current));
        EXPECT_EQ(std::bit_cast<std::uint64_t>(values[2]),
                  std::bit_cast<std::uint64_t>(expected.Potential));
    }
    // Nothing may follow the last row.
    EXPECT_EQ(at, text.size());
}

TEST(CsvExport, WritesTheFileAndRefusesAFullDisk) {
    ScratchDir dir;
    Document doc;
    ResetToDefaults(doc);
    doc.Data = {{0, -4e-7, 0.1}, {0.01, -3.9e-7, 0.11}};
    // The export without explicit arguments takes the electrode number from the run, as the line
    // searched for below shows.
    doc.RunElectrodes = 4;
    const std::string text = FormatCsvExport(doc);
    EXPECT_NE(text.find("# electrodes,\"4\"\n"), std::string::npos);
    {
        // One byte less than the text needs. The block ends the override, so that the next export
        // sees the real free space again.
        FreeSpaceOverride space(text.size() - 1);
        const FileResult r = ExportCsv(doc, dir / "full.csv");
        EXPECT_EQ(r.status, FileStatus::NoSpace);
        EXPECT_EQ(r.message, "Cannot write. Full disk.");
        // A refusal must not leave an empty or partial file behind.
        EXPECT_FALSE(std::filesystem::exists(dir / "full.csv"));
    }
    ASSERT_TRUE(ExportCsv(doc, dir / "m.csv").ok());
    const std::vector<std::uint8_t> written = Slurp(dir / "m.csv");
    // The file holds exactly the bytes that FormatCsvExport returns.
    EXPECT_EQ(std::string(written.begin(), written.end()), text);
    // A directory that is not there: a message naming the file, no file.
    const FileResult missing = ExportCsv(doc, dir / "no/such/m.csv");
    // Failed, not NoSpace: a path that cannot be opened is kept apart from a full disk.
    EXPECT_EQ(missing.status, FileStatus::Failed);
    EXPECT_NE(missing.message.find("m.csv"), std::string::npos) << missing.message;
}

} // namespace
} // namespace orvanex
