// The main window on the scripted framework: start-up and set-up, the
// services, the commands of the window itself and the routing of every
// command number and button.

#include "app/app_modules.h"
#include "app/help_about.h"
#include "app/ids.h"
#include "files/config_file.h"
#include "files/journal.h"
#include "files/paths.h"
#include "model/current_program.h"
#include "platform/menu_resource.h"
#include "tests/app/window_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace orvanex {
namespace {

using testing::WindowFixture;

// The save dialog's answer: a data file in `directory`, or Cancel.
FileDialogResult SaveAnswer(const std::string& directory, bool confirmed) {
    // A cancelled dialog leaves name, directory and path at their defaults, so a caller that used
    // them without looking at `confirmed` would have no file to write.
    FileDialogResult r;
    r.confirmed = confirmed;
    if (confirmed) {
        r.fileName = "saved.orx";
        r.directory = directory;
        r.path = JoinPath(directory, r.fileName);
    }
    return r;
}

// Lists the command numbers popup by popup in menu order. Separators are left out because they
// send no command. The routing tests walk this list, so a new menu item is covered without being
// named there.
std::vector<int> MenuCommands(const MenuModel& menu) {
    std::vector<int> out;
    for (const auto& p : menu.Table().popups)
        for (const auto& e : p.entries)
            if (!e.separator) out.push_back(e.command);
    return out;
}

TEST(MainWindowStart, CreatesTheStripAndStartsWithTheDefaults) {
    WindowFixture f;
    f.Start();
    EXPECT_TRUE(f.ui.Faults().empty()) << f.ui.Faults()[0];
    EXPECT_EQ(f.ui.Caption(), "Orvanex");
    // Frames, then fields 901..906, then the buttons in their order.
    const auto& c = f.ui.Children();
    // Six frames, six fields and six buttons. The indices below rest on this order: frames from 0,
    // fields from 6, buttons from 12. The size has to be asserted first, as a shorter list would
    // be read past its end.
    ASSERT_EQ(c.size(), 18u);
    EXPECT_EQ(c[0], (ChildControl{ChildControl::Frame, 0, -1, -1, 92, 24, ""}));
    EXPECT_EQ(c[5], (ChildControl{ChildControl::Frame, 0, 390, -1, 910, 24, ""}));
    EXPECT_EQ(c[6], (ChildControl{ChildControl::Static, 901, 10, 3, 75, 18, ""}));
    EXPECT_EQ(c[11], (ChildControl{ChildControl::Static, 906, 400, 4, 230, 18, ""}));
    std::vector<int> buttons;
    for (std::size_t i = 12; i < 18; ++i)
        buttons.push_back(c[i].id);
    EXPECT_EQ(buttons, (std::vector<int>{201, 202, 203, 102, 103, 106}));
    EXPECT_EQ(c[12], (ChildControl{ChildControl::PushButton, 201, 0, 22, 81, 25, "&Run"}));
    EXPECT_EQ(c[17], (ChildControl{ChildControl::PushButton, 106, 400, 22, 81, 25, "Print"}));

    // No configuration file: one method, the default record, parsed and compiled.
    const Document& d = f.Doc();
    EXPECT_EQ(d.Methods.MethodNames[0].str(), "Standard");
    EXPECT_EQ(d.Current, MethodRecord{});
    EXPECT_DOUBLE_EQ(d.TimeAxis.Max, 16);
    EXPECT_EQ(d.Program.Count, 2);
    EXPECT_FALSE(d.StartDirectory.empty());
    EXPECT_EQ(d.DisplayMode, DisplayPotentialTime);
    EXPECT_TRUE(d.Untitled);
    EXPECT_FALSE(d.DataModified);
    EXPECT_TRUE(f.window->Graph().State().Tools.Created);
    EXPECT_TRUE(f.window->PrintSettings().noPageNumbers);
    EXPECT_TRUE(f.window->PrintSettings().hidePrintToFile);
    // Checks: 2 electrodes, potential vs time, slope calculation.
    EXPECT_TRUE(f.ui.IsMenuItemChecked(401));
    EXPECT_FALSE(f.ui.IsMenuItemChecked(402));
    EXPECT_TRUE(f.ui.IsMenuItemChecked(404));
    EXPECT_FALSE(f.ui.IsMenuItemChecked(405));
    EXPECT_TRUE(f.ui.IsMenuItemChecked(406));
    EXPECT_TRUE(f.ui.MessageBoxes().empty()); // missing files are no error
}

TEST(MainWindowStart, ReadsTheConfigurationFile) {
    std::string dir = testing::FreshDirectory("window-config");
    {
        // A separate document, used to produce the file's bytes. The block closes before the
        // window exists, so what the window shows can have come from the file alone.
        Document doc;
        ResetToDefaults(doc);
        doc.Config.Electrodes = 3;
        doc.Methods.Methods[0].TimeMaxText.Set("20 s");
        std::vector<std::uint8_t> bytes = EncodeConfiguration(doc.Methods, doc.Config);
        std::ofstream(dir + "/orvanex.ini", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    WindowFixture f({2, 3, 4}, dir);
    f.Start();
    EXPECT_EQ(f.Doc().Current.TimeMaxText.str(), "20 s");
    // The text from the file has also been parsed: "20 s" became the axis end 20, where the
    // default is 16.
    EXPECT_DOUBLE_EQ(f.Doc().TimeAxis.Max, 20);
    EXPECT_TRUE(f.ui.IsMenuItemChecked(402));
    EXPECT_TRUE(f.ui.MessageBoxes().empty());
}

TEST(MainWindowStart, DamagedFilesAreReportedOnceTheWindowIsUpAndDefaultsUsed) {
    std::string dir = testing::FreshDirectory("window-damaged");
    std::ofstream(dir + "/orvanex.ini") << "short";
    std::ofstream(dir + "/kvel.cal") << "short";
    WindowFixture f({2, 3, 4}, dir);
    // SetUp alone, not Start, so the moment between setting up and running the posted tasks can be
    // looked at. The reports wait in that queue.
    f.window->SetUp();
    EXPECT_TRUE(f.ui.MessageBoxes().empty()); // not before the window shows
    f.ui.RunPostedTasks();
    // One box for each damaged file, the configuration and the calibration.
    ASSERT_EQ(f.ui.MessageBoxes().size(), 2u);
    for (const auto& box : f.ui.MessageBoxes()) {
        EXPECT_EQ(box.request.caption, "Orvanex");
        EXPECT_EQ(box.request.icon, MessageIcon::Exclamation);
        EXPECT_FALSE(box.request.text.empty());
    }
    EXPECT_EQ(f.Doc().Current, MethodRecord{});
}

TEST(MainWindowSetUp, ElectrodeItemsFollowTheDevice) {
    {
        // Only 3 electrodes: items 401 and 403 go; a stored 2 checks nothing.
        WindowFixture f({3});
        f.Start();
        EXPECT_FALSE(f.ui.HasMenuItem(401));
        EXPECT_TRUE(f.ui.HasMenuItem(402));
        EXPECT_FALSE(f.ui.HasMenuItem(403));
        EXPECT_FALSE(f.ui.IsMenuItemChecked(402));
        // The stored number isn't corrected to what the device offers. It changes when the user
        // picks an item, as the next command does.
        EXPECT_EQ(f.Doc().Config.Electrodes, 2);
        f.ui.Command(402);
        EXPECT_TRUE(f.ui.IsMenuItemChecked(402));
        EXPECT_EQ(f.Doc().Config.Electrodes, 3);
    }
    {
        WindowFixture f({2, 4});
        // Set before Start, which keeps it, so the check mark has to follow the document and not
        // the default of 2.
        f.Doc().Config.Electrodes = 4;
        f.Start();
        EXPECT_FALSE(f.ui.HasMenuItem(402));
        EXPECT_TRUE(f.ui.IsMenuItemChecked(403));
        // Taken after Start, whose own drawing would otherwise be counted.
        int repaints = f.ui.WindowSurfacesAcquired();
        f.ui.Command(401);
        EXPECT_TRUE(f.ui.IsMenuItemChecked(401));
        EXPECT_FALSE(f.ui.IsMenuItemChecked(403));
        EXPECT_EQ(f.Doc().Config.Electrodes, 2);
        EXPECT_EQ(f.ui.WindowSurfacesAcquired(), repaints); // no redraw
    }
}

TEST(MainWindowServices, QuerySaveDataForEveryAnswer) {
    // One row per path through the question. `goesOn` is what the caller is told, `saves` whether
    // a file dialog is opened; the two differ when the save is cancelled (asked, but stop) and
    // when the answer is No (not asked, go on).
    struct Case {
        bool modified;
        MessageAnswer answer;
        bool saveSucceeds;
        bool goesOn;
        bool saves;
    } cases[] = {
        {false, MessageAnswer::None, true, true, false},
        {true, MessageAnswer::Yes, true, true, true},
        // A failed or cancelled save keeps the unsaved data: the caller stops.
        {true, MessageAnswer::Yes, false, false, true},
        {true, MessageAnswer::No, true, true, false},
        {true, MessageAnswer::Cancel, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "modified " << c.modified << " answer "
                                          << int(c.answer) << " save succeeds " << c.saveSucceeds);
        WindowFixture f;
        f.Start();
        // Untitled, so Save asks for a file like Save as; a cancelled dialog
        // is a save that did not happen.
        f.ui.QueueFileDialog(SaveAnswer(f.dir, c.saveSucceeds));
        // The flag alone raises the question; the document has no points here.
        f.Doc().DataModified = c.modified;
        if (c.modified) f.ui.QueueAnswer(c.answer);
        EXPECT_EQ(f.window->QuerySaveData(), c.goesOn);
        EXPECT_EQ(f.ui.FileDialogs().size(), c.saves ? 1u : 0u);
        // The file must be there just when the save was both asked for and confirmed, so an answer
        // of No or Cancel that wrote anyway would be caught.
        EXPECT_EQ(std::filesystem::exists(f.dir + "/saved.orx"), c.saves && c.saveSucceeds);
        if (!c.modified) {
            EXPECT_TRUE(f.ui.MessageBoxes().empty());
            continue;
        }
        ASSERT_EQ(f.ui.MessageBoxes().size(), 1u);
        const MessageBoxRequest& r = f.ui.MessageBoxes()[0].request;
        EXPECT_EQ(r.text, "Data not saved. Save the file?");
        EXPECT_EQ(r.caption, "Orvanex");
        EXPECT_EQ(r.buttons, MessageButtons::YesNoCancel);
        EXPECT_EQ(r.icon, MessageIcon::Exclamation);
        EXPECT_EQ(f.ui.MessageBoxes()[0].owner, ""); // owned by the main window
    }
}

TEST(MainWindowCommands, NewClearsUnlessCancelled) {
    for (MessageAnswer answer : {MessageAnswer::Yes, MessageAnswer::No, MessageAnswer::Cancel}) {
        WindowFixture f;
        f.Start();
        // Yes leads into Save, which asks for a file, so this answer must be waiting. The other
        // two answers never get that far.
        if (answer == MessageAnswer::Yes) f.ui.QueueFileDialog(SaveAnswer(f.dir, true));
        f.GiveUnsavedPoints();
        // Counted after the points are put in, so the differences below belong to the command
        // alone.
        int repaints = f.ui.WindowSurfacesAcquired();
        f.ui.QueueAnswer(answer);
        f.ui.Command(101);
        if (answer == MessageAnswer::Cancel) {
            // Points, flags and caption stay as they were.
            EXPECT_EQ(f.Doc().Data.size(), 2u);
            EXPECT_TRUE(f.Doc().DataModified);
            EXPECT_EQ(f.ui.Caption(), "Orvanex - [old.orx]");
            EXPECT_EQ(f.ui.StatusText(902), "1.00 s");
            EXPECT_EQ(f.ui.WindowSurfacesAcquired(), repaints);
        } else {
            EXPECT_TRUE(f.Doc().Data.empty());
            EXPECT_FALSE(f.Doc().DataModified);
            EXPECT_TRUE(f.Doc().Untitled);
            EXPECT_EQ(f.ui.Caption(), "Orvanex");
            for (int id = 902; id <= 906; ++id)
                EXPECT_EQ(f.ui.StatusText(id), "") << id;
            if (answer == MessageAnswer::Yes) {
                // The save wrote the file, with its progress word and its repaint.
                EXPECT_TRUE(std::filesystem::exists(f.dir + "/saved.orx"));
                EXPECT_EQ(f.ui.StatusText(901), "");
                // One repaint from the save and one from clearing the data; with No the save's is
                // missing.
                EXPECT_EQ(f.ui.WindowSurfacesAcquired(), repaints + 2);
            } else {
                EXPECT_EQ(f.ui.StatusText(901), "x"); // ClearData leaves the progress field
                EXPECT_EQ(f.ui.WindowSurfacesAcquired(), repaints + 1);
            }
        }
    }
}

// Exit and the window's close button have to behave alike. Each of the five results is tied to
// `closed`: on Cancel the points and the drawing tools must survive, because the window goes on
// being used.
TEST(MainWindowCommands, ExitAndCloseAskFirstAndStopOnCancel) {
    for (bool byMenu : {true, false}) {
        for (MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Cancel}) {
            SCOPED_TRACE(::testing::Message() << (byMenu ? "Exit" : "close") << " " << int(answer));
            WindowFixture f;
            f.Start();
            f.GiveUnsavedPoints();
            f.ui.QueueAnswer(answer);
            bool closed;
            if (byMenu) {
                // The command returns nothing, so its outcome is read from whether the window was
                // destroyed. RequestClose gives its answer directly.
                f.ui.Command(108);
                closed = f.ui.Destroyed();
            } else {
                closed = f.ui.RequestClose();
            }
            EXPECT_EQ(f.ui.MessageBoxes().size(), 1u);
            EXPECT_EQ(closed, answer != MessageAnswer::Cancel);
            EXPECT_EQ(f.window->Released(), closed);
            EXPECT_EQ(f.Doc().Data.empty(), closed);
            EXPECT_EQ(f.window->Graph().State().Tools.Created, !closed);
        }
    }
    // Nothing unsaved: no question.
    WindowFixture f;
    f.Start();
    EXPECT_TRUE(f.ui.RequestClose());
    EXPECT_TRUE(f.ui.MessageBoxes().empty());
}

TEST(MainWindowCommands, DisplayModeRestoresAZoomAndRepaints) {
    WindowFixture f;
    f.Start();
    // Must come before the texts are changed: what is saved here, 16 s and 500 mV, is what the
    // display mode command puts back.
    SaveZoomBase(f.window->Zoom(), f.Doc().Current);
    f.Doc().Current.TimeMinText.Set("2");
    f.Doc().Current.TimeMaxText.Set("4 s");
    f.Doc().Current.PotentialMaxText.Set("100 mV");
    // The axes' numbers are derived from the texts and don't follow a changed text by themselves.
    // The assertion below makes sure the zoomed 4 is in force before the command, or its return to
    // 16 would prove nothing.
    ParseAxes(f.Doc());
    ASSERT_DOUBLE_EQ(f.Doc().TimeAxis.Max, 4);

    int repaints = f.ui.WindowSurfacesAcquired();
    f.ui.Command(405);
    EXPECT_EQ(f.Doc().DisplayMode, DisplayPotentialCurrent);
    EXPECT_TRUE(f.ui.IsMenuItemChecked(405));
    EXPECT_FALSE(f.ui.IsMenuItemChecked(404));
    EXPECT_EQ(f.Doc().Current.TimeMaxText.str(), "16 s");
    EXPECT_EQ(f.Doc().Current.PotentialMaxText.str(), "500 mV");
    // The text and the parsed number must both be back. Restoring the text alone would leave the
    // plot drawn to the zoomed scale.
    EXPECT_DOUBLE_EQ(f.Doc().TimeAxis.Max, 16);
    EXPECT_FALSE(f.window->Zoom().ZoomActive);
    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), repaints + 1);

    f.ui.Command(404);
    EXPECT_EQ(f.Doc().DisplayMode, DisplayPotentialTime);
    EXPECT_TRUE(f.ui.IsMenuItemChecked(404));
    EXPECT_FALSE(f.ui.IsMenuItemChecked(405));
    // The second switch finds no zoom to restore and still repaints once.
    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), repaints + 2);
}

TEST(MainWindowCommands, CurrentProgramStoresTheRecordAndRepaints) {
    WindowFixture f;
    f.Start();
    // Changes the working record alone. The stored method differs from it until the command copies
    // it there.
    f.Doc().Current.ProgramText.Set("LEVEL(100,2);");
    int repaints = f.ui.WindowSurfacesAcquired();
    f.ui.Command(304);
    EXPECT_EQ(f.Doc().Methods.Methods[0], f.Doc().Current);
    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), repaints + 1);
    EXPECT_TRUE(f.ui.DialogsRun().empty()); // it opens no dialog
}

TEST(MainWindowCommands, SlopeCalculationAndKeyDChangeNothing) {
    WindowFixture f;
    f.Start();
    int repaints = f.ui.WindowSurfacesAcquired();
    // A copy taken before the commands, so the comparison doesn't look at the same object twice.
    Document before = f.Doc();
    f.ui.Command(406);
    f.ui.PressKey("D");
    EXPECT_TRUE(f.ui.IsMenuItemChecked(406));
    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), repaints);
    EXPECT_EQ(f.Doc().Current, before.Current);
    EXPECT_TRUE(f.ui.MessageBoxes().empty());
    EXPECT_TRUE(f.ui.DialogsRun().empty());
    // The two numbers have no route at all, so it is the lack of a handler, not a handler that
    // does nothing, that leaves the document alone.
    EXPECT_EQ(f.window->Commands().Find(406, CommandSource::Menu), nullptr);
    EXPECT_EQ(f.window->Commands().Find(204, CommandSource::Accelerator), nullptr);
}

TEST(MainWindowServices, MessageTable) {
    // The numbers have gaps, and 3, 11 and 12 are not in the table. Callers pass the number, so a
    // changed text stays in one place but a renumbered one would show the wrong message.
    const std::map<int, std::string> texts = {
        {1, "System not ready"},
        {2, "System is used by other program"},
        {4, "Cannot write. Full disk."},
        {5, "Potential program error"},
        {6, "Invalid value of current axis"},
        {7, "Invalid value of potential axis"},
        {8, "Invalid value of period"},
        {9, "Electrodes number error"},
        {10, "Too many points (max 16000)"},
        {13, "Cannot insert the method (max 10)"},
    };
    WindowFixture f;
    f.Start();
    for (const auto& [n, text] : texts) {
        EXPECT_EQ(f.window->Message(n), MessageAnswer::Ok);
        ASSERT_FALSE(f.ui.MessageBoxes().empty()) << n;
        const MessageBoxRequest& r = f.ui.MessageBoxes().back().request;
        EXPECT_EQ(r.text, text);
        EXPECT_EQ(r.caption, "Orvanex");
        EXPECT_EQ(r.buttons, MessageButtons::Ok);
        EXPECT_EQ(r.icon, MessageIcon::Exclamation);
    }
    std::size_t shown = f.ui.MessageBoxes().size();
    // Numbers in a gap, below the first, above the last and negative. Each gives the answer None,
    // which a caller can tell from the Ok of a box that was shown.
    for (int n : {0, 11, 12, 14, -1}) {
        EXPECT_EQ(f.window->Message(n), MessageAnswer::None);
        f.window->ShowMessage(n);
    }
    EXPECT_EQ(f.ui.MessageBoxes().size(), shown); // numbers without text show nothing
}

TEST(MainWindowWindow, ResizeLaysOutThePlotRect) {
    // The right edge is the width less 60 and the bottom the height less 25, but not below 100 and
    // 80. So 1000 x 600 gives 940 and 575, while 150 x 100 would give 90 and 75 and is held at 100
    // and 80.
    struct Case {
        int w, h;
        PlotRectangle rect;
    } cases[] = {{100, 60, {70, 70, 100, 80}},
                 {150, 100, {70, 70, 100, 80}},
                 {1000, 600, {70, 70, 940, 575}}};
    for (const Case& c : cases) {
        WindowFixture f;
        f.Start(c.w, c.h);
        EXPECT_EQ(f.window->Graph().State().PlotRect, c.rect) << c.w << "x" << c.h;
    }
}

// The flag says whether the mouse activated the window. Without it no surface may be taken, with
// it exactly one.
TEST(MainWindowWindow, ActivationByMouseRepaints) {
    WindowFixture f;
    f.Start();
    int repaints = f.ui.WindowSurfacesAcquired();
    f.ui.Activate(false);
    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), repaints);
    f.ui.Activate(true);
    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), repaints + 1);
}

// Painting blanks the read-out in field 903, but field 901 with the word on what is going on must
// stay, since a repaint can come at any time during it.
TEST(MainWindowWindow, PaintDrawsTheGraphAndEmptiesTheReadOut) {
    WindowFixture f;
    f.Start();
    f.ui.SetStatusText(903, "12 mV");
    f.ui.SetStatusText(901, "Measuring");
    f.ui.Paint();
    EXPECT_EQ(f.ui.StatusText(903), "");
    EXPECT_EQ(f.ui.StatusText(901), "Measuring");
}

TEST(MainWindowWindow, WhileBusyEveryCommandIsOffAndCloseIsRefused) {
    WindowFixture f;
    f.Start(800, 600);
    f.window->SetBusy(true);
    EXPECT_FALSE(f.ui.CommandsEnabled());
    // Sent straight to the window, past the framework's switched-off menu, so the window has to
    // refuse commands on its own account. The help command would leave a request behind if it ran.
    f.window->OnCommand(101, CommandSource::Menu);
    f.window->OnCommand(701, CommandSource::Accelerator);
    EXPECT_TRUE(f.ui.HelpRequests().empty());
    EXPECT_FALSE(f.ui.RequestClose());
    // The plot rectangle waits for the run to end.
    f.window->OnResize(500, 400);
    // Still 740, from the starting width 800 less 60, though the window is now 500 wide. The new
    // size is remembered and gives 440 once the window is no longer busy.
    EXPECT_EQ(f.window->Graph().State().PlotRect.Right, 740);
    int repaints = f.ui.WindowSurfacesAcquired();
    f.window->SetBusy(false);
    EXPECT_TRUE(f.ui.CommandsEnabled());
    EXPECT_EQ(f.window->Graph().State().PlotRect.Right, 440);
    // The end of the busy state brings one repaint, which shows the graph in the rectangle that
    // was just brought up to date.
    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), repaints + 1);
}

TEST(MainWindowRouting, EveryMenuCommandAndButtonReachesItsHandler) {
    WindowFixture f;
    f.Start();
    std::vector<int> commands = MenuCommands(f.ui.Menu());
    // 32 of the menu as it began, Work's Analysis and File's two overlay items.
    ASSERT_EQ(commands.size(), 35u);
    // Counts by number and by kind, because 106 exists both as a command and as a button with a
    // handler of its own.
    std::map<std::pair<int, std::string>, int> calls;
    // The spies take the places of the real handlers, so no dialog opens and nothing is printed.
    // Replace is used because a normal registration of a taken number is refused.
    for (int c : commands)
        f.window->Commands().Replace(c, "spy", [&calls, c] { ++calls[{c, "command"}]; });
    f.window->Commands().ReplaceButton(106, "spy", [&calls] { ++calls[{106, "button"}]; });
    for (int c : commands)
        f.ui.Command(c, CommandSource::Menu);
    // The inner parentheses keep the comma of the key from splitting the macro's arguments.
    for (int c : commands)
        EXPECT_EQ((calls[{c, "command"}]), 1) << c;

    // Buttons 201, 202, 203, 102, 103 do what the menu command does; the
    // print button prints at once, not through the print dialog of 106.
    calls.clear();
    for (int b : {201, 202, 203, 102, 103, 106})
        f.ui.Command(b, CommandSource::Button);
    for (int b : {201, 202, 203, 102, 103})
        EXPECT_EQ((calls[{b, "command"}]), 1) << b;
    EXPECT_EQ((calls[{106, "button"}]), 1);
    EXPECT_EQ((calls[{106, "command"}]), 0);

    // Accelerators send the command of their key.
    calls.clear();
    // Walks the accelerators the framework really holds, so a key that was left out of the table
    // shows up as a missing call.
    for (const Accelerator& a : f.ui.Accelerators())
        f.ui.PressKey(a.key);
    // The count is the number of keys that send the command: 301 and 302 have two keys each, the
    // others one.
    for (auto [c, n] : std::map<int, int>{{102, 1},
                                          {103, 1},
                                          {106, 1},
                                          {201, 1},
                                          {202, 1},
                                          {203, 1},
                                          {301, 2},
                                          {302, 2},
                                          {303, 1},
                                          {701, 1}})
        EXPECT_EQ((calls[{c, "command"}]), n) << c;
}

TEST(MainWindowRouting, TheWindowsOwnTable) {
    WindowFixture f;
    f.Start();
    const CommandTable& t = f.window->Commands();
    std::map<int, std::string> own = {
        {101, "New"},        {108, "Exit"},       {304, "Current program"}, {401, "Electrodes"},
        {402, "Electrodes"}, {403, "Electrodes"}, {404, "Display mode"},    {405, "Display mode"},
        {701, "Help index"}, {703, "About"}};
    for (const auto& [c, owner] : own) {
        // Checked for null before `owner` is read; ASSERT leaves the test at the first missing
        // route.
        const CommandTable::Route* r = t.Find(c, CommandSource::Menu);
        ASSERT_NE(r, nullptr) << c;
        EXPECT_EQ(r->owner, owner);
    }
    // A button never falls back to a command of its own number unless it
    // shares it.
    EXPECT_EQ(t.Find(101, CommandSource::Button), nullptr);
    EXPECT_EQ(t.Find(701, CommandSource::Button), nullptr);
}

TEST(MainWindowRouting, TheModulesInstallEveryCommandOnceWithoutAClash) {
    // Not started: the modules have put in their commands by the time the fixture is built.
    WindowFixture f;
    const CommandTable& t = f.window->Commands();
    // Clashes()[0] in the message is evaluated when the expectation fails, and then the list isn't
    // empty.
    EXPECT_TRUE(t.Clashes().empty()) << t.Clashes()[0].number << " " << t.Clashes()[0].refused;
    // Each number with the name its module registered. 510 and 519 have the same owner, as the
    // select items share one module.
    std::map<int, std::string> modules = {{102, "Open"},
                                          {103, "Save"},
                                          {104, "Save as"},
                                          {107, "Config write"},
                                          {201, "Run"},
                                          {202, "Measurement parameters"},
                                          {203, "Description"},
                                          {301, "Time axis"},
                                          {302, "Current axis"},
                                          {303, "Voltage axis"},
                                          {305, "Measurement period"},
                                          {501, "Insert method"},
                                          {502, "Delete method"},
                                          {510, "Select method"},
                                          {519, "Select method"}};
    for (const auto& [c, owner] : modules) {
        const CommandTable::Route* r = t.Find(c, CommandSource::Menu);
        ASSERT_NE(r, nullptr) << c;
        EXPECT_EQ(r->owner, owner);
    }
    EXPECT_EQ(t.Find(204, CommandSource::Accelerator), nullptr); // key D
    EXPECT_EQ(t.Find(406, CommandSource::Menu), nullptr);        // slope calculation
}

TEST(CommandTable, ASecondRegistrationIsRefusedAndRecorded) {
    CommandTable t;
    std::vector<std::string> ran;
    // The name is captured by value, because the parameter is gone when the handler runs; the list
    // is captured by reference, so all handlers write to the same one.
    auto handler = [&ran](std::string name) { return [&ran, name] { ran.push_back(name); }; };
    EXPECT_TRUE(t.Register(102, "Open", handler("Open")));
    EXPECT_FALSE(t.Register(102, "Other", handler("Other")));
    // From here button 102 runs whatever command 102 runs, and a handler for the button alone
    // would contradict that, so it is refused.
    t.ShareButtonWithCommand(102);
    EXPECT_FALSE(t.RegisterButton(102, "Button", handler("Button"))); // shares its command
    EXPECT_TRUE(t.RegisterButton(106, "Print", handler("Print")));
    EXPECT_FALSE(t.RegisterButton(106, "Print again", handler("Print again")));
    t.Dispatch(102, CommandSource::Menu);
    t.Dispatch(102, CommandSource::Button);
    t.Dispatch(106, CommandSource::Button);
    // "Open" twice, once by menu and once by button: the refused handlers haven't replaced the
    // first.
    EXPECT_EQ(ran, (std::vector<std::string>{"Open", "Open", "Print"}));
    // A clash holds the number, whether it concerned a button, the owner that stays and the one
    // turned away. They are listed in the order in which they happened.
    EXPECT_EQ(t.Clashes(), (std::vector<CommandTable::Clash>{{102, false, "Open", "Other"},
                                                             {102, true, "Open", "Button"},
                                                             {106, true, "Print", "Print again"}}));

    // Put in place on purpose: no clash.
    t.Replace(102, "spy", handler("spy"));
    t.ReplaceButton(106, "spy", handler("button spy"));
    t.Dispatch(102, CommandSource::Menu);
    t.Dispatch(106, CommandSource::Button);
    EXPECT_EQ(ran.back(), "button spy");
    EXPECT_EQ(ran[ran.size() - 2], "spy");
    // Still the three from before, so tests that put in spies don't make the list of real clashes
    // longer.
    EXPECT_EQ(t.Clashes().size(), 3u);
}

TEST(MainWindowRouting, CommandsOfPartsNotBuiltOpenNothing) {
    WindowFixture f;
    f.Start();
    for (int c : MenuCommands(f.ui.Menu())) {
        // Exit would destroy the window, which the last expectation rules out. New is left out
        // along with it.
        if (c == 101 || c == 108) continue;
        f.ui.Command(c);
    }
    // The buttons are sent too, because the print button has its own route and isn't reached
    // through the menu list.
    for (int b : {201, 202, 203, 102, 103, 106})
        f.ui.Command(b, CommandSource::Button);
    EXPECT_TRUE(f.ui.Faults().empty()) << f.ui.Faults()[0];
    EXPECT_FALSE(f.ui.Destroyed());
}

TEST(HelpAndAbout, HelpIndexAndAboutBoxRepaintAfterwards) {
    WindowFixture f;
    f.Start();
    int repaints = f.ui.WindowSurfacesAcquired();
    f.ui.PressKey("F1");
    EXPECT_EQ(f.ui.HelpRequests(), std::vector<std::string>{"ORVANEX.HLP"});
    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), repaints + 1);

    // Scripted for the first opening of the box. The second opening has no script and closes by
    // Escape, so both ways out are used.
    f.ui.OnDialog(AboutResource, [](ScriptedDialog& d) {
        EXPECT_EQ(d.Caption(), "Orvanex");
        ASSERT_TRUE(d.Find(1));
        EXPECT_EQ(d.Find(1)->text, "&OK");
        EXPECT_TRUE(d.Find(1)->isDefault);
        d.Press(1);
        EXPECT_TRUE(d.Ended());
        EXPECT_EQ(d.Result(), DialogOk);
    });
    f.ui.Command(703);
    f.ui.Command(703); // unscripted: Escape closes it as well
    EXPECT_EQ(f.ui.DialogsRun(), (std::vector<std::string>{"ABOUT", "ABOUT"}));
    // One repaint after help and one after each of the two boxes, whichever way the box was
    // closed.
    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), repaints + 3);
    EXPECT_TRUE(f.ui.Faults().empty()) << f.ui.Faults()[0];
}

// The session ends (SIGTERM, SIGHUP): nothing is asked and nothing thrown
// away, no command runs and closing is agreed to; the unsaved points stay in
// the journal of their run, or get one when none holds them (an export
// replaced their file after the save discarded it).
TEST(WindowFaults, TheSessionsEndAsksNothingAndLeavesTheUnsavedPointsInAJournal) {
    for (bool runJournal : {true, false}) {
        SCOPED_TRACE(runJournal ? "the run's journal" : "no journal");
        WindowFixture f;
        f.Start();
        f.driver.SetUnlogged({"AdcStartConversion", "AdcReadRaw", "TimerElapsed"});
        f.driver.SetRawFunction([](double t) { return std::uint16_t(30000 + int(t * 1e4)); });
        f.Doc().Current.ProgramText.Set("LEVEL(100,0.05);");
        f.ui.PressKey("R");
        f.window->Modules().run.WaitForMeasurement();
        f.ui.RunPostedTasks();
        ASSERT_EQ(f.Doc().Data.size(), 5u);
        // The unsaved state is what makes the end of the session interesting: with saved points
        // there would be nothing to keep.
        ASSERT_TRUE(f.Doc().DataModified);
        const std::string journals = f.dir + "/state/orvanex";
        // Takes the journal away while the points stay unsaved, so the session's end has to write
        // a new one from the document.
        if (!runJournal) f.window->Modules().run.Journal().Discard();
        ASSERT_EQ(JournalFiles(journals).size(), runJournal ? 1u : 0u);
        // Counted before the session ends, as boxes shown earlier stay in the list.
        const std::size_t boxes = f.ui.MessageBoxes().size();

        f.window->OnSessionEnd();
        EXPECT_TRUE(f.window->SessionEnding());
        // False without a box: callers that ask before throwing data away are told to stop, so the
        // points stay in memory.
        EXPECT_FALSE(f.window->QuerySaveData());
        f.ui.Command(ids::CmdNew);
        // Agrees although the points are unsaved, because a refusal would hold up the end of the
        // session and the journal already has them.
        EXPECT_TRUE(f.window->OnClose());
        EXPECT_EQ(f.ui.MessageBoxes().size(), boxes);
        EXPECT_EQ(f.Doc().Data.size(), 5u);

        const auto files = JournalFiles(journals);
        // One file in both cases: the run's own journal isn't doubled, and a missing one is made.
        ASSERT_EQ(files.size(), 1u);
        JournalContents kept;
        ASSERT_TRUE(ReadJournal(files[0], kept).ok());
        EXPECT_FALSE(kept.Damaged);
        EXPECT_EQ(kept.Data, f.Doc().Data);
        // The record must be in the new journal as well; points without it couldn't be offered as
        // the measurement they came from.
        EXPECT_EQ(kept.Header.Record, f.Doc().Current);
    }
}

} // namespace
} // namespace orvanex
