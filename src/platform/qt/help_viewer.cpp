/*
 * Shows the shipped help pages in a non-modal window that ShowIndex finds again by its object name
 * among the owner window's children. ShowIndex turns the help file's name into a page and loads
 * it, or has the browser show a not-found report instead. From there the buttons and links move
 * through the pages, with the browser keeping the history behind Back.
 */
#include "platform/qt/help_viewer.h"

#include "platform/help_files.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace orvanex::qt {

HelpViewer::HelpViewer(QWidget* owner) : QDialog(owner) {
    setObjectName("helpViewer");
    setWindowTitle(tr("Orvanex Help"));
    setModal(false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(640, 560);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* contents = new QPushButton(tr("&Contents"), this);
    auto* back = new QPushButton(tr("&Back"), this);
    auto* close = new QPushButton(tr("C&lose"), this);
    bar->addWidget(contents);
    bar->addWidget(back);
    bar->addStretch();
    bar->addWidget(close);
    layout->addLayout(bar);
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    browser_->setSearchPaths({":/help"});
    layout->addWidget(browser_);
    connect(contents, &QPushButton::clicked, this, [this] { ShowPage("index.html"); });
    connect(back, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QPushButton::setEnabled);
    // Closing only hides the viewer, as it is not set to delete itself; the next ShowIndex of the
    // same window shows it again.
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    back->setEnabled(false);
}

HelpViewer* HelpViewer::ShowIndex(QWidget* owner, const std::string& helpFile) {
    QWidget* window = owner ? owner->window() : nullptr;
    // Only direct children are searched, so a viewer that belongs to a dialog of this window is
    // not taken. Without an owner there is nothing to search, and a new viewer is made.
    HelpViewer* viewer =
        window ? window->findChild<HelpViewer*>("helpViewer", Qt::FindDirectChildrenOnly) : nullptr;
    if (!viewer) viewer = new HelpViewer(window);
    std::string page = HelpIndexPage(helpFile);
    if (!page.empty() && QFile::exists(":/help/" + QString::fromStdString(page)))
        viewer->ShowPage(QString::fromStdString(page));
    else
        viewer->ShowMissing(QString::fromStdString(helpFile));
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

QString HelpViewer::CurrentPage() const {
    QUrl url = browser_->source();
    return url.isEmpty() ? QString() : url.toString();
}

void HelpViewer::ShowPage(const QString& page) {
    browser_->setSource(QUrl("qrc:/help/" + page));
}

void HelpViewer::ShowMissing(const QString& helpFile) {
    browser_->clearHistory();
    // With the source emptied, CurrentPage answers an empty string while the report is shown.
    browser_->setSource(QUrl());
    browser_->setHtml("<h2>" + tr("Help not found") + "</h2><p>" +
                      tr("The help file %1 cannot be found.").arg(helpFile.toHtmlEscaped()) +
                      "</p>");
}

} // namespace orvanex::qt
