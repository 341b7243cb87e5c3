#pragma once
// The program's help viewer: a window beside the main window that shows the
// help pages shipped in the resources (:/help/).

#include <QDialog>

#include <string>

class QTextBrowser;

namespace orvanex::qt {

class HelpViewer : public QDialog {
    Q_OBJECT
public:
    explicit HelpViewer(QWidget* owner);

    // Opens (or raises) the viewer of `owner`'s window at the index of
    // `helpFile`. A help file that is not shipped is reported in the viewer.
    static HelpViewer* ShowIndex(QWidget* owner, const std::string& helpFile);

    QTextBrowser* Browser() const { return browser_; }
    // The page shown, as a resource path (empty for the not-found report).
    QString CurrentPage() const;

private:
    void ShowPage(const QString& page);
    void ShowMissing(const QString& helpFile);

    QTextBrowser* browser_;
};

} // namespace orvanex::qt
