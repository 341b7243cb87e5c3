#pragma once
// The File commands that reach the disk: Open (102, F2, Open button), Save
// (103, F3, Save button), Save as (104, with the text export) and Config write
// (107). Each failure is shown with the file's name and the reason, and
// leaves the document as it was before the command.

#include "files/file_result.h"
#include "platform/common_dialogs.h"

#include <string>
#include <vector>

namespace orvanex {

class MainWindow;

// "Measuring data  (*.orx)".
std::vector<FileFilter> OpenFilters();
// The data file, "Text file data     (*.txt)", then "CSV file (*.csv)" (whose
// names get ".csv" when typed without extension).
std::vector<FileFilter> SaveFilters();

// The commands of one main window, with what they remember between calls:
// the full path of the data file the caption names (the record keeps only
// its name, and the current directory is not where it lies), and the data
// directory of this session in full (the settings field holds 67 bytes).
class FileCommands {
public:
    // Registers commands 102, 103, 104 and 107 with the window.
    explicit FileCommands(MainWindow& window);
    FileCommands(const FileCommands&) = delete;
    FileCommands& operator=(const FileCommands&) = delete;

    // Asks QuerySaveData, then the open dialog; reads the file chosen. A file
    // that cannot be read is reported and changes nothing.
    void Open();
    // Writes to the file named in the caption, or asks like Save as while the
    // record is untitled. True when the data were written.
    bool Save();
    // The save dialog: filter 1 writes a data file, filter 2 the text export,
    // filter 3 the CSV export. True when a data file was written.
    bool SaveAs();
    // Command 107.
    void WriteConfiguration();

    // Open without the dialog, for a file named on the command line: asks
    // QuerySaveData, reads the file and remembers its directory, with the
    // messages Open shows. True when it was read.
    bool OpenNamed(const std::string& path);
    // OpenNamed once the window is on the screen (after the start-up notices).
    void OpenWhenShown(const std::string& path);

    // Reading and writing a named file, as the dialogs' confirmations do.
    bool LoadFrom(const std::string& path);
    bool SaveTo(const std::string& path);
    bool ExportTo(const std::string& path);
    bool ExportCsvTo(const std::string& path);

    // The full path of the data file the document names; empty while untitled.
    const std::string& DataFilePath() const { return path_; }
    // The initial directory of the next file dialog.
    std::string DialogDirectory() const;

private:
    void RememberDirectory(const std::string& directory);
    void Tell(const std::string& text);
    bool Exported(const FileResult& result, const std::string& path);

    MainWindow& window_;
    std::string path_;
    std::string directory_;
};

} // namespace orvanex
