// Overlays in the window on the scripted host: added from the open dialog,
// by a drop with Ctrl and from the command line's list; refused with a
// message and nothing changed when a file cannot be one; listed, removed
// and aligned in their dialog; never part of the record or its file.

#include "app/app_modules.h"
#include "app/ids.h"
#include "app/overlay_commands.h"
#include "cli/subcommand.h"
#include "files/data_file.h"
#include "model/overlays.h"
#include "tests/app/window_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvanex {
namespace {

using testing::WindowFixture;

// Each test gets a started window and must end without faults from the scripted host. The message
// after the check in TearDown is built only when the check fails, so `front()` is not called on an
// empty list.
class OverlayCommands : public ::testing::Test {
protected:
    void SetUp() override { f.Start(); }
    void TearDown() override { EXPECT_TRUE(f.ui.Faults().empty()) << f.ui.Faults().front(); }

    // A data file of `n` points under `name` in the test's folder.
    std::string Saved(const std::string& name, std::size_t n = 3, const char* program = nullptr) {
        Document doc;
        ResetToDefaults(doc);
        // The period of 0.1 s matches the spacing of the points below, so with a program the file
        // describes a consistent run: 30 points reach t = 2.9 s and 5 points reach t = 0.4 s.
        if (program) {
            doc.Current.ProgramText.Set(program);
            doc.Current.Period = RoundToReal6(0.1);
        }
        for (std::size_t k = 0; k < n; ++k)
            doc.Data.push_back({0.1 * double(k), 0, 0.1 + 0.01 * double(k)});
        const std::string path = f.dir + "/" + name;
        EXPECT_TRUE(SaveDataFile(doc, path).ok());
        return path;
    }
    // Collects the texts of all boxes since the window started, oldest first. Indexes into the
    // result therefore count from the start of the test, and `back()` is the latest message.
    std::vector<std::string> Told() {
        std::vector<std::string> out;
        for (const auto& b : f.ui.MessageBoxes())
            out.push_back(b.request.text);
        return out;
    }

    WindowFixture f;
};

TEST_F(OverlayCommands, AddedFromTheDialogTheDropAndTheCommandLineLeavingTheRecordAlone) {
    // A copy, not a reference, so that the comparison at the end can notice a change to the
    // current record.
    const MethodRecord record = f.Doc().Current;
    const std::string a = Saved("a.orx"), b = Saved("b.orx"), c = Saved("c.orx");
    f.ui.QueueFileDialog({true, a, "a.orx", f.dir, 1});
    f.ui.Command(ids::CmdAddOverlay, CommandSource::Menu);
    f.window->OnFileDroppedAsOverlay(b);
    f.window->Modules().overlays.AddWhenShown({c});
    // The command line's files are handed over to be added later, so the posted tasks have to run
    // before the overlays are counted.
    f.ui.RunPostedTasks();
    const Document& doc = f.Doc();
    ASSERT_EQ(doc.Overlays.size(), 3u);
    EXPECT_EQ(doc.Overlays[0].name, "a.orx");
    EXPECT_EQ(doc.Overlays[1].path, b);
    EXPECT_EQ(doc.Overlays[2].points.size(), 3u);
    EXPECT_NE(doc.Overlays[0].colour, doc.Overlays[1].colour);
    EXPECT_EQ(doc.Current, record);
    EXPECT_TRUE(doc.Data.empty());
    EXPECT_FALSE(doc.DataModified);
    EXPECT_TRUE(Told().empty());
    // A file saved now holds its own points only.
    f.Doc().Data = {{0, 0, 0.5}};
    // The document still carries three overlays here. Reading the file into fresh contents shows
    // that their points did not get into it.
    ASSERT_TRUE(SaveDataFile(f.Doc(), f.dir + "/mine.orx").ok());
    DataFileContents back;
    ASSERT_TRUE(ReadDataFile(f.dir + "/mine.orx", back).ok());
    EXPECT_EQ(back.Data, f.Doc().Data);
}

TEST_F(OverlayCommands, AFileThatCannotBeOneIsToldAndAddsNothing) {
    const std::string good = Saved("good.orx");
    const std::string empty = Saved("empty.orx", 0);
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // AddNamed reads the file.
    std::ofstream(f.dir + "/broken.orx") << "not a data file";
    auto& overlays = f.window->Modules().overlays;
    EXPECT_TRUE(overlays.AddNamed(good));
    // The same path a second time is refused, although the file itself is good. This gives the
    // first of the five messages checked below.
    EXPECT_FALSE(overlays.AddNamed(good));
    EXPECT_FALSE(overlays.AddNamed(empty));
    EXPECT_FALSE(overlays.AddNamed(f.dir + "/broken.orx"));
    EXPECT_FALSE(overlays.AddNamed(f.dir + "/missing.orx"));
    EXPECT_FALSE(overlays.AddNamed("/dev/null"));
    const std::vector<std::string> told = Told();
    ASSERT_EQ(told.size(), 5u);
    EXPECT_NE(told[0].find("is an overlay already"), std::string::npos) << told[0];
    EXPECT_NE(told[1].find("holds no measured points"), std::string::npos) << told[1];
    // The broken file, the missing one and the device are checked by the sentence they share, so
    // the reason given before it may differ.
    for (std::size_t k = 2; k < 5; ++k)
        EXPECT_NE(told[k].find("No overlay was added."), std::string::npos) << told[k];
    EXPECT_EQ(f.Doc().Overlays.size(), 1u);
    // Up to the most there may be, then a message.
    for (std::size_t k = 1; k < MaxOverlays; ++k)
        EXPECT_TRUE(overlays.AddNamed(Saved("n" + std::to_string(k) + ".orx")));
    // One overlay was there already and the loop added MaxOverlays - 1 more, 7 with the limit of 8
    // named in the message. This file would be the ninth.
    EXPECT_FALSE(overlays.AddNamed(Saved("one-too-many.orx")));
    EXPECT_NE(Told().back().find("At most 8 overlays"), std::string::npos);
    EXPECT_EQ(f.Doc().Overlays.size(), MaxOverlays);
}

TEST_F(OverlayCommands, TheDialogRemovesAndAlignsOnOkOnly) {
    auto& overlays = f.window->Modules().overlays;
    // With OPEN(1) first, the step edge is at t = 1 s. The 30 points of a.orx run past it, while
    // the 5 points of b.orx stop at 0.4 s and never reach it.
    overlays.AddNamed(Saved("a.orx", 30, "OPEN(1); LEVEL(100,2);"));
    overlays.AddNamed(Saved("b.orx", 5, "OPEN(1); LEVEL(100,2);"));
    // The measurement's own program has a single edge, at 0.5 s. Edge 1 can therefore be aligned
    // to, and edge 2 cannot.
    f.Doc().Current.ProgramText.Set("OPEN(0.5); LEVEL(100,2);");
    const int repaints = f.ui.WindowSurfacesAcquired();
    f.ui.OnDialog(OverlaysResource, [](ScriptedDialog& d) {
        EXPECT_EQ(d.Caption(), "Overlays");
        EXPECT_EQ(d.ListCount(101), 2);
        EXPECT_EQ(d.Find(101)->items.at(0), "1: a.orx (30 points)");
        EXPECT_TRUE(d.IsChecked(104));
        // The edge number in 106 can be edited only after 105 is chosen; the dialog opens with 104
        // checked, where overlays are not aligned to an edge.
        EXPECT_FALSE(d.Find(106)->enabled);
        d.Click(105);
        EXPECT_TRUE(d.Find(106)->enabled);
        // b's 5 points end before its first edge.
        EXPECT_EQ(d.Text(107), "No step edge 1 in overlay 2: drawn at its own t = 0.");
        d.Type(106, "2");
        EXPECT_EQ(d.Text(107),
                  "The measurement has no step edge 2: every overlay is drawn at its own t = 0.");
        // A fraction is refused when OK is pressed, not while typing. The dialog stays open, and
        // the message is checked after it has closed.
        d.Type(106, "1.5");
        d.Press(1);
        EXPECT_FALSE(d.Ended());
        d.Type(106, "1");
        // The list index counts from 0, so 1 selects b.orx, and 102 removes just the selected
        // entry.
        d.Select(101, 1);
        d.Press(102);
        EXPECT_EQ(d.ListCount(101), 1);
        d.Press(1);
    });
    f.ui.Command(ids::CmdOverlays, CommandSource::Menu);
    ASSERT_EQ(f.Doc().Overlays.size(), 1u);
    EXPECT_EQ(f.Doc().Overlays[0].name, "a.orx");
    EXPECT_EQ(f.Doc().OverlayAlignEdge, 1);
    // Several edits were made in the dialog, yet the window is painted once, after OK.
    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), repaints + 1);
    EXPECT_NE(Told().back().find("no whole number from 1"), std::string::npos);
    // Cancel keeps them all.
    f.ui.OnDialog(OverlaysResource, [](ScriptedDialog& d) {
        // 103 empties the dialog's list, which also disables 102 as nothing is left to remove. The
        // document keeps its overlay because Cancel discards the dialog's list.
        d.Press(103);
        EXPECT_EQ(d.ListCount(101), 0);
        EXPECT_FALSE(d.Find(102)->enabled);
        d.Press(2);
    });
    f.ui.Command(ids::CmdOverlays, CommandSource::Menu);
    EXPECT_EQ(f.Doc().Overlays.size(), 1u);
}

TEST(OverlayArguments, TheWindowTakesItsOverlaysAfterTheirOption) {
    // The cases fix where the list ends: at the next word with a dash, so "-platform offscreen"
    // adds no overlay. A repeated option extends the list. A name without an extension such as
    // "dir/b" is taken, but "notes.txt" is not, which leaves the option without a file.
    struct Case {
        std::vector<std::string> words;
        bool accepted;
        std::string file;
        std::vector<std::string> overlays;
        const char* error;
    } cases[] = {
        {{"now.orx", "--overlay", "a.orx", "b.orx"}, true, "now.orx", {"a.orx", "b.orx"}, ""},
        {{"--overlay", "a.orx"}, true, "", {"a.orx"}, ""},
        {{"--overlay", "a.orx", "-platform", "offscreen"}, true, "", {"a.orx"}, ""},
        {{"--overlay", "a.orx", "--overlay", "dir/b"}, true, "", {"a.orx", "dir/b"}, ""},
        {{"now.orx", "--overlay"}, false, "", {}, "--overlay needs one or more data files"},
        {{"--overlay", "notes.txt"}, false, "", {}, "--overlay needs one or more data files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        // The program name fills the first place, as in a real argv. All words must be in `args`
        // before the pointers are taken, since a growing vector may move its strings.
        std::vector<std::string> args = {"orvanex"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        WindowArguments window;
        std::string error;
        EXPECT_EQ(SplitWindowArguments(int(argv.size()), argv.data(), window, error), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(window.dataFile, c.file);
            EXPECT_EQ(window.overlays, c.overlays);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

} // namespace
} // namespace orvanex
