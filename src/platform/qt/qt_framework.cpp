/*
 * Runs the main window on Qt and hands what happens in it to a WindowClient: commands, mouse and
 * cursor keys, resizing, painting, dropped files and closing. The constructor builds the frame,
 * menu and shortcuts and collects problems in faults_; the client comes later through Attach, so
 * the handlers test for a null client. Drawing goes into a back buffer, whose change handler
 * schedules a paint that copies it to the window. Widget updates from a worker go through OnUi,
 * while caption and status strings sit under textMutex_ and key states in atomics. The menu exists
 * twice, as menu_ and as QActions, and both are changed together.
 */
#include "platform/qt/qt_framework.h"

#include "platform/qt/qt_common_dialogs.h"
#include "platform/qt/qt_dialog.h"
#include "platform/qt/qt_surface.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QSvgRenderer>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

namespace orvanex::qt {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Null means the file could not be opened. An empty file gives an empty string instead, so the
// callers can tell the two apart and report only the first as unreadable.
std::optional<std::string> ReadResource(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll().toStdString();
}

// Renders the drawing once for each of five square sizes, so that small icons are drawn from the
// vectors and not scaled down from a large picture. An unreadable SVG gives a null icon, which the
// constructor turns into a fault.
QIcon IconFromSvg(const QString& path) {
    QSvgRenderer renderer(path);
    QIcon icon;
    if (!renderer.isValid()) return icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        // A new pixmap has undefined contents; without the fill, whatever the drawing leaves
        // uncovered would show garbage.
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        renderer.render(&p);
        // The painter must let go of the pixmap before the icon takes it, as a pixmap should not
        // be copied while it is being painted on.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// Keeps the state of Escape and Ctrl from the key events of the whole
// application (every window and dialog), so that a worker thread can ask
// for it. A press is also latched until asked for: a tap can be over before
// anyone looks.
class KeyStateFilter : public QObject {
public:
    // Held state and latch are atomic because the filter writes them on the UI thread while
    // IsKeyDown and WasKeyPressed may run on another.
    std::atomic<bool> escape{false};
    std::atomic<bool> control{false};
    std::atomic<bool> escapePressed{false};
    std::atomic<bool> controlPressed{false};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* k = static_cast<QKeyEvent*>(event);
            bool down = event->type() == QEvent::KeyPress;
            // Some platforms report a held key as a run of release and press pairs marked as
            // auto-repeat. Dropping those releases keeps the state true until the real one; the
            // repeated presses go through and restore a state that a focus change has cleared.
            if (k->isAutoRepeat() && !down) break;
            if (k->key() == Qt::Key_Escape) {
                escape = down;
                if (down) escapePressed = true;
            }
            if (k->key() == Qt::Key_Control) {
                control = down;
                if (down) controlPressed = true;
            }
            break;
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
        case QEvent::ApplicationDeactivate:
            // A release can go where no event reaches the application: to a
            // dialog that closed on the press, or to another window. A key
            // still held repeats its press.
            escape = false;
            // Only the held states are dropped here. The two latches stay, so a tap that closed a
            // dialog is still found by the next WasKeyPressed.
            control = false;
            break;
        default:
            break;
        }
        // The base filter returns false, so the filter only watches: the event goes on to its
        // target.
        return QObject::eventFilter(watched, event);
    }
};

// The client area: shows the back buffer, has the child controls on top and
// turns resize, paint and mouse events into client calls.
class ClientArea : public QWidget {
public:
    explicit ClientArea(MainFrame* frame) : QWidget(frame), frame_(frame) {
        // Qt does not erase the background of such a widget, which avoids flicker but leaves it to
        // paintEvent to cover the whole exposed area from the buffer.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without tracking, Qt sends moves only while a button is down, and the client would get
        // no Move for a pointer that merely passes over.
        setMouseTracking(true);
        // The buffer calls this after a change, on whichever thread drew. On the UI thread it asks
        // for a repaint, except while the client draws inside paintEvent: that same paintEvent
        // presents the result, and an update() there would cause one needless paint after another.
        buffer_.SetChangedHandler([this] {
            if (QThread::currentThread() == thread()) {
                if (!paintingClient_) update();
            } else {
                // update() may only be called on the widget's own thread, so a worker's change is
                // queued to it. With this widget as context, the call is dropped if the widget is
                // destroyed first.
                QMetaObject::invokeMethod(
                    this, [this] { update(); }, Qt::QueuedConnection);
            }
        });
    }
    BackBuffer& Buffer() { return buffer_; }
    void OnFirstPaint(std::function<void()> f) { firstPaint_ = std::move(f); }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        // The buffer gets the logical size and the pixel ratio. It is resized before the client
        // hears of it, so that a client drawing from OnResize already draws into the new size.
        buffer_.Resize(width(), height(), devicePixelRatioF());
        if (auto* c = frame_->Client()) c->OnResize(width(), height());
        // The window repaints whole after every change of size.
        clientPaintPending_ = true;
        update();
    }

    // Moved to a screen of another density: the picture follows it, in the
    // same logical size.
    bool event(QEvent* e) override {
        const bool handled = QWidget::event(e);
        // A move between screens of equal density changes nothing here and costs no redraw.
        if (e->type() == QEvent::ScreenChangeInternal && buffer_.Ratio() != devicePixelRatioF()) {
            buffer_.Resize(width(), height(), devicePixelRatioF());
            clientPaintPending_ = true;
            update();
        }
        return handled;
    }

    void paintEvent(QPaintEvent* e) override {
        // The client redraws only after a change of size or density and at the first paint. Other
        // paints, such as a part of the window being uncovered, just copy the buffer.
        if (clientPaintPending_) {
            clientPaintPending_ = false;
            if (auto* c = frame_->Client()) {
                paintingClient_ = true;
                {
                    // The inner block ends the batch and then the surface, in reverse order of
                    // their creation, before the buffer is presented below.
                    auto surface = buffer_.CreateSurface();
                    SurfaceBatch batch(*surface);
                    c->OnPaint(*surface);
                }
                paintingClient_ = false;
            }
        }
        {
            QPainter p(this);
            buffer_.Present(p, e->rect());
        }
        // Runs once, after the first paint that has a client; paints before Attach leave the
        // callback waiting. The member is set to null explicitly because a moved-from
        // std::function has no defined content.
        if (firstPaint_ && frame_->Client()) {
            auto f = std::move(firstPaint_);
            firstPaint_ = nullptr;
            // Queued so that the callback starts after paintEvent has returned and may itself open
            // a dialog or cause painting.
            QMetaObject::invokeMethod(
                this, [f] { f(); }, Qt::QueuedConnection);
        }
    }

    // Positions are client pixels and the modifiers those of the event, so
    // Ctrl is as it was at the click. A press grabs the mouse for this
    // widget until its release: moves and the release of a drag that leaves
    // the window still come here, with positions outside the client area
    // (the graph pulls them into its frame), so no drag is left open.
    void mousePressEvent(QMouseEvent* e) override {
        // Other buttons, such as the middle one, send nothing.
        if (e->button() == Qt::LeftButton)
            Send(MouseEvent::LeftDown, e);
        else if (e->button() == Qt::RightButton)
            Send(MouseEvent::RightDown, e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // A right double click is no gesture; its second press is not a press.
        if (e->button() == Qt::LeftButton) Send(MouseEvent::LeftDoubleClick, e);
    }
    void mouseMoveEvent(QMouseEvent* e) override { Send(MouseEvent::Move, e); }
    // Only the right button has a release event. The end of a left drag reaches the client as
    // leftHeld being false in a later event.
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::RightButton) Send(MouseEvent::RightUp, e);
    }

private:
    // Translates a Qt mouse event into the client's form. buttons() gives the state after the
    // event: a LeftDown arrives with leftHeld true, a RightUp with rightHeld false.
    void Send(MouseEvent::Kind kind, QMouseEvent* e) {
        WindowClient* c = frame_->Client();
        if (!c) return;
        MouseEvent m;
        m.kind = kind;
        QPoint pos = e->position().toPoint();
        m.x = pos.x();
        m.y = pos.y();
        m.leftHeld = e->buttons() & Qt::LeftButton;
        m.rightHeld = e->buttons() & Qt::RightButton;
        m.controlHeld = e->modifiers() & Qt::ControlModifier;
        c->OnMouse(m);
    }

    MainFrame* frame_;
    BackBuffer buffer_;
    // Starts true so that the first paint asks the client for a picture.
    bool clientPaintPending_ = true;
    bool paintingClient_ = false;
    std::function<void()> firstPaint_;
};

// ---------------------------------------------------------------------------

MainFrame::MainFrame() {
    setObjectName("mainFrame");
    area_ = new ClientArea(this);
    area_->setObjectName("clientArea");
    setCentralWidget(area_);
}

MainFrame::~MainFrame() = default;

// The client can refuse to close, and the window then stays. Once it agrees, client_ is cleared
// before the event loop is told to quit, so handlers and queued drops that still run find no
// client to call.
void MainFrame::closeEvent(QCloseEvent* event) {
    if (client_ && !client_->OnClose()) {
        event->ignore();
        return;
    }
    event->accept();
    client_ = nullptr;
    QCoreApplication::quit();
}

QString MainFrame::DroppableFile(const QMimeData* data) const {
    const QStringList files = DroppableFiles(data);
    // Open reads one file: the first data file of the drag.
    return files.isEmpty() ? QString() : files.front();
}

// The local data files of a drag, in the order the drag lists them. Case does not matter and other
// entries are passed over: a drag of "a.ORX", "b.txt" and a web address gives just "a.ORX". Empty
// while drops are disabled or no client is attached.
QStringList MainFrame::DroppableFiles(const QMimeData* data) const {
    if (!dropsEnabled_ || !client_ || !data || !data->hasUrls()) return {};
    // Behind a modal dialog the window takes no input, dropped files neither.
    if (QApplication::activeModalWidget()) return {};
    QStringList files;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        QString path = url.toLocalFile();
        if (path.endsWith(QLatin1String(".orx"), Qt::CaseInsensitive)) files.push_back(path);
    }
    return files;
}

void MainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppableFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

// Tested again on the move because the answer can change while the drag is over the window, for
// instance when a modal dialog opens.
void MainFrame::dragMoveEvent(QDragMoveEvent* event) {
    if (!DroppableFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainFrame::dropEvent(QDropEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        // With Ctrl every data file of the drag becomes an overlay.
        const QStringList files = DroppableFiles(event->mimeData());
        if (files.isEmpty()) return;
        event->acceptProposedAction();
        for (const QString& path : files) {
            const std::string file = path.toStdString();
            // One queued call for each file, so the client gets them one at a time and in the
            // order of the drag. The path is captured by value, since the event is gone by then,
            // and client_ is tested when the call runs, as an earlier one may have closed the
            // window.
            QMetaObject::invokeMethod(
                this,
                [this, file] {
                    if (client_) client_->OnFileDroppedAsOverlay(file);
                },
                Qt::QueuedConnection);
        }
        return;
    }
    const QString path = DroppableFile(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    // Opened after the drop is over: asking to save may run a message box,
    // and the drag's source waits for the drop to end.
    const std::string file = path.toStdString();
    QMetaObject::invokeMethod(
        this,
        [this, file] {
            if (client_) client_->OnFileDropped(file);
        },
        Qt::QueuedConnection);
}

// The flag tells the client whether a mouse button was down at the activation, that is, whether a
// click probably brought the window to the front and is about to arrive as a press too.
bool MainFrame::event(QEvent* event) {
    bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate && client_)
        client_->OnActivate(QGuiApplication::mouseButtons() != Qt::NoButton);
    return handled;
}

// ---------------------------------------------------------------------------

QtFramework::QtFramework(std::vector<Accelerator> standardKeys)
    : frame_(new MainFrame), keys_(std::make_unique<KeyStateFilter>()) {
    // Installed on the application, not the frame, so that keys pressed in dialogs are seen as
    // well.
    qApp->installEventFilter(keys_.get());
    frame_->setWindowTitle("Orvanex");
    QIcon icon = IconFromSvg(":/icons/ICON_1.svg");
    if (icon.isNull()) faults_.push_back("ICON_1 cannot be read");
    frame_->setWindowIcon(icon);
    BuildMenu();
    BuildAccelerators();
    // Must follow BuildAccelerators: it skips keys that are already in shortcuts_.
    BuildStandardKeys(standardKeys);
    BuildCursorKeys();
    // A window of the size the strip was laid out for, within the screen.
    QSize size(1000, 680);
    // boundedTo takes the smaller value of each dimension: on a screen with 1920 x 640 available,
    // the window becomes 1000 x 640. Without a primary screen the size stays as it is.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    frame_->resize(size);
    frame_->setAcceptDrops(true);
}

// The filter is taken off before keys_ is destroyed, unless the application object has already
// gone. The timers have no parent and must be deleted here; the actions, shortcuts and child
// controls go with the frame.
QtFramework::~QtFramework() {
    if (qApp) qApp->removeEventFilter(keys_.get());
    for (auto& [id, t] : timers_)
        delete t;
    delete frame_.data();
}

void QtFramework::Attach(WindowClient* client) {
    frame_->SetClient(client);
}

void QtFramework::Show() {
    frame_->show();
}

void QtFramework::OnFirstPaint(std::function<void()> callback) {
    frame_->Area()->OnFirstPaint(std::move(callback));
}

// Builds the model from the resource and then the Qt menus from the model. A resource that cannot
// be read or parsed is recorded in faults_ and does not stop the construction.
void QtFramework::BuildMenu() {
    std::string error;
    MenuTable table;
    auto text = ReadResource(":/MENU_1.menu");
    if (!text)
        faults_.push_back("MENU_1 cannot be read");
    else if (!ParseMenuTable(*text, table, error))
        faults_.push_back("MENU_1: " + error);
    menu_ = MenuModel(table);
    for (const MenuPopup& popup : menu_.Table().popups) {
        QMenu* m = frame_->menuBar()->addMenu(Q(popup.text));
        // Kept in the order of the model's popups, because InsertMenuItem and DeleteMenuItem use
        // the popup index from menu_.Locate to pick the QMenu here.
        popups_.push_back(m);
        for (const MenuEntry& e : popup.entries) {
            if (e.separator) {
                m->addSeparator();
                continue;
            }
            m->addAction(MakeAction(e.command, e.text));
            SyncAction(e.command);
        }
    }
}

// Creates the action and enters it in actions_, through which the other menu methods find it. The
// frame is its parent, so taking it out of a menu does not delete it.
QAction* QtFramework::MakeAction(int command, const std::string& text) {
    auto* a = new QAction(Q(text), frame_);
    a->setData(command);
    actions_[command] = a;
    // Qt has already toggled a checkable action when this runs. SyncAction puts the mark back to
    // the model's state first; it changes only if the client then calls CheckMenuItem.
    QObject::connect(a, &QAction::triggered, frame_, [this, command] {
        // The check mark is the program's to set, never the click's.
        SyncAction(command);
        if (auto* c = frame_->Client()) c->OnCommand(command, CommandSource::Menu);
    });
    return a;
}

// Copies the model's check state to the action. An item becomes checkable when it is first
// checked, and before setChecked, which has no effect on an action that is not checkable. Items
// never checked thus show no empty box.
void QtFramework::SyncAction(int command) {
    auto it = actions_.find(command);
    if (it == actions_.end()) return;
    bool checked = menu_.IsChecked(command);
    if (checked) it->second->setCheckable(true);
    it->second->setChecked(checked);
}

void QtFramework::BuildAccelerators() {
    std::string error;
    std::vector<Accelerator> table;
    auto text = ReadResource(":/MAIN_ACCEL.accel");
    if (!text)
        faults_.push_back("MAIN_ACCEL cannot be read");
    else if (!ParseAcceleratorTable(*text, table, error))
        faults_.push_back("MAIN_ACCEL: " + error);
    for (const Accelerator& a : table) {
        // Window shortcuts of the main frame: they act while the frame or one
        // of its buttons has the focus, never inside a dialog.
        auto* s = new QShortcut(QKeySequence(Q(a.key)), frame_);
        s->setContext(Qt::WindowShortcut);
        // Holding the key down gives one command, not a stream of them.
        s->setAutoRepeat(false);
        int command = a.command;
        QObject::connect(s, &QShortcut::activated, frame_, [this, command] {
            if (auto* c = frame_->Client()) c->OnCommand(command, CommandSource::Accelerator);
        });
        shortcuts_.emplace_back(s, command);
    }
}

// Adds the standard keys that the accelerator resource leaves free. If the resource already binds
// Ctrl+C, a standard Ctrl+C is passed over and the resource's command stays in force.
void QtFramework::BuildStandardKeys(const std::vector<Accelerator>& table) {
    for (const Accelerator& k : table) {
        const QKeySequence keys(Q(k.key));
        if (keys.isEmpty()) {
            faults_.push_back("standard key \"" + k.key + "\" is not a key");
            continue;
        }
        // Two shortcuts of one key would both be ambiguous and neither act.
        bool taken = false;
        for (const auto& [s, command] : shortcuts_)
            taken = taken || s->key() == keys;
        if (taken) continue;
        auto* s = new QShortcut(keys, frame_);
        s->setContext(Qt::WindowShortcut);
        s->setAutoRepeat(false);
        const int command = k.command;
        QObject::connect(s, &QShortcut::activated, frame_, [this, command] {
            if (auto* c = frame_->Client()) c->OnCommand(command, CommandSource::Accelerator);
        });
        // Held apart from shortcuts_, so that Shortcuts() lists the resource's accelerators alone;
        // SetCommandsEnabled has to go through both lists.
        standardKeys_.emplace_back(s, command);
    }
}

std::string QtFramework::PlacementFile() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, "orvanex", "window")
        .fileName()
        .toStdString();
}

// Empty when the settings cannot be read, the entry is absent or it holds nothing but blanks.
std::string QtFramework::ConfiguredInstrument() {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "orvanex", "window");
    if (settings.status() != QSettings::NoError) return {};
    return settings.value("instrument").toString().trimmed().toStdString();
}

// False when nothing was saved, the settings cannot be read or Qt rejects the bytes.
bool QtFramework::RestoreWindowPlacement() {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "orvanex", "window");
    if (settings.status() != QSettings::NoError) return false;
    const QByteArray geometry = settings.value("geometry").toByteArray();
    // Qt moves a window kept on a screen that is gone onto one that is there.
    return !geometry.isEmpty() && frame_->restoreGeometry(geometry);
}

bool QtFramework::SaveWindowPlacement() const {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "orvanex", "window");
    settings.setValue("geometry", frame_->saveGeometry());
    // Writes the file now; otherwise status() could not yet tell whether the write succeeded.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void QtFramework::BuildCursorKeys() {
    // Shortcuts like the accelerators, so that they act whether the client
    // area or a push button has the focus (a button would move the focus on
    // an arrow). Held down, they repeat.
    const struct {
        QKeySequence keys;
        KeyEvent event;
    } table[] = {
        {QKeySequence(Qt::Key_Left), {KeyEvent::Left, false}},
        {QKeySequence(Qt::Key_Right), {KeyEvent::Right, false}},
        {QKeySequence(Qt::CTRL | Qt::Key_Left), {KeyEvent::Left, true}},
        {QKeySequence(Qt::CTRL | Qt::Key_Right), {KeyEvent::Right, true}},
    };
    // These shortcuts are not among those SetCommandsEnabled switches, so the cursor keys go on
    // working while commands are disabled.
    for (const auto& k : table) {
        auto* s = new QShortcut(k.keys, frame_);
        s->setContext(Qt::WindowShortcut);
        s->setAutoRepeat(true);
        const KeyEvent event = k.event;
        QObject::connect(s, &QShortcut::activated, frame_, [this, event] {
            if (auto* c = frame_->Client()) c->OnKey(event);
        });
        cursorKeys_.push_back(s);
    }
}

// Puts a control on top of the client area at a position in client pixels. Fields and buttons are
// entered in maps by id, which the status methods, StripWidget and SetCommandsEnabled use; a frame
// is mere decoration and is not kept.
void QtFramework::CreateChild(const ChildControl& c) {
    QWidget* area = frame_->Area();
    switch (c.kind) {
    case ChildControl::Frame: {
        auto* f = new QFrame(area);
        f->setFrameStyle(QFrame::Box | QFrame::Plain);
        f->setLineWidth(1);
        QPalette p = f->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        f->setPalette(p);
        // Clicks and moves on the frame fall through to the client area below it, as they do for
        // the labels.
        f->setAttribute(Qt::WA_TransparentForMouseEvents);
        f->setGeometry(c.x, c.y, c.width, c.height);
        // A child added to a window that is already visible stays hidden until it is shown.
        f->show();
        break;
    }
    case ChildControl::Static: {
        auto* l = new QLabel(area);
        l->setObjectName(QString("id%1").arg(c.id));
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        l->setGeometry(c.x, c.y, c.width, c.height);
        l->show();
        fields_[c.id] = l;
        break;
    }
    case ChildControl::PushButton: {
        auto* b = new QPushButton(Q(c.caption), area);
        b->setObjectName(QString("id%1").arg(c.id));
        b->setAutoDefault(false);
        b->setDefault(false);
        b->setGeometry(c.x, c.y, c.width, c.height);
        b->show();
        int id = c.id;
        QObject::connect(b, &QPushButton::clicked, frame_, [this, id] {
            if (auto* cl = frame_->Client()) cl->OnCommand(id, CommandSource::Button);
        });
        buttons_[c.id] = b;
        break;
    }
    }
}

QAction* QtFramework::MenuAction(int command) const {
    auto it = actions_.find(command);
    return it == actions_.end() ? nullptr : it->second;
}

std::vector<QShortcut*> QtFramework::Shortcuts() const {
    std::vector<QShortcut*> out;
    for (const auto& [s, command] : shortcuts_)
        out.push_back(s);
    return out;
}

QWidget* QtFramework::StripWidget(int id) const {
    if (auto it = fields_.find(id); it != fields_.end()) return it->second;
    if (auto it = buttons_.find(id); it != buttons_.end()) return it->second;
    return nullptr;
}

QImage QtFramework::BackBufferPicture() const {
    return frame_->Area()->Buffer().Snapshot();
}

bool QtFramework::OnUiThread() const {
    return QThread::currentThread() == frame_->thread();
}

// On the UI thread the function runs before OnUi returns; from another thread it is queued and the
// caller does not wait. Callers must therefore capture their arguments by value, and code after
// the call cannot count on the widgets having changed.
void QtFramework::OnUi(std::function<void()> f) {
    if (OnUiThread())
        f();
    else
        QMetaObject::invokeMethod(frame_, std::move(f), Qt::QueuedConnection);
}

// The string is stored at once and the title follows on the UI thread, so a worker that calls
// Caption() right afterwards reads its own text. The lock is released before OnUi.
void QtFramework::SetCaption(const std::string& caption) {
    {
        std::lock_guard lock(textMutex_);
        caption_ = caption;
    }
    OnUi([this, caption] { frame_->setWindowTitle(Q(caption)); });
}

std::string QtFramework::Caption() const {
    std::lock_guard lock(textMutex_);
    // While no caption has been stored, the window's own title answers; the constructor has set
    // one.
    return caption_.empty() ? frame_->windowTitle().toStdString() : caption_;
}

void QtFramework::SetStatusText(int fieldId, const std::string& text) {
    bool dropDetail = false;
    {
        std::lock_guard lock(textMutex_);
        std::string& old = statusTexts_[fieldId];
        // Must come before the assignment, since old refers to the stored text. A detail belongs
        // to the text it was set for: setting "Failed" again keeps it, while changing to "Ready"
        // erases it and has the tooltip cleared below.
        dropDetail = old != text && statusDetails_.erase(fieldId) > 0;
        old = text;
    }
    OnUi([this, fieldId, text, dropDetail] {
        auto it = fields_.find(fieldId);
        // An id without a field shows nothing, but its text is still remembered for StatusText.
        if (it == fields_.end()) return;
        it->second->setText(Q(text));
        if (dropDetail) {
            it->second->setToolTip({});
            if (QToolTip::isVisible()) QToolTip::hideText();
        }
    });
}

// Stores the detail and shows it as the field's tooltip; empty text removes both. Call it after
// SetStatusText, as a change of text drops the detail.
void QtFramework::SetStatusDetail(int fieldId, const std::string& text) {
    {
        std::lock_guard lock(textMutex_);
        if (text.empty())
            statusDetails_.erase(fieldId);
        else
            statusDetails_[fieldId] = text;
    }
    OnUi([this, fieldId, text] {
        auto it = fields_.find(fieldId);
        if (it == fields_.end()) return;
        QLabel* field = it->second;
        field->setToolTip(Q(text));
        if (text.empty()) {
            QToolTip::hideText();
            return;
        }
        // Under the field, where the eye is after the click; once the click
        // is over, as a button's release takes every tooltip away.
        QTimer::singleShot(300, field, [this, field, tip = Q(text)] {
            // In the 300 ms the detail may have been replaced or dropped. The tooltip is compared
            // with the captured text so that an outdated detail does not pop up; with the field as
            // context, the timer does nothing if the label has gone.
            if (!frame_->isVisible() || field->toolTip() != tip) return;
            QToolTip::showText(field->mapToGlobal(QPoint(0, field->height())), tip, field, {},
                               6000);
        });
    });
}

std::string QtFramework::StatusDetail(int fieldId) const {
    std::lock_guard lock(textMutex_);
    auto it = statusDetails_.find(fieldId);
    return it == statusDetails_.end() ? std::string() : it->second;
}

std::string QtFramework::StatusText(int fieldId) const {
    std::lock_guard lock(textMutex_);
    auto it = statusTexts_.find(fieldId);
    return it == statusTexts_.end() ? std::string() : it->second;
}

bool QtFramework::HasMenuItem(int command) const {
    return menu_.Has(command);
}

void QtFramework::CheckMenuItem(int command, bool checked) {
    if (menu_.Check(command, checked)) SyncAction(command);
}

bool QtFramework::IsMenuItemChecked(int command) const {
    return menu_.IsChecked(command);
}

// Nothing happens when beforeCommand is not in the menu. A command that is already there is
// removed first, so it moves to the new place and stays single, with one entry in actions_.
void QtFramework::InsertMenuItem(int beforeCommand, int command, const std::string& label) {
    int popup, entry;
    if (!menu_.Locate(beforeCommand, popup, entry)) return;
    if (menu_.Has(command)) DeleteMenuItem(command);
    if (!menu_.Insert(beforeCommand, command, label)) return;
    QAction* before = actions_[beforeCommand];
    popups_[popup]->insertAction(before, MakeAction(command, label));
}

// Takes the item out of the model, the map and the menu. The action itself is deleted later
// because this may be called from the handler of its own click.
void QtFramework::DeleteMenuItem(int command) {
    int popup, entry;
    if (!menu_.Locate(command, popup, entry)) return;
    menu_.Delete(command);
    QAction* a = actions_[command];
    actions_.erase(command);
    popups_[popup]->removeAction(a);
    a->deleteLater();
}

void QtFramework::SetMenuItemText(int command, const std::string& label) {
    if (menu_.SetText(command, label)) actions_[command]->setText(Q(label));
}

std::string QtFramework::MenuItemText(int command) const {
    return menu_.Text(command);
}

// Switches the ways a user can give a command: menu bar, both sets of shortcuts, dropped files and
// push buttons. A worker may call it; the change then happens when the UI thread gets to it.
void QtFramework::SetCommandsEnabled(bool enabled) {
    OnUi([this, enabled] {
        frame_->menuBar()->setEnabled(enabled);
        for (auto& [s, command] : shortcuts_)
            s->setEnabled(enabled);
        for (auto& [s, command] : standardKeys_)
            s->setEnabled(enabled);
        frame_->SetDropsEnabled(enabled);
        for (auto& [id, b] : buttons_)
            b->setEnabled(enabled);
    });
}

void QtFramework::SetCursor(CursorShape shape) {
    OnUi([this, shape] {
        bool wait = shape == CursorShape::Wait;
        // Qt stacks override cursors, so each set needs its own restore. Ignoring a repeated shape
        // keeps the two in balance: Wait, Wait, Arrow sets once and restores once. waitCursor_ is
        // used only inside this UI-thread call.
        if (wait == waitCursor_) return;
        waitCursor_ = wait;
        if (wait)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

// On the UI thread Ctrl is asked of the system, which is right even when its key event went to
// another application. Escape, and Ctrl on a worker, come from the states the filter keeps.
bool QtFramework::IsKeyDown(Key key) const {
    if (key == Key::Control && OnUiThread())
        return QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    return key == Key::Escape ? keys_->escape.load() : keys_->control.load();
}

// Reads and clears the latch in one step, so a press arriving at that moment is not lost. One tap
// gives true once; several taps before the call count as one.
bool QtFramework::WasKeyPressed(Key key) {
    return (key == Key::Escape ? keys_->escapePressed : keys_->controlPressed).exchange(false);
}

TimerId QtFramework::StartTimer(int milliseconds, bool periodic, std::function<void()> callback) {
    TimerId id = nextTimer_++;
    auto* t = new QTimer;
    t->setSingleShot(!periodic);
    // An interval of 0 would fire on each pass of the event loop.
    t->setInterval(std::max(1, milliseconds));
    timers_[id] = t;
    // A one-shot timer leaves timers_ before its callback runs, so the callback may start another
    // or stop this id without effect. The callback lives inside this connection and survives
    // StopTimer because that deletes the timer only later.
    QObject::connect(t, &QTimer::timeout, frame_, [this, id, periodic, cb = std::move(callback)] {
        if (!periodic) StopTimer(id);
        cb();
    });
    t->start();
    return id;
}

// An unknown or already finished id is ignored, so a timer may be stopped twice. The timer can be
// stopped from within its own callback, which is why it is not deleted on the spot.
void QtFramework::StopTimer(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second->deleteLater();
    timers_.erase(it);
}

// The surface draws into the back buffer, not on the window; the picture appears with the paint
// that the buffer's change handler asks for.
std::unique_ptr<Surface> QtFramework::AcquireWindowSurface() {
    return frame_->Area()->Buffer().CreateSurface();
}

std::unique_ptr<PagedSurface> QtFramework::AcquirePrinterSurface(const PrintRequest& request) {
    return printers_.AcquirePrinterSurface(request);
}

std::string QtFramework::DefaultPrinterName() {
    return printers_.DefaultPrinterName();
}

PrinterInfo QtFramework::QueryPrinter(const std::string& name) {
    return printers_.QueryPrinter(name);
}

SystemColours QtFramework::DesktopColours() const {
    return QtSystemColours();
}

int QtFramework::ClientWidth() const {
    return frame_->Area()->width();
}
int QtFramework::ClientHeight() const {
    return frame_->Area()->height();
}

// Always queued, even from the UI thread, unlike OnUi: the task never runs inside the caller.
void QtFramework::PostToUiThread(std::function<void()> task) {
    QMetaObject::invokeMethod(frame_, std::move(task), Qt::QueuedConnection);
}

// Closes without asking the client's OnClose. The client is detached first so that events from
// hiding do not reach it; the frame itself lives until the destructor.
void QtFramework::DestroyWindow() {
    OnUi([this] {
        frame_->SetClient(nullptr);
        frame_->hide();
        QCoreApplication::quit();
    });
}

int QtFramework::RunModal(const std::string& resource, Dialog& dialog) {
    return RunModalDialog(frame_, resource, dialog);
}

std::unique_ptr<ModelessDialog> QtFramework::OpenModeless(const std::string& resource,
                                                          Dialog& dialog) {
    return OpenModelessDialog(frame_, resource, dialog);
}

// Timers, queued tasks and user input can all run inside this call, so the caller's state may have
// changed when it returns.
void QtFramework::ProcessPendingEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

MessageAnswer QtFramework::ShowMessageBox(const MessageBoxRequest& r) {
    return RunMessageBox(frame_, r);
}
FileDialogResult QtFramework::OpenFileDialog(const FileDialogRequest& r) {
    // The flag chooses between the two dialogs: false opens, true saves.
    return RunFileDialog(frame_, false, r);
}
FileDialogResult QtFramework::SaveFileDialog(const FileDialogRequest& r) {
    return RunFileDialog(frame_, true, r);
}
ColourResult QtFramework::ChooseColour(const ColourRequest& r) {
    return RunColourDialog(frame_, r);
}
FontResult QtFramework::ChooseFont(const FontRequest& r) {
    return RunFontDialog(frame_, r);
}
bool QtFramework::PrintDialog(PrintSetup& setup) {
    return RunPrintDialog(frame_, setup);
}
void QtFramework::ShowHelpIndex(const std::string& helpFile) {
    OpenHelpIndex(frame_, helpFile);
}

} // namespace orvanex::qt
