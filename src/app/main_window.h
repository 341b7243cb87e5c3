#pragma once
// The main window: owns the document from start to exit, routes every
// command number through its table and offers the services the other parts
// call (ShowMessage, QuerySaveData, RepaintNow, ClearData). Plain C++: the
// window system is reached through the WindowFramework it is given.

#include "acquisition/calibration.h"
#include "acquisition/device_access.h"
#include "app/command_table.h"
#include "app/startup.h"
#include "display/graph_view.h"
#include "display/zoom_state.h"
#include "driver/driver.h"
#include "model/record.h"
#include "platform/message_service.h"
#include "platform/messages.h"
#include "platform/window_framework.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvanex {

struct ControlGeometry {
    int id;
    int x, y, width, height;
    const char* caption; // buttons only
};

// Client coordinates of the status strip and the button row (the ids are
// those of platform/status_fields.h).
extern const ControlGeometry StatusFrames[6]; // id 0: black frames, no text
extern const ControlGeometry StatusFields[6]; // 901..906
extern const ControlGeometry PushButtons[6];  // 201, 202, 203, 102, 103, 106

struct AppModules;

// What a module may set for the window to call. Empty until set; the window
// checks before it calls.
struct WindowHooks {
    // The graph's mouse gestures.
    std::function<void(const MouseEvent&)> mouse;
    // The cursor keys of the graph's read-out.
    std::function<void(const KeyEvent&)> key;
};

class MainWindow : public WindowClient, public MessageService, public GraphHost {
public:
    // Runs the document start-up (StartDocument), then installs the commands
    // of this window and of its modules (InstallModules).
    MainWindow(WindowFramework& ui, Driver& driver, StartupFiles files = {});
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The window set-up, once the window and its controls exist.
    void SetUp();

    // --- services --------------------------------------------------------
    // Shows message `number`; its answer, or None when it has no text.
    MessageAnswer Message(int number);
    void ShowMessage(int number) override { Message(number); }
    // True when the caller may discard the points (asks when unsaved).
    bool QuerySaveData();
    // Redraws the whole graph at once from the document.
    void RepaintNow();
    // Empties the points and fields 902..906, marks the document saved and
    // untitled, and resets the caption. No redraw.
    void ClearData();
    // Makes Methods[CurrentMethod] the current record, parses the axes,
    // compiles the program and redraws.
    void ApplyCurrentMethod();

    // While busy (a run holds the document on its own thread) every command
    // is disabled, closing is refused and paints only show the back buffer.
    void SetBusy(bool busy);
    bool Busy() const { return busy_; }

    // --- the commands of this window ----------------------------------------
    void NewCommand();
    void ExitCommand();
    void CurrentProgramCommand();
    void ElectrodesCommand(int electrodes);
    void DisplayModeCommand(std::int16_t mode);

    // --- WindowClient ---------------------------------------------------------
    void OnCommand(int command, CommandSource source) override;
    void OnResize(int clientWidth, int clientHeight) override;
    void OnActivate(bool byMouse) override;
    void OnPaint(Surface& surface) override;
    void OnMouse(const MouseEvent& event) override;
    void OnKey(const KeyEvent& event) override;
    // Opens the file as Open would, asking to save unsaved data first.
    void OnFileDropped(const std::string& path) override;
    // Adds the file as an overlay (dropped with Ctrl held).
    void OnFileDroppedAsOverlay(const std::string& path) override;
    bool OnClose() override;
    // A run stops and keeps its points; points not saved stay in their
    // journal, which the next start offers. From now on nothing is asked,
    // no command runs and closing is agreed to.
    void OnSessionEnd() override;
    bool SessionEnding() const { return ending_; }

    // --- GraphHost ------------------------------------------------------------
    std::unique_ptr<Surface> AcquireWindowSurface() override { return ui_.AcquireWindowSurface(); }
    void GraphRedrawn() override;

    // --- what the modules work on -------------------------------------------
    WindowFramework& Ui() { return ui_; }
    Driver& Devices() { return driver_; }
    // Claiming the instrument around a run or a calibration.
    DeviceLink& DeviceAccess() { return devices_; }
    CalibrationTable& Calibration() { return calibration_; }
    Document& Doc() { return doc_; }
    const Document& Doc() const { return doc_; }
    GraphView& Graph() { return graph_; }
    ZoomState& Zoom() { return zoom_; }
    CommandTable& Commands() { return commands_; }
    WindowHooks& Hooks() { return hooks_; }
    // The modules installed into this window, by name.
    AppModules& Modules() { return *modules_; }
    PrintSetup& PrintSettings() { return printSetup_; }
    const StartupFiles& Files() const { return files_; }
    // Scratch text of the small dialogs (21 bytes in the record layouts).
    std::string& DialogBuffer() { return dialogBuffer_; }
    // Texts shown once the window is up: problems met while reading the
    // start-up files or binding the instrument.
    const std::vector<std::string>& StartupNotices() const { return notices_; }
    // Before SetUp: one more text for that list.
    void AddStartupNotice(std::string text) { notices_.push_back(std::move(text)); }
    bool Released() const { return released_; }

private:
    void InstallOwnCommands();
    void Release();
    // Points not saved that no journal holds (its run could not write one,
    // or an export replaced their file) get a journal of their own.
    void KeepUnsavedInJournal();
    // The paint after a change of size: the whole client area in the
    // window's background first, so nothing of the old picture stays.
    void PaintWhole(Surface& surface);

    WindowFramework& ui_;
    Driver& driver_;
    StartupFiles files_;
    Document doc_;
    CalibrationTable calibration_;
    DeviceLink devices_;
    GraphView graph_;
    ZoomState zoom_;
    CommandTable commands_;
    WindowHooks hooks_;
    PrintSetup printSetup_;
    std::string dialogBuffer_;
    std::vector<std::string> notices_;
    std::unique_ptr<AppModules> modules_; // goes before the table that holds its handlers
    bool busy_ = false;
    bool released_ = false;
    bool ending_ = false;
    bool layoutPending_ = false;
    int pendingWidth_ = 0;
    int pendingHeight_ = 0;
};

} // namespace orvanex
