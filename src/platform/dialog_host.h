#pragma once
// Dialogs built from a named resource (resources/NAME.ui). A dialog class is
// plain C++: SetUp fills the controls, OnCommand reacts to control
// notifications, Ok validates and stores. Controls are addressed by their
// numbers, exactly as in the resource. The host (Qt, or the scripted host of
// the tests) builds the controls and routes the notifications.

#include "platform/common_dialogs.h"
#include "platform/surface.h"

#include <memory>
#include <string>

namespace orvanex {

// Results a dialog ends with; the numbers of the OK and Cancel buttons.
constexpr int DialogOk = 1;
constexpr int DialogCancel = 2;

enum class Notification {
    Clicked,          // push button, radio button, check box
    Changed,          // the text of an edit was changed by the user
    SelectionChanged, // a drop-down list's selection was changed by the user
};

// The controls of one open dialog, and what the dialog owns: its caption,
// its timers, its client-area drawing surface, and the message boxes and
// choosers it opens (CommonDialogs, owned by the dialog).
class DialogControls : public CommonDialogs {
public:
    virtual bool HasControl(int id) const = 0;

    // Edits and static texts. Setting a text does not notify the dialog.
    virtual void SetText(int id, const std::string& text) = 0;
    virtual std::string Text(int id) const = 0;
    // Longest text the user can type into edit `id`.
    virtual void SetTextLimit(int id, int maxChars) = 0;

    // Radio buttons and check boxes; radio buttons never group themselves.
    virtual void SetChecked(int id, bool checked) = 0;
    virtual bool IsChecked(int id) const = 0;

    // Drop-down lists. Selection -1 means none.
    virtual void ClearList(int id) = 0;
    virtual void AddListItem(int id, const std::string& text) = 0;
    virtual int ListCount(int id) const = 0;
    virtual void SetListSelection(int id, int index) = 0;
    virtual int ListSelection(int id) const = 0;

    virtual void SetEnabled(int id, bool enabled) = 0;
    virtual void SetFocus(int id) = 0;

    virtual void SetCaption(const std::string& caption) = 0;
    virtual std::string Caption() const = 0;

    // Periodic timer `timerId` of this dialog (a second call restarts it);
    // each tick calls Dialog::OnTimer. All die with the dialog.
    virtual void SetTimer(int timerId, int milliseconds) = 0;
    virtual void KillTimer(int timerId) = 0;

    // A surface on the dialog's own client area, in client pixels; what is
    // drawn shows when the surface is released.
    virtual std::unique_ptr<Surface> AcquireSurface() = 0;

    // Paints what was changed at once instead of at the next turn of the
    // event loop: for a long operation inside a notification, whose texts
    // must be on the screen before it starts.
    virtual void ShowChanges() {}

    // Closes the dialog; RunModal returns `result`.
    virtual void EndDialog(int result) = 0;

    // Puts `text` (UTF-8) on the desktop's clipboard, for pasting elsewhere.
    virtual void CopyToClipboard(const std::string& text) = 0;
};

class Dialog {
public:
    virtual ~Dialog() = default;

    // After the controls exist and before the dialog is shown.
    virtual void SetUp(DialogControls&) {}

    // A notification of control `id`. Button 1 (OK, also Enter on the
    // default button) calls Ok and closes with DialogOk when it accepts;
    // 2 (Cancel, also Escape) calls Cancel and closes with DialogCancel.
    virtual void OnCommand(DialogControls& controls, int id, Notification notification);

    // Validates and stores. False keeps the dialog open.
    virtual bool Ok(DialogControls&) { return true; }
    virtual void Cancel(DialogControls&) {}

    virtual void OnTimer(DialogControls&, int /*timerId*/) {}
};

// A modeless dialog stays open while the code that opened it goes on.
class ModelessDialog {
public:
    virtual ~ModelessDialog() = default; // closes the dialog if still open
    virtual DialogControls& Controls() = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
};

class DialogHost {
public:
    virtual ~DialogHost() = default;

    // Runs `dialog` modally on the controls of resource `resource`; returns
    // the result passed to EndDialog. A resource that does not exist shows
    // nothing and returns DialogCancel.
    virtual int RunModal(const std::string& resource, Dialog& dialog) = 0;

    // Opens a modeless dialog owned by the main window; null when the
    // resource does not exist.
    virtual std::unique_ptr<ModelessDialog> OpenModeless(const std::string& resource,
                                                         Dialog& dialog) = 0;

    // Handles the window events that are waiting, then returns (used while a
    // long operation keeps a modeless dialog responsive).
    virtual void ProcessPendingEvents() = 0;
};

} // namespace orvanex
