// The graph's gestures in the main window on the scripted framework: the
// hooks reach them, a zoom base never lands on another record, and a data
// file named on the command line opens as Open would.

#include "app/app_modules.h"
#include "app/ids.h"
#include "cli/subcommand.h"
#include "files/data_file.h"
#include "platform/menu_resource.h"
#include "platform/status_fields.h"
#include "tests/app/window_fixture.h"
#include "tests/support/scripted_framework.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace orvanex {
namespace {

using testing::WindowFixture;

// The window's frame at 800 x 600 is 70, 70, 740, 575.
void Drag(WindowFixture& f, int x1, int y1, int x2, int y2) {
    // Of the two flags after the position, the first goes with the left button and the second with
    // the right, so the right one is held until the release. The drag used in most tests, 204, 171
    // to 606, 474, runs from 20 to 80 percent of the frame both ways: 70 + 0.2 * 670 = 204 and 70
    // + 0.8 * 505 = 474.
    f.ui.Mouse({MouseEvent::RightDown, x1, y1, false, true});
    f.ui.Mouse({MouseEvent::Move, x2, y2, false, true});
    f.ui.Mouse({MouseEvent::RightUp, x2, y2});
}

void DoubleClickInside(WindowFixture& f) {
    // A double click reaches a window as a plain press first, so the graph has to cope with both
    // events.
    f.ui.Mouse({MouseEvent::LeftDown, 400, 300, true});
    f.ui.Mouse({MouseEvent::LeftDoubleClick, 400, 300, true});
}

AxisTexts Time(WindowFixture& f) {
    return {f.Doc().Current.TimeMinText.str(), f.Doc().Current.TimeMaxText.str()};
}

FileDialogResult Chosen(const std::string& dir, const std::string& name) {
    return {true, dir + "/" + name, name, dir, 1};
}

// A data file with the default method and three points.
std::string SavedFile(WindowFixture& f, const std::string& name) {
    // A document of its own, so that preparing the file changes nothing in the window under test.
    Document doc;
    ResetToDefaults(doc);
    doc.Data = {{1, 0, 0.1}, {2, 0, 0.11}, {3, 0, 0.12}};
    const std::string path = f.dir + "/" + name;
    EXPECT_TRUE(SaveDataFile(doc, path).ok());
    return path;
}

TEST(WindowGestures, MouseAndCursorKeysReachTheGraph) {
    WindowFixture f;
    f.Start();
    // Slope has to be the mode in force, as the read-out below is in mV/s.
    EXPECT_TRUE(f.ui.IsMenuItemChecked(ids::CmdSlope));
    f.Doc().Data = {{1, 0, 0.100}, {2, 0, 0.110}, {3, 0, 0.120}};
    f.window->RepaintNow();
    // One second on the 16 s axis lies at 70 + 670 / 16, about 112.
    f.ui.Mouse({MouseEvent::LeftDown, 112, 272, true}); // the first point
    EXPECT_EQ(f.ui.StatusText(ids::FieldTime), "1.00 s");
    f.ui.CursorKey({KeyEvent::Right, true});
    f.ui.CursorKey({KeyEvent::Right, true});
    EXPECT_EQ(f.ui.StatusText(ids::FieldIndex), "2");
    // Two steps reach from point 0 to point 2: 20 mV over 2 s is 10.00 mV/s, and 110.0 mV at 2.00
    // s is the middle of that stretch.
    EXPECT_EQ(f.ui.StatusText(ids::FieldLastReadout), "10.00 mV/s   110.0 mV   2.00 s");
    // Any full redraw empties the read-out.
    f.window->RepaintNow();
    EXPECT_EQ(f.ui.StatusText(ids::FieldLastReadout), "");

    // While a run holds the window, neither mouse nor keys do anything.
    f.ui.Mouse({MouseEvent::LeftDown, 112, 272, true});
    // The click just before put the cursor on point 0. Had the key got through, the index would be
    // 1, and had the drag, a zoom would be active.
    f.window->SetBusy(true);
    f.ui.CursorKey({KeyEvent::Right, false});
    Drag(f, 204, 171, 606, 474);
    f.window->SetBusy(false);
    EXPECT_EQ(f.ui.StatusText(ids::FieldIndex), "0");
    EXPECT_FALSE(f.window->Zoom().ZoomActive);
}

// The arrows of the read-out are keys of the main window like the
// accelerators: the help's key table and its page on the graph name them.
TEST(WindowGestures, TheHelpNamesTheArrowKeys) {
    const std::string help = ScriptedFramework::SourceResourceDirectory() + "/help/";
    const std::optional<std::string> index = ReadTextFile(help + "index.html");
    const std::optional<std::string> graph = ReadTextFile(help + "graph.html");
    ASSERT_TRUE(index && graph);
    const std::size_t table = index->find("<h2>Keys of the main window</h2>");
    ASSERT_NE(table, std::string::npos);
    // Cut out from the heading to the end of its table, so a mention of the arrows elsewhere on
    // the page does not count.
    const std::string keys = index->substr(table, index->find("</table>", table) - table);
    for (const std::string& page : {keys, *graph}) {
        EXPECT_NE(page.find("<td>Left, Right</td>"), std::string::npos) << page;
        // The cell's closing tag is left out of the search, so the help may say more after the
        // keys.
        EXPECT_NE(page.find("<td>Ctrl + Left, Ctrl + Right"), std::string::npos) << page;
    }
}

TEST(WindowGestures, SelectingAnotherMethodDropsTheZoomBase) {
    WindowFixture f;
    // Slot 0 is in use even at a count of 0, so 1 makes slots 0 and 1 valid.
    f.Doc().Methods.MethodCount = 1;
    f.Doc().Methods.Methods[1].TimeMaxText.Set("8 s");
    f.Doc().Methods.MethodNames[1].Set("Short");
    f.Start();
    Drag(f, 204, 171, 606, 474);
    // Fatal, because without an active zoom the checks after it would prove nothing.
    ASSERT_TRUE(f.window->Zoom().ZoomActive);
    f.ui.Command(ids::CmdMethodItem(1));
    EXPECT_FALSE(f.window->Zoom().ZoomActive);
    EXPECT_EQ(Time(f), (AxisTexts{"0", "8 s"}));
    // The texts saved for the first method never land on this one.
    DoubleClickInside(f);
    EXPECT_EQ(Time(f), (AxisTexts{"0", "8 s"}));
    EXPECT_DOUBLE_EQ(f.Doc().TimeAxis.Max, 8);
    // Re-selecting the zoomed method itself drops it as well.
    Drag(f, 204, 171, 606, 474);
    // Selecting the method loads its stored record over the zoomed one, so a base kept from before
    // would no longer belong to it.
    f.ui.Command(ids::CmdMethodItem(1));
    EXPECT_FALSE(f.window->Zoom().ZoomActive);
}

TEST(WindowGestures, OpeningAFileDropsTheZoomBaseAndAFailedOpenKeepsIt) {
    WindowFixture f;
    f.Start();
    const std::string path = SavedFile(f, "m.orx");
    std::filesystem::path name = std::filesystem::path(path).filename();

    Drag(f, 204, 171, 606, 474);
    // This file was never written; the read fails while the zoom is active.
    f.ui.QueueFileDialog(Chosen(f.dir, "missing.orx"));
    f.ui.Command(ids::CmdOpen);
    EXPECT_TRUE(f.window->Zoom().ZoomActive); // nothing replaced the record

    f.ui.QueueFileDialog(Chosen(f.dir, name.string()));
    f.ui.Command(ids::CmdOpen);
    EXPECT_EQ(f.Doc().Data.size(), 3u);
    EXPECT_FALSE(f.window->Zoom().ZoomActive);
    // The file holds the default method, so 16 s shows that its record replaced the zoomed axis.
    EXPECT_EQ(Time(f), (AxisTexts{"0", "16 s"}));
    // A new zoom has to take its base from the opened record, so the double click comes back to 16
    // s.
    Drag(f, 204, 171, 606, 474);
    DoubleClickInside(f);
    EXPECT_EQ(Time(f), (AxisTexts{"0", "16 s"}));
}

TEST(CommandLineFile, OpensOnceTheWindowIsUpAsOpenWould) {
    WindowFixture f;
    f.Start();
    const std::string path = SavedFile(f, "named.orx");
    // Lets the bare name find the file. The path kept by the window must still be the full one, or
    // a later change of directory would send Save elsewhere.
    std::filesystem::current_path(f.dir);
    f.window->Modules().files.OpenWhenShown("named.orx");
    EXPECT_TRUE(f.Doc().Data.empty()); // not before the window is up
    // The open is only posted as a task; it runs here, as it would once the message loop is going.
    f.ui.RunPostedTasks();
    EXPECT_EQ(f.Doc().Data.size(), 3u);
    EXPECT_EQ(f.ui.Caption(), "Orvanex - [named.orx]");
    EXPECT_EQ(f.window->Modules().files.DataFilePath(), path);
    EXPECT_EQ(f.window->Modules().files.DialogDirectory(), f.dir);
    EXPECT_TRUE(f.ui.MessageBoxes().empty());

    // A file that cannot be read: Open's message, and nothing changes.
    f.window->Modules().files.OpenWhenShown(f.dir + "/gone.orx");
    // The document is titled and unmodified after the first open, so no question comes first and
    // the read error is the only box.
    f.ui.RunPostedTasks();
    ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
    EXPECT_NE(f.ui.MessageBoxes()[0].request.text.find("gone.orx"), std::string::npos);
    EXPECT_NE(f.ui.MessageBoxes()[0].request.text.find("unchanged"), std::string::npos);
    EXPECT_EQ(f.Doc().Data.size(), 3u);
    EXPECT_EQ(f.ui.Caption(), "Orvanex - [named.orx]");
}

TEST(CommandLineFile, UnsavedDataAreAskedForFirst) {
    WindowFixture f;
    f.Start();
    const std::string path = SavedFile(f, "named.orx");
    f.GiveUnsavedPoints();
    // The file itself is good, so only this answer can stop the open: two points remain instead of
    // the file's three.
    f.ui.QueueAnswer(MessageAnswer::Cancel);
    EXPECT_FALSE(f.window->Modules().files.OpenNamed(path));
    EXPECT_EQ(f.Doc().Data.size(), 2u);
    ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(f.ui.MessageBoxes()[0].request.text, "Data not saved. Save the file?");
}

// Globals, because the dispatcher takes a plain function pointer, which cannot carry state of its
// own.
int windowStarts = 0;
std::string windowFile;
int FakeWindow(int argc, char** argv) {
    ++windowStarts;
    windowFile = argc >= 2 ? argv[1] : "";
    return 0;
}

TEST(CommandLineFile, TheDispatchTellsFilesFromUnknownWords) {
    const std::string dir = testing::FreshDirectory("cli-file");
    const std::string existing = dir + "/plain";
    // The temporary stream closes at the end of the statement, so the file is there before the
    // dispatch looks for it.
    std::ofstream(existing) << "x";
    struct Case {
        std::vector<std::string> words;
        int status;
        bool window;
    };
    // A word counts as a file if it ends in ".orx" in either case, names an existing file or
    // contains a directory, even one that does not exist. A bare word, ".orx" without a name, two
    // files or a leading dash give status 2 and no window.
    const std::vector<Case> cases = {
        {{"measured.orx"}, 0, true},      {{"MEASURED.ORX"}, 0, true}, {{existing}, 0, true},
        {{"../elsewhere/data"}, 0, true}, {{"frobnicate"}, 2, false},  {{".orx"}, 2, false},
        {{"a.orx", "b.orx"}, 2, false},   {{"-x.orx"}, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0]);
        std::vector<std::string> args = {"orvanex"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        // The pointers are taken after args is complete; adding to it later could move the strings
        // and leave argv dangling.
        for (std::string& a : args)
            argv.push_back(a.data());
        // Reset for each case, so that the count shows this dispatch alone.
        windowStarts = 0;
        SubcommandContext context;
        EXPECT_EQ(DispatchCommandLine(int(argv.size()), argv.data(), context, &FakeWindow),
                  c.status);
        EXPECT_EQ(windowStarts, c.window ? 1 : 0);
        // The window gets the word as typed, neither made absolute nor changed in case.
        if (c.window) EXPECT_EQ(windowFile, c.words[0]);
        // A file name is no subcommand, and a refused word is none either, so the context stays
        // unbound in each case.
        EXPECT_FALSE(context.Bound());
    }
}

} // namespace
} // namespace orvanex
