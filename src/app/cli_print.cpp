/*
 * Turns the words after "print" into one data file and one destination, then hands the document to
 * the report code. Usage is checked before a file is opened; the startup document is prepared next
 * and the data file is read into it. Each stage has its own exit code, and help is the one text
 * that goes to `out`.
 */
#include "app/cli_print.h"

#include "app/cli_options.h"

#include "app/startup.h"
#include "app/subcommand.h"
#include "files/data_file.h"
#include "model/calibration_table.h"
#include "printing/report.h"

#include <optional>
#include <string>
#include <vector>

namespace orvanex {

namespace {
constexpr const char* Prefix = "orvanex: ";
} // namespace

const char* const PrintUsageText =
    "usage: orvanex print DATA.orx [--printer NAME] [--pdf OUT.pdf]\n"
    "\n"
    "Prints the report of a data file on one page, with the page layout of\n"
    "orvanex.ini in the current directory (or the default layout).\n"
    "\n"
    "  --printer NAME   print on this printer instead of the default printer\n"
    "  --pdf OUT.pdf    write the page into this PDF file instead of printing\n"
    "\n"
    "Exit status: 0 printed, 1 the data file cannot be read, 2 a bad option,\n"
    "3 the printer or the PDF file failed the job (the reason is on stderr).\n";

// The first fault found sets `error`. The file and the destination are stored at the very end, so
// on a refusal `args` holds none of them.
bool ParsePrintArguments(const std::vector<std::string>& words, PrintArguments& args,
                         std::string& error) {
    std::optional<std::string> printer, pdf;
    std::vector<std::string> files;
    CommandLineOptions options;
    options.Flag("--help,-h", args.help);
    options.Value("--printer", printer);
    options.Value("--pdf", pdf);
    options.Positionals(files);
    if (!options.Parse(words, error)) return false;
    // Help is answered before the checks below, so "print --help" needs no data file.
    if (args.help) return true;
    // An empty value has to be refused here: further on an empty printer means the default one and
    // an empty PDF name means paper, so `--pdf ""` would print.
    for (const auto* value : {&printer, &pdf})
        if (*value && (*value)->empty()) {
            error = std::string(value == &printer ? "--printer" : "--pdf") + " names nothing";
            return false;
        }
    if (files.size() > 1) {
        error = "one data file only";
        return false;
    }
    if (files.empty() || files[0].empty()) {
        error = "no data file given";
        return false;
    }
    if (printer && pdf) {
        error = "--printer and --pdf exclude each other";
        return false;
    }
    args.dataFile = files[0];
    args.printer = printer.value_or("");
    args.pdfFile = pdf.value_or("");
    return true;
}

int PrintSubcommand(int argc, char** argv, SubcommandContext& context, std::FILE* out,
                    std::FILE* err) {
    // Skips argv[0]; with argc 0 the range is empty instead of starting past its end.
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    PrintArguments args;
    std::string error;
    if (!ParsePrintArguments(words, args, error)) {
        std::fprintf(err, "%s%s\nTry \"orvanex print --help\".\n", Prefix, error.c_str());
        return PrintExitRefused;
    }
    if (args.help) {
        std::fputs(PrintUsageText, out);
        return PrintExitOk;
    }

    Document doc;
    CalibrationTable calibration;
    // Notices do not stop the job. This comes before the load because both fill the same document,
    // the data file over the startup state.
    for (const std::string& notice : StartDocument(doc, calibration))
        std::fprintf(err, "%s%s\n", Prefix, notice.c_str());
    const FileResult read = LoadDataFile(doc, args.dataFile);
    if (!read.ok()) {
        std::fprintf(err, "%s%s\n", Prefix, read.message.c_str());
        return PrintExitFileError;
    }
    // A successful read can still carry a message; it is shown and the job goes on.
    if (!read.message.empty()) std::fprintf(err, "%s%s\n", Prefix, read.message.c_str());

    // Needed for a PDF as well, since the test comes before the destination is looked at. An
    // unreadable data file has already ended with its own code.
    PrinterHost* printers = context.Printers();
    if (!printers) {
        std::fprintf(err, "%sprinting is not available here\n", Prefix);
        return PrintExitNotPrinted;
    }
    PrintServices services{*printers, nullptr, [err](const MessageBoxRequest& r) {
                               std::fprintf(err, "%s%s\n", Prefix, r.text.c_str());
                           }};
    PrintSetup setup;
    setup.printerName = args.printer;
    return PrintReport(services, doc, setup, args.pdfFile) ? PrintExitOk : PrintExitNotPrinted;
}

} // namespace orvanex
