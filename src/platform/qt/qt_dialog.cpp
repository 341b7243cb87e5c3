/*
 * Runs the program's dialogs as Qt windows: the layout is built from a resource, its widgets are
 * found by numeric id, and a Dialog object supplies the behaviour. User actions go from Qt signals
 * through Notify to Dialog::OnCommand and timer ticks to OnTimer, while the Dialog reads and
 * changes the controls through the id-based methods. EndDialog closes the window once and stops
 * further notices. A window must be checked for validity before Start hands it to the Dialog, and
 * since the Dialog may end it during that call, the functions that open dialogs test for this
 * before showing it.
 */
#include "platform/qt/qt_dialog.h"

#include "platform/qt/dialog_layouts.h"
#include "platform/qt/qt_common_dialogs.h"
#include "platform/qt/qt_surface.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace orvanex::qt {

namespace {
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.toStdString();
}

// Widgets live on the user-interface thread, so the object's own thread is the one to compare
// with.
bool OnGuiThread(const QObject* o) {
    return QThread::currentThread() == o->thread();
}

// The text as typed: toPlainText would turn no-break spaces into plain ones.
QString EditText(const QPlainTextEdit* edit) {
    QString text = edit->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    text.replace(QChar::LineSeparator, u'\n');
    return text;
}

// `now` is `before` with one stretch replaced; keeps of that stretch only what
// fits `limit`, as a limited edit does, and never cuts the text around it.
// `cursor` is set to the end of what was kept.
QString FitEdit(const QString& before, const QString& now, int limit, int& cursor) {
    // Finds the common start and the common end; what lies between them is the new stretch. With
    // "abcd" changed to "abXYZcd" and limit 6, head and tail are 2 each, leaving room for 2: "XY"
    // is kept, the result is "abXYcd" and the cursor is 4.
    const qsizetype shorter = std::min(before.size(), now.size());
    qsizetype head = 0;
    while (head < shorter && before[head] == now[head])
        ++head;
    qsizetype tail = 0;
    // Bounded by what `head` left over, so the two parts cannot overlap. With repeated letters
    // they otherwise would: "aa" changed to "aaa" gives head 2 and tail 0.
    while (tail < shorter - head && before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    const QString inserted = now.mid(head, now.size() - head - tail);
    const qsizetype room = std::max<qsizetype>(0, limit - head - tail);
    const QString kept = inserted.left(room);
    // The last cut matters when `before` was already longer than the limit, as after a limit was
    // set below the present length.
    const QString fitted = (before.left(head) + kept + before.right(tail)).left(limit);
    cursor = int(std::min(head + kept.size(), fitted.size()));
    return fitted;
}
} // namespace

// The dialog's client area as a drawing surface: a back buffer in the
// dialog's background colour behind all controls, so that what is drawn
// shows where no control covers it.
class DialogCanvas : public QWidget {
public:
    explicit DialogCanvas(QDialog* dialog) : QWidget(dialog) {
        // Clicks on the bare area pass through the canvas to the dialog.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // The buffer covers the whole canvas, so Qt need not clear the background before each
        // paint.
        setAttribute(Qt::WA_OpaquePaintEvent);
        buffer_.SetFillColour(FromQColor(dialog->palette().color(QPalette::Window)));
        buffer_.SetChangedHandler([this] {
            // The handler runs on the thread that drew, but update() may be called on the widget's
            // thread only. From elsewhere the call is queued with the canvas as its context, so Qt
            // drops it if the canvas is gone by then.
            if (OnGuiThread(this))
                update();
            else
                QMetaObject::invokeMethod(
                    this, [this] { update(); }, Qt::QueuedConnection);
        });
        Fit();
        // Put below its siblings so that the controls stay on top. The explicit show() is needed
        // because a child created after its parent became visible stays hidden.
        lower();
        show();
    }
    // Needed after each change of the dialog's size; widget and buffer must agree, or part of the
    // area would have no picture.
    void Fit() {
        setGeometry(0, 0, parentWidget()->width(), parentWidget()->height());
        buffer_.Resize(width(), height(), devicePixelRatioF());
    }
    BackBuffer& Buffer() { return buffer_; }

protected:
    void paintEvent(QPaintEvent* e) override {
        QPainter p(this);
        buffer_.Present(p, e->rect());
    }

private:
    BackBuffer buffer_;
};

QtDialogWindow::QtDialogWindow(QWidget* owner, const QString& resource, Dialog& dialog)
    : QDialog(owner), dialog_(dialog) {
    // With an unknown resource the window has no controls and stays invalid; the caller must not
    // start it.
    valid_ = SetUpDialogLayout(resource, this);
    if (!valid_) return;
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // An object name such as "id105" makes the widget control 105. Widgets with other names get no
    // id and send no notices.
    static const QRegularExpression idName("^id(\\d{1,5})$");
    for (QWidget* w : findChildren<QWidget*>()) {
        auto m = idName.match(w->objectName());
        if (!m.hasMatch()) continue;
        int id = m.captured(1).toInt();
        controls_.insert(id, w);
        Connect(id, w);
        w->installEventFilter(this);
    }
}

QtDialogWindow::~QtDialogWindow() {
    // The timers are children of the window and are deleted only by the base class, after this
    // destructor; stopped here, they cannot fire in between.
    for (QTimer* t : timers_)
        t->stop();
}

// Kept apart from the constructor because SetUp works with the finished window, and may even end
// it.
void QtDialogWindow::Start() {
    dialog_.SetUp(*this);
}

// Chooses the signal by widget class. For buttons, line edits and lists the signals used come from
// the user's actions, not from values set by the program, so SetText on a line edit does not come
// back as a Changed notice.
void QtDialogWindow::Connect(int id, QWidget* w) {
    // Tested before QAbstractButton, from which radio buttons derive; the other way round the
    // grouping would not be switched off.
    if (auto* radio = qobject_cast<QRadioButton*>(w)) {
        // Radio buttons never group themselves; the dialog checks them.
        radio->setAutoExclusive(false);
        connect(radio, &QAbstractButton::clicked, this,
                [this, id] { Notify(id, Notification::Clicked); });
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        connect(button, &QAbstractButton::clicked, this,
                [this, id] { Notify(id, Notification::Clicked); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        connect(edit, &QLineEdit::textEdited, this,
                [this, id] { Notify(id, Notification::Changed); });
    } else if (auto* multi = qobject_cast<QPlainTextEdit*>(w)) {
        // The text last accepted, which FitEdit needs to tell what an edit inserted. It must
        // follow each change of the control's text.
        accepted_[id] = EditText(multi);
        connect(multi, &QPlainTextEdit::textChanged, this, [this, id, multi] {
            int limit = limits_.value(id, -1);
            QString now = EditText(multi);
            // QPlainTextEdit has no maximum length, so an edit that goes too far is trimmed after
            // it happened. Signals are blocked meanwhile, or setPlainText would enter this handler
            // again.
            if (limit >= 0 && now.size() > limit) {
                QSignalBlocker block(multi);
                int position = 0;
                now = FitEdit(accepted_.value(id), now, limit, position);
                multi->setPlainText(now);
                QTextCursor cursor = multi->textCursor();
                // setPlainText moves the cursor to the start; it is put back behind the text that
                // was kept.
                cursor.setPosition(position);
                multi->setTextCursor(cursor);
            }
            accepted_[id] = now;
            Notify(id, Notification::Changed);
        });
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
        connect(combo, &QComboBox::activated, this,
                [this, id] { Notify(id, Notification::SelectionChanged); });
    }
}

// Once the dialog has ended, signals still arriving from its widgets no longer reach the Dialog.
void QtDialogWindow::Notify(int id, Notification n) {
    if (ended_) return;
    dialog_.OnCommand(*this, id, n);
}

// Escape and the window's close button arrive here. They are passed on as a click on Cancel, and
// the window stays open unless the Dialog answers with EndDialog.
void QtDialogWindow::reject() {
    Notify(DialogCancel, Notification::Clicked);
}

void QtDialogWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (canvas_) canvas_->Fit();
}

bool QtDialogWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only the first focus a control receives is treated so; later ones leave the selection alone.
    // The event itself is passed on in either case.
    if (event->type() == QEvent::FocusIn && !focusGiven_) {
        focusGiven_ = true;
        // The edit that has the focus when the dialog opens has its text
        // selected, so that typing replaces it.
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) edit->selectAll();
    }
    return QDialog::eventFilter(watched, event);
}

bool QtDialogWindow::HasControl(int id) const {
    return controls_.contains(id);
}

void QtDialogWindow::SetText(int id, const std::string& text) {
    QWidget* w = Control(id);
    QString t = Q(text);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(t);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        // With signals blocked the textChanged handler does not run, so the limit and the accepted
        // text are dealt with here.
        QSignalBlocker block(m);
        int limit = limits_.value(id, -1);
        m->setPlainText(limit >= 0 ? t.left(limit) : t);
        accepted_[id] = EditText(m);
    } else if (auto* te = qobject_cast<QTextEdit*>(w))
        te->setPlainText(t);
    else if (auto* l = qobject_cast<QLabel*>(w)) {
        // Texts set by the program (a driver's names, say) are shown as they
        // are, never interpreted as markup.
        l->setTextFormat(Qt::PlainText);
        l->setText(t);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(t);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(t);
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // A list without an edit field ignores the text; its entry is chosen with
        // SetListSelection.
        if (c->isEditable()) c->setEditText(t);
    }
}

std::string QtDialogWindow::Text(int id) const {
    QWidget* w = Control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return S(e->text());
    if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return S(EditText(m));
    if (auto* te = qobject_cast<QTextEdit*>(w)) return S(te->toPlainText());
    if (auto* l = qobject_cast<QLabel*>(w)) return S(l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return S(b->text());
    if (auto* g = qobject_cast<QGroupBox*>(w)) return S(g->title());
    if (auto* c = qobject_cast<QComboBox*>(w)) return S(c->currentText());
    return {};
}

// A negative limit counts as 0. For a multi-line edit the limit is only noted: text already there
// stays until the next change or SetText.
void QtDialogWindow::SetTextLimit(int id, int maxChars) {
    QWidget* w = Control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setMaxLength(std::max(0, maxChars));
    else if (qobject_cast<QPlainTextEdit*>(w))
        limits_[id] = std::max(0, maxChars);
}

void QtDialogWindow::SetChecked(int id, bool checked) {
    if (auto* b = qobject_cast<QAbstractButton*>(Control(id))) {
        QSignalBlocker block(b);
        // A button that is not checkable, such as a plain push button, would ignore setChecked.
        b->setCheckable(true);
        b->setChecked(checked);
    }
}

bool QtDialogWindow::IsChecked(int id) const {
    auto* b = qobject_cast<QAbstractButton*>(Control(id));
    return b && b->isChecked();
}

void QtDialogWindow::ClearList(int id) {
    if (auto* c = qobject_cast<QComboBox*>(Control(id))) {
        QSignalBlocker block(c);
        c->clear();
    }
}

void QtDialogWindow::AddListItem(int id, const std::string& text) {
    if (auto* c = qobject_cast<QComboBox*>(Control(id))) {
        QSignalBlocker block(c);
        c->addItem(Q(text));
    }
}

int QtDialogWindow::ListCount(int id) const {
    auto* c = qobject_cast<QComboBox*>(Control(id));
    return c ? c->count() : 0;
}

void QtDialogWindow::SetListSelection(int id, int index) {
    if (auto* c = qobject_cast<QComboBox*>(Control(id))) {
        QSignalBlocker block(c);
        // An index outside the list, such as 3 with three items, clears the selection.
        c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
    }
}

int QtDialogWindow::ListSelection(int id) const {
    auto* c = qobject_cast<QComboBox*>(Control(id));
    return c ? c->currentIndex() : -1;
}

void QtDialogWindow::SetEnabled(int id, bool enabled) {
    if (QWidget* w = Control(id)) w->setEnabled(enabled);
}

void QtDialogWindow::SetFocus(int id) {
    if (QWidget* w = Control(id)) w->setFocus(Qt::OtherFocusReason);
}

void QtDialogWindow::SetCaption(const std::string& caption) {
    setWindowTitle(Q(caption));
}
std::string QtDialogWindow::Caption() const {
    return S(windowTitle());
}

// One QTimer is kept for each id, so setting an id again restarts it with the new interval. It
// fires repeatedly until KillTimer or the end of the dialog; intervals below 1 ms are raised to 1.
void QtDialogWindow::SetTimer(int timerId, int milliseconds) {
    QTimer* t = timers_.value(timerId, nullptr);
    if (!t) {
        t = new QTimer(this);
        timers_.insert(timerId, t);
        connect(t, &QTimer::timeout, this, [this, timerId] {
            if (!ended_) dialog_.OnTimer(*this, timerId);
        });
    }
    t->start(std::max(1, milliseconds));
}

// The stopped timer stays in the table, ready for SetTimer to start again.
void QtDialogWindow::KillTimer(int timerId) {
    if (QTimer* t = timers_.value(timerId, nullptr)) t->stop();
}

// The canvas is made on first use, so dialogs that draw nothing have none. As it is a widget, the
// first call belongs on the user-interface thread. The surface draws on the canvas's buffer and
// must be gone before the window is.
std::unique_ptr<Surface> QtDialogWindow::AcquireSurface() {
    if (!canvas_) canvas_ = new DialogCanvas(this);
    return canvas_->Buffer().CreateSurface();
}

void QtDialogWindow::ShowChanges() {
    // A synchronous paint of the dialog and its controls; no input event is
    // handled meanwhile.
    if (isVisible()) repaint();
}

void QtDialogWindow::CopyToClipboard(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

// The first call decides the result; later ones are ignored. The flag is set before done(), so
// notices caused by hiding the window are already held back, and Closed is emitted last, with the
// result in place.
void QtDialogWindow::EndDialog(int result) {
    if (ended_) return;
    ended_ = true;
    result_ = result;
    for (QTimer* t : timers_)
        t->stop();
    done(result);
    emit Closed();
}

MessageAnswer QtDialogWindow::ShowMessageBox(const MessageBoxRequest& r) {
    return RunMessageBox(this, r);
}
FileDialogResult QtDialogWindow::OpenFileDialog(const FileDialogRequest& r) {
    return RunFileDialog(this, false, r);
}
FileDialogResult QtDialogWindow::SaveFileDialog(const FileDialogRequest& r) {
    return RunFileDialog(this, true, r);
}
ColourResult QtDialogWindow::ChooseColour(const ColourRequest& r) {
    return RunColourDialog(this, r);
}
FontResult QtDialogWindow::ChooseFont(const FontRequest& r) {
    return RunFontDialog(this, r);
}
bool QtDialogWindow::PrintDialog(PrintSetup& setup) {
    return RunPrintDialog(this, setup);
}
void QtDialogWindow::ShowHelpIndex(const std::string& helpFile) {
    OpenHelpIndex(this, helpFile);
}

// ---------------------------------------------------------------------------

int RunModalDialog(QWidget* owner, const std::string& resource, Dialog& dialog) {
    QtDialogWindow window(owner, Q(resource), dialog);
    if (!window.Valid()) return DialogCancel;
    window.setModal(true);
    window.Start();
    // If SetUp has already ended the dialog, exec() would show it again and wait; it is skipped
    // and the result set there is returned.
    if (!window.Ended()) window.exec();
    return window.Result();
}

namespace {

// The window can also be deleted by its Qt owner. The QPointer then turns null, so IsOpen reports
// false and the delete in the destructor does nothing. Controls() dereferences it and needs a
// window that still exists.
class QtModeless : public ModelessDialog {
public:
    explicit QtModeless(QtDialogWindow* window) : window_(window) {}
    ~QtModeless() override { delete window_.data(); }
    DialogControls& Controls() override { return *window_; }
    bool IsOpen() const override { return window_ && !window_->Ended(); }
    void Close() override {
        if (IsOpen()) window_->EndDialog(DialogCancel);
    }

private:
    QPointer<QtDialogWindow> window_;
};

} // namespace

// Returns nullptr only when the layout is missing. A dialog that ended itself in SetUp still gives
// an object, whose IsOpen is false. The caller must keep the object while the dialog is wanted,
// since destroying it deletes the window, and `dialog` must live as long as the window does.
std::unique_ptr<ModelessDialog> OpenModelessDialog(QWidget* owner, const std::string& resource,
                                                   Dialog& dialog) {
    auto* window = new QtDialogWindow(owner, Q(resource), dialog);
    if (!window->Valid()) {
        delete window;
        return nullptr;
    }
    window->setModal(false);
    window->Start();
    if (!window->Ended()) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    return std::make_unique<QtModeless>(window);
}

} // namespace orvanex::qt
