#pragma once
// The standard dialogs on Qt, each owned by the widget given: message box,
// open and save file dialogs, colour and font choosers, print dialog, help.

#include "platform/common_dialogs.h"

#include <QColor>
#include <QFont>

class QWidget;

namespace orvanex::qt {

MessageAnswer RunMessageBox(QWidget* owner, const MessageBoxRequest& request);
FileDialogResult RunFileDialog(QWidget* owner, bool save, const FileDialogRequest& request);
ColourResult RunColourDialog(QWidget* owner, const ColourRequest& request);
FontResult RunFontDialog(QWidget* owner, const FontRequest& request);
bool RunPrintDialog(QWidget* owner, PrintSetup& setup);
// Shows the help viewer of `owner`'s window at the index of `helpFile`.
void OpenHelpIndex(QWidget* owner, const std::string& helpFile);

QColor ToQColor(Colour colour);
Colour FromQColor(const QColor& colour);
// A logical font's height is in pixels of a 96 dpi screen (negative: the
// character height, positive: the cell height).
QFont ToQFont(const LogicalFont& font);
// The chooser's font over `base`, whose fields Qt does not know stay.
LogicalFont FromQFont(const QFont& font, const LogicalFont& base);

// "desc" alone when it already names its pattern in parentheses, else
// "desc (pattern)": the form Qt reads the pattern from.
QString QtFilterText(const FileFilter& filter);

} // namespace orvanex::qt
