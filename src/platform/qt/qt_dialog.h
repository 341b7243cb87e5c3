#pragma once
// A dialog resource as a Qt dialog: the controls come from the compiled .ui
// layout, each found by its object name "id<number>"; their signals become
// the notifications of the plain C++ dialog class.

#include "platform/dialog_host.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

#include <memory>

class QTimer;

namespace orvanex {
class BackBuffer;
}

namespace orvanex::qt {

class DialogCanvas;

class QtDialogWindow : public QDialog, public DialogControls {
    Q_OBJECT
public:
    // Builds the controls of `resource`; Valid() is false when the resource
    // does not exist.
    QtDialogWindow(QWidget* owner, const QString& resource, Dialog& dialog);
    ~QtDialogWindow() override;

    bool Valid() const { return valid_; }
    // Calls the dialog's SetUp (before showing).
    void Start();
    bool Ended() const { return ended_; }
    int Result() const { return result_; }
    QWidget* Control(int id) const { return controls_.value(id, nullptr); }

    // Escape and the window's close box send the Cancel command.
    void reject() override;

    // --- DialogControls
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
    void SetCaption(const std::string& caption) override;
    std::string Caption() const override;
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

signals:
    void Closed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Connect(int id, QWidget* widget);
    void Notify(int id, Notification n);

    Dialog& dialog_;
    bool valid_ = false;
    bool ended_ = false;
    bool focusGiven_ = false; // a control had the focus since the dialog opened
    int result_ = DialogCancel;
    QHash<int, QWidget*> controls_;
    QHash<int, int> limits_;       // multi-line edits, which have no limit of their own
    QHash<int, QString> accepted_; // their texts within the limit
    QHash<int, QTimer*> timers_;
    DialogCanvas* canvas_ = nullptr;
};

// Runs a modal dialog; DialogCancel when the resource does not exist.
int RunModalDialog(QWidget* owner, const std::string& resource, Dialog& dialog);
// Opens a modeless one; null when the resource does not exist.
std::unique_ptr<ModelessDialog> OpenModelessDialog(QWidget* owner, const std::string& resource,
                                                   Dialog& dialog);

} // namespace orvanex::qt
