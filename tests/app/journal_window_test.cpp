// The journal of a run in the window: kept while its points are unsaved,
// gone once they are saved or knowingly discarded, offered at the next
// start when its program is gone, and never offered while a program holds it.

#include "app/app_modules.h"
#include "app/journal_recovery.h"
#include "files/data_file.h"
#include "files/journal.h"
#include "files/paths.h"
#include "tests/app/window_fixture.h"
#include "tests/files/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace orvanex {
namespace {

namespace fs = std::filesystem;
using testing::WindowFixture;

// The answer of a file dialog the user confirmed. It has to be queued before the command that
// opens the dialog.
FileDialogResult Chosen(const std::string& directory, const std::string& name) {
    FileDialogResult r;
    r.confirmed = true;
    r.path = JoinPath(directory, name);
    r.fileName = name;
    r.directory = directory;
    return r;
}

// Five points at 10 ms on the recording driver.
void RunFivePoints(WindowFixture& f) {
    f.driver.SetUnlogged({"AdcStartConversion", "AdcReadRaw", "TimerElapsed"});
    // The raw value climbs with time, about 30200 at t = 0.02, so the points differ and a lost,
    // repeated or swapped one shows in the comparisons.
    f.driver.SetRawFunction([](double t) { return std::uint16_t(30000 + int(t * 1e4)); });
    f.Doc().Current.ProgramText.Set("LEVEL(100,0.05);");
    // The key starts the run. If the document still has unsaved points, the save question comes
    // first, so the caller must have queued its answer.
    f.ui.PressKey("R");
    // The measurement has to end before the posted tasks are run; what it posted up to its end is
    // then carried out before the points are counted.
    f.window->Modules().run.WaitForMeasurement();
    f.ui.RunPostedTasks();
    // A failed ASSERT leaves just this helper; the calling test goes on, which is why callers
    // check their own sizes again before they index or compare memory.
    ASSERT_EQ(f.Doc().Data.size(), 5u);
}

std::vector<std::string> Journals(const WindowFixture& f) {
    return JournalFiles(f.dir + "/state/orvanex");
}

// Finds out by trying to take the lock itself; the answer is what TryTake writes into `held`. The
// tests ask from the same process as the window that holds the journal, so the lock has to refuse
// a second taker inside one process too.
bool HeldByALivingProgram(const std::string& path) {
    bool held = false;
    std::string error;
    JournalLock lock = JournalLock::TryTake(path, held, error);
    return held;
}

TEST(RunJournalInTheWindow, HoldsEveryPointUntilSavedThenGoes) {
    WindowFixture f;
    f.Start();
    RunFivePoints(f);
    ASSERT_EQ(Journals(f).size(), 1u);
    const std::string path = Journals(f)[0];
    EXPECT_TRUE(HeldByALivingProgram(path));
    JournalContents c;
    ASSERT_TRUE(ReadJournal(path, c).ok());
    EXPECT_FALSE(c.Damaged);
    ASSERT_EQ(c.Data.size(), 5u);
    // Compares bytes, so the values must come back with the same bits and not merely compare
    // equal. The size asserted above keeps memcmp inside the journal's points.
    EXPECT_EQ(std::memcmp(c.Data.data(), f.Doc().Data.data(), 5 * sizeof(MeasuredPoint)), 0);
    EXPECT_EQ(c.Header.Record, f.Doc().Current) << "the record with its date line";
    EXPECT_EQ(c.Header.Electrodes, f.Doc().Config.Electrodes);
    EXPECT_EQ(c.Header.Calibration, f.window->Calibration());

    // A fresh document is untitled, so Save asks for a file and takes this answer.
    f.ui.QueueFileDialog(Chosen(f.dir, "run.orx"));
    f.ui.Command(103);
    EXPECT_FALSE(f.Doc().DataModified);
    EXPECT_TRUE(Journals(f).empty());
}

// One run serves both answers: Cancel must leave the document as unsaved as before, or the second
// New would have no question for the No to answer.
TEST(RunJournalInTheWindow, NoToTheSaveQuestionDeletesItCancelKeepsIt) {
    WindowFixture f;
    f.Start();
    RunFivePoints(f);
    f.ui.QueueAnswer(MessageAnswer::Cancel);
    f.ui.Command(101); // New
    EXPECT_EQ(Journals(f).size(), 1u);
    f.ui.QueueAnswer(MessageAnswer::No);
    f.ui.Command(101);
    EXPECT_TRUE(Journals(f).empty());
}

TEST(RunJournalInTheWindow, ANewRunAfterNoReplacesItsJournal) {
    WindowFixture f;
    f.Start();
    RunFivePoints(f);
    ASSERT_EQ(Journals(f).size(), 1u);
    // Queued before the second run, because pressing its key raises the question about the first
    // run's points.
    f.ui.QueueAnswer(MessageAnswer::No);
    RunFivePoints(f);
    // One journal after two runs means that the first was deleted and the second made its own. Its
    // five points, not ten, show that the new run didn't append to the old journal.
    ASSERT_EQ(Journals(f).size(), 1u);
    JournalContents c;
    ASSERT_TRUE(ReadJournal(Journals(f)[0], c).ok());
    EXPECT_EQ(c.Data.size(), 5u);
}

TEST(RunJournalInTheWindow, AFailedSaveKeepsIt) {
    WindowFixture f;
    f.Start();
    RunFivePoints(f);
    const std::string readOnly = f.dir + "/read-only";
    fs::create_directories(readOnly);
    ::chmod(readOnly.c_str(), 0500);
    // Root writes anywhere: a directory in place of the file fails for everyone.
    fs::create_directories(readOnly + "/run.orx");
    // The save is confirmed by the user and fails later, at the file, unlike a cancelled dialog
    // where nothing is written.
    f.ui.QueueFileDialog(Chosen(readOnly, "run.orx"));
    f.ui.Command(103);
    EXPECT_TRUE(f.Doc().DataModified);
    EXPECT_EQ(Journals(f).size(), 1u);
    ::chmod(readOnly.c_str(), 0700);
}

// A save onto a full disk, refused by the free-space check or failing while
// it writes, leaves the journal whole and the window's; the save that
// succeeds once there is room deletes it.
TEST(RunJournalInTheWindow, ASaveOntoAFullDiskKeepsItUntilASaveSucceeds) {
    // Before the window's threads: a mount namespace is entered single-threaded.
    testing::SmallTmpfs disk(64);
    if (!disk.available()) GTEST_SKIP() << disk.why();
    WindowFixture f;
    f.Start();
    RunFivePoints(f);
    ASSERT_EQ(Journals(f).size(), 1u);
    const std::string journal = Journals(f)[0];
    // Leaves no free byte. The space is taken by the file "filler", which is removed further down
    // to let the last save through.
    disk.FillLeaving(0);

    // The two places where a full disk is met. With probeSeesRoom false the free-space check
    // refuses and the program's own message appears; with true the check is told there is room,
    // and the write itself fails with the system's error text.
    struct Case {
        bool probeSeesRoom;
        std::string message;
    };
    for (const Case& c :
         {Case{false, "Cannot write. Full disk."}, Case{true, "No space left on device"}}) {
        std::optional<testing::FreeSpaceOverride> wrong;
        // 1u << 30 is 1 GiB, far more than the small disk has. The override is a local of the loop
        // body, so it doesn't outlast its pass.
        if (c.probeSeesRoom) wrong.emplace(1u << 30);
        // The boxes of earlier passes stay in the list, so the new one is found by comparing with
        // the count before the save.
        const std::size_t before = f.ui.MessageBoxes().size();
        f.ui.QueueFileDialog(Chosen(disk.path(), "run.orx"));
        f.ui.Command(103);
        ASSERT_EQ(f.ui.MessageBoxes().size(), before + 1) << c.message;
        EXPECT_NE(f.ui.MessageBoxes().back().request.text.find(c.message), std::string::npos)
            << f.ui.MessageBoxes().back().request.text;
        EXPECT_TRUE(f.Doc().DataModified);
        // Compares the path as well as the count: the old journal has to survive, not be replaced
        // by another.
        EXPECT_EQ(Journals(f), std::vector<std::string>{journal}) << c.message;
        EXPECT_TRUE(HeldByALivingProgram(journal));
        JournalContents kept;
        ASSERT_TRUE(ReadJournal(journal, kept).ok());
        EXPECT_FALSE(kept.Damaged);
        EXPECT_EQ(kept.Data, f.Doc().Data) << c.message;
    }

    fs::remove(disk / "filler");
    f.ui.QueueFileDialog(Chosen(disk.path(), "run.orx"));
    f.ui.Command(103);
    EXPECT_FALSE(f.Doc().DataModified);
    EXPECT_TRUE(Journals(f).empty());
    // Reads the file back, since a journal deleted after an incomplete save would lose the
    // measurement.
    DataFileContents saved;
    ASSERT_TRUE(ReadDataFile(disk / "run.orx", saved).ok());
    EXPECT_EQ(saved.Data, f.Doc().Data);
}

// A window that went away without saving leaves its journal; the next one
// offers it.
struct LeftJournal {
    // Initialised before the constructor's body, which opens its window on this directory. Later
    // fixtures get the same directory and so find the same journal.
    std::string dir = testing::FreshDirectory("left-journal");
    Points measured;
    MethodRecord record;
    LeftJournal() {
        // Local to the constructor: the window is destroyed at its end with the points still
        // unsaved, so what the tests compare with is copied out first.
        WindowFixture gone({2, 3, 4}, dir);
        gone.Start();
        RunFivePoints(gone);
        measured = gone.Doc().Data;
        record = gone.Doc().Current;
    }
    std::vector<std::string> Journals() const { return JournalFiles(dir + "/state/orvanex"); }
};

TEST(JournalOffer, YesLoadsTheMeasurementUnsavedAndUntitledAndKeepsTheJournal) {
    LeftJournal left;
    ASSERT_EQ(left.Journals().size(), 1u);
    WindowFixture f({2, 3, 4}, left.dir);
    // The offer comes during Start, so the answer must already be waiting.
    f.ui.QueueAnswer(MessageAnswer::Yes);
    f.Start();
    ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
    const std::string text = f.ui.MessageBoxes()[0].request.text;
    EXPECT_TRUE(text.starts_with("A measurement of ")) << text;
    EXPECT_TRUE(text.ends_with(" with 5 points was not saved. Recover it?")) << text;
    EXPECT_EQ(f.ui.MessageBoxes()[0].request.buttons, MessageButtons::YesNoCancel);

    ASSERT_EQ(f.Doc().Data.size(), 5u);
    EXPECT_EQ(std::memcmp(f.Doc().Data.data(), left.measured.data(), 5 * sizeof(MeasuredPoint)), 0);
    EXPECT_EQ(f.Doc().Current, left.record);
    EXPECT_TRUE(f.Doc().DataModified);
    EXPECT_TRUE(f.Doc().Untitled);
    // Now this window's: held, and gone with the save.
    ASSERT_EQ(left.Journals().size(), 1u);
    // Recovery hands the same journal to the new window and makes no second one, so a third
    // program wouldn't be offered it meanwhile.
    EXPECT_TRUE(HeldByALivingProgram(left.Journals()[0]));
    f.ui.QueueFileDialog(Chosen(f.dir, "recovered.orx"));
    f.ui.Command(103);
    EXPECT_TRUE(left.Journals().empty());
    DataFileContents saved;
    ASSERT_TRUE(ReadDataFile(f.dir + "/recovered.orx", saved).ok());
    EXPECT_EQ(saved.Data, left.measured);
}

// Cancel at the first question ends the matter with one box. No leads to a second question, where
// another No keeps the journal and Yes deletes it. In all three cases the document stays empty.
TEST(JournalOffer, NoAsksOnceMoreAndCancelKeepsItForTheNextStart) {
    struct Case {
        std::vector<MessageAnswer> answers;
        bool kept;
        std::size_t boxes;
    };
    for (const Case& c : {Case{{MessageAnswer::Cancel}, true, 1},
                          Case{{MessageAnswer::No, MessageAnswer::No}, true, 2},
                          Case{{MessageAnswer::No, MessageAnswer::Yes}, false, 2}}) {
        // A fresh journal for each case, since the last one deletes its own.
        LeftJournal left;
        WindowFixture f({2, 3, 4}, left.dir);
        for (MessageAnswer a : c.answers)
            f.ui.QueueAnswer(a);
        f.Start();
        ASSERT_EQ(f.ui.MessageBoxes().size(), c.boxes);
        if (c.boxes == 2) {
            EXPECT_TRUE(f.ui.MessageBoxes()[1].request.text.ends_with(
                "will be deleted and cannot be recovered afterwards. Delete it?"));
        }
        EXPECT_TRUE(f.Doc().Data.empty());
        EXPECT_EQ(left.Journals().size(), c.kept ? 1u : 0u);
    }
}

// Both windows live at once on one directory. The second finds the first one's journal there, but
// its lock keeps the offer away and the file in place.
TEST(JournalOffer, AJournalALivingProgramHoldsIsNeverOffered) {
    const std::string dir = testing::FreshDirectory("held-journal");
    WindowFixture measuring({2, 3, 4}, dir);
    measuring.Start();
    RunFivePoints(measuring);
    WindowFixture second({2, 3, 4}, dir);
    second.Start();
    EXPECT_TRUE(second.ui.MessageBoxes().empty());
    EXPECT_EQ(JournalFiles(dir + "/state/orvanex").size(), 1u);
}

// Journals a killed program left: a header, and the bytes `change` makes of
// a block of three points.
std::string PlantJournal(const std::string& dir, const std::string& version,
                         const std::function<void(std::vector<std::uint8_t>&)>& change) {
    JournalHeader header;
    header.Version = version;
    header.StartTime = 1700000000;
    header.Record.ProgramText.Set("LEVEL(100,1);");
    header.Record.Period = RoundToReal6(0.01);
    std::vector<std::uint8_t> bytes = EncodeJournalHeader(header);
    const Points points(3, MeasuredPoint{0, RoundToReal6(1e-4), RoundToReal6(0.5)});
    AppendJournalBlock(bytes, 0, 0, points.data(), 3);
    // Applied last, to the finished bytes, so a test can flip or cut them without any checksum
    // being computed over the change.
    change(bytes);
    fs::create_directories(dir + "/state/orvanex");
    const std::string path = dir + "/state/orvanex/run-left.journal";
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before a window looks for it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// A journal whose every point is lost is still a measurement the user may
// want to know about: asked about like any other. Only one that never got
// a point goes without a word.
TEST(JournalOffer, ADamagedJournalWithNoPointsIsAskedAboutNotDeletedSilently) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> change;
        std::size_t boxes;
        const char* words;
    };
    // The first block starts right behind the header. Flipping a bit at block + 30 damages it,
    // keeping 10 bytes cuts it short, and resizing to `block` leaves the header alone.
    const std::size_t block = JournalHeaderSize;
    for (const Case& c : {
             Case{"a damaged first block", [&](auto& b) { b[block + 30] ^= 4; }, 1,
                  "3 points are lost"},
             Case{"a first block cut short", [&](auto& b) { b.resize(block + 10); }, 1,
                  "no measured point is known to be lost"},
             Case{"no block", [&](auto& b) { b.resize(block); }, 0, ""},
         }) {
        SCOPED_TRACE(c.name);
        const std::string dir = testing::FreshDirectory("pointless-journal");
        const std::string path = PlantJournal(dir, ProgramVersion(), c.change);
        WindowFixture f({2, 3, 4}, dir);
        // Queued for every case; where no box appears it stays unused.
        f.ui.QueueAnswer(MessageAnswer::Cancel);
        f.Start();
        ASSERT_EQ(f.ui.MessageBoxes().size(), c.boxes);
        if (c.boxes == 0) {
            EXPECT_FALSE(fs::exists(path)) << "nothing was measured";
            continue;
        }
        const std::string text = f.ui.MessageBoxes()[0].request.text;
        EXPECT_NE(text.find(" with 0 points was not saved."), std::string::npos) << text;
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        EXPECT_TRUE(fs::exists(path));
    }
}

TEST(JournalOffer, AJournalOfAnotherProgramVersionIsOfferedNamingItsWriter) {
    const std::string dir = testing::FreshDirectory("upgraded-journal");
    // The empty change leaves the journal whole, so the foreign version is the one thing that sets
    // it apart.
    PlantJournal(dir, "3.0.1", [](auto&) {});
    WindowFixture f({2, 3, 4}, dir);
    f.ui.QueueAnswer(MessageAnswer::Yes);
    f.Start();
    ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
    EXPECT_NE(f.ui.MessageBoxes()[0].request.text.find(
                  "with 3 points was not saved. Its journal was written by Orvanex 3.0.1."),
              std::string::npos)
        << f.ui.MessageBoxes()[0].request.text;
    EXPECT_EQ(f.Doc().Data.size(), 3u);
}

// A journal on a read-only disk is offered like any other; one the user
// chose to delete but that cannot be is named with the reason.
TEST(JournalOffer, AJournalThatCannotBeDeletedIsNamedWithTheReason) {
    // Before the window's threads: a mount namespace is entered single-threaded.
    testing::SmallTmpfs disk(256);
    if (!disk.available()) GTEST_SKIP() << disk.why();
    const std::string dir = testing::FreshDirectory("read-only-journal");
    // Puts just the state directory on the small disk; the rest of the window's directory stays
    // writable after the remount.
    fs::create_directory_symlink(disk.path(), dir + "/state");
    // Must be planted before the remount, which would refuse the write.
    const std::string path = PlantJournal(dir, ProgramVersion(), [](auto&) {});
    if (!disk.MakeReadOnly()) GTEST_SKIP() << "cannot remount read-only";
    WindowFixture f({2, 3, 4}, dir);
    // No to recovering, then Yes to deleting. The third box is the report that the deletion
    // failed.
    f.ui.QueueAnswer(MessageAnswer::No);
    f.ui.QueueAnswer(MessageAnswer::Yes);
    f.Start();
    ASSERT_EQ(f.ui.MessageBoxes().size(), 3u);
    const std::string text = f.ui.MessageBoxes()[2].request.text;
    EXPECT_NE(text.find("cannot be deleted: Read-only file system."), std::string::npos) << text;
    EXPECT_NE(text.find("It is left in place."), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(path));
}

TEST(JournalOffer, AForeignFileIsNamedWithTheReasonAndLeftInPlace) {
    const std::string dir = testing::FreshDirectory("foreign-journal");
    fs::create_directories(dir + "/state/orvanex");
    // Named like a real journal, so that it is picked up by the search and turned down for its
    // contents, not passed over for its name.
    const std::string path = dir + "/state/orvanex/run-x.journal";
    { std::ofstream(path) << "not a journal at all"; }
    WindowFixture f({2, 3, 4}, dir);
    f.Start();
    ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
    EXPECT_NE(f.ui.MessageBoxes()[0].request.text.find("it is not a journal of Orvanex"),
              std::string::npos);
    EXPECT_NE(f.ui.MessageBoxes()[0].request.text.find("left in place"), std::string::npos);
    EXPECT_TRUE(fs::exists(path));
}

} // namespace
} // namespace orvanex
