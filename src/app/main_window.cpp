#include "app/main_window.h"

#include "app/app_module.h"
#include "files/config_file.h"
#include "files/paths.h"
#include "model/current_program.h"

namespace orvanex {

const ControlGeometry StatusFrames[6] = {
    {0, -1, -1, 92, 24, nullptr},  {0, 90, -1, 81, 24, nullptr},  {0, 170, -1, 81, 24, nullptr},
    {0, 250, -1, 81, 24, nullptr}, {0, 330, -1, 61, 24, nullptr}, {0, 390, -1, 910, 24, nullptr},
};

const ControlGeometry StatusFields[6] = {
    {901, 10, 3, 75, 18, nullptr},  {902, 100, 3, 70, 18, nullptr}, {903, 180, 4, 70, 18, nullptr},
    {904, 260, 4, 70, 18, nullptr}, {905, 340, 4, 50, 18, nullptr}, {906, 400, 4, 230, 18, nullptr},
};

const ControlGeometry PushButtons[6] = {
    {201, 0, 22, 81, 25, "&Run"},     {202, 80, 22, 81, 25, "&Measur"},
    {203, 160, 22, 81, 25, "&Descr"}, {102, 240, 22, 81, 25, "Open"},
    {103, 320, 22, 81, 25, "Save"},   {106, 400, 22, 81, 25, "Print"},
};

const char* MessageText(int number) {
    switch (number) {
    case 1:
        return "System not ready";
    case 2:
        return "System is used by other program";
    case 3:
        return "Data not saved. Save the file?";
    case 4:
        return "Cannot write. Full disk.";
    case 5:
        return "Potential program error";
    case 6:
        return "Invalid value of current axis";
    case 7:
        return "Invalid value of potential axis";
    case 8:
        return "Invalid value of period";
    case 9:
        return "Electrodes number error";
    case 10:
        return "Too many points (max 16000)";
    case 13:
        return "Cannot insert the method (max 10)";
    default:
        return nullptr;
    }
}

std::vector<AppModule>& AppModules() {
    static std::vector<AppModule> modules;
    return modules;
}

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

    // Document start-up, in its order. The points start empty.
    doc_.Data.clear();
    ResetToDefaults(doc_);
    FileResult config = ReadConfiguration(doc_, files_.configurationPath);
    if (!config.message.empty()) notices_.push_back(config.message);
    CalibrationLoadResult calibration = LoadCalibration(calibration_, files_.calibrationDirectory);
    if (!calibration.message.empty()) notices_.push_back(calibration.message);
    ParseAxes(doc_);
    CompileProgram(doc_);
    // The full path is kept: a cut directory would name another one.
    doc_.StartDirectory = CurrentDirectory();

    for (int id : {201, 202, 203, 102, 103})
        commands_.ShareButtonWithCommand(id);
    InstallOwnCommands();
    for (const AppModule& m : AppModules())
        m.install(*this);
}

MainWindow::~MainWindow() {
    if (hooks_.beforeRelease) hooks_.beforeRelease();
    Release();
}

void MainWindow::InstallOwnCommands() {
    commands_.Register(101, "New", [this] { NewCommand(); });
    commands_.Register(108, "Exit", [this] { ExitCommand(); });
    commands_.Register(304, "Current program", [this] { CurrentProgramCommand(); });
    for (int n = 2; n <= 4; ++n)
        commands_.Register(399 + n, "Electrodes", [this, n] { ElectrodesCommand(n); });
    commands_.Register(404, "Display mode", [this] { DisplayModeCommand(DisplayPotentialTime); });
    commands_.Register(405, "Display mode",
                       [this] { DisplayModeCommand(DisplayPotentialCurrent); });
    // 406 "Slope calculation" and 204 (key D) have no handler on purpose.
}

void MainWindow::SetUp() {
    for (int n = 2; n <= 4; ++n)
        if (!driver_.KvelHasElectrodes(static_cast<std::uint8_t>(n))) ui_.DeleteMenuItem(399 + n);
    // Checked by number: a stored count whose item was removed checks nothing.
    ui_.CheckMenuItem(399 + doc_.Config.Electrodes, true);

    doc_.DisplayMode = DisplayPotentialTime;
    ui_.CheckMenuItem(DisplayPotentialTime, true);
    ui_.CheckMenuItem(DisplayPotentialCurrent, false);

    doc_.DataModified = false;
    doc_.Untitled = true;
    doc_.OpenFilterIndex = 1;
    doc_.SaveFilterIndex = 1;

    graph_.State().System = ui_.DesktopColours();
    graph_.CreateGraphTools();

    printSetup_ = PrintSetup{};
    printSetup_.noPageNumbers = true;
    printSetup_.hidePrintToFile = true;

    GraphViewState& view = graph_.State();
    view.FirstCross = view.SecondCross = PixelPoint{-1, -1};
    view.FirstCrossShown = view.SecondCrossShown = false;
    ResetZoomState(zoom_);

    if (hooks_.insertMethodItems) hooks_.insertMethodItems();
    ApplyCurrentMethod();

    if (!notices_.empty()) {
        // Shown once the window is on the screen, not before it.
        ui_.PostToUiThread([this] {
            for (const std::string& text : notices_)
                ui_.ShowMessageBox(MessageBoxRequest{text, ProgramTitle, MessageButtons::Ok,
                                                     MessageIcon::Exclamation});
        });
    }
}

MessageAnswer MainWindow::Message(int number) {
    const char* text = MessageText(number);
    if (!text) return MessageAnswer::None;
    MessageBoxRequest r;
    r.text = text;
    r.caption = ProgramTitle;
    r.buttons = number == 3 ? MessageButtons::YesNoCancel : MessageButtons::Ok;
    r.icon = MessageIcon::Exclamation;
    return ui_.ShowMessageBox(r);
}

bool MainWindow::QuerySaveData() {
    if (!doc_.DataModified) return true;
    switch (Message(3)) {
    case MessageAnswer::Yes:
        // Save acts as Save as while untitled. A save that failed or was
        // cancelled leaves the data unsaved, and the caller must not discard them.
        commands_.Dispatch(103, CommandSource::Menu);
        return !doc_.DataModified;
    case MessageAnswer::No:
        return true;
    default:
        return false;
    }
}

void MainWindow::RepaintNow() {
    graph_.RepaintNow();
}

void MainWindow::ClearData() {
    ClearDocumentData(doc_);
    for (int id = FirstReadoutField; id <= LastReadoutField; ++id)
        ui_.SetStatusText(id, "");
    ui_.SetCaption(ProgramTitle);
}

void MainWindow::ApplyCurrentMethod() {
    if (hooks_.applyCurrentMethod) {
        hooks_.applyCurrentMethod();
        return;
    }
    doc_.Current = doc_.Methods.Methods[doc_.Methods.CurrentMethod];
    ParseAxes(doc_);
    CompileProgram(doc_);
    RepaintNow();
}

void MainWindow::SetBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    ui_.SetCommandsEnabled(!busy);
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
    Release();
    ui_.DestroyWindow();
}

void MainWindow::CurrentProgramCommand() {
    StoreCurrentMethod(doc_);
    RepaintNow();
}

void MainWindow::ElectrodesCommand(int electrodes) {
    ui_.CheckMenuItem(399 + doc_.Config.Electrodes, false);
    doc_.Config.Electrodes = static_cast<std::uint8_t>(electrodes);
    ui_.CheckMenuItem(399 + doc_.Config.Electrodes, true);
}

void MainWindow::DisplayModeCommand(std::int16_t mode) {
    doc_.DisplayMode = mode;
    ui_.CheckMenuItem(mode, true);
    ui_.CheckMenuItem(mode == DisplayPotentialTime ? DisplayPotentialCurrent : DisplayPotentialTime,
                      false);
    RestoreZoom(zoom_, doc_);
    RepaintNow();
}

void MainWindow::OnCommand(int command, CommandSource source) {
    if (busy_ || released_) return;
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
    SurfaceBatch batch(surface);
    surface.ClearClip();
    surface.FillRect({0, 0, ui_.ClientWidth(), ui_.ClientHeight()},
                     Brush{ui_.DesktopColours().window});
    graph_.PaintGraph(surface);
}

void MainWindow::OnMouse(const MouseEvent& event) {
    if (busy_ || released_) return;
    if (hooks_.mouse) hooks_.mouse(event);
}

bool MainWindow::OnClose() {
    if (busy_) {
        if (hooks_.closeWhileBusy) hooks_.closeWhileBusy();
        return false;
    }
    if (released_) return true;
    if (!QuerySaveData()) return false;
    Release();
    return true;
}

void MainWindow::Release() {
    if (released_) return;
    released_ = true;
    doc_.Data.clear();
    doc_.Data.shrink_to_fit();
    graph_.DeleteGraphTools();
}

} // namespace orvanex
