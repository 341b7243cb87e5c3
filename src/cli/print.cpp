/*
 * Turns the words after "print" into one report on a printer or in a PDF file. The words are first
 * parsed and checked without opening the data file for reading; then the document is loaded, the
 * analysis settings are put on it and the print job runs. Usage faults, a failed load and a failed
 * job each end in their own exit status. The options are declared in one function that both the
 * parser and the help text call, so a new option belongs there; the synopsis lines of the help are
 * written by hand and must follow.
 */
#include "cli/print.h"

#include "cli/options.h"
#include "cli/sand_options.h"

#include "app/startup.h"
#include "cli/subcommand.h"
#include "files/data_file.h"
#include "files/paths.h"
#include "model/calibration_table.h"
#include "model/utf8.h"
#include "printing/report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace orvanex {

namespace {
constexpr const char* Prefix = "orvanex print: ";

// Why the PDF file cannot be the one named, found before anything is drawn;
// empty when it can be written. The name is only looked at, never opened:
// a pipe would block the program until something reads it.
std::string PdfProblem(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link is judged by the file it leads to. When nothing is there, the
    // file is a new one and just its directory matters.
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "it is a directory";
        // Replaced by a plain file, a device, a pipe or a socket would be
        // gone; written into, it would not keep the report.
        if (!S_ISREG(st.st_mode)) return "it is not a regular file (a device, a pipe or a socket)";
        // Replacing a file by renaming needs permission on the directory alone, so the file's own
        // write permission is asked here: a report marked read-only is refused.
        if (access(path.c_str(), W_OK) != 0) return "it cannot be replaced (no write permission)";
    }
    // Reached for a new file and for an existing one, since a complete new file can take the old
    // one's place only if the directory lets entries be made.
    const std::string dir = DirectoryOf(path);
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return "the directory \"" + TextForMessage(dir) + "\" does not exist";
    // Creating an entry needs both write and search permission on the directory; either one
    // missing is refused.
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return "the directory \"" + TextForMessage(dir) + "\" is not writable";
    return {};
}

} // namespace

namespace {

// The help after its usage line, but its option lines.
const char* const PrintHelpHead =
    "\n"
    "Prints the report of a data file on one page, with the page layout of\n"
    "orvanex.ini in the current directory (or the default layout).\n"
    "\n";
const char* const PrintHelpSand =
    "\n"
    "--n N --area CM2 with --conc MM (mmol/L) add Sand's diffusion coefficient to\n"
    "each transition, with --diffusion CM2S (cm^2/s) its concentration; they go\n"
    "with --analysis.\n";
const char* const PrintHelpTail =
    "\n"
    "The page is drawn into a spool file in the temporary folder before it is\n"
    "sent to the printer; a spool file that cannot be written whole sends nothing.\n"
    "\n"
    "Environment: TMPDIR the temporary folder of the spool file (else /tmp);\n"
    "LPDEST, then PRINTER, name the default printer, else the print server's\n"
    "default (or the one set with lpoptions); CUPS_SERVER, IPP_PORT and\n"
    "CUPS_ENCRYPTION reach another print server.\n"
    "\n"
    "Exit status: 0 printed, 1 the data file cannot be read or the PDF file cannot\n"
    "be written (a previous one is kept), 2 a bad option or output file (nothing\n"
    "printed), 3 the printer failed the job, or the page layout fits no printer\n"
    "(the reason is on standard error).\n";

// What the options give, before it is checked.
struct PrintWords {
    // Optional, to tell an option that was left out from one given an empty value: --pdf "" must
    // be an error, not a page sent to the default printer.
    std::optional<std::string> printer, pdf;
    SandWords sand;
    std::vector<std::string> files;
};

// Every option of "orvanex print", once, with its help line, in the help's
// order.
void DeclarePrintOptions(CommandLineOptions& options, PrintArguments& args, PrintWords& w) {
    // The options keep references to these targets and Parse fills them later, so `args` and `w`
    // must outlive `options`.
    options
        .Value("--printer", "NAME", w.printer,
               "print on this printer instead of the default printer")
        .Value("--pdf", "OUT.pdf", w.pdf,
               "write the page into this PDF file instead of printing; an\n"
               "existing file is replaced only by a complete one, and the\n"
               "data file itself, a directory, a device or a pipe is refused")
        .Flag("--analysis", args.analysis,
              "add the analysis of the measured points under the text\n"
              "block: transition times and ohmic drops as \"orvanex\n"
              "analyze\" finds them, as many as fit above the graph");
    DeclareSandOptions(options, w.sand);
    options.HelpFlag("--help", args.help, "show this text").Alias("-h").Positionals(w.files);
}

// Nothing is parsed here: the targets exist just so that the options can be declared, and the help
// lines are read back from the declarations.
std::string PrintHelp() {
    CommandLineOptions options;
    PrintArguments unusedArguments;
    PrintWords unusedWords;
    DeclarePrintOptions(options, unusedArguments, unusedWords);
    // The options' synopsis is longer than a line: the help shows it on two.
    return std::string("usage: orvanex print DATA.orx [--printer NAME] [--pdf OUT.pdf]\n"
                       "         [--analysis [--n N --area CM2 (--conc MM | --diffusion "
                       "CM2S)]]\n") +
           PrintHelpHead + options.HelpLines(20) + PrintHelpSand + PrintHelpTail;
}

// Owns the characters that PrintUsageText points to. It must stay defined above that pointer,
// because objects of one source file are initialized in the order of their definitions.
const std::string PrintHelpText = PrintHelp();

} // namespace

const char* const PrintUsageText = PrintHelpText.c_str();

// Parsing comes first, then the rules between options, then the checks that look at the file
// system. The first fault found is the one reported. The fields of `args` may be partly filled
// when the result is false, so the caller must not use them then.
bool ParsePrintArguments(const std::vector<std::string>& words, PrintArguments& args,
                         std::string& error) {
    PrintWords given;
    CommandLineOptions options;
    DeclarePrintOptions(options, args, given);
    if (!options.Parse(words, error)) return false;
    // The names follow the order of the members of PrintWords. `printer` and `pdf` have the same
    // type, so swapping those members would swap the meanings without a compile error.
    const auto& [printer, pdf, sand, files] = given;
    // Help wins over the checks below: "--help" with no data file is accepted, and the caller must
    // look at `help` before the other fields.
    if (args.help) return true;
    // The loop runs over addresses so that the message can tell which of the two options is at
    // fault.
    for (const auto* value : {&printer, &pdf})
        if (*value && (*value)->empty()) {
            error = std::string(value == &printer ? "--printer" : "--pdf") + " names nothing";
            return false;
        }
    if (files.size() > 1) {
        error = "one data file only";
        return false;
    }
    // An empty word, such as a quoted shell variable that is not set, counts as no file.
    if (files.empty() || files[0].empty()) {
        error = "no data file given";
        return false;
    }
    if (printer && pdf) {
        error = "--printer and --pdf exclude each other";
        return false;
    }
    // Sand's estimate is part of the analysis block, so without --analysis the values would have
    // no place on the page.
    if (sand.Any() && !args.analysis) {
        error = "--n, --area, --conc and --diffusion go with --analysis";
        return false;
    }
    if (!CheckSandOptions(sand, args.sand, error)) return false;
    args.dataFile = files[0];
    // From here on an empty string means "not given". This is unambiguous because empty values
    // were refused above.
    args.printer = printer.value_or("");
    args.pdfFile = pdf.value_or("");
    if (!args.pdfFile.empty()) {
        // Asked before PdfProblem, which would find nothing wrong with the data file: it is
        // usually a plain, writable file.
        if (SamePath(args.dataFile, args.pdfFile)) {
            error = "--pdf " + std::string("\"") + TextForMessage(args.pdfFile) +
                    "\" would replace the data file";
            return false;
        }
        if (const std::string problem = PdfProblem(args.pdfFile); !problem.empty()) {
            error = "cannot write \"" + TextForMessage(args.pdfFile) + "\": " + problem;
            return false;
        }
    }
    return true;
}

int PrintSubcommand(int argc, char** argv, SubcommandContext& context, std::FILE* out,
                    std::FILE* err) {
    // Skips the subcommand's own name. With argc 3 for "print a.orx --analysis" two words remain;
    // with argc 0 the min keeps the start from passing the end.
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    PrintArguments args;
    std::string error;
    if (!ParsePrintArguments(words, args, error)) {
        std::fprintf(err, "%s%s\n%sTry \"orvanex print --help\".\n", Prefix, error.c_str(), Prefix);
        return PrintExitRefused;
    }
    if (args.help) {
        std::fputs(PrintUsageText, out);
        return HelpStatus(out, err, Prefix, PrintExitFileError);
    }

    Document doc;
    if (!OpenAsTheWindowAtStart(doc, args.dataFile, Prefix, err)) return PrintExitFileError;

    // Set after the document is opened, so that the command line has the last word over whatever
    // the opening put there.
    doc.Analysis.printResults = args.analysis;
    doc.Analysis.sand = args.sand;

    // Needed for a PDF file too, since the print services hold a reference to the host; without
    // one, both ways end with status 3.
    PrinterHost* printers = context.Printers();
    if (!printers) {
        std::fprintf(err, "%sprinting is not available here\n", Prefix);
        return PrintExitNotPrinted;
    }
    // What the window would show as a message box becomes a line of standard error, so a script is
    // never left waiting for an answer.
    PrintServices services{*printers, nullptr, [err](const MessageBoxRequest& r) {
                               std::fprintf(err, "%s%s\n", Prefix, r.text.c_str());
                           }};
    PrintSetup setup;
    setup.printerName = args.printer;
    // An empty `pdfFile` means the printer. There is no default case, so a compiler can point out
    // an outcome added later; a value not listed would end as not printed.
    switch (PrintReportAs(services, doc, setup, args.pdfFile)) {
    case ReportOutcome::Printed:
        return PrintExitOk;
    case ReportOutcome::NotWritten:
        return PrintExitFileError;
    case ReportOutcome::NotPrinted:
    case ReportOutcome::LayoutRefused:
        break;
    }
    return PrintExitNotPrinted;
}

} // namespace orvanex
