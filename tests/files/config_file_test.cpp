// The configuration file: layout, the start-write-restart round trip, the
// defaults, the corrections of out-of-range values, and where it is written.

#include "files/config_file.h"
#include "model/record_io.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanex {
namespace {

using ::testing::HasSubstr;
using testing::ScratchDir;
using testing::Slurp;
using testing::Spit;

// Comparing two images compares all that is encoded at once. Only Methods and Config go in, so
// differences in Current or StartDirectory do not show here and are checked on their own.
std::vector<std::uint8_t> ImageOf(const Document& doc) {
    return EncodeConfiguration(doc.Methods, doc.Config);
}

TEST(ConfigurationFile, StartWithoutFileWriteAndRestartGivesTheSameState) {
    ScratchDir dir;
    // Not reset to defaults here: the read of the missing file has to leave the standard state
    // behind by itself.
    Document first;
    const FileResult missing = ReadConfiguration(first, dir / "orvanex.ini");
    EXPECT_EQ(missing.status, FileStatus::Missing);
    EXPECT_TRUE(missing.message.empty()); // a missing file is not reported
    EXPECT_EQ(first.Methods.MethodCount, 0);
    EXPECT_EQ(first.Methods.MethodNames[0].str(), "Standard");

    // WriteConfiguration takes its target from this directory, so it must be set before the call.
    first.StartDirectory = dir.path();
    ASSERT_TRUE(WriteConfiguration(first).ok());
    // Ten method records of 1634 bytes (16340), ten names of 21 bytes (up to 16550), the method
    // count, the current method, and 240 bytes of settings from 16552 on: 16792 in all.
    EXPECT_EQ(Slurp(dir / "orvanex.ini").size(), 16792u);

    Document restarted;
    ASSERT_EQ(ReadConfiguration(restarted, dir / "orvanex.ini").status, FileStatus::Ok);
    EXPECT_EQ(ImageOf(restarted), ImageOf(first));
    EXPECT_EQ(restarted.Methods.MethodCount, 0);
    EXPECT_EQ(restarted.Methods.MethodNames[0].str(), "Standard");
    EXPECT_EQ(restarted.Config, Settings{});
    // The period is stored as a Real6 with a 40-bit mantissa, which cannot hold 0.01 exactly. The
    // rounding error is below 1e-14.
    EXPECT_NEAR(restarted.Current.Period, 0.01, 1e-14);
}

TEST(ConfigurationFile, MethodsAndSettingsRoundTripAndCurrentMethodIsTaken) {
    ScratchDir dir;
    Document doc;
    ResetToDefaults(doc);
    doc.Methods.MethodCount = 3;
    doc.Methods.CurrentMethod = 2;
    // Runs to 3 inclusive because slot 0, the standard method, is not part of MethodCount.
    for (int i = 0; i <= 3; ++i) {
        doc.Methods.MethodNames[i].Set("method " + std::to_string(i));
        doc.Methods.Methods[i].ProgramText.Set("LEVEL(" + std::to_string(10 * i) + ",1);");
    }
    // Current is a copy, so this edit is not in slot 2 until WriteConfiguration puts it there.
    doc.Current = doc.Methods.Methods[2];
    doc.Current.Description.Set("edited but not yet stored");
    doc.Config.Electrodes = 4;
    doc.Config.AdcInput = 5;
    doc.Config.DataDirectory.Set("/home/lab/data");
    doc.Config.Graph.DataLineColour = 0x00123456;
    doc.Config.Graph.CustomColours[15] = 0x00ABCDEF;
    doc.Config.Page.ReportFont.FaceName.Set("DejaVu Sans");
    doc.Config.Page.LeftMargin = 2.5;
    doc.StartDirectory = dir.path() + "/"; // the root-directory form ends in a separator
    ASSERT_TRUE(WriteConfiguration(doc).ok());
    // The current record was stored into its slot before writing.
    EXPECT_EQ(doc.Methods.Methods[2].Description.str(), "edited but not yet stored");

    const auto b = Slurp(dir / "orvanex.ini");
    ASSERT_EQ(b.size(), 16792u);
    EXPECT_EQ(b[16550], 3);
    EXPECT_EQ(b[16551], 2);
    // Names follow the ten records at 21 bytes each, so slot 1 starts at 16361. Reading it as a C
    // string relies on a zero byte after the text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[16340 + 21])), "method 1");
    EXPECT_EQ(b[16552], 4);     // Electrodes
    EXPECT_EQ(b[16552 + 1], 5); // AdcInput
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[16552 + 2])), "/home/lab/data");
    // Slot 2 starts at 3268 and its program text 126 bytes further, at 3394.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[2 * 1634 + 126])), "LEVEL(20,1);");

    Document read;
    ASSERT_TRUE(ReadConfiguration(read, dir / "orvanex.ini").ok());
    EXPECT_EQ(ImageOf(read), b);
    EXPECT_EQ(read.Methods.CurrentMethod, 2);
    // The reader fills Current from the slot that CurrentMethod names, here slot 2.
    EXPECT_EQ(read.Current.Description.str(), "edited but not yet stored");
    EXPECT_EQ(read.Config.Page.ReportFont.FaceName.str(), "DejaVu Sans");
}

TEST(ConfigurationFile, LongerFileIsReadAsFarAsItsFirstRecord) {
    ScratchDir dir;
    Document doc;
    ResetToDefaults(doc);
    doc.Config.Electrodes = 3;
    auto image = ImageOf(doc);
    // The size is a minimum: bytes past the 16792 are ignored and do not even turn the status into
    // Corrected.
    image.resize(image.size() + 500, 0xEE);
    Spit(dir / "orvanex.ini", image);
    Document read;
    EXPECT_EQ(ReadConfiguration(read, dir / "orvanex.ini").status, FileStatus::Ok);
    EXPECT_EQ(read.Config.Electrodes, 3);
}

TEST(ConfigurationFile, OutOfRangeValuesAreCorrectedAndReported) {
    // One byte of a good image, at `offset`, is replaced by `value`; `check` then looks at the
    // field after the read.
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
        const char* message;
        std::function<void(const Document&)> check;
    };
    // The limits come from the layout and the image: of ten slots slot 0 is not counted, so 9 is
    // the highest count, and the current method is cut to the count of 3 set below. Electrode
    // count, axis partition and period go back to a default instead of the nearest limit.
    const std::vector<Case> cases = {
        {"method count", 16550, 12, "method count 12 became 9",
         [](const Document& d) { EXPECT_EQ(d.Methods.MethodCount, 9); }},
        {"method count 255", 16550, 255, "method count 255 became 9",
         [](const Document& d) { EXPECT_EQ(d.Methods.MethodCount, 9); }},
        {"current above count", 16551, 5, "current method 5 became 3",
         [](const Document& d) { EXPECT_EQ(d.Methods.CurrentMethod, 3); }},
        {"electrodes", 16552, 7, "electrode count 7 became 2",
         [](const Document& d) { EXPECT_EQ(d.Config.Electrodes, 2); }},
        {"axis partition", 16552 + 72, 0, "axis partition 0 became 10",
         [](const Document& d) { EXPECT_EQ(d.Config.Graph.AxisPartition, 10); }},
        // The sign bit of method 1's period (byte 5 of the Real6 at 627).
        {"negative period", 1634 + 627 + 5, 0xA3, "period of method \"one\" became 0.01 s",
         [](const Document& d) { EXPECT_EQ(d.Methods.Methods[1].Period, MethodRecord{}.Period); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        Document doc;
        ResetToDefaults(doc);
        doc.Methods.MethodCount = 3;
        // The message about the period quotes this name.
        doc.Methods.MethodNames[1].Set("one");
        auto image = ImageOf(doc);
        // For the period the byte lies at 1634 + 627 + 5 = 2266. In the Real6 of 0.01 it is 0x23,
        // and 0xA3 is the same byte with the sign bit set, so the file then holds -0.01.
        image[c.offset] = c.value;
        Spit(dir / "orvanex.ini", image);
        Document read;
        const FileResult r = ReadConfiguration(read, dir / "orvanex.ini");
        EXPECT_EQ(r.status, FileStatus::Corrected);
        EXPECT_THAT(r.message, HasSubstr(c.message));
        EXPECT_THAT(r.message, HasSubstr(dir / "orvanex.ini"));
        // These two hold in all cases, whichever byte was changed: code that indexes the ten slots
        // depends on them.
        EXPECT_LE(read.Methods.MethodCount, 9);
        EXPECT_LE(read.Methods.CurrentMethod, read.Methods.MethodCount);
        c.check(read);
    }
}

// Every stored mark type draws a pen (3 and 4 the dash-dotted ones, an
// unknown number solid), so none is a value to correct.
TEST(SilentValues, TheStoredMarkTypeIsKeptAsItIs) {
    // 9 and -1 lie outside the numbered types and must come back unchanged as well, with status Ok
    // and no message.
    for (std::int16_t type : {0, 1, 2, 3, 4, 5, 9, -1}) {
        SCOPED_TRACE(type);
        ScratchDir dir;
        Document doc;
        ResetToDefaults(doc);
        doc.Config.Graph.MarkType = type;
        Spit(dir / "orvanex.ini", ImageOf(doc));
        Document read;
        const FileResult r = ReadConfiguration(read, dir / "orvanex.ini");
        EXPECT_EQ(r.status, FileStatus::Ok) << r.message;
        EXPECT_EQ(r.message, "");
        EXPECT_EQ(read.Config.Graph.MarkType, type);
    }
}

TEST(ConfigurationFile, IncompleteOrUnreadableFileFallsBackToDefaultsWithOneMessage) {
    ScratchDir dir;
    // Count and electrodes differ from the defaults, so any part of a cut file that got into the
    // document would show.
    Document written;
    ResetToDefaults(written);
    written.Methods.MethodCount = 2;
    written.Config.Electrodes = 4;
    const auto image = ImageOf(written);

    // `make` puts the faulty file, or a directory, at the path it is given; `reason` is the part
    // of the message that tells the cases apart.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"empty", [](const std::string& p) { Spit(p, std::string()); }, "the file is empty"},
        {"one byte short",
         [&](const std::string& p) {
             Spit(p, std::vector<std::uint8_t>(image.begin(), image.end() - 1));
         },
         "16791 of 16792 bytes"},
        {"only the methods",
         [&](const std::string& p) {
             // Ends exactly after the ten records. They are complete, and still none of them may
             // be used.
             Spit(p, std::vector<std::uint8_t>(image.begin(), image.begin() + 16340));
         },
         "16340 of 16792 bytes"},
        {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); },
         "it is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one scratch directory, so each gets a file name of its own.
        const std::string path = dir / (std::string(c.what) + ".ini");
        c.make(path);
        Document doc;
        doc.Config.Electrodes = 3; // must not survive: all or nothing
        const FileResult r = ReadConfiguration(doc, path);
        EXPECT_EQ(r.status, FileStatus::Failed);
        EXPECT_THAT(r.message, HasSubstr(path));
        EXPECT_THAT(r.message, HasSubstr(c.reason));
        EXPECT_THAT(r.message, HasSubstr("The default methods and settings are used."));
        EXPECT_EQ(doc.Methods.MethodCount, 0);
        EXPECT_EQ(doc.Config, Settings{});
        EXPECT_EQ(doc.Methods.MethodNames[0].str(), "Standard");
        // Current is reset too, not only the stored methods and settings.
        EXPECT_EQ(doc.Current, MethodRecord{});
    }
}

TEST(ConfigurationFile, WrittenPathNeverDoublesTheSeparator) {
    EXPECT_EQ(ConfigurationPath("/"), "/orvanex.ini");
    EXPECT_EQ(ConfigurationPath("/home/lab"), "/home/lab/orvanex.ini");
    EXPECT_EQ(ConfigurationPath("/home/lab/"), "/home/lab/orvanex.ini");
    // An empty directory gives the bare name, relative to the working directory, and not
    // "/orvanex.ini" in the root.
    EXPECT_EQ(ConfigurationPath(""), "orvanex.ini");
}

TEST(ConfigurationFile, FailedWriteNamesTheFileAndTheReason) {
    ScratchDir dir;
    Document doc;
    ResetToDefaults(doc);
    // This directory is never created, and writing must not create it but fail with the system's
    // reason.
    doc.StartDirectory = dir / "gone";
    const FileResult r = WriteConfiguration(doc);
    EXPECT_EQ(r.status, FileStatus::Failed);
    EXPECT_THAT(r.message, HasSubstr(dir / "gone/orvanex.ini"));
    EXPECT_THAT(r.message, HasSubstr("No such file or directory"));
}

} // namespace
} // namespace orvanex
