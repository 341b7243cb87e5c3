#pragma once
// The window framework on Qt: the main frame (menu from MENU_1, accelerators
// from MAIN_ACCEL, icon ICON_1, the status strip and push buttons of the
// client area, the client area's back buffer), the desktop's usual keys
// beside them, data files dropped on the window, the window's size and
// position between starts, the standard dialogs, dialog resources, timers and
// key state. It only turns Qt events into calls of the
// WindowClient; what they do is the application's.

#include "platform/menu_resource.h"
#include "platform/qt/qt_printing.h"
#include "platform/window_framework.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QMimeData;
class QMenu;
class QPushButton;
class QShortcut;
class QTimer;

namespace orvanex {
class BackBuffer;
}

namespace orvanex::qt {

class ClientArea;
class KeyStateFilter;

class MainFrame : public QMainWindow {
    Q_OBJECT
public:
    MainFrame();
    ~MainFrame() override;
    void SetClient(WindowClient* client) { client_ = client; }
    WindowClient* Client() const { return client_; }
    ClientArea* Area() const { return area_; }
    // Off while the commands are off: a drop is refused like a command.
    void SetDropsEnabled(bool enabled) { dropsEnabled_ = enabled; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // The data file a drag carries, or empty when it carries none.
    QString DroppableFile(const QMimeData* data) const;
    QStringList DroppableFiles(const QMimeData* data) const;

    WindowClient* client_ = nullptr;
    ClientArea* area_ = nullptr;
    bool dropsEnabled_ = true;
};

class QtFramework : public WindowFramework {
public:
    // Builds the main frame from the menu, accelerator and icon resources.
    // A resource that cannot be read leaves that part empty and is named in
    // ResourceFaults(). `standardKeys` are the desktop's usual keys
    // ("Ctrl+O", ...) and their commands, which the application chooses.
    explicit QtFramework(std::vector<Accelerator> standardKeys = {});
    ~QtFramework() override;

    void Attach(WindowClient* client);
    void Show();
    MainFrame* Frame() const { return frame_; }
    const std::vector<std::string>& ResourceFaults() const { return faults_; }
    // Called once, after the first paint of the client area reached the screen.
    void OnFirstPaint(std::function<void()> callback);
    // The menu's action and the accelerator's shortcut of a command (tests).
    QAction* MenuAction(int command) const;
    std::vector<QShortcut*> Shortcuts() const;
    // The desktop's usual keys (Ctrl+O, ...) and their commands; a key that
    // MAIN_ACCEL already has is left to it.
    std::vector<std::pair<QShortcut*, int>> StandardShortcuts() const { return standardKeys_; }
    // The window's size and position of the last start, from the user's
    // configuration folder (orvanex/window.conf). False when none was kept
    // or it cannot be read; the window keeps its first size then.
    bool RestoreWindowPlacement();
    // Keeps them for the next start; false when the file cannot be written.
    bool SaveWindowPlacement() const;
    // The file they are kept in.
    // The instrument the window's settings name ("instrument=" in the file
    // of PlacementFile); empty when they name none.
    static std::string ConfiguredInstrument();
    static std::string PlacementFile();
    QWidget* StripWidget(int id) const; // status field or push button by id
    QImage BackBufferPicture() const;   // the client area's back buffer as it is now

    // --- WindowFramework
    void SetCaption(const std::string& caption) override;
    std::string Caption() const override;
    void CreateChild(const ChildControl& control) override;
    void SetStatusText(int fieldId, const std::string& text) override;
    std::string StatusText(int fieldId) const override;
    void SetStatusDetail(int fieldId, const std::string& text) override;
    std::string StatusDetail(int fieldId) const override;
    bool HasMenuItem(int command) const override;
    void CheckMenuItem(int command, bool checked) override;
    bool IsMenuItemChecked(int command) const override;
    void InsertMenuItem(int beforeCommand, int command, const std::string& label) override;
    void DeleteMenuItem(int command) override;
    void SetMenuItemText(int command, const std::string& label) override;
    std::string MenuItemText(int command) const override;
    void SetCommandsEnabled(bool enabled) override;
    void SetCursor(CursorShape shape) override;
    bool IsKeyDown(Key key) const override;
    bool WasKeyPressed(Key key) override;
    TimerId StartTimer(int milliseconds, bool periodic, std::function<void()> callback) override;
    void StopTimer(TimerId id) override;
    std::unique_ptr<Surface> AcquireWindowSurface() override;
    // A QPrinter at its high resolution; a PDF file when an output file is
    // asked (qt_printing.h).
    std::unique_ptr<PagedSurface> AcquirePrinterSurface(const PrintRequest& request) override;
    std::string DefaultPrinterName() override;
    PrinterInfo QueryPrinter(const std::string& name) override;
    SystemColours DesktopColours() const override;
    int ClientWidth() const override;
    int ClientHeight() const override;
    void PostToUiThread(std::function<void()> task) override;
    void DestroyWindow() override;

    int RunModal(const std::string& resource, Dialog& dialog) override;
    std::unique_ptr<ModelessDialog> OpenModeless(const std::string& resource,
                                                 Dialog& dialog) override;
    void ProcessPendingEvents() override;

    MessageAnswer ShowMessageBox(const MessageBoxRequest& request) override;
    FileDialogResult OpenFileDialog(const FileDialogRequest& request) override;
    FileDialogResult SaveFileDialog(const FileDialogRequest& request) override;
    ColourResult ChooseColour(const ColourRequest& request) override;
    FontResult ChooseFont(const FontRequest& request) override;
    bool PrintDialog(PrintSetup& setup) override;
    void ShowHelpIndex(const std::string& helpFile) override;

private:
    void BuildMenu();
    void BuildAccelerators();
    void BuildStandardKeys(const std::vector<Accelerator>& table);
    void BuildCursorKeys();
    QAction* MakeAction(int command, const std::string& text);
    void SyncAction(int command);
    bool OnUiThread() const;
    // Runs `f` now on the user-interface thread, or queues it from another.
    void OnUi(std::function<void()> f);

    QPointer<MainFrame> frame_;
    MenuModel menu_;
    std::map<int, QAction*> actions_;
    std::vector<QMenu*> popups_;
    std::vector<std::pair<QShortcut*, int>> shortcuts_;
    std::vector<std::pair<QShortcut*, int>> standardKeys_;
    std::vector<QShortcut*> cursorKeys_; // the arrows of the graph's read-out
    std::map<int, QLabel*> fields_;
    std::map<int, QPushButton*> buttons_;
    mutable std::mutex textMutex_;
    std::map<int, std::string> statusTexts_; // readable from any thread
    std::map<int, std::string> statusDetails_;
    std::string caption_;
    std::map<TimerId, QTimer*> timers_;
    TimerId nextTimer_ = 1;
    bool waitCursor_ = false;
    std::unique_ptr<KeyStateFilter> keys_;
    std::vector<std::string> faults_;
    QtPrinters printers_;
};

} // namespace orvanex::qt
