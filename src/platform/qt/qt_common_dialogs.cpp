/*
 * Runs the standard dialogs on Qt widgets and translates between the program's request and result
 * records and Qt's types. Each Run function fills a dialog from its request, blocks in exec() and
 * copies the outcome back; on cancel the choice handed in stays as it was, though the file filter
 * and the custom colours are reported even then. Colours, fonts and filter texts pass through the
 * conversion helpers in both directions, and these try to leave untouched what the user did not
 * change.
 */
#include "platform/qt/qt_common_dialogs.h"

#include "model/record_io.h"
#include "platform/qt/help_viewer.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace orvanex::qt {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.toStdString();
}

// The font chooser with a colour, as the report's font is chosen together
// with its colour.
class FontColourDialog : public QDialog {
public:
    FontColourDialog(QWidget* owner, const QFont& font, const QColor& colour, bool showColour)
        : QDialog(owner), colour_(colour) {
        setWindowTitle(tr("Font"));
        auto* layout = new QVBoxLayout(this);
        fonts_ = new QFontDialog(this);
        // Without buttons of its own and with the plain widget flag below, the font chooser sits
        // inside this dialog's layout instead of opening as a second window. A native dialog could
        // not be embedded like this.
        fonts_->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
        fonts_->setWindowFlags(Qt::Widget);
        fonts_->setCurrentFont(font);
        layout->addWidget(fonts_);
        auto* row = new QHBoxLayout;
        colourButton_ = new QPushButton(tr("C&olour..."), this);
        swatch_ = new QLabel(this);
        swatch_->setFixedSize(40, 20);
        swatch_->setFrameStyle(QFrame::Box | QFrame::Plain);
        swatch_->setAutoFillBackground(true);
        ShowColour();
        row->addWidget(colourButton_);
        row->addWidget(swatch_);
        row->addStretch();
        layout->addLayout(row);
        // When hidden, the colour cannot be changed, and SelectedColour gives back the one passed
        // in.
        colourButton_->setVisible(showColour);
        swatch_->setVisible(showColour);
        connect(colourButton_, &QPushButton::clicked, this, [this] {
            QColor c = QColorDialog::getColor(colour_, this, tr("Font colour"),
                                              QColorDialog::DontUseNativeDialog);
            // A cancelled colour chooser returns an invalid colour; the previous one then stays.
            if (c.isValid()) {
                colour_ = c;
                ShowColour();
            }
        });
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }
    QFont SelectedFont() const { return fonts_->currentFont(); }
    QColor SelectedColour() const { return colour_; }

private:
    // The label fills its background from the palette's Window role, so changing that role
    // recolours the swatch.
    void ShowColour() {
        QPalette p = swatch_->palette();
        p.setColor(QPalette::Window, colour_);
        swatch_->setPalette(p);
    }
    QFontDialog* fonts_;
    QPushButton* colourButton_;
    QLabel* swatch_;
    QColor colour_;
};

} // namespace

// Red is in the lowest byte, then green, then blue: 0xFF8000 gives red 0, green 128, blue 255.
// Bits above the lower 24 are ignored.
QColor ToQColor(Colour c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The reverse of ToQColor; the alpha of the Qt colour is dropped.
Colour FromQColor(const QColor& c) {
    return Colour(c.red() & 0xFF) | (Colour(c.green() & 0xFF) << 8) |
           (Colour(c.blue() & 0xFF) << 16);
}

// The sign of the height is dropped, and height 0 counts as 16 pixels. Pixels become points at 96
// to the inch: a height of -20 gives 20 x 72 / 96 = 15 points. The face name is stored in code
// page 1252 and has to be converted before Qt sees it.
QFont ToQFont(const LogicalFont& f) {
    QFont font(Q(Cp1252ToUtf8(f.FaceName.str())));
    int pixels = f.Height == 0 ? 16 : std::abs(int(f.Height));
    font.setPointSizeF(pixels * 72.0 / 96.0);
    // Weight 0 leaves Qt's normal weight; others are held to 1..1000, the range Qt accepts.
    if (f.Weight > 0) font.setWeight(QFont::Weight(std::clamp(int(f.Weight), 1, 1000)));
    font.setItalic(f.Italic != 0);
    font.setUnderline(f.Underline != 0);
    font.setStrikeOut(f.StrikeOut != 0);
    return font;
}

// Converts `base` to a Qt font too and compares the two, so that only real differences reach the
// record. A font that went through the chooser unchanged therefore comes back with its height,
// width, weight and face name as they were.
LogicalFont FromQFont(const QFont& font, const LogicalFont& base) {
    LogicalFont f = base;
    // What Qt does not tell apart stays as the record had it: whether the
    // height is that of the cell or of the characters, and the default
    // weight 0, which Qt shows as normal.
    const QFont before = ToQFont(base);
    // pointSizeF() is -1 for a font whose size was set in pixels; the points are then worked out
    // from the pixel size.
    double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / 96.0;
    // Sizes are compared in whole pixels, so small rounding differences do not count as a change.
    // Against a record of 16 pixels (12 points), 12.2 points is 16.27 and rounds to 16, so the
    // height stays; 13 points is 17.33, so -17 is stored.
    if (std::lround(points * 96.0 / 72.0) != std::lround(before.pointSizeF() * 96.0 / 72.0)) {
        f.Height = static_cast<std::int16_t>(-std::lround(points * 96.0 / 72.0));
        // The old width belonged to the old height, so it is given up with it.
        f.Width = 0;
    }
    if (font.weight() != before.weight()) f.Weight = static_cast<std::int16_t>(font.weight());
    f.Italic = font.italic() ? 1 : 0;
    f.Underline = font.underline() ? 1 : 0;
    f.StrikeOut = font.strikeOut() ? 1 : 0;
    // The face the record's name stands for (a metric-compatible face for
    // one that is not installed) keeps the record's name.
    if (font.family() == QFontInfo(before).family()) return f;
    std::string face;
    // A face the record's code page cannot hold keeps the previous face.
    if (Utf8ToCp1252(S(font.family()), face) && face.size() <= 31) f.FaceName.Set(face);
    // A name of more than 31 bytes in the code page is not taken either. The other changes are
    // kept in both cases.
    return f;
}

// Asking twice does no harm: "Text (*.txt)" with the pattern "*.txt" is returned as it is, while
// "Text" becomes "Text (*.txt)". A filter without a pattern gives its description alone.
QString QtFilterText(const FileFilter& filter) {
    QString d = Q(filter.description);
    if (filter.pattern.empty() || d.contains('(' + Q(filter.pattern) + ')')) return d;
    return d + " (" + Q(filter.pattern) + ")";
}

// Sets the default button for Enter and, where one is named, the button that Escape stands for,
// then turns the button clicked into the program's answer.
MessageAnswer RunMessageBox(QWidget* owner, const MessageBoxRequest& r) {
    QMessageBox box(owner);
    box.setWindowTitle(Q(r.caption));
    box.setText(Q(r.text));
    switch (r.icon) {
    case MessageIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case MessageIcon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case MessageIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MessageIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MessageIcon::Stop:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    switch (r.buttons) {
    case MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case MessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    case MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    case MessageButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    }
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    switch (clicked ? box.standardButton(clicked) : QMessageBox::NoButton) {
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    default:
        // Reached when the box closed without one of the four known buttons. The answer is then
        // one the box really offered: Ok for a lone Ok button, No for Yes/No, and Cancel for the
        // other two sets.
        return r.buttons == MessageButtons::Ok      ? MessageAnswer::Ok
               : r.buttons == MessageButtons::YesNo ? MessageAnswer::No
                                                    : MessageAnswer::Cancel;
    }
}

namespace {
// Where the filter the file dialog reports lies in `filters` (0-based; -1:
// none). The dialog gives the names back with runs of blanks collapsed.
int FilterPosition(const QStringList& filters, const QString& chosen) {
    // Both sides are simplified, so it does not matter which of them had its blanks collapsed. Of
    // filters with equal texts the first is found.
    const QString wanted = chosen.simplified();
    for (qsizetype i = 0; i < filters.size(); ++i)
        if (filters[i].simplified() == wanted) return int(i);
    return -1;
}
} // namespace

// Sets up the filters, the suffix, the directory and the file name in that order, runs the dialog,
// and returns full path, bare name and directory separately. The filter in use is returned on
// cancel as well.
FileDialogResult RunFileDialog(QWidget* owner, bool save, const FileDialogRequest& r) {
    QFileDialog dialog(owner);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(r.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !r.promptOverwrite);
    if (!r.title.empty()) dialog.setWindowTitle(Q(r.title));
    QStringList filters;
    for (const auto& f : r.filters)
        filters << QtFilterText(f);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // The request counts filters from 1; 0 or a number past the end selects the first.
        int index = r.filterIndex >= 1 && r.filterIndex <= filters.size() ? r.filterIndex : 1;
        // By position in the dialog's own list: it holds the names with their
        // blanks collapsed, so the program's texts would not be found there.
        const QStringList held = dialog.nameFilters();
        if (index <= held.size()) dialog.selectNameFilter(held[index - 1]);
    }
    // The extension follows the filter chosen, where a filter names its own.
    const auto suffixFor = [&r, filters](const QString& chosen) {
        // A filter without an extension of its own, or one not found, falls back to the request's
        // default extension.
        const int position = FilterPosition(filters, chosen);
        if (position >= 0 && !r.filters[std::size_t(position)].extension.empty())
            return Q(r.filters[std::size_t(position)].extension);
        return Q(r.defaultExtension);
    };
    // Qt appends the default suffix to a typed name that has none. It is set here for the filter
    // selected at the start and again below whenever the user picks another, as it would otherwise
    // stay that of the first.
    dialog.setDefaultSuffix(filters.isEmpty() ? Q(r.defaultExtension)
                                              : suffixFor(dialog.selectedNameFilter()));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, suffixFor](const QString& chosen) {
                         dialog.setDefaultSuffix(suffixFor(chosen));
                     });
    QString directory = r.initialDirectory.empty() ? QDir::currentPath() : Q(r.initialDirectory);
    // A directory that does not exist, or a path that names a file, is replaced by the current
    // directory.
    if (!QFileInfo(directory).isDir()) directory = QDir::currentPath();
    dialog.setDirectory(directory);
    // Comes after setDirectory so that a bare name is taken as lying in that directory.
    if (!r.fileName.empty()) dialog.selectFile(Q(r.fileName));

    FileDialogResult result;
    result.filterIndex = r.filterIndex;
    bool confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    int chosen = FilterPosition(filters, dialog.selectedNameFilter());
    // Back to counting from 1: position 2 in the list is reported as 3. With no filters the
    // position is -1 and the request's index stays.
    if (chosen >= 0) result.filterIndex = chosen + 1;
    if (!confirmed) return result;
    QFileInfo info(dialog.selectedFiles().first());
    result.confirmed = true;
    result.path = S(info.absoluteFilePath());
    result.fileName = S(info.fileName());
    result.directory = S(info.absolutePath());
    return result;
}

// Qt keeps the custom colours in one set for the whole process. The request's 16 are therefore
// loaded before the dialog is built and read back afterwards, also after a cancel, since the user
// may have changed them before giving up the colour itself.
ColourResult RunColourDialog(QWidget* owner, const ColourRequest& r) {
    for (int i = 0; i < 16; ++i)
        QColorDialog::setCustomColor(i, ToQColor(r.customColours[i]));
    QColorDialog dialog(ToQColor(r.initial), owner);
    dialog.setOption(QColorDialog::DontUseNativeDialog, true);
    ColourResult result{false, r.initial, r.customColours};
    if (dialog.exec() == QDialog::Accepted) {
        result.confirmed = true;
        result.colour = FromQColor(dialog.selectedColor());
    }
    for (int i = 0; i < 16; ++i)
        result.customColours[i] = FromQColor(QColorDialog::customColor(i));
    return result;
}

// On cancel the result still holds the request's font and colour, so a caller may use it without
// looking at `confirmed`.
FontResult RunFontDialog(QWidget* owner, const FontRequest& r) {
    // The chooser lists installed faces only: it opens on the one the text
    // is really drawn with.
    QFont initial = ToQFont(r.font);
    initial.setFamily(QFontInfo(initial).family());
    FontColourDialog dialog(owner, initial, ToQColor(r.colour), r.showEffects);
    FontResult result{false, r.font, r.colour};
    if (dialog.exec() == QDialog::Accepted) {
        result.confirmed = true;
        // Compared with the request's font, not with `initial`, whose family may be a substitute.
        // That lets FromQFont recognise the substitute and keep the original face name.
        result.font = FromQFont(dialog.SelectedFont(), r.font);
        if (r.showEffects) result.colour = FromQColor(dialog.SelectedColour());
    }
    return result;
}

// `setup` is written only after the user accepts; a cancel leaves it alone. With an empty printer
// name the printer QPrinter chose by itself stays selected.
bool RunPrintDialog(QWidget* owner, PrintSetup& setup) {
    QPrinter printer;
    if (!setup.printerName.empty()) printer.setPrinterName(Q(setup.printerName));
    // A count below 1 is shown as one copy.
    printer.setCopyCount(std::max(1, setup.copies));
    QPrintDialog dialog(&printer, owner);
    QAbstractPrintDialog::PrintDialogOptions options = QAbstractPrintDialog::PrintShowPageSize;
    if (!setup.hidePrintToFile) options |= QAbstractPrintDialog::PrintToFile;
    if (!setup.noPageNumbers) options |= QAbstractPrintDialog::PrintPageRange;
    dialog.setOptions(options);
    if (dialog.exec() != QDialog::Accepted) return false;
    setup.printerName = S(printer.printerName());
    setup.copies = printer.copyCount();
    return true;
}

void OpenHelpIndex(QWidget* owner, const std::string& helpFile) {
    HelpViewer::ShowIndex(owner, helpFile);
}

} // namespace orvanex::qt
