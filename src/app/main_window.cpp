#include "app/main_window.h"

#include "app/app_modules.h"
#include "app/ids.h"
#include "app/journal_recovery.h"
#include "app/methods.h"
#include "files/paths.h"
#include "model/current_program.h"
#include "platform/messages.h"
#include "platform/status_fields.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <ctime>

namespace orvanex {

// Neighbouring frames overlap by one pixel and so share a border line: the first covers x -1 to 90
// and the second starts at 90. The push buttons do the same, 81 wide at steps of 80.
const ControlGeometry StatusFrames[6] = {
    {0, -1, -1, 92, 24, nullptr},  {0, 90, -1, 81, 24, nullptr},  {0, 170, -1, 81, 24, nullptr},
    {0, 250, -1, 81, 24, nullptr}, {0, 330, -1, 61, 24, nullptr}, {0, 390, -1, 910, 24, nullptr},
};

const ControlGeometry StatusFields[6] = {
    {ids::FieldProgress, 10, 3, 75, 18, nullptr}, {ids::FieldTime, 100, 3, 70, 18, nullptr},
    {ids::FieldCurrent, 180, 4, 70, 18, nullptr}, {ids::FieldPotential, 260, 4, 70, 18, nullptr},
    {ids::FieldIndex, 340, 4, 50, 18, nullptr},   {ids::FieldLastReadout, 400, 4, 230, 18, nullptr},
};

const ControlGeometry PushButtons[6] = {
    {ids::CmdRun, 0, 22, 81, 25, "&Run"},
    {ids::CmdParameters, 80, 22, 81, 25, "&Measur"},
    {ids::CmdDescription, 160, 22, 81, 25, "&Descr"},
    {ids::CmdOpen, 240, 22, 81, 25, "Open"},
    {ids::CmdSave, 320, 22, 81, 25, "Save"},
    {ids::CmdPrint, 400, 22, 81, 25, "Print"},
};

// Members are built in the order the class declares them, so doc_ already exists when graph_ is
// given it. A reordering in the class has to keep that.
MainWindow::MainWindow(WindowFramework& ui, Driver& driver, StartupFiles files)
    : ui_(ui), driver_(driver), files_(std::move(files)), devices_(driver, *this, ProgramTitle),
      graph_(doc_, *this) {
    ui_.SetCaption(ProgramTitle);
    for (const ControlGeometry& g : StatusFrames)
        ui_.CreateChild(ChildControl{ChildControl::Frame, 0, g.x, g.y, g.width, g.height, {}});
    for (const ControlGeometry& g : StatusFields)
        ui_.CreateChild(ChildControl{ChildControl::Static, g.id, g.x, g.y, g.width, g.height, {}});
    for (const ControlGeometry& g : PushButtons)
        ui_.CreateChild(
            ChildControl{ChildControl::PushButton, g.id, g.x, g.y, g.width, g.height, g.caption});

    notices_ = StartDocument(doc_, calibration_, files_);

    for (int id :
         {ids::CmdRun, ids::CmdParameters, ids::CmdDescription, ids::CmdOpen, ids::CmdSave})
        commands_.ShareButtonWithCommand(id);
    InstallOwnCommands();
    // The modules register after the window's own commands and before the assert, so a number
    // taken by both is caught. With NDEBUG defined the check is compiled out.
    modules_ = InstallModules(*this);
    // Two handlers for one number is a fault of the program, not of its use.
    assert(commands_.Clashes().empty() && "a command number is registered twice");
}

MainWindow::~MainWindow() {
    // Nothing may work on the document from another thread once it goes.
    modules_->run.Shutdown();
    // After Exit or an accepted close this has already been done and returns at once; it does the
    // work for a window destroyed without either.
    Release();
}

void MainWindow::InstallOwnCommands() {
    commands_.Register(ids::CmdNew, "New", [this] { NewCommand(); });
    commands_.Register(ids::CmdExit, "Exit", [this] { ExitCommand(); });
    commands_.Register(ids::CmdCurrentProgram, "Current program",
                       [this] { CurrentProgramCommand(); });
    // The count is captured by value, so each handler keeps its own n after the loop has moved on.
    for (int n = ids::FewestElectrodes; n <= ids::MostElectrodes; ++n)
        commands_.Register(ids::CmdElectrodes(n), "Electrodes",
                           [this, n] { ElectrodesCommand(n); });
    commands_.Register(ids::CmdPotentialTime, "Display mode",
                       [this] { DisplayModeCommand(DisplayPotentialTime); });
    commands_.Register(ids::CmdPotentialCurrent, "Display mode",
                       [this] { DisplayModeCommand(DisplayPotentialCurrent); });
    // ids::CmdSlope and ids::CmdKeyD have no handler on purpose.
}

void MainWindow::SetUp() {
    // Counts the driver does not offer lose their menu item, though their command stays
    // registered.
    for (int n = ids::FewestElectrodes; n <= ids::MostElectrodes; ++n)
        if (!driver_.KvelHasElectrodes(static_cast<std::uint8_t>(n)))
            ui_.DeleteMenuItem(ids::CmdElectrodes(n));
    // Checked by number: a stored count whose item was removed checks nothing.
    ui_.CheckMenuItem(ids::CmdElectrodes(doc_.Config.Electrodes), true);

    doc_.DisplayMode = DisplayPotentialTime;
    ui_.CheckMenuItem(DisplayPotentialTime, true);
    ui_.CheckMenuItem(DisplayPotentialCurrent, false);

    doc_.DataModified = false;
    doc_.Untitled = true;
    doc_.OpenFilterIndex = 1;
    doc_.SaveFilterIndex = 1;

    // Colours and tools have to be in place before ApplyCurrentMethod below, which ends in a
    // redraw of the graph.
    graph_.State().System = ui_.DesktopColours();
    graph_.CreateGraphTools();

    printSetup_ = PrintSetup{};
    printSetup_.noPageNumbers = true;
    printSetup_.hidePrintToFile = true;

    GraphViewState& view = graph_.State();
    view.FirstCross = view.SecondCross = PixelPoint{-1, -1};
    view.FirstCrossShown = view.SecondCrossShown = false;
    ResetZoomState(zoom_);

    // The items must exist before ApplyCurrentMethod can name and check them.
    InsertMethodItems(*this);
    ApplyCurrentMethod();

    if (!notices_.empty()) {
        // Shown once the window is on the screen, not before it.
        ui_.PostToUiThread([this] {
            for (const std::string& text : notices_)
                ui_.ShowMessageBox(MessageBoxRequest{text, ProgramTitle, MessageButtons::Ok,
                                                     MessageIcon::Exclamation});
        });
    }
    // After the notices: measurements a program that is gone did not save.
    ui_.PostToUiThread([this] { OfferJournals(*this); });
}

MessageAnswer MainWindow::Message(int number) {
    const char* text = MessageText(number);
    if (!text) return MessageAnswer::None;
    MessageBoxRequest r;
    r.text = text;
    r.caption = ProgramTitle;
    r.buttons = number == ids::MsgSaveData ? MessageButtons::YesNoCancel : MessageButtons::Ok;
    r.icon = MessageIcon::Exclamation;
    return ui_.ShowMessageBox(r);
}

bool MainWindow::QuerySaveData() {
    // Nobody is left to answer; the points stay in their journal.
    if (ending_) return false;
    bool discard = !doc_.DataModified;
    if (!discard) {
        switch (Message(ids::MsgSaveData)) {
        case MessageAnswer::Yes:
            // Save acts as Save as while untitled. A save that failed or was
            // cancelled leaves the data unsaved, and the caller must not
            // discard them.
            modules_->files.Save();
            discard = !doc_.DataModified;
            break;
        case MessageAnswer::No:
            discard = true;
            break;
        default:
            break;
        }
    }
    // Saved or knowingly given up: the run's journal is no longer needed.
    if (discard) modules_->run.MeasurementSafe();
    return discard;
}

void MainWindow::RepaintNow() {
    graph_.RepaintNow();
}

// The loop starts at FieldTime, so the progress field keeps its text. The old picture also stays
// until the caller redraws, as NewCommand does.
void MainWindow::ClearData() {
    ClearDocumentData(doc_);
    for (int id = ids::FieldTime; id <= ids::FieldLastReadout; ++id)
        ui_.SetStatusText(id, "");
    ui_.SetCaption(ProgramTitle);
}

void MainWindow::ApplyCurrentMethod() {
    // The qualified name is needed: inside the class the plain name finds this member, which hides
    // the free function of the same name.
    orvanex::ApplyCurrentMethod(*this);
}

void MainWindow::SetBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    ui_.SetCommandsEnabled(!busy);
    // Only the last size put off by OnResize counts: after 800 by 600 and then 1000 by 700 during
    // a run, the graph is laid out once, for 1000 by 700. The paint is skipped when no window
    // surface can be had.
    if (!busy && layoutPending_) {
        layoutPending_ = false;
        graph_.LayoutPlotRect(pendingWidth_, pendingHeight_);
        // The size changed while the run held the picture.
        if (auto surface = ui_.AcquireWindowSurface()) PaintWhole(*surface);
    }
}

void MainWindow::NewCommand() {
    if (!QuerySaveData()) return;
    ClearData();
    RepaintNow();
}

void MainWindow::ExitCommand() {
    if (!QuerySaveData()) return;
    // Release comes before DestroyWindow, so that events arriving while the window goes find
    // released_ set and OnClose agrees without asking.
    Release();
    ui_.DestroyWindow();
}

void MainWindow::CurrentProgramCommand() {
    StoreCurrentMethod(doc_);
    RepaintNow();
}

void MainWindow::ElectrodesCommand(int electrodes) {
    // The old mark goes first, while Electrodes still holds the old count; after the assignment
    // its item could no longer be worked out and two counts would stay checked.
    ui_.CheckMenuItem(ids::CmdElectrodes(doc_.Config.Electrodes), false);
    doc_.Config.Electrodes = static_cast<std::uint8_t>(electrodes);
    ui_.CheckMenuItem(ids::CmdElectrodes(doc_.Config.Electrodes), true);
}

// The mode values double as menu command numbers, which is why mode goes straight to
// CheckMenuItem. The zoom is taken back before the redraw, so the picture is drawn from the
// restored document.
void MainWindow::DisplayModeCommand(std::int16_t mode) {
    doc_.DisplayMode = mode;
    ui_.CheckMenuItem(mode, true);
    ui_.CheckMenuItem(mode == DisplayPotentialTime ? DisplayPotentialCurrent : DisplayPotentialTime,
                      false);
    RestoreZoom(zoom_, doc_);
    RepaintNow();
}

void MainWindow::OnCommand(int command, CommandSource source) {
    if (busy_ || released_ || ending_) return;
    commands_.Dispatch(command, source);
}

void MainWindow::OnResize(int clientWidth, int clientHeight) {
    if (busy_) {
        // The run maps its points with the plot rectangle it started with.
        layoutPending_ = true;
        pendingWidth_ = clientWidth;
        pendingHeight_ = clientHeight;
        return;
    }
    graph_.LayoutPlotRect(clientWidth, clientHeight);
}

void MainWindow::OnActivate(bool byMouse) {
    if (byMouse && !busy_ && !released_) RepaintNow();
}

void MainWindow::OnPaint(Surface& surface) {
    // During a run the back buffer is the run's; the window only shows it.
    if (busy_ || released_) return;
    PaintWhole(surface);
}

void MainWindow::PaintWhole(Surface& surface) {
    // The batch lives to the end of the function and so spans the whole drawing. The clip is
    // cleared before the fill, since one left on the surface would keep old pixels outside it.
    SurfaceBatch batch(surface);
    surface.ClearClip();
    surface.FillRect({0, 0, ui_.ClientWidth(), ui_.ClientHeight()},
                     Brush{ui_.DesktopColours().window});
    graph_.PaintGraph(surface);
}

void MainWindow::GraphRedrawn() {
    // Every drawing of the window's graph (paints, redraws, the run's) ends
    // here: the read-outs belong to the picture it replaced.
    for (int id = ids::FieldTime; id <= ids::FieldLastReadout; ++id)
        ui_.SetStatusText(id, "");
}

void MainWindow::OnMouse(const MouseEvent& event) {
    if (busy_ || released_) return;
    // The hook is empty until a module sets it, and calling an empty std::function throws.
    if (hooks_.mouse) hooks_.mouse(event);
}

void MainWindow::OnKey(const KeyEvent& event) {
    if (busy_ || released_) return;
    if (hooks_.key) hooks_.key(event);
}

void MainWindow::OnFileDropped(const std::string& path) {
    // While a run holds the document, a drop is refused like every command.
    if (busy_ || released_) return;
    modules_->files.OpenNamed(path);
}

void MainWindow::OnFileDroppedAsOverlay(const std::string& path) {
    if (busy_ || released_ || ending_) return;
    modules_->overlays.AddNamed(path);
}

bool MainWindow::OnClose() {
    if (ending_) return true;
    if (busy_) {
        // The run stops like on Escape, then closes the window itself.
        modules_->run.CloseRequested();
        return false;
    }
    if (released_) return true;
    if (!QuerySaveData()) return false;
    Release();
    return true;
}

void MainWindow::OnSessionEnd() {
    if (ending_) return;
    ending_ = true;
    // Only a run that is measuring: one still asking its first questions is
    // on the stack below this call and ends by itself once they return.
    if (busy_) modules_->run.Shutdown();
    KeepUnsavedInJournal();
}

void MainWindow::KeepUnsavedInJournal() {
    RunJournal& journal = modules_->run.Journal();
    if (!doc_.DataModified || doc_.Data.empty() || journal.Held()) return;
    JournalHeader header;
    header.StartTime = std::int64_t(std::time(nullptr));
    header.ScheduledPoints = std::uint16_t(
        std::max<std::size_t>(std::size_t(doc_.ScheduledPointCount), doc_.Data.size()));
    header.Electrodes = doc_.Config.Electrodes;
    header.AdcInput = std::uint8_t(doc_.Config.AdcInput);
    header.Record = doc_.Current;
    header.Calibration = calibration_;
    if (!journal.Open(header)) return;
    constexpr std::uint32_t Done = 0x80000000u;
    const std::atomic<std::uint32_t> state{std::uint32_t(doc_.Data.size()) | Done};
    journal.StartWriting(PublishedPoints{doc_.Data.data(), &state, ~Done, Done});
    journal.StopWriting();
}

// Reached from Exit, close and the destructor; setting the flag first makes later calls do nothing
// and shuts the event handlers. Clearing alone may keep the memory of the points, so shrink_to_fit
// asks for it back.
void MainWindow::Release() {
    if (released_) return;
    released_ = true;
    doc_.Data.clear();
    doc_.Data.shrink_to_fit();
    graph_.DeleteGraphTools();
}

} // namespace orvanex
