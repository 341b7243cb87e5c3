// Open, Save, Save as (with the text export) and Config write on the scripted
// framework: the dialogs they ask for, what they do to the document, and
// that every failure is told and loses nothing.

#include "app/file_commands.h"
#include "files/config_file.h"
#include "files/csv_export.h"
#include "files/data_file.h"
#include "files/paths.h"
#include "tests/app/window_fixture.h"
#include "tests/files/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanex {
namespace {

using testing::FreeSpaceOverride;
using ::testing::HasSubstr;
using testing::Slurp;
using testing::WindowFixture;

// Filters count from 1, as in the dialog: 1 is the data file, 2 the text export, 3 the CSV export.
FileDialogResult Chosen(const std::string& directory, const std::string& name, int filter = 1) {
    FileDialogResult r;
    r.confirmed = true;
    r.path = JoinPath(directory, name);
    r.fileName = name;
    r.directory = directory;
    r.filterIndex = filter;
    return r;
}

// A cancelled dialog still reports the filter that was selected in it, which the document is
// expected to remember.
FileDialogResult Cancelled(int filter) {
    FileDialogResult r;
    r.filterIndex = filter;
    return r;
}

// Each test in a directory of its own, so tests can run side by side.
struct OwnDirectory {
    testing::ScratchDir scratch;
};

// Bases are built in the order they are listed, so the scratch directory exists before its path is
// handed to WindowFixture, and it is destroyed after the window. Swapping them would read the path
// of an object not yet built.
struct Started : OwnDirectory, WindowFixture {
    Started() : WindowFixture({2, 3, 4}, scratch.path()) {
        Start();
        // Leaves two points marked as modified in an untitled document; the file sizes and counts
        // in the tests start from these two.
        GiveUnsavedPoints();
        // Known starting texts, so that a caption or status text seen later comes from the command
        // under test.
        ui.SetCaption("Orvanex");
        ui.SetStatusText(901, "");
    }
    // The text of the last message box; none shown reads as an empty text.
    std::string LastBox() const {
        return ui.MessageBoxes().empty() ? std::string() : ui.MessageBoxes().back().request.text;
    }
};

TEST(FileCommands, SaveOfAnUntitledRecordGoesThroughSaveAs) {
    Started f;
    // Answers are queued before the command, because the command runs its dialogs to the end
    // before it returns.
    f.ui.QueueFileDialog(Chosen(f.dir, "run.orx"));
    // The command numbers used in these tests: 102 is Open, 103 Save, 104 Save as and 107 Config
    // write.
    f.ui.Command(103);

    ASSERT_EQ(f.ui.FileDialogs().size(), 1u);
    const auto& dialog = f.ui.FileDialogs()[0];
    EXPECT_TRUE(dialog.save);
    ASSERT_EQ(dialog.request.filters.size(), 3u);
    EXPECT_EQ(dialog.request.filters[0].description, "Measuring data  (*.orx)");
    EXPECT_EQ(dialog.request.filters[0].pattern, "*.orx");
    EXPECT_EQ(dialog.request.filters[1].description, "Text file data     (*.txt)");
    EXPECT_EQ(dialog.request.filters[1].pattern, "*.txt");
    // The text filter brings no extension of its own, so the default "orx" applies to a bare name
    // there too; the CSV filter does bring one.
    EXPECT_EQ(dialog.request.filters[1].extension, "");
    EXPECT_EQ(dialog.request.filters[2].description, "CSV file (*.csv)");
    EXPECT_EQ(dialog.request.filters[2].pattern, "*.csv");
    EXPECT_EQ(dialog.request.filters[2].extension, "csv");
    EXPECT_EQ(dialog.request.filterIndex, 1);
    EXPECT_EQ(dialog.request.defaultExtension, "orx");
    EXPECT_EQ(dialog.request.fileName, "");
    EXPECT_TRUE(dialog.request.promptOverwrite);
    EXPECT_FALSE(dialog.request.fileMustExist);

    // A data file is 1644 bytes plus 20 for each point, so two points make 1684.
    EXPECT_EQ(Slurp(f.dir + "/run.orx").size(), 1644u + 2 * 20);
    EXPECT_EQ(f.ui.Caption(), "Orvanex - [run.orx]");
    EXPECT_EQ(f.Doc().FileName, "run.orx");
    EXPECT_FALSE(f.Doc().Untitled);
    EXPECT_FALSE(f.Doc().DataModified);
    EXPECT_EQ(f.ui.StatusText(901), "");
    EXPECT_EQ(StoredDataDirectory(f.Doc().Config), f.dir);

    // Now titled: Save writes at once, without a dialog.
    f.Doc().Data.push_back({0.02, 2e-9, 0.3});
    // The point was pushed straight into the document, past the code that would mark it as
    // modified.
    f.Doc().DataModified = true;
    f.ui.Command(103, CommandSource::Button);
    EXPECT_EQ(f.ui.FileDialogs().size(), 1u);
    // 1704 bytes: the third point is in the file, so the save wrote the present data and not the
    // earlier state.
    EXPECT_EQ(Slurp(f.dir + "/run.orx").size(), 1644u + 3 * 20);
    EXPECT_FALSE(f.Doc().DataModified);
}

TEST(FileCommands, TextExportLeavesTheDataFileNamedAndItsFlags) {
    Started f;
    f.ui.QueueFileDialog(Chosen(f.dir, "run.orx"));
    f.ui.Command(104);
    f.Doc().DataModified = true; // a change since

    f.ui.QueueFileDialog(Chosen(f.dir, "run.txt", 2));
    f.ui.Command(104);
    // This is the filter the dialog was opened with; the 2 chosen in it can only show in the next
    // request.
    EXPECT_EQ(f.ui.FileDialogs().back().request.filterIndex, 1);
    const auto text = Slurp(f.dir + "/run.txt");
    ASSERT_FALSE(text.empty());
    // Nine characters: the seven of the name plus CR LF.
    EXPECT_EQ(std::string(text.begin(), text.begin() + 9), "Orvanex\r\n");
    EXPECT_EQ(f.Doc().FileName, "run.orx");
    EXPECT_EQ(f.ui.Caption(), "Orvanex - [run.orx]");
    EXPECT_TRUE(f.Doc().DataModified);
    EXPECT_EQ(f.Doc().SaveFilterIndex, 2);

    // Save writes binary data to the data file, never to the text file.
    f.ui.Command(103);
    // The text export must not have become the target of Save, although it was the file written
    // last.
    EXPECT_EQ(Slurp(f.dir + "/run.txt"), text);
    DataFileContents read;
    EXPECT_TRUE(ReadDataFile(f.dir + "/run.orx", read).ok());
    EXPECT_FALSE(f.Doc().DataModified);
    // The filter chosen last is offered next time.
    f.ui.Command(104);
    // No answer is queued for this dialog; only what it was asked to show matters here.
    EXPECT_EQ(f.ui.FileDialogs().back().request.filterIndex, 2);

    // A text export over the data file itself (a name typed without extension
    // gets ".orx" with either filter) leaves the measurement in no data file:
    // it counts as unsaved and untitled again, so nothing discards it unasked.
    f.ui.QueueFileDialog(Chosen(f.dir, "run.orx", 2));
    f.ui.Command(104);
    const auto replaced = Slurp(f.dir + "/run.orx");
    ASSERT_GE(replaced.size(), 9u);
    EXPECT_EQ(std::string(replaced.begin(), replaced.begin() + 9), "Orvanex\r\n");
    EXPECT_TRUE(f.Doc().Untitled);
    EXPECT_TRUE(f.Doc().DataModified);
    EXPECT_EQ(f.ui.Caption(), "Orvanex");
    // Cancel has to stop the command before it clears anything, hence the two points still there
    // afterwards.
    f.ui.QueueAnswer(MessageAnswer::Cancel);
    f.ui.Command(101);
    EXPECT_EQ(f.LastBox(), "Data not saved. Save the file?");
    EXPECT_EQ(f.Doc().Data.size(), 2u);
    // Save asks for a name again rather than writing over the text.
    f.ui.Command(103);
    EXPECT_TRUE(f.ui.FileDialogs().back().save);
    // The dialog got no name, so nothing may have been written: the text in run.orx is still the
    // same.
    EXPECT_EQ(Slurp(f.dir + "/run.orx"), replaced);
}

TEST(FileCommands, CsvExportIsTheThirdFilterAndLeavesTheDocumentAsItWas) {
    Started f;
    f.ui.QueueFileDialog(Chosen(f.dir, "run.orx"));
    f.ui.Command(104);
    f.Doc().DataModified = true;

    f.ui.QueueFileDialog(Chosen(f.dir, "run.csv", 3));
    f.ui.Command(104);
    const auto csv = Slurp(f.dir + "/run.csv");
    // The export is compared with the whole document's formatting, so points, record and settings
    // all have to come from the document as it stands.
    EXPECT_EQ(std::string(csv.begin(), csv.end()), FormatCsvExport(f.Doc()));
    EXPECT_EQ(f.Doc().FileName, "run.orx");
    EXPECT_EQ(f.ui.Caption(), "Orvanex - [run.orx]");
    EXPECT_TRUE(f.Doc().DataModified);
    EXPECT_EQ(f.Doc().SaveFilterIndex, 3);
    EXPECT_EQ(f.ui.StatusText(901), "");
    f.ui.Command(104);
    EXPECT_EQ(f.ui.FileDialogs().back().request.filterIndex, 3);

    {
        // Free space reads as 100 bytes only until this block ends; the export after it needs the
        // real value again.
        FreeSpaceOverride space(100);
        // Counted first, so that exactly one new message is proved and not just that some message
        // is there.
        const std::size_t boxes = f.ui.MessageBoxes().size();
        f.ui.QueueFileDialog(Chosen(f.dir, "full.csv", 3));
        f.ui.Command(104);
        ASSERT_EQ(f.ui.MessageBoxes().size(), boxes + 1);
        EXPECT_EQ(f.LastBox(), "Cannot write. Full disk.");
        EXPECT_FALSE(std::filesystem::exists(f.dir + "/full.csv"));
    }

    // Over the data file itself: the measurement is in no data file any more.
    f.ui.QueueFileDialog(Chosen(f.dir, "run.orx", 3));
    f.ui.Command(104);
    // A CSV export starts with '#', which shows that the data file's bytes are gone.
    EXPECT_EQ(Slurp(f.dir + "/run.orx").front(), '#');
    EXPECT_TRUE(f.Doc().Untitled);
    EXPECT_TRUE(f.Doc().DataModified);
    EXPECT_EQ(f.ui.Caption(), "Orvanex");
}

TEST(FileCommands, OpenReadsTheFileIntoTheLastMethod) {
    Started f;
    // With the points still marked as unsaved, Open would ask about them first, and the check for
    // no message boxes would fail.
    f.Doc().DataModified = false;
    MethodRecord record;
    // Differs from the default of 16 s, so the value can only have come from the file.
    record.TimeMaxText.Set("25 s");
    ASSERT_TRUE(WriteDataFile(f.dir + "/m.orx", record, {{0, 1e-9, 0.1}, {0.5, 2e-9, 0.2}}).ok());

    f.ui.QueueFileDialog(Chosen(f.dir, "m.orx"));
    f.ui.Command(102, CommandSource::Button);
    ASSERT_EQ(f.ui.FileDialogs().size(), 1u);
    const auto& dialog = f.ui.FileDialogs()[0];
    EXPECT_FALSE(dialog.save);
    ASSERT_EQ(dialog.request.filters.size(), 1u);
    EXPECT_EQ(dialog.request.filters[0].description, "Measuring data  (*.orx)");
    EXPECT_TRUE(dialog.request.fileMustExist);
    EXPECT_EQ(dialog.request.defaultExtension, "orx");

    EXPECT_EQ(f.Doc().Data.size(), 2u);
    EXPECT_EQ(f.Doc().Current.TimeMaxText.str(), "25 s");
    // The file's record goes into the stored method as well as into the current one, so the two do
    // not differ after Open.
    EXPECT_EQ(f.Doc().Methods.Methods[0].TimeMaxText.str(), "25 s");
    // The axis is worked out again from the text: "25 s" gives 25.
    EXPECT_DOUBLE_EQ(f.Doc().TimeAxis.Max, 25);
    EXPECT_EQ(f.ui.Caption(), "Orvanex - [m.orx]");
    EXPECT_FALSE(f.Doc().Untitled);
    EXPECT_FALSE(f.Doc().DataModified);
    EXPECT_EQ(f.ui.StatusText(901), "");
    EXPECT_TRUE(f.ui.MessageBoxes().empty());
    // The next dialog starts where this one ended.
    f.ui.Command(102);
    EXPECT_EQ(f.ui.FileDialogs().back().request.initialDirectory, f.dir);
}

TEST(FileCommands, DamagedFileIsReportedAndChangesNothing) {
    Started f;
    // A titled measurement with unsaved changes, then Open of a damaged file.
    f.ui.QueueFileDialog(Chosen(f.dir, "good.orx"));
    f.ui.Command(104);
    f.Doc().Data.push_back({0.02, 3e-9, 0.4});
    f.Doc().DataModified = true;
    // A copy, since the comparison after the failed Open needs the points as they were before it.
    const Points points = f.Doc().Data;
    auto bytes = EncodeDataFile(MethodRecord{}, {{0, 0, 0}});
    // One point makes a file of 1664 bytes; cut to 100 it ends inside the record, before any
    // point.
    bytes.resize(100);
    testing::Spit(f.dir + "/bad.orx", bytes);

    f.ui.QueueAnswer(MessageAnswer::No); // do not save first
    f.ui.QueueFileDialog(Chosen(f.dir, "bad.orx"));
    f.ui.Command(102);
    // The message has to give the full path, the reason and what became of the data on the screen.
    EXPECT_THAT(f.LastBox(), HasSubstr(f.dir + "/bad.orx"));
    EXPECT_THAT(f.LastBox(), HasSubstr("truncated"));
    EXPECT_THAT(f.LastBox(), HasSubstr("The measurement on the screen is unchanged."));
    ASSERT_FALSE(f.ui.MessageBoxes().empty());
    EXPECT_EQ(f.ui.MessageBoxes().back().request.caption, "Orvanex");
    EXPECT_EQ(f.Doc().Data, points);
    EXPECT_TRUE(f.Doc().DataModified);
    EXPECT_EQ(f.Doc().FileName, "good.orx");
    EXPECT_EQ(f.ui.Caption(), "Orvanex - [good.orx]");
    EXPECT_EQ(f.ui.StatusText(901), "");

    // Save still goes to the file that was open, and the damaged one stays.
    f.ui.Command(103);
    // Three points, 1704 bytes: the change that was declined before Open is still in memory and is
    // saved now.
    EXPECT_EQ(Slurp(f.dir + "/good.orx").size(), 1644u + 3 * 20);
    EXPECT_EQ(Slurp(f.dir + "/bad.orx").size(), 100u);
}

TEST(FileCommands, CancelledDialogsKeepTheirFilterAndChangeNothingElse) {
    Started f;
    f.ui.QueueFileDialog(Cancelled(1));
    // The points are unsaved, so Open asks about them before it shows its dialog; No lets it go on
    // to the one cancelled here.
    f.ui.QueueAnswer(MessageAnswer::No);
    f.ui.Command(102);
    f.ui.QueueFileDialog(Cancelled(2));
    f.ui.Command(104);
    // The filter is taken over even though nothing was saved, while the data, the flags and the
    // caption stay.
    EXPECT_EQ(f.Doc().SaveFilterIndex, 2);
    EXPECT_EQ(f.Doc().Data.size(), 2u);
    EXPECT_TRUE(f.Doc().DataModified);
    EXPECT_TRUE(f.Doc().Untitled);
    EXPECT_EQ(f.ui.Caption(), "Orvanex");
}

TEST(FileCommands, FailedSaveIsToldAndTheDataStayUnsaved) {
    Started f;
    // Save does not create directories, so this path fails when the file is to be written.
    f.ui.QueueFileDialog(Chosen(f.dir + "/missing", "run.orx"));
    f.ui.Command(103);
    ASSERT_FALSE(f.ui.MessageBoxes().empty());
    EXPECT_THAT(f.LastBox(), HasSubstr(f.dir + "/missing/run.orx"));
    EXPECT_THAT(f.LastBox(), HasSubstr("No such file or directory"));
    EXPECT_THAT(f.LastBox(), HasSubstr("The measurement is not saved."));
    // Name, flags and caption may change only after a write that succeeded; otherwise the data
    // could be discarded later without a question.
    EXPECT_TRUE(f.Doc().Untitled);
    EXPECT_TRUE(f.Doc().DataModified);
    EXPECT_EQ(f.Doc().FileName, "");
    EXPECT_EQ(f.ui.Caption(), "Orvanex");
    EXPECT_EQ(f.ui.StatusText(901), "");
}

TEST(FileCommands, TooLittleFreeSpaceIsMessageFourForBothFormats) {
    Started f;
    // The data file would need 1684 bytes for its two points, so 500 are too few.
    FreeSpaceOverride space(500);
    f.ui.QueueFileDialog(Chosen(f.dir, "run.orx"));
    f.ui.Command(104);
    f.ui.QueueFileDialog(Chosen(f.dir, "run.txt", 2));
    f.ui.Command(104);
    ASSERT_EQ(f.ui.MessageBoxes().size(), 2u);
    // One box from each format, with the same text, caption and icon.
    for (const auto& box : f.ui.MessageBoxes()) {
        EXPECT_EQ(box.request.text, "Cannot write. Full disk.");
        EXPECT_EQ(box.request.caption, "Orvanex");
        EXPECT_EQ(box.request.icon, MessageIcon::Exclamation);
    }
    // Space is checked before the target is created, or at least nothing of it is left behind.
    EXPECT_FALSE(std::filesystem::exists(f.dir + "/run.orx"));
    EXPECT_FALSE(std::filesystem::exists(f.dir + "/run.txt"));
    EXPECT_TRUE(f.Doc().DataModified);
    EXPECT_TRUE(f.Doc().Untitled);
}

TEST(FileCommands, DirectoryTooLongForTheSettingsIsKeptForTheSessionOnly) {
    Started f;
    std::string deep = f.dir;
    // Each round adds 14 characters, so a path of 90 becomes 104 and the loop ends; a scratch path
    // already long enough is used as it is.
    while (deep.size() < 100)
        deep += "/sub-directory";
    // Needed first, because saving into a directory that does not exist fails.
    std::filesystem::create_directories(deep);
    f.ui.QueueFileDialog(Chosen(deep, "run.orx"));
    f.ui.Command(104);
    ASSERT_TRUE(std::filesystem::exists(deep + "/run.orx"));
    // Never cut short in the settings (that would name another directory)...
    EXPECT_EQ(f.Doc().Config.DataDirectory.str(), "");
    // ...but the next dialog of this session starts there.
    f.ui.Command(104);
    // The whole path comes from the session's own memory, as the settings field was left empty.
    EXPECT_EQ(f.ui.FileDialogs().back().request.initialDirectory, deep);
}

TEST(FileCommands, FileNameLongerThanItsFieldIsUsedWhole) {
    Started f;
    const std::string name = std::string(120, 'n') + ".orx"; // the field holds 79
    f.ui.QueueFileDialog(Chosen(f.dir, name));
    f.ui.Command(104);
    // 124 characters come back whole, so the name in use is not read from the 79-character field.
    EXPECT_EQ(f.Doc().FileName, name);
    EXPECT_EQ(f.ui.Caption(), "Orvanex - [" + name + "]");
    f.Doc().Data.push_back({0.02, 2e-9, 0.3});
    f.ui.Command(103); // the same file again, not one with a cut name
    EXPECT_EQ(Slurp(f.dir + "/" + name).size(), 1644u + 3 * 20);
    // Counts the directory's entries: a second Save under a shortened name, or a leftover
    // temporary file, would make more than one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(FileCommands, ConfigWriteGoesToTheStartDirectoryAndRestartsTheSame) {
    Started f;
    // Config write goes by the start directory, not by the data directory last used in a dialog.
    f.Doc().StartDirectory = f.dir;
    f.Doc().Config.Electrodes = 3;
    // Changed in the current record only; writing the methods without storing it there first would
    // lose it.
    f.Doc().Current.PotentialMaxText.Set("1 V");
    f.ui.Command(107);
    EXPECT_TRUE(f.ui.MessageBoxes().empty());
    // The configuration has a fixed size, the same 16792 bytes that a damaged one is measured
    // against at start.
    EXPECT_EQ(Slurp(f.dir + "/orvanex.ini").size(), 16792u);
    // The record went into its method first.
    EXPECT_EQ(f.Doc().Methods.Methods[0].PotentialMaxText.str(), "1 V");

    // A second window on the same directory stands for a restart and reads the file just written.
    WindowFixture restarted({2, 3, 4}, f.dir);
    restarted.Start();
    // Comparing the encoded bytes covers everything that is stored, without naming each field.
    EXPECT_EQ(EncodeConfiguration(restarted.Doc().Methods, restarted.Doc().Config),
              EncodeConfiguration(f.Doc().Methods, f.Doc().Config));
    // The menu follows the setting read back: item 402 goes with the three electrodes set above.
    EXPECT_TRUE(restarted.ui.IsMenuItemChecked(402));
    EXPECT_TRUE(restarted.ui.MessageBoxes().empty());

    // This directory was never made, so the write fails and the first message box of this window
    // has to tell it.
    f.Doc().StartDirectory = f.dir + "/gone";
    f.ui.Command(107);
    ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
    EXPECT_THAT(f.LastBox(), HasSubstr(f.dir + "/gone/orvanex.ini"));
}

TEST(FileCommands, DamagedConfigurationIsToldOnceAtStart) {
    testing::ScratchDir scratch;
    const std::string dir = scratch.path();
    // The damaged file must be there before the window starts. Started cannot be used, as it makes
    // its directory and starts in one go.
    testing::Spit(dir + "/orvanex.ini", std::string(1000, 'x'));
    WindowFixture f({2, 3, 4}, dir);
    f.Start();
    ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
    const std::string& text = f.ui.MessageBoxes().back().request.text;
    EXPECT_THAT(text, HasSubstr(dir + "/orvanex.ini"));
    EXPECT_THAT(text, HasSubstr("1000 of 16792 bytes"));
    EXPECT_THAT(text, HasSubstr("The default methods and settings are used."));
    // Nothing of the damaged file is taken over, not even in part.
    EXPECT_EQ(f.Doc().Methods.MethodCount, 0);
}

} // namespace
} // namespace orvanex
