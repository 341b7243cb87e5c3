#include "app/cli_print.h"

#include "app/startup.h"
#include "app/subcommand.h"
#include "files/data_file.h"
#include "model/calibration_table.h"
#include "printing/report.h"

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

bool ParsePrintArguments(const std::vector<std::string>& words, PrintArguments& args,
                         std::string& error) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "--help" || w == "-h") {
            args.help = true;
            return true;
        }
        if (w == "--printer" || w == "--pdf") {
            if (i + 1 >= words.size() || words[i + 1].empty()) {
                error = w + " needs a value";
                return false;
            }
            (w == "--printer" ? args.printer : args.pdfFile) = words[++i];
            continue;
        }
        if (w.size() > 1 && w[0] == '-') {
            error = "unknown option \"" + w + "\"";
            return false;
        }
        if (!args.dataFile.empty()) {
            error = "one data file only";
            return false;
        }
        args.dataFile = w;
    }
    if (args.dataFile.empty()) {
        error = "no data file given";
        return false;
    }
    if (!args.printer.empty() && !args.pdfFile.empty()) {
        error = "--printer and --pdf exclude each other";
        return false;
    }
    return true;
}

int PrintSubcommand(int argc, char** argv, SubcommandContext& context, std::FILE* out,
                    std::FILE* err) {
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
    for (const std::string& notice : StartDocument(doc, calibration))
        std::fprintf(err, "%s%s\n", Prefix, notice.c_str());
    const FileResult read = LoadDataFile(doc, args.dataFile);
    if (!read.ok()) {
        std::fprintf(err, "%s%s\n", Prefix, read.message.c_str());
        return PrintExitFileError;
    }
    if (!read.message.empty()) std::fprintf(err, "%s%s\n", Prefix, read.message.c_str());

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
