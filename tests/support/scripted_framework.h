#pragma once
// A window framework without a window system, for tests. It keeps the state
// a real window would show (caption, status texts, menu, cursor), logs every
// message box, chooser, help request and dialog, answers them from scripts
// the test sets up beforehand, and runs dialog classes on scripted controls
// read from the dialog's .ui resource. No event loop: timers run on a
// virtual clock that the test advances.

#include "platform/dialog_resource.h"
#include "platform/menu_resource.h"
#include "platform/window_framework.h"
#include "tests/support/recording_surface.h"

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanex {

class ScriptedFramework;

// The controls of one scripted dialog, with the user's actions.
class ScriptedDialog : public DialogControls {
public:
    struct Control {
        ControlKind kind = ControlKind::Other;
        std::string text;
        int limit = -1;
        bool checked = false;
        bool enabled = true;
        bool isDefault = false;
        std::vector<std::string> items;
        int selection = -1;
    };

    ScriptedDialog(ScriptedFramework& framework, std::string resource, const DialogResource* layout,
                   Dialog& dialog);

    // --- what the user does -------------------------------------------------
    // Replaces the text of an edit (cut to its limit), then notifies Changed.
    void Type(int id, const std::string& text);
    // Clicks a button, radio button or check box (a radio button becomes
    // checked, a check box toggles), then notifies Clicked.
    void Click(int id);
    void Press(int id) { Click(id); }
    // Selects list item `index`, then notifies SelectionChanged.
    void Select(int id, int index);
    // Escape: the Cancel command, also without a Cancel button.
    void Escape();
    // Enter: in a multi-line edit that has the focus (SetFocus), a new line
    // at the end of its text; otherwise clicks the default push button, if
    // there is one.
    void Enter();
    // Lets `ms` of virtual time pass; due dialog timers tick.
    void AdvanceTime(int milliseconds);
    void FireTimer(int timerId);

    // --- what the test reads ------------------------------------------------
    const std::string& Resource() const { return resource_; }
    bool Ended() const { return ended_; }
    int Result() const { return result_; }
    bool TimerRunning(int timerId) const { return timers_.count(timerId) != 0; }
    int TimerPeriod(int timerId) const;
    const Control* Find(int id) const;
    int SurfacesAcquired() const { return surfaces_; }
    // How often ShowChanges was called, and the text control `id` had at the
    // last call ("" before the first).
    int ChangesShown() const { return changesShown_; }
    std::string ShownText(int id) const;

    // --- DialogControls ------------------------------------------------------
    bool HasControl(int id) const override;
    void SetText(int id, const std::string& text) override;
    std::string Text(int id) const override;
    void SetTextLimit(int id, int maxChars) override;
    void SetChecked(int id, bool checked) override;
    bool IsChecked(int id) const override;
    void ClearList(int id) override;
    void AddListItem(int id, const std::string& text) override;
    int ListCount(int id) const override;
    void SetListSelection(int id, int index) override;
    int ListSelection(int id) const override;
    void SetEnabled(int id, bool enabled) override;
    void SetFocus(int id) override;
    void SetCaption(const std::string& caption) override { caption_ = caption; }
    std::string Caption() const override { return caption_; }
    void SetTimer(int timerId, int milliseconds) override;
    void KillTimer(int timerId) override;
    std::unique_ptr<Surface> AcquireSurface() override;
    void ShowChanges() override;
    void EndDialog(int result) override;
    void CopyToClipboard(const std::string& text) override;

    MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override;
    FileDialogResult OpenFileDialog(const FileDialogRequest& request) override;
    FileDialogResult SaveFileDialog(const FileDialogRequest& request) override;
    ColourResult ChooseColour(const ColourRequest& request) override;
    FontResult ChooseFont(const FontRequest& request) override;
    bool PrintDialog(PrintSetup& setup) override;
    void ShowHelpIndex(const std::string& helpFile) override;

private:
    Control* Lookup(int id, const char* operation);
    const Control* Lookup(int id, const char* operation) const;
    void Notify(int id, Notification n);

    ScriptedFramework& framework_;
    std::string resource_;
    bool checkedAgainstResource_;
    Dialog& dialog_;
    std::string caption_;
    std::map<int, Control> controls_;
    struct Timer {
        int period;
        long long due;
    };
    std::map<int, Timer> timers_;
    long long now_ = 0;
    bool ended_ = false;
    int result_ = DialogCancel;
    int surfaces_ = 0;
    int focus_ = 0;
    int changesShown_ = 0;
    std::map<int, std::string> shown_;
};

class ScriptedFramework : public WindowFramework {
public:
    using DialogScript = std::function<void(ScriptedDialog&)>;
    using SurfaceFactory = std::function<std::unique_ptr<Surface>(int width, int height)>;

    // With a resource directory, the menu is MENU_1.menu from there and every
    // dialog's controls come from NAME.ui there (a dialog using a control its
    // resource lacks is logged in Faults()). Without one, the menu is empty
    // and dialogs accept any control number.
    explicit ScriptedFramework(std::string resourceDirectory = {});

    // The resource directory of the source tree (ORVANEX_SOURCE_DIR/resources).
    static std::string SourceResourceDirectory();

    // --- scripts -------------------------------------------------------------
    // What the user does in the next dialog(s) built from `resource`. Each run
    // of that dialog takes the oldest script; with none left the dialog is
    // cancelled right after its set-up, as by Escape.
    void OnDialog(const std::string& resource, DialogScript script);
    // Answers of the next message boxes, oldest first. Without one, a box is
    // answered with its first button (OK or Yes).
    void QueueAnswer(MessageAnswer answer);
    void QueueFileDialog(FileDialogResult result);
    void QueueColour(ColourResult result);
    void QueueFont(FontResult result);
    // The next print dialog: confirmed or cancelled; a printer name and a
    // number of copies the user picked there (empty, 0: left as they were).
    void QueuePrintDialog(bool confirmed, std::string printer = {}, int copies = 0);
    void SetKeyDown(Key key, bool down);
    // Surfaces of the window and of dialogs; by default RecordingSurfaces
    // that nobody reads.
    void SetSurfaceFactory(SurfaceFactory factory) { surfaceFactory_ = std::move(factory); }
    // The printer of AcquirePrinterSurface: its page in portrait (landscape
    // swaps the sides) and resolution; by default A4 at 300 dpi. A refused
    // printer gives no surface.
    void SetPrinterPage(PixelSize portraitPage, Resolution resolution);
    void RefusePrinter(bool refused) { printerRefused_ = refused; }
    // The printers the system knows; by default one, "Scripted printer",
    // ready and the default. An empty default name: no default printer.
    void AddPrinter(const std::string& name, PrinterInfo info = {true, false, true});
    void RemovePrinters() { printers_.clear(); }
    void SetDefaultPrinter(std::string name) { defaultPrinter_ = std::move(name); }
    // How many times a job's End asks the abort check while it spools
    // (1 by default), and how the next job ends if it is not halted.
    void SetSpoolSteps(int steps) { spoolSteps_ = steps; }
    void FailNextPrint(PrintOutcome outcome) { nextOutcome_ = outcome; }
    // Called by ProcessPendingEvents, e.g. to click a modeless dialog's button.
    void OnProcessEvents(std::function<void()> hook) { processHook_ = std::move(hook); }

    // --- the window's events, as the window system would send them ------------
    void Attach(WindowClient* client) { client_ = client; }
    void Command(int command, CommandSource source = CommandSource::Menu);
    void PressKey(const std::string& key); // by MAIN_ACCEL
    void Resize(int width, int height);
    void Paint();
    bool RequestClose();
    void Mouse(const MouseEvent& event);
    void CursorKey(const KeyEvent& event); // an arrow (no accelerator)
    void Activate(bool byMouse);
    // Lets virtual time pass; due window timers run in order.
    void AdvanceTime(int milliseconds);
    void RunPostedTasks();

    // --- what the test reads -------------------------------------------------
    struct MessageBoxRecord {
        std::string owner; // "" for the main window, else the dialog resource
        MessageBoxRequest request;
        MessageAnswer answer;
    };
    const std::vector<MessageBoxRecord>& MessageBoxes() const { return boxes_; }
    struct FileDialogRecord {
        bool save;
        std::string owner;
        FileDialogRequest request;
    };
    const std::vector<FileDialogRecord>& FileDialogs() const { return fileDialogs_; }
    const std::vector<ColourRequest>& ColourRequests() const { return colourRequests_; }
    const std::vector<FontRequest>& FontRequests() const { return fontRequests_; }
    int PrintDialogsShown() const { return printDialogs_; }
    // The settings each print dialog opened on.
    const std::vector<PrintSetup>& PrintDialogSetups() const { return printDialogSetups_; }
    // A job of AcquirePrinterSurface: what it asked for and what each page
    // received (a recording surface per page; the drawing state carries over
    // to the next page unrecorded).
    struct PrintJob {
        PrintRequest request;
        PixelSize pageSize{};
        std::vector<RecordingSurface> pages;
        int newPageCalls = 0;
        bool ended = false;
        int spoolSteps = 1;
        int abortChecks = 0;
        PrintOutcome outcome = PrintOutcome::Done;
    };
    const std::deque<PrintJob>& PrintJobs() const { return printJobs_; }
    const std::vector<std::string>& HelpRequests() const { return helpRequests_; }
    // What the dialogs put on the clipboard, last of all.
    const std::string& Clipboard() const { return clipboard_; }
    void SetClipboard(std::string text) { clipboard_ = std::move(text); }
    // Resources of every dialog run, in order (modeless ones too).
    const std::vector<std::string>& DialogsRun() const { return dialogsRun_; }
    const std::vector<std::string>& Faults() const { return faults_; }
    const MenuModel& Menu() const { return menu_; }
    const std::vector<ChildControl>& Children() const { return children_; }
    const std::vector<Accelerator>& Accelerators() const { return accelerators_; }
    CursorShape Cursor() const { return cursor_; }
    bool CommandsEnabled() const { return commandsEnabled_; }
    bool Destroyed() const { return destroyed_; }
    int WindowSurfacesAcquired() const { return windowSurfaces_; }
    int PaintsSent() const { return paints_; }
    bool TimerRunning(TimerId id) const { return timers_.count(id) != 0; }
    std::size_t TimersRunning() const { return timers_.size(); }
    ScriptedDialog* Modeless(const std::string& resource);

    // --- WindowFramework -----------------------------------------------------
    void SetCaption(const std::string& caption) override { caption_ = caption; }
    std::string Caption() const override { return caption_; }
    void CreateChild(const ChildControl& control) override { children_.push_back(control); }
    void SetStatusText(int fieldId, const std::string& text) override;
    std::string StatusText(int fieldId) const override;
    void SetStatusDetail(int fieldId, const std::string& text) override;
    std::string StatusDetail(int fieldId) const override;
    bool HasMenuItem(int command) const override { return menu_.Has(command); }
    void CheckMenuItem(int command, bool checked) override { menu_.Check(command, checked); }
    bool IsMenuItemChecked(int command) const override { return menu_.IsChecked(command); }
    void InsertMenuItem(int beforeCommand, int command, const std::string& label) override;
    void DeleteMenuItem(int command) override { menu_.Delete(command); }
    void SetMenuItemText(int command, const std::string& label) override {
        menu_.SetText(command, label);
    }
    std::string MenuItemText(int command) const override { return menu_.Text(command); }
    void SetCommandsEnabled(bool enabled) override { commandsEnabled_ = enabled; }
    void SetCursor(CursorShape shape) override { cursor_ = shape; }
    bool IsKeyDown(Key key) const override;
    bool WasKeyPressed(Key key) override;
    TimerId StartTimer(int milliseconds, bool periodic, std::function<void()> callback) override;
    void StopTimer(TimerId id) override { timers_.erase(id); }
    std::unique_ptr<Surface> AcquireWindowSurface() override;
    // The surface must not outlive the framework.
    std::unique_ptr<PagedSurface> AcquirePrinterSurface(const PrintRequest& request) override;
    std::string DefaultPrinterName() override;
    PrinterInfo QueryPrinter(const std::string& name) override;
    int ClientWidth() const override { return width_; }
    int ClientHeight() const override { return height_; }
    // Like the window system: callable from a worker thread.
    void PostToUiThread(std::function<void()> task) override;
    void DestroyWindow() override { destroyed_ = true; }

    int RunModal(const std::string& resource, Dialog& dialog) override;
    std::unique_ptr<ModelessDialog> OpenModeless(const std::string& resource,
                                                 Dialog& dialog) override;
    void ProcessPendingEvents() override;

    MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override {
        return Box("", request);
    }
    FileDialogResult OpenFileDialog(const FileDialogRequest& request) override {
        return FileDialog(false, "", request);
    }
    FileDialogResult SaveFileDialog(const FileDialogRequest& request) override {
        return FileDialog(true, "", request);
    }
    ColourResult ChooseColour(const ColourRequest& request) override;
    FontResult ChooseFont(const FontRequest& request) override;
    bool PrintDialog(PrintSetup& setup) override;
    void ShowHelpIndex(const std::string& helpFile) override { helpRequests_.push_back(helpFile); }

    // Shared with ScriptedDialog.
    MessageAnswer Box(const std::string& owner, const MessageBoxRequest& request);
    FileDialogResult FileDialog(bool save, const std::string& owner,
                                const FileDialogRequest& request);
    std::unique_ptr<Surface> MakeSurface(int width, int height);
    void Fault(const std::string& text) { faults_.push_back(text); }

private:
    friend class ScriptedDialog;
    const DialogResource* LoadResource(const std::string& resource);

    std::string resourceDir_;
    WindowClient* client_ = nullptr;
    std::string caption_;
    // Status texts and posted tasks are reached from a run's threads too.
    mutable std::mutex threadMutex_;
    std::map<int, std::string> status_;
    std::map<int, std::string> statusDetails_;
    std::vector<ChildControl> children_;
    MenuModel menu_;
    std::vector<Accelerator> accelerators_;
    bool commandsEnabled_ = true;
    CursorShape cursor_ = CursorShape::Arrow;
    std::atomic<bool> escapeDown_{false};
    std::atomic<bool> controlDown_{false};
    std::atomic<bool> escapePressed_{false};
    std::atomic<bool> controlPressed_{false};
    bool destroyed_ = false;
    int width_ = 0;
    int height_ = 0;
    std::atomic<int> windowSurfaces_{0};
    int paints_ = 0;

    std::map<std::string, std::deque<DialogScript>> scripts_;
    std::map<std::string, std::optional<DialogResource>> resources_;
    std::deque<MessageAnswer> answers_;
    std::deque<FileDialogResult> fileResults_;
    std::deque<ColourResult> colourResults_;
    std::deque<FontResult> fontResults_;
    struct PrintChoice {
        bool confirmed;
        std::string printer;
        int copies;
    };
    std::deque<PrintChoice> printResults_;
    std::vector<PrintSetup> printDialogSetups_;
    std::map<std::string, PrinterInfo> printers_{{"Scripted printer", {true, false, true}}};
    std::string defaultPrinter_ = "Scripted printer";
    int spoolSteps_ = 1;
    PrintOutcome nextOutcome_ = PrintOutcome::Done;
    SurfaceFactory surfaceFactory_;
    std::function<void()> processHook_;

    std::vector<MessageBoxRecord> boxes_;
    std::vector<FileDialogRecord> fileDialogs_;
    std::vector<ColourRequest> colourRequests_;
    std::vector<FontRequest> fontRequests_;
    int printDialogs_ = 0;
    PixelSize printerPage_{2480, 3508};
    Resolution printerResolution_{300, 300};
    bool printerRefused_ = false;
    std::deque<PrintJob> printJobs_; // a deque: the surfaces keep pointers to their jobs
    std::vector<std::string> helpRequests_;
    std::string clipboard_;
    std::vector<std::string> dialogsRun_;
    std::vector<std::string> faults_;
    std::vector<ScriptedDialog*> modeless_;

    struct Timer {
        int period;
        bool periodic;
        long long due;
        std::function<void()> callback;
    };
    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;
    long long now_ = 0;
    std::deque<std::function<void()>> posted_;
};

} // namespace orvanex
