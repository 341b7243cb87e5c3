#include "app/file_commands.h"

#include "app/app_modules.h"
#include "app/ids.h"
#include "app/main_window.h"
#include "files/config_file.h"
#include "files/csv_export.h"
#include "files/data_file.h"
#include "files/paths.h"
#include "files/text_export.h"
#include "platform/messages.h"
#include "platform/status_fields.h"

#include <filesystem>

namespace orvanex {

namespace {

constexpr const char* LoadingWord = " Loading";
constexpr const char* SavingWord = "  Saving";
constexpr const char* WritingWord = "  Writting";

} // namespace

FileCommands::FileCommands(MainWindow& window) : window_(window) {
    CommandTable& table = window_.Commands();
    table.Register(ids::CmdOpen, "Open", [this] { Open(); });
    table.Register(ids::CmdSave, "Save", [this] { Save(); });
    table.Register(ids::CmdSaveAs, "Save as", [this] { SaveAs(); });
    table.Register(ids::CmdConfigWrite, "Config write", [this] { WriteConfiguration(); });
}

std::vector<FileFilter> OpenFilters() {
    return {{DataFileFilter, DataFilePattern}};
}

std::vector<FileFilter> SaveFilters() {
    return {{DataFileFilter, DataFilePattern},
            {TextFileFilter, TextFilePattern},
            {CsvFileFilter, CsvFilePattern, CsvFileExtension}};
}

void FileCommands::Tell(const std::string& text) {
    window_.Ui().ShowMessageBox(
        MessageBoxRequest{text, ProgramTitle, MessageButtons::Ok, MessageIcon::Exclamation});
}

std::string FileCommands::DialogDirectory() const {
    if (!directory_.empty()) return directory_;
    return StoredDataDirectory(window_.Doc().Config);
}

void FileCommands::RememberDirectory(const std::string& directory) {
    if (directory.empty()) return;
    directory_ = directory;
    // A directory the settings field cannot hold whole is not stored cut
    // short; the session keeps it in full.
    StoreDataDirectory(window_.Doc().Config, directory);
}

void FileCommands::Open() {
    if (!window_.QuerySaveData()) return;
    Document& doc = window_.Doc();
    FileDialogRequest request;
    request.filters = OpenFilters();
    request.filterIndex = doc.OpenFilterIndex;
    request.initialDirectory = DialogDirectory();
    request.defaultExtension = DataFileExtension;
    request.fileMustExist = true;
    const FileDialogResult chosen = window_.Ui().OpenFileDialog(request);
    if (chosen.confirmed && chosen.filterIndex == 1) LoadFrom(chosen.path);
    doc.OpenFilterIndex = chosen.filterIndex;
    if (chosen.confirmed) RememberDirectory(chosen.directory);
}

bool FileCommands::OpenNamed(const std::string& path) {
    if (!window_.QuerySaveData()) return false;
    // Named relative to where the program was started; the caption's file
    // must be found again by Save wherever the current directory goes.
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error) full = path;
    full = full.lexically_normal();
    const bool read = LoadFrom(full.string());
    // As the dialog's data filter and its directory would have been.
    window_.Doc().OpenFilterIndex = 1;
    RememberDirectory(full.parent_path().string());
    return read;
}

void FileCommands::OpenWhenShown(const std::string& path) {
    window_.Ui().PostToUiThread([this, path] { OpenNamed(path); });
}

bool FileCommands::LoadFrom(const std::string& path) {
    Document& doc = window_.Doc();
    WindowFramework& ui = window_.Ui();
    ui.SetStatusText(ids::FieldProgress, LoadingWord);
    // The last method is applied (menu, record, axes, program, repaint) only
    // once the file has been read whole.
    const FileResult result =
        LoadDataFile(doc, path, [this](Document&) { window_.ApplyCurrentMethod(); });
    ui.SetStatusText(ids::FieldProgress, "");
    if (result.ok()) {
        path_ = path;
        ui.SetCaption(doc.TitleText);
    }
    window_.RepaintNow();
    if (!result.ok())
        Tell(result.message + " The measurement on the screen is unchanged.");
    else if (!result.message.empty())
        Tell(result.message);
    return result.ok();
}

bool FileCommands::Save() {
    // A titled record without a known path (named by another part) is asked
    // for like an untitled one rather than written to a guessed place.
    if (window_.Doc().Untitled || path_.empty()) return SaveAs();
    return SaveTo(path_);
}

bool FileCommands::SaveAs() {
    Document& doc = window_.Doc();
    FileDialogRequest request;
    request.filters = SaveFilters();
    request.filterIndex = doc.SaveFilterIndex;
    request.initialDirectory = DialogDirectory();
    // Also with the text filter: a name typed without extension gets ".orx".
    request.defaultExtension = DataFileExtension;
    request.promptOverwrite = true;
    // The user names new files here (Save of an untitled record comes this
    // way), so the file need not exist.
    request.fileMustExist = false;
    const FileDialogResult chosen = window_.Ui().SaveFileDialog(request);
    bool saved = false;
    if (chosen.confirmed) {
        if (chosen.filterIndex == 1)
            saved = SaveTo(chosen.path);
        else if (chosen.filterIndex == 2)
            ExportTo(chosen.path);
        else if (chosen.filterIndex == 3)
            ExportCsvTo(chosen.path);
    }
    doc.SaveFilterIndex = chosen.filterIndex;
    if (chosen.confirmed) RememberDirectory(chosen.directory);
    return saved;
}

bool FileCommands::SaveTo(const std::string& path) {
    Document& doc = window_.Doc();
    WindowFramework& ui = window_.Ui();
    ui.SetStatusText(ids::FieldProgress, SavingWord);
    const FileResult result = SaveDataFile(doc, path);
    ui.SetStatusText(ids::FieldProgress, "");
    switch (result.status) {
    case FileStatus::NoSpace:
        window_.ShowMessage(ids::MsgDiskFull);
        return false;
    case FileStatus::Ok:
    case FileStatus::Corrected:
        path_ = path;
        // The measurement is in its data file now.
        window_.Modules().run.MeasurementSafe();
        ui.SetCaption(doc.TitleText);
        window_.RepaintNow();
        return true;
    default:
        // Flags, caption and name stay: the data still count as unsaved.
        Tell(result.message + " The measurement is not saved.");
        return false;
    }
}

bool FileCommands::ExportTo(const std::string& path) {
    window_.Ui().SetStatusText(ids::FieldProgress, WritingWord);
    // The document's file name stays that of its data file, so a later Save
    // never writes the data under the text file's name.
    const FileResult result = ExportText(window_.Doc(), path);
    return Exported(result, path);
}

bool FileCommands::ExportCsvTo(const std::string& path) {
    window_.Ui().SetStatusText(ids::FieldProgress, WritingWord);
    return Exported(ExportCsv(window_.Doc(), path), path);
}

bool FileCommands::Exported(const FileResult& result, const std::string& path) {
    WindowFramework& ui = window_.Ui();
    ui.SetStatusText(ids::FieldProgress, "");
    if (result.status == FileStatus::NoSpace) {
        window_.ShowMessage(ids::MsgDiskFull);
        return false;
    }
    if (result.ok() && !path_.empty() && SamePath(path, path_)) {
        // The export replaced the data file the document is titled with: the
        // measurement is in no data file any more and must not count as saved.
        Document& doc = window_.Doc();
        path_.clear();
        doc.Untitled = true;
        doc.DataModified = true;
        doc.TitleText.clear();
        ui.SetCaption(ProgramTitle);
    }
    window_.RepaintNow();
    if (!result.ok()) Tell(result.message);
    return result.ok();
}

void FileCommands::WriteConfiguration() {
    const FileResult result = orvanex::WriteConfiguration(window_.Doc());
    window_.RepaintNow();
    if (!result.ok()) Tell(result.message);
}

} // namespace orvanex
