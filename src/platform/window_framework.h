#pragma once
// The window-framework layer: what the main window needs from the window
// system. The application code (src/app) talks only to these interfaces; the
// Qt implementation lives in platform/qt, the scripted one used by the tests
// in tests/support/scripted_framework.h.

#include "platform/common_dialogs.h"
#include "platform/dialog_host.h"
#include "platform/printer_host.h"
#include "platform/surface.h"

#include <functional>
#include <memory>
#include <string>

namespace orvanex {

enum class CursorShape { Arrow, Wait };
enum class Key { Escape, Control };

// Where a command number came from. Push buttons carry their control id,
// which for every button is also a command number.
enum class CommandSource { Menu, Accelerator, Button };

struct MouseEvent {
    enum Kind { LeftDown, LeftDoubleClick, RightDown, Move, RightUp };
    Kind kind = LeftDown;
    int x = 0; // client pixels
    int y = 0;
    bool leftHeld = false;
    bool rightHeld = false;
    bool controlHeld = false;
};

// Keys of the main window that are no accelerator: the arrows that step the
// graph's read-out.
struct KeyEvent {
    enum Kind { Left, Right };
    Kind kind = Left;
    bool controlHeld = false;
};

// The main window's side: the framework turns window-system events into
// these calls, one at a time on the user-interface thread.
class WindowClient {
public:
    virtual ~WindowClient() = default;
    virtual void OnCommand(int command, CommandSource source) = 0;
    virtual void OnResize(int clientWidth, int clientHeight) = 0;
    // After the window became active; byMouse when a mouse click did it.
    virtual void OnActivate(bool byMouse) = 0;
    // Draw the whole client area on `surface` (the window's back buffer).
    virtual void OnPaint(Surface& surface) = 0;
    virtual void OnMouse(const MouseEvent& event) = 0;
    virtual void OnKey(const KeyEvent& /*event*/) {}
    // A data file (*.orx) was dropped on the window.
    virtual void OnFileDropped(const std::string& /*path*/) {}
    // A data file dropped with Ctrl held: drawn beside the measurement.
    virtual void OnFileDroppedAsOverlay(const std::string& /*path*/) {}
    // The user asked to close the window; false keeps it open.
    virtual bool OnClose() = 0;
    // The system ends the program (its session ends): the window goes at
    // once, whatever dialog is open, and asks nothing more.
    virtual void OnSessionEnd() {}
};

using TimerId = int; // 0 is never a valid timer

// Child controls of the main window's client area, at fixed client
// coordinates. Frames are black rectangles without text; statics show a text
// set by id; a push button sends its id as a command (CommandSource::Button).
struct ChildControl {
    enum Kind { Frame, Static, PushButton };
    Kind kind = Static;
    int id = 0; // 0 for frames
    int x = 0, y = 0, width = 0, height = 0;
    std::string caption; // push buttons
    bool operator==(const ChildControl&) const = default;
};

class WindowFramework : public CommonDialogs, public DialogHost, public PrinterHost {
public:
    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() const = 0;

    // Created in the order of the calls; later ones lie on top.
    virtual void CreateChild(const ChildControl& control) = 0;

    // Static texts of the status strip, by control id (901..906). Callable
    // from any thread.
    virtual void SetStatusText(int fieldId, const std::string& text) = 0;
    virtual std::string StatusText(int fieldId) const = 0;
    // A line of detail about a field's text, shown at once under the field
    // and again while the pointer rests on it (a tooltip); a new text of the
    // field drops it. Callable from any thread.
    virtual void SetStatusDetail(int fieldId, const std::string& text) = 0;
    virtual std::string StatusDetail(int fieldId) const = 0;

    // Menu items addressed by command number. Operations on a number the
    // menu does not hold change nothing.
    virtual bool HasMenuItem(int command) const = 0;
    virtual void CheckMenuItem(int command, bool checked) = 0;
    virtual bool IsMenuItemChecked(int command) const = 0;
    // Inserts item `command` in front of item `beforeCommand`, in its popup.
    virtual void InsertMenuItem(int beforeCommand, int command, const std::string& label) = 0;
    virtual void DeleteMenuItem(int command) = 0;
    virtual void SetMenuItemText(int command, const std::string& label) = 0;
    virtual std::string MenuItemText(int command) const = 0;

    // Menu, accelerators and push buttons together (off while a run holds
    // the document).
    virtual void SetCommandsEnabled(bool enabled) = 0;

    virtual void SetCursor(CursorShape shape) = 0;

    // Whether the key is down at this moment; callable from any thread.
    virtual bool IsKeyDown(Key key) const = 0;
    // Whether the key went down since the last call for it, even if it is up
    // again; the call takes that press. Callable from any thread.
    virtual bool WasKeyPressed(Key key) = 0;

    // Window timers: `callback` runs on the user-interface thread after
    // `milliseconds`, once or every period until stopped.
    virtual TimerId StartTimer(int milliseconds, bool periodic, std::function<void()> callback) = 0;
    virtual void StopTimer(TimerId id) = 0;

    // The window's drawing surface: the back buffer of the client area.
    // What was drawn shows on the screen once the surface is released.
    virtual std::unique_ptr<Surface> AcquireWindowSurface() = 0;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    // A print job, on its first page; nullptr when the printer (or the file)
    // cannot be opened. The job is complete once the surface is ended or
    // destroyed. On the user-interface thread.
    std::unique_ptr<PagedSurface> AcquirePrinterSurface(const PrintRequest& request) override = 0;
    // The desktop's colours for window backgrounds, button faces and text.
    virtual SystemColours DesktopColours() const { return SystemColours{}; }

    // Runs `task` on the user-interface thread (from a worker thread:
    // queued; from the user-interface thread: also queued, after the
    // current event).
    virtual void PostToUiThread(std::function<void()> task) = 0;

    // Destroys the window; the application ends once its event loop
    // returns. The client has already agreed.
    virtual void DestroyWindow() = 0;
};

} // namespace orvanex
