/*
 * Plays the window system for tests: dialogs are tables of controls, timers run on a virtual clock
 * that the test advances, and the user's answers come from queues. RunModal builds a
 * ScriptedDialog, lets the program's Dialog set it up and runs the next script queued for that
 * resource; what the script types and clicks reaches the program through OnCommand. Message boxes
 * and the file, colour, font and print dialogs are logged and answered from their queues, or by a
 * default when a queue is empty. Misuse is reported through Fault, and drawing goes to surfaces
 * made by surfaceFactory_.
 */
#include "tests/support/scripted_framework.h"

#include "model/utf8.h"
#include "tests/support/recording_surface.h"

#include <algorithm>
#include <cstdlib>

namespace orvanex {

namespace {

// The answer Box falls back on when none is queued, or when the queued one names a button the box
// does not have.
MessageAnswer FirstButton(MessageButtons b) {
    switch (b) {
    case MessageButtons::Ok:
    case MessageButtons::OkCancel:
        return MessageAnswer::Ok;
    case MessageButtons::YesNo:
    case MessageButtons::YesNoCancel:
        return MessageAnswer::Yes;
    }
    return MessageAnswer::Ok;
}

// Tells whether the box has the button a test wants pressed: Cancel fits OkCancel and YesNoCancel,
// but not YesNo.
bool AnswerFits(MessageButtons b, MessageAnswer a) {
    switch (b) {
    case MessageButtons::Ok:
        return a == MessageAnswer::Ok;
    case MessageButtons::OkCancel:
        return a == MessageAnswer::Ok || a == MessageAnswer::Cancel;
    case MessageButtons::YesNo:
        return a == MessageAnswer::Yes || a == MessageAnswer::No;
    case MessageButtons::YesNoCancel:
        return a == MessageAnswer::Yes || a == MessageAnswer::No || a == MessageAnswer::Cancel;
    }
    return false;
}

// Ties a modeless dialog to the framework's registry: the constructor enters its controls and the
// destructor takes them out, so that Modeless() cannot return a destroyed dialog. The registry is
// held by reference, so the framework must outlive this object.
class ScriptedModeless : public ModelessDialog {
public:
    ScriptedModeless(ScriptedFramework& f, std::vector<ScriptedDialog*>& registry,
                     const std::string& resource, const DialogResource* layout, Dialog& dialog)
        : registry_(registry), controls_(f, resource, layout, dialog) {
        registry_.push_back(&controls_);
    }
    ~ScriptedModeless() override {
        registry_.erase(std::remove(registry_.begin(), registry_.end(), &controls_),
                        registry_.end());
    }
    DialogControls& Controls() override { return controls_; }
    bool IsOpen() const override { return !controls_.Ended(); }
    // Ends the dialog directly, with DialogCancel as its result and without an OnCommand to the
    // program. Closing a second time does nothing.
    void Close() override {
        if (!controls_.Ended()) controls_.EndDialog(DialogCancel);
    }
    ScriptedDialog& Scripted() { return controls_; }

private:
    std::vector<ScriptedDialog*>& registry_;
    ScriptedDialog controls_;
};

} // namespace

// ---------------------------------------------------------------------------
// ScriptedDialog

ScriptedDialog::ScriptedDialog(ScriptedFramework& framework, std::string resource,
                               const DialogResource* layout, Dialog& dialog)
    : framework_(framework), resource_(std::move(resource)),
      checkedAgainstResource_(layout != nullptr), dialog_(dialog) {
    // Without a layout the table starts empty, and Lookup adds the controls as they are first
    // used.
    if (!layout) return;
    caption_ = layout->caption;
    for (const auto& [id, c] : layout->controls) {
        Control k;
        k.kind = c.kind;
        k.text = c.text;
        // A negative limit means no limit; Type and Enter both read it that way.
        k.limit = c.maxLength;
        k.checked = c.checked;
        k.isDefault = c.isDefault;
        k.items = c.items;
        // A list with items starts on its first one, an empty list on -1 for no selection.
        k.selection = c.items.empty() ? -1 : 0;
        controls_[id] = k;
    }
}

const ScriptedDialog::Control* ScriptedDialog::Find(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

// Finds a control for an operation that may change it. When the dialog has a resource, an id
// missing from it is a fault and gives null, and the callers then skip their work. Without a
// resource the control is created with its defaults, so that dialogs can be tested without any
// resource files.
ScriptedDialog::Control* ScriptedDialog::Lookup(int id, const char* operation) {
    auto it = controls_.find(id);
    if (it != controls_.end()) return &it->second;
    if (checkedAgainstResource_) {
        framework_.Fault(resource_ + ": " + operation + " on control " + std::to_string(id) +
                         ", which the resource does not have");
        return nullptr;
    }
    return &controls_[id];
}

// The const form cannot create a control. An unknown id gives null, which the getters turn into
// neutral values: an empty text, a count of 0, a selection of -1.
const ScriptedDialog::Control* ScriptedDialog::Lookup(int id, const char* operation) const {
    auto it = controls_.find(id);
    if (it != controls_.end()) return &it->second;
    if (checkedAgainstResource_)
        framework_.Fault(resource_ + ": " + operation + " on control " + std::to_string(id) +
                         ", which the resource does not have");
    return nullptr;
}

// The way from the test's typing, clicking and selecting to the program's OnCommand. A dialog that
// has ended gets no more notifications; an attempt is a fault, since a closed window has no
// controls to use.
void ScriptedDialog::Notify(int id, Notification n) {
    if (ended_) {
        framework_.Fault(resource_ + ": control " + std::to_string(id) +
                         " used after the dialog closed");
        return;
    }
    dialog_.OnCommand(*this, id, n);
}

// Replaces the whole text instead of adding to it, and sends one Changed for the lot, not one for
// each character.
void ScriptedDialog::Type(int id, const std::string& text) {
    Control* c = Lookup(id, "typing");
    if (!c) return;
    if (!c->enabled) {
        framework_.Fault(resource_ + ": typing into disabled control " + std::to_string(id));
        return;
    }
    // The limit counts characters, not bytes: with a limit of 3, "µm/s" is cut to "µm/", although
    // that takes 4 bytes.
    c->text = c->limit >= 0 && Utf8CharCount(text) > std::size_t(c->limit)
                  ? FirstUtf8Chars(text, c->limit)
                  : text;
    Notify(id, Notification::Changed);
}

void ScriptedDialog::Click(int id) {
    Control* c = Lookup(id, "click");
    if (!c) return;
    if (!c->enabled) {
        framework_.Fault(resource_ + ": click on disabled control " + std::to_string(id));
        return;
    }
    // The mark changes before the notification, so that a handler calling IsChecked sees the new
    // state. A radio button sets only itself; clearing the others of its group is left to the
    // program.
    if (c->kind == ControlKind::RadioButton)
        c->checked = true;
    else if (c->kind == ControlKind::CheckBox)
        c->checked = !c->checked;
    Notify(id, Notification::Clicked);
}

void ScriptedDialog::Select(int id, int index) {
    Control* c = Lookup(id, "selection");
    if (!c) return;
    // A user cannot pick a row that is not there, so a wrong index is a fault here, while
    // SetListSelection turns it into -1.
    if (index < 0 || index >= static_cast<int>(c->items.size())) {
        framework_.Fault(resource_ + ": list " + std::to_string(id) + " has no item " +
                         std::to_string(index));
        return;
    }
    c->selection = index;
    Notify(id, Notification::SelectionChanged);
}

// Sends what a click on the cancel button would send, but without Lookup, so it also works in a
// dialog that has no such button.
void ScriptedDialog::Escape() {
    Notify(DialogCancel, Notification::Clicked);
}

void ScriptedDialog::Enter() {
    // A multi-line edit with the focus takes Enter as a new line.
    if (auto f = controls_.find(focus_);
        f != controls_.end() && f->second.kind == ControlKind::MultiLineEdit) {
        Control& c = f->second;
        // A disabled edit with the focus swallows the key; the default button is not tried
        // instead.
        if (!c.enabled) return;
        if (c.limit < 0 || Utf8CharCount(c.text) < std::size_t(c.limit)) c.text += "\n";
        Notify(focus_, Notification::Changed);
        return;
    }
    for (const auto& [id, c] : controls_)
        if (c.kind == ControlKind::PushButton && c.isDefault && c.enabled) {
            // Returning right after the click matters: the handler may add controls, or otherwise
            // change controls_, while the loop still holds an iterator into it.
            Click(id);
            return;
        }
}

// 0 can stand for a timer that is not running, because SetTimer stores no period below 1.
int ScriptedDialog::TimerPeriod(int timerId) const {
    auto it = timers_.find(timerId);
    return it == timers_.end() ? 0 : it->second.period;
}

// Jumps from one due time to the next, so that OnTimer calls come in the order of their times and
// a timer can fire more than once. A timer of 100 ms set at time 0 fires at 100 and 200 when the
// clock advances by 250, and is next due at 300.
void ScriptedDialog::AdvanceTime(int milliseconds) {
    long long end = now_ + milliseconds;
    for (;;) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.due <= end &&
                (next == timers_.end() || it->second.due < next->second.due))
                next = it;
        // Looked up afresh on each turn, because a handler may start or kill timers or end the
        // dialog, which stops the loop here.
        if (next == timers_.end() || ended_) break;
        now_ = next->second.due;
        // Moved on before the handler runs: OnTimer may kill this very timer, after which next
        // must not be touched.
        next->second.due += next->second.period;
        dialog_.OnTimer(*this, next->first);
    }
    now_ = end;
}

// Calls the handler once without moving the clock or the due time, so a later AdvanceTime still
// fires the timer on its old schedule.
void ScriptedDialog::FireTimer(int timerId) {
    if (!timers_.count(timerId)) {
        framework_.Fault(resource_ + ": timer " + std::to_string(timerId) + " is not running");
        return;
    }
    dialog_.OnTimer(*this, timerId);
}

// A plain question: unlike Lookup it neither reports a fault nor creates the control.
bool ScriptedDialog::HasControl(int id) const {
    return controls_.count(id) != 0;
}

void ScriptedDialog::SetText(int id, const std::string& text) {
    // This is the program writing, not the user: no notification is sent and the text limit is not
    // applied, whereas Type does both.
    if (Control* c = Lookup(id, "SetText")) c->text = text;
}

std::string ScriptedDialog::Text(int id) const {
    const Control* c = Lookup(id, "Text");
    return c ? c->text : std::string();
}

void ScriptedDialog::SetTextLimit(int id, int maxChars) {
    if (Control* c = Lookup(id, "SetTextLimit")) c->limit = maxChars;
}

void ScriptedDialog::SetChecked(int id, bool checked) {
    if (Control* c = Lookup(id, "SetChecked")) c->checked = checked;
}

bool ScriptedDialog::IsChecked(int id) const {
    const Control* c = Lookup(id, "IsChecked");
    return c && c->checked;
}

void ScriptedDialog::ClearList(int id) {
    if (Control* c = Lookup(id, "ClearList")) {
        c->items.clear();
        c->selection = -1;
    }
}

void ScriptedDialog::AddListItem(int id, const std::string& text) {
    // The selection stays as it was, so a list filled after ClearList has none until
    // SetListSelection or Select sets it.
    if (Control* c = Lookup(id, "AddListItem")) c->items.push_back(text);
}

int ScriptedDialog::ListCount(int id) const {
    const Control* c = Lookup(id, "ListCount");
    return c ? static_cast<int>(c->items.size()) : 0;
}

void ScriptedDialog::SetListSelection(int id, int index) {
    if (Control* c = Lookup(id, "SetListSelection"))
        c->selection = index >= 0 && index < static_cast<int>(c->items.size()) ? index : -1;
}

int ScriptedDialog::ListSelection(int id) const {
    const Control* c = Lookup(id, "ListSelection");
    return c ? c->selection : -1;
}

void ScriptedDialog::SetEnabled(int id, bool enabled) {
    if (Control* c = Lookup(id, "SetEnabled")) c->enabled = enabled;
}

void ScriptedDialog::SetFocus(int id) {
    // The focus decides what Enter does: in a multi-line edit it adds a line, elsewhere it clicks
    // the default button.
    if (Lookup(id, "SetFocus")) focus_ = id;
}

void ScriptedDialog::SetTimer(int timerId, int milliseconds) {
    // With a period of 0 the due time would never pass the end in AdvanceTime and its loop would
    // not finish, hence at least 1 ms.
    if (milliseconds <= 0) milliseconds = 1;
    // Setting a timer that already runs replaces it and starts its period afresh from the current
    // virtual time.
    timers_[timerId] = Timer{milliseconds, now_ + milliseconds};
}

void ScriptedDialog::KillTimer(int timerId) {
    timers_.erase(timerId);
}

std::unique_ptr<Surface> ScriptedDialog::AcquireSurface() {
    ++surfaces_;
    return framework_.MakeSurface(0, 0);
}

// Takes a snapshot of the texts, so that ShownText tells what was on the screen at the last call
// while Text gives the current value. A text set afterwards shows up in ShownText only with the
// next ShowChanges.
void ScriptedDialog::ShowChanges() {
    ++changesShown_;
    shown_.clear();
    for (const auto& [id, control] : controls_)
        shown_[id] = control.text;
}

std::string ScriptedDialog::ShownText(int id) const {
    auto it = shown_.find(id);
    return it == shown_.end() ? std::string() : it->second;
}

void ScriptedDialog::CopyToClipboard(const std::string& text) {
    framework_.SetClipboard(text);
}

// The first result wins and later calls are ignored. With the timers cleared, AdvanceTime finds
// nothing more to fire and TimerPeriod returns 0.
void ScriptedDialog::EndDialog(int result) {
    if (ended_) return;
    ended_ = true;
    result_ = result;
    timers_.clear();
}

MessageAnswer ScriptedDialog::ShowMessageBox(const MessageBoxRequest& request) {
    // The resource name goes along as the owner, so that a test can tell from the record which
    // dialog asked.
    return framework_.Box(resource_, request);
}
FileDialogResult ScriptedDialog::OpenFileDialog(const FileDialogRequest& request) {
    return framework_.FileDialog(false, resource_, request);
}
FileDialogResult ScriptedDialog::SaveFileDialog(const FileDialogRequest& request) {
    return framework_.FileDialog(true, resource_, request);
}
ColourResult ScriptedDialog::ChooseColour(const ColourRequest& request) {
    return framework_.ChooseColour(request);
}
FontResult ScriptedDialog::ChooseFont(const FontRequest& request) {
    return framework_.ChooseFont(request);
}
bool ScriptedDialog::PrintDialog(PrintSetup& setup) {
    return framework_.PrintDialog(setup);
}
void ScriptedDialog::ShowHelpIndex(const std::string& helpFile) {
    framework_.ShowHelpIndex(helpFile);
}

// ---------------------------------------------------------------------------
// ScriptedFramework

ScriptedFramework::ScriptedFramework(std::string resourceDirectory)
    : resourceDir_(std::move(resourceDirectory)) {
    // The default surface ignores the size asked for and records with its default text metrics.
    surfaceFactory_ = [](int, int) -> std::unique_ptr<Surface> {
        return std::make_unique<RecordingSurface>();
    };
    // An empty directory means working without resource files: no menu or accelerators are read,
    // and dialogs create their controls on demand.
    if (resourceDir_.empty()) return;
    std::string error;
    // A file that is missing or does not parse is reported as a fault and the constructor goes on,
    // so that one broken menu does not hide trouble in the accelerators.
    if (auto menu = ReadTextFile(resourceDir_ + "/MENU_1.menu")) {
        MenuTable table;
        if (ParseMenuTable(*menu, table, error))
            menu_ = MenuModel(std::move(table));
        else
            Fault("MENU_1: " + error);
    } else {
        Fault("MENU_1.menu cannot be read in " + resourceDir_);
    }
    if (auto accel = ReadTextFile(resourceDir_ + "/MAIN_ACCEL.accel")) {
        if (!ParseAcceleratorTable(*accel, accelerators_, error)) Fault("MAIN_ACCEL: " + error);
    } else {
        Fault("MAIN_ACCEL.accel cannot be read in " + resourceDir_);
    }
}

std::string ScriptedFramework::SourceResourceDirectory() {
    const char* root = std::getenv("ORVANEX_SOURCE_DIR");
    // With the variable unset the path is "./resources", relative to the directory the test runs
    // in.
    return std::string(root ? root : ".") + "/resources";
}

// Scripts of one resource queue up and each serves one run: with two of them, the first RunModal
// gets the first and the second run the other.
void ScriptedFramework::OnDialog(const std::string& resource, DialogScript script) {
    scripts_[resource].push_back(std::move(script));
}

void ScriptedFramework::QueueAnswer(MessageAnswer answer) {
    answers_.push_back(answer);
}
void ScriptedFramework::QueueFileDialog(FileDialogResult result) {
    fileResults_.push_back(std::move(result));
}
void ScriptedFramework::QueueColour(ColourResult result) {
    colourResults_.push_back(result);
}
void ScriptedFramework::QueueFont(FontResult result) {
    fontResults_.push_back(result);
}
void ScriptedFramework::QueuePrintDialog(bool confirmed, std::string printer, int copies) {
    printResults_.push_back({confirmed, std::move(printer), copies});
}

void ScriptedFramework::AddPrinter(const std::string& name, PrinterInfo info) {
    printers_[name] = info;
}

std::string ScriptedFramework::DefaultPrinterName() {
    return defaultPrinter_;
}

PrinterInfo ScriptedFramework::QueryPrinter(const std::string& name) {
    auto it = printers_.find(name);
    return it == printers_.end() ? PrinterInfo{} : it->second;
}

// Keeps two facts for each key: whether it is down now, and whether it was pressed since last
// asked. Releasing clears only the first, so a short press between two looks of the program is
// still noticed. A key other than Escape counts as Control.
void ScriptedFramework::SetKeyDown(Key key, bool down) {
    (key == Key::Escape ? escapeDown_ : controlDown_) = down;
    if (down) (key == Key::Escape ? escapePressed_ : controlPressed_) = true;
}

bool ScriptedFramework::WasKeyPressed(Key key) {
    // exchange reads the mark and resets it in one step, so a press is reported once; several
    // presses between two calls count as one.
    return (key == Key::Escape ? escapePressed_ : controlPressed_).exchange(false);
}

bool ScriptedFramework::IsKeyDown(Key key) const {
    return key == Key::Escape ? escapeDown_ : controlDown_;
}

void ScriptedFramework::Command(int command, CommandSource source) {
    // The gate for accelerators as well, since PressKey comes through here: without a client, with
    // commands disabled or after the window is destroyed, the command is dropped without a fault.
    if (client_ && commandsEnabled_ && !destroyed_) client_->OnCommand(command, source);
}

// The key must match the table's text exactly. The first match wins, and a key that is not in the
// table does nothing.
void ScriptedFramework::PressKey(const std::string& key) {
    for (const auto& a : accelerators_)
        if (a.key == key) {
            Command(a.command, CommandSource::Accelerator);
            return;
        }
}

void ScriptedFramework::Resize(int width, int height) {
    // The size is stored even without a client, so that a surface acquired later is asked for with
    // it.
    width_ = width;
    height_ = height;
    if (!client_) return;
    client_->OnResize(width, height);
    Paint(); // the window repaints whole after every change of size
}

void ScriptedFramework::Paint() {
    if (!client_) return;
    ++paints_;
    auto surface = MakeSurface(width_, height_);
    if (surface) client_->OnPaint(*surface);
}

// The program decides in OnClose. Once it agrees the window counts as destroyed: commands are
// dropped and another request returns false without asking again.
bool ScriptedFramework::RequestClose() {
    if (!client_ || destroyed_) return false;
    bool agreed = client_->OnClose();
    if (agreed) destroyed_ = true;
    return agreed;
}

void ScriptedFramework::Mouse(const MouseEvent& event) {
    if (client_) client_->OnMouse(event);
}

void ScriptedFramework::CursorKey(const KeyEvent& event) {
    if (client_) client_->OnKey(event);
}

void ScriptedFramework::Activate(bool byMouse) {
    if (client_) client_->OnActivate(byMouse);
}

// Runs periodic and one-shot timers in the order of their due times. A timer started by a callback
// takes part if it falls within the span: at time 0, a one-shot of 30 ms that starts another of 30
// ms gives calls at 30 and 60 when the clock advances by 100.
void ScriptedFramework::AdvanceTime(int milliseconds) {
    long long end = now_ + milliseconds;
    for (;;) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.due <= end &&
                (next == timers_.end() || it->second.due < next->second.due))
                next = it;
        if (next == timers_.end()) break;
        now_ = next->second.due;
        // Copied out of the table, because a one-shot entry is erased before its callback runs,
        // and a callback that stops its own timer would otherwise destroy the function being
        // executed.
        std::function<void()> callback = next->second.callback;
        if (next->second.periodic)
            next->second.due += next->second.period;
        else
            timers_.erase(next);
        callback();
    }
    now_ = end;
}

// May be called from another thread. The task does not run here but on the thread that later calls
// RunPostedTasks.
void ScriptedFramework::PostToUiThread(std::function<void()> task) {
    std::lock_guard lock(threadMutex_);
    posted_.push_back(std::move(task));
}

// Runs tasks in the order they were posted until the queue is empty, including those posted by the
// tasks themselves.
void ScriptedFramework::RunPostedTasks() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(threadMutex_);
            if (posted_.empty()) return;
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        // Called with the lock released, so that the task can post another one without blocking on
        // threadMutex_.
        task();
    }
}

ScriptedDialog* ScriptedFramework::Modeless(const std::string& resource) {
    // An ended dialog stays in the registry until its owner destroys it, so it has to be passed
    // over here.
    for (auto* d : modeless_)
        if (d->Resource() == resource && !d->Ended()) return d;
    return nullptr;
}

void ScriptedFramework::SetStatusText(int fieldId, const std::string& text) {
    bool exists = false;
    for (const auto& c : children_)
        if (c.kind == ChildControl::Static && c.id == fieldId) exists = true;
    std::lock_guard lock(threadMutex_);
    if (!exists) {
        Fault("status field " + std::to_string(fieldId) + " does not exist");
        return;
    }
    // A detail belongs to the text it was set with: a different text drops it, while writing the
    // same text again keeps it.
    if (status_[fieldId] != text) statusDetails_.erase(fieldId);
    status_[fieldId] = text;
}

void ScriptedFramework::SetStatusDetail(int fieldId, const std::string& text) {
    std::lock_guard lock(threadMutex_);
    // An empty detail is let through for a field without text, so that the program may clear
    // details before it has written anything.
    if (!status_.count(fieldId) && text.size()) {
        Fault("status field " + std::to_string(fieldId) + " has no text for its detail");
        return;
    }
    statusDetails_[fieldId] = text;
}

std::string ScriptedFramework::StatusDetail(int fieldId) const {
    std::lock_guard lock(threadMutex_);
    auto it = statusDetails_.find(fieldId);
    return it == statusDetails_.end() ? std::string() : it->second;
}

std::string ScriptedFramework::StatusText(int fieldId) const {
    std::lock_guard lock(threadMutex_);
    auto it = status_.find(fieldId);
    return it == status_.end() ? std::string() : it->second;
}

void ScriptedFramework::InsertMenuItem(int beforeCommand, int command, const std::string& label) {
    menu_.Insert(beforeCommand, command, label);
}

TimerId ScriptedFramework::StartTimer(int milliseconds, bool periodic,
                                      std::function<void()> callback) {
    // As with the dialog's timers, a periodic timer of 0 ms would keep AdvanceTime from reaching
    // its end.
    if (milliseconds <= 0) milliseconds = 1;
    TimerId id = nextTimer_++;
    timers_[id] = Timer{milliseconds, periodic, now_ + milliseconds, std::move(callback)};
    return id;
}

std::unique_ptr<Surface> ScriptedFramework::AcquireWindowSurface() {
    ++windowSurfaces_;
    return MakeSurface(width_, height_);
}

namespace {

// Forwards to the current page's recording surface of its job.
class ScriptedPrinterSurface final : public PagedSurface {
public:
    ScriptedPrinterSurface(ScriptedFramework::PrintJob& job, Resolution resolution)
        : job_(job), resolution_(resolution) {
        // The first page exists from the start, so Page() has one to return before any NewPage.
        job_.pages.emplace_back(resolution_);
    }
    // A surface dropped without End is finished here, so its job is still marked as ended and gets
    // its final outcome.
    ~ScriptedPrinterSurface() override { End(); }

    bool NewPage() override {
        // Counted even after End, so that a test can see calls that had no effect.
        ++job_.newPageCalls;
        if (ended_) return false;
        const RecordingSurface& last = job_.pages.back();
        const SurfaceState state = last.State();
        const PixelPoint position = last.Position();
        const int depth = last.BatchDepth();
        // Replays the old page's state, position and open batches through the ordinary calls, so
        // that drawing goes on with the same pen, clip and current point, and an EndBatch still
        // pending finds its depth.
        RecordingSurface next(resolution_);
        next.SelectPen(state.pen);
        next.SelectBrush(state.brush);
        next.SelectFont(state.font);
        next.SetBackgroundColour(state.background);
        next.SetBackgroundMode(state.backgroundMode);
        next.SetTextColour(state.textColour);
        next.SetDrawMode(state.drawMode);
        if (state.clipped) next.SetClipRect(state.clip);
        next.MoveTo(position.x, position.y);
        for (int i = 0; i < depth; ++i)
            next.BeginBatch();
        // Drops the replayed calls, so that the page's log begins with what the program itself
        // draws on it.
        next.ClearCalls();
        job_.pages.push_back(std::move(next));
        return true;
    }
    bool End() override {
        // A second End neither spools nor asks the check again but repeats the verdict; the
        // destructor relies on this after an explicit End.
        if (ended_) return job_.outcome == PrintOutcome::Done;
        ended_ = true;
        job_.ended = true;
        // Spooling: the abort check is asked before each step.
        for (int step = 0; step < job_.spoolSteps && job_.outcome == PrintOutcome::Done; ++step) {
            // With 3 steps and a check that refuses the second time, abortChecks ends at 2 and the
            // outcome is Halted. A job planned with an outcome other than Done does not enter the
            // loop.
            ++job_.abortChecks;
            if (check_ && !check_()) job_.outcome = PrintOutcome::Halted;
        }
        // A PDF file for the caller to write: a small document of its own.
        if (job_.outcome == PrintOutcome::Done && job_.request.pdfBytes) {
            // Written only for a job that is Done, so a halted one leaves the caller's buffer as
            // it was.
            const std::string pdf = "%PDF-1.4\n% " + job_.request.documentName + "\n%%EOF\n";
            job_.request.pdfBytes->assign(pdf.begin(), pdf.end());
        }
        return job_.outcome == PrintOutcome::Done;
    }
    PixelSize PageSize() const override { return job_.pageSize; }
    void SetAbortCheck(std::function<bool()> check) override { check_ = std::move(check); }
    // A planned failure stays hidden until End has run, so the program learns of it only by
    // finishing the job.
    PrintOutcome Outcome() const override { return ended_ ? job_.outcome : PrintOutcome::Done; }

    void SelectPen(const Pen& pen) override {
        // Here and in the forwarders below, calls after End are dropped, so the last page keeps
        // what it held. The measuring queries still answer, as the pages stay in the job.
        if (!ended_) Page().SelectPen(pen);
    }
    void SelectBrush(const Brush& brush) override {
        if (!ended_) Page().SelectBrush(brush);
    }
    void SelectFont(const FontSpec& font) override {
        if (!ended_) Page().SelectFont(font);
    }
    void SetBackgroundColour(Colour colour) override {
        if (!ended_) Page().SetBackgroundColour(colour);
    }
    void SetBackgroundMode(BackgroundMode mode) override {
        if (!ended_) Page().SetBackgroundMode(mode);
    }
    void SetTextColour(Colour colour) override {
        if (!ended_) Page().SetTextColour(colour);
    }
    void SetDrawMode(DrawMode mode) override {
        if (!ended_) Page().SetDrawMode(mode);
    }
    void SetClipRect(const PixelRect& rect) override {
        if (!ended_) Page().SetClipRect(rect);
    }
    void ClearClip() override {
        if (!ended_) Page().ClearClip();
    }
    void MoveTo(int x, int y) override {
        if (!ended_) Page().MoveTo(x, y);
    }
    void LineTo(int x, int y) override {
        if (!ended_) Page().LineTo(x, y);
    }
    void Rectangle(const PixelRect& rect) override {
        if (!ended_) Page().Rectangle(rect);
    }
    void FillRect(const PixelRect& rect, const Brush& brush) override {
        if (!ended_) Page().FillRect(rect, brush);
    }
    void InvertRect(const PixelRect& rect) override {
        if (!ended_) Page().InvertRect(rect);
    }
    void DrawText(const PixelRect& rect, std::string_view text, const TextFormat& format) override {
        if (!ended_) Page().DrawText(rect, text, format);
    }
    PixelSize TextExtent(std::string_view text) override { return Page().TextExtent(text); }
    int LineHeight() override { return Page().LineHeight(); }
    int AverageCharWidth() override { return Page().AverageCharWidth(); }
    Resolution DeviceResolution() const override { return resolution_; }
    void BeginBatch() override {
        if (!ended_) Page().BeginBatch();
    }
    void EndBatch() override {
        if (!ended_) Page().EndBatch();
    }

private:
    RecordingSurface& Page() { return job_.pages.back(); }

    // The job belongs to the framework and must stay at its address as long as this surface lives.
    ScriptedFramework::PrintJob& job_;
    Resolution resolution_;
    bool ended_ = false;
    std::function<bool()> check_;
};

} // namespace

void ScriptedFramework::SetPrinterPage(PixelSize portraitPage, Resolution resolution) {
    printerPage_ = portraitPage;
    printerResolution_ = resolution;
}

std::unique_ptr<PagedSurface>
ScriptedFramework::AcquirePrinterSurface(const PrintRequest& request) {
    if (printerRefused_) return nullptr;
    PrintJob& job = printJobs_.emplace_back();
    job.request = request;
    job.spoolSteps = spoolSteps_;
    job.outcome = nextOutcome_;
    // A planned outcome serves one job; the next one is Done again unless the test plans
    // otherwise.
    nextOutcome_ = PrintOutcome::Done;
    // The page is kept in portrait form and turned for landscape: 2100 by 2970 becomes 2970 by
    // 2100.
    job.pageSize = request.orientation == PageOrientation::Landscape
                       ? PixelSize{printerPage_.height, printerPage_.width}
                       : printerPage_;
    return std::make_unique<ScriptedPrinterSurface>(job, printerResolution_);
}

std::unique_ptr<Surface> ScriptedFramework::MakeSurface(int width, int height) {
    return surfaceFactory_ ? surfaceFactory_(width, height) : nullptr;
}

// Parses a dialog file on first use and keeps the result, failures included, so that a broken file
// is parsed and reported once. Null means that there is no usable layout; RunModal and
// OpenModeless make that a fault of their own, except when no resource directory is set.
const DialogResource* ScriptedFramework::LoadResource(const std::string& resource) {
    if (resourceDir_.empty()) return nullptr;
    auto it = resources_.find(resource);
    if (it == resources_.end()) {
        std::optional<DialogResource> parsed;
        if (auto xml = ReadTextFile(resourceDir_ + "/" + resource + ".ui")) {
            std::string error;
            parsed = ParseDialogResource(resource, *xml, error);
            if (!parsed) Fault(resource + ".ui: " + error);
        }
        it = resources_.emplace(resource, std::move(parsed)).first;
    }
    return it->second ? &*it->second : nullptr;
}

// Plays a modal dialog from SetUp to its result within one call. The dialog object lives on the
// stack here, so a script must not keep a reference to it for later.
int ScriptedFramework::RunModal(const std::string& resource, Dialog& dialog) {
    const DialogResource* layout = LoadResource(resource);
    if (!resourceDir_.empty() && !layout) {
        Fault("no dialog resource " + resource);
        return DialogCancel;
    }
    dialogsRun_.push_back(resource);
    ScriptedDialog d(*this, resource, layout, dialog);
    dialog.SetUp(d);
    // SetUp may already end the dialog; its script then stays queued for the next run.
    if (!d.Ended()) {
        auto it = scripts_.find(resource);
        if (it != scripts_.end() && !it->second.empty()) {
            // Taken off the queue before it runs, because the script may lead the program to open
            // the same resource again, and that inner run must get the next script.
            DialogScript script = std::move(it->second.front());
            it->second.pop_front();
            script(d);
        }
    }
    // A script that leaves the dialog open is followed by Escape, as a user would leave it. If the
    // program does not close on that, the dialog is ended by force, so that the caller gets a
    // result.
    if (!d.Ended()) d.Escape();
    if (!d.Ended()) {
        Fault(resource + " did not close on Escape");
        d.EndDialog(DialogCancel);
    }
    return d.Result();
}

std::unique_ptr<ModelessDialog> ScriptedFramework::OpenModeless(const std::string& resource,
                                                                Dialog& dialog) {
    const DialogResource* layout = LoadResource(resource);
    if (!resourceDir_.empty() && !layout) {
        Fault("no dialog resource " + resource);
        return nullptr;
    }
    dialogsRun_.push_back(resource);
    // No script is run for a modeless dialog: the test drives it through Modeless(). It is
    // registered before SetUp, so it can be found from there too.
    auto m = std::make_unique<ScriptedModeless>(*this, modeless_, resource, layout, dialog);
    dialog.SetUp(m->Scripted());
    return m;
}

void ScriptedFramework::ProcessPendingEvents() {
    RunPostedTasks();
    if (processHook_) processHook_();
}

MessageAnswer ScriptedFramework::Box(const std::string& owner, const MessageBoxRequest& request) {
    MessageAnswer answer = FirstButton(request.buttons);
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
        // An answer that does not fit is used up all the same and replaced by the first button,
        // and the record below holds the answer actually given.
        if (!AnswerFits(request.buttons, answer)) {
            Fault("scripted answer does not fit the buttons of \"" + request.text + "\"");
            answer = FirstButton(request.buttons);
        }
    }
    boxes_.push_back(MessageBoxRecord{owner, request, answer});
    return answer;
}

FileDialogResult ScriptedFramework::FileDialog(bool save, const std::string& owner,
                                               const FileDialogRequest& request) {
    fileDialogs_.push_back(FileDialogRecord{save, owner, request});
    // Nothing queued means that the user cancelled: the result keeps its defaults, apart from the
    // filter the request came with.
    if (fileResults_.empty()) {
        FileDialogResult cancelled;
        cancelled.filterIndex = request.filterIndex;
        return cancelled;
    }
    FileDialogResult r = fileResults_.front();
    fileResults_.pop_front();
    return r;
}

ColourResult ScriptedFramework::ChooseColour(const ColourRequest& request) {
    colourRequests_.push_back(request);
    // A cancelled choice hands back the colours the request came with; ChooseFont does the same
    // with its font and colour.
    if (colourResults_.empty()) return ColourResult{false, request.initial, request.customColours};
    ColourResult r = colourResults_.front();
    colourResults_.pop_front();
    return r;
}

FontResult ScriptedFramework::ChooseFont(const FontRequest& request) {
    fontRequests_.push_back(request);
    if (fontResults_.empty()) return FontResult{false, request.font, request.colour};
    FontResult r = fontResults_.front();
    fontResults_.pop_front();
    return r;
}

bool ScriptedFramework::PrintDialog(PrintSetup& setup) {
    ++printDialogs_;
    // Logged before anything is changed, so that a test sees the setup as the program offered it.
    printDialogSetups_.push_back(setup);
    if (printResults_.empty()) return false;
    const PrintChoice choice = printResults_.front();
    printResults_.pop_front();
    if (!choice.confirmed) return false;
    // An empty printer name or a copy count of 0 leaves the program's own value in place:
    // confirming with "" and 2 changes just the number of copies.
    if (!choice.printer.empty()) setup.printerName = choice.printer;
    if (choice.copies > 0) setup.copies = choice.copies;
    return true;
}

} // namespace orvanex
