#pragma once
// Command-line subcommands of the executable ("orvanex NAME ..."), dispatched
// before any window-system object exists. All of them are named in one table
// in subcommand.cpp, in the order "orvanex --help" lists them.
//
// A subcommand's argv[0] is its name; the result is the process exit code.

#include "app/driver_binding.h"
#include "model/record.h"
#include "model/version.h"
#include "platform/message_service.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace orvanex {

class PictureHost;
class PrinterHost;

// What the executable hands a subcommand. The instrument is bound on first
// use only: a subcommand that never asks for it (export, info) binds nothing
// and so never shows a binding message.
class SubcommandContext {
public:
    using Binder = std::function<DriverBinding()>;
    // `bind` runs at most once, at the first Instrument() or BindingMessage();
    // the driver it gives must not be null.
    explicit SubcommandContext(Binder bind = &BindDriverFromEnvironment);

    // The bound instrument; binds at the first call.
    Driver& Instrument();
    // Why the binding fell back to the nothing driver, empty when it did not.
    // Binds first.
    const std::string& BindingMessage();
    bool Bound() const { return bound_.driver != nullptr; }

    // The system's printers, set up on first use by the executable (a test
    // hands its own); nullptr when none were given.
    using PrinterBinder = std::function<PrinterHost*()>;
    void SetPrinters(PrinterBinder bind) { bindPrinters_ = std::move(bind); }
    PrinterHost* Printers() { return bindPrinters_ ? bindPrinters_() : nullptr; }

    // Pictures drawn without a window (orvanex plot), likewise.
    using PictureBinder = std::function<PictureHost*()>;
    void SetPictures(PictureBinder bind) { bindPictures_ = std::move(bind); }
    PictureHost* Pictures() { return bindPictures_ ? bindPictures_() : nullptr; }

private:
    Binder bind_;
    DriverBinding bound_;
    PrinterBinder bindPrinters_;
    PictureBinder bindPictures_;
};

using SubcommandMain = int (*)(int argc, char** argv, SubcommandContext& context);

struct Subcommand {
    const char* name;
    const char* summary;
    SubcommandMain main;
};

// Every subcommand, in the order of the usage text.
const std::vector<Subcommand>& Subcommands();

// Whether everything a subcommand wrote to `out` reached it: the buffer is
// flushed, no write failed, and closing a copy of its descriptor reports no
// late failure (a full network disk reports there). Otherwise says so on
// `err` after `prefix` and returns false; a subcommand then exits with 1.
bool StandardOutputWritten(std::FILE* out, std::FILE* err, const char* prefix);

// The same check for a subcommand whose output is read by a pipeline: a
// reader that closed the pipe early ("| head") is no failure worth a
// message (the SIGPIPE that would end such a program is ignored here), and
// the subcommand exits with ExitReaderGone, the status a shell reports for a
// program SIGPIPE ended. Says nothing in that case.
enum class OutputFate { Written, ReaderGone, Failed };
OutputFate StandardOutputFate(std::FILE* out, std::FILE* err, const char* prefix);
constexpr int ExitReaderGone = 128 + 13;

// The status of a subcommand that wrote its help, or all its output, to
// `out`: 0, ExitReaderGone when the reader left early, else `failed` after
// saying why.
int HelpStatus(std::FILE* out, std::FILE* err, const char* prefix, int failed);

// The document as the window has it after opening `dataFile` at start:
// orvanex.ini and kvel.cal of the current directory, then the file. What
// either tells goes to `err` behind `prefix`; false when the file could not
// be read.
bool OpenAsTheWindowAtStart(Document& doc, const std::string& dataFile, const char* prefix,
                            std::FILE* err);

// Whether a command-line word that is no subcommand names a data file for
// the window to open: a path with a "/", a name ending in ".orx" (any case)
// or a file that exists. Other words are refused as unknown commands.
bool NamesDataFile(const std::string& word);

// The window's command line: Qt's own options (-platform NAME, -style NAME,
// -reverse, ...) with their values, and at most one data file.
struct WindowArguments {
    std::vector<std::string> qtArguments;
    std::string dataFile;
    std::vector<std::string> overlays; // after --overlay
};
// False with `error` for a word that is neither (an unknown option or
// command, an empty word), a Qt option without its value, or a second file.
bool SplitWindowArguments(int argc, char** argv, WindowArguments& window, std::string& error);

// The executable's entry: a subcommand when argv[1] names one, "--help",
// "--version", otherwise `windowMain` (the window) with the command line as
// given, once SplitWindowArguments accepted it. Refusals go to stderr with
// a usage text and exit code 2. A subcommand or help that succeeded but
// could not write its standard output exits with 1.
int DispatchCommandLine(int argc, char** argv, SubcommandContext& context,
                        int (*windowMain)(int, char**));

// The window's numbered messages as a subcommand tells them: their text on
// `err` after `prefix` ("orvanex run: ").
class PrefixedMessages : public MessageService {
public:
    PrefixedMessages(std::FILE* err, const char* prefix) : err_(err), prefix_(prefix) {}
    void ShowMessage(int number) override;

private:
    std::FILE* err_;
    const char* prefix_;
};

} // namespace orvanex
