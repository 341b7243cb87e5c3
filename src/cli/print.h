#pragma once
// "orvanex print FILE.orx [--printer NAME] [--pdf OUT.pdf] [--analysis [--n N
// --area CM2 (--conc MM | --diffusion CM2S)]]": the report of a data file,
// from a script, with the page layout of the configuration file of the
// current directory (or the defaults): on the default printer, on the
// printer named, or into a PDF file; with the analysis's results block when
// asked. The drawing is the window's report; the print job's messages go to
// the standard error.

#include "model/sand_input.h"

#include <cstdio>
#include <string>
#include <vector>

namespace orvanex {

class PrinterHost;
class SubcommandContext;

// Exit codes, in the manner of "orvanex run".
constexpr int PrintExitOk = 0;
constexpr int PrintExitFileError = 1;  // the data file could not be read, or the PDF not written
constexpr int PrintExitRefused = 2;    // a bad option or output file; nothing printed
constexpr int PrintExitNotPrinted = 3; // the printer failed the job, or the layout fits none

struct PrintArguments {
    bool help = false;
    std::string dataFile;
    std::string printer;   // empty: the default printer
    std::string pdfFile;   // not empty: into this PDF file instead
    bool analysis = false; // the analysis's results block on the page
    SandInput sand;        // given: Sand's estimate in it
};

// The words after "print". False with `error` set on a usage fault, or when
// the PDF file named cannot be written: the data file itself, a directory, a
// device or a pipe (never opened), a missing or read-only directory.
bool ParsePrintArguments(const std::vector<std::string>& words, PrintArguments& args,
                         std::string& error);

extern const char* const PrintUsageText;

// The subcommand: `argv[0]` is "print". The printers come from `context`.
int PrintSubcommand(int argc, char** argv, SubcommandContext& context, std::FILE* out = stdout,
                    std::FILE* err = stderr);

} // namespace orvanex
