#pragma once
// What a window offers its owner-side code: message boxes, the standard file,
// colour, font and print dialogs and the help viewer. The main window and
// every dialog offer these, each as the owner of what it opens.
// Texts here are UTF-8; the record's Windows-1252 texts are converted by the
// callers at the edit boundary.

#include "model/record.h"

#include <array>
#include <string>
#include <vector>

namespace orvanex {

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageIcon { None, Exclamation, Information, Question, Stop };
enum class MessageAnswer { None, Ok, Cancel, Yes, No };

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

struct FileFilter {
    std::string description; // "Measuring data  (*.orx)"
    std::string pattern;     // "*.orx"
    // Without the dot; when set, a name typed without extension while this
    // filter is chosen gets it in place of the request's defaultExtension.
    std::string extension;
};

struct FileDialogRequest {
    std::string title; // empty: the platform's own title
    std::vector<FileFilter> filters;
    int filterIndex = 1;          // 1-based, the filter offered first
    std::string fileName;         // initial name in the name field
    std::string initialDirectory; // empty: the current directory
    std::string defaultExtension; // without the dot; added to a name typed without one
    bool fileMustExist = false;
    bool promptOverwrite = false; // ask before an existing file is replaced
};

struct FileDialogResult {
    bool confirmed = false;
    std::string path;      // full path of the chosen file
    std::string fileName;  // the name without its directory
    std::string directory; // the directory the file lies in
    int filterIndex = 1;   // the filter chosen last (also after Cancel)
};

struct ColourRequest {
    Colour initial = 0;
    std::array<Colour, 16> customColours{};
};

struct ColourResult {
    bool confirmed = false;
    Colour colour = 0;
    std::array<Colour, 16> customColours{}; // as the chooser left them
};

struct FontRequest {
    LogicalFont font{};
    Colour colour = 0;
    bool showEffects = true; // underline, strike-out and colour
};

struct FontResult {
    bool confirmed = false;
    LogicalFont font{};
    Colour colour = 0;
};

// The print dialog's settings, kept by the caller between prints.
struct PrintSetup {
    bool noPageNumbers = true;   // no page range choice
    bool hidePrintToFile = true; // no "print to file" choice
    std::string printerName;     // chosen printer; empty = default
    int copies = 1;
};

class CommonDialogs {
public:
    virtual ~CommonDialogs() = default;

    virtual MessageAnswer ShowMessageBox(const MessageBoxRequest& request) = 0;
    virtual FileDialogResult OpenFileDialog(const FileDialogRequest& request) = 0;
    virtual FileDialogResult SaveFileDialog(const FileDialogRequest& request) = 0;
    virtual ColourResult ChooseColour(const ColourRequest& request) = 0;
    virtual FontResult ChooseFont(const FontRequest& request) = 0;
    // Shows the print dialog on `setup`; true when confirmed (setup updated).
    virtual bool PrintDialog(PrintSetup& setup) = 0;
    // Opens the index of a help file ("ORVANEX.HLP"). A missing help file is
    // reported by the viewer itself; the caller goes on.
    virtual void ShowHelpIndex(const std::string& helpFile) = 0;
};

} // namespace orvanex
