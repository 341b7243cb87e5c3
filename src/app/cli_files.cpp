/*
 * Reads measurement data files for the export and info commands and writes them as text, CSV, key
 * lines or JSON. Export loads the file into a Document, which the export functions take, while
 * Info prints the raw contents and needs a Document just to read the configured methods. Both pass
 * their status through Checked, which turns a success into a failure when standard output could
 * not be written. A wrong command line gives 2; a data file that cannot be read or an export that
 * cannot be written gives 1.
 */
#include "app/cli_files.h"

#include "app/cli_options.h"
#include "app/subcommand.h"
#include "files/config_file.h"
#include "files/csv_export.h"
#include "files/data_file.h"
#include "files/paths.h"
#include "files/text_export.h"
#include "model/current_program.h"
#include "model/record_io.h"
#include "model/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvanex {

namespace {

// The shortest text that reads back as the same 6-byte real: 1e-06, not the
// 9.99999999999e-07 its 39-bit fraction holds, yet every stored value apart.
void PrintReal(std::FILE* out, double value) {
    const Real6Bytes stored = EncodeReal6(value);
    char text[40];
    char* end = text;
    // Takes the first number of digits whose text encodes to the same six bytes: for 1e-06 one
    // digit is already enough. 17 digits bring a finite double back exactly, so the loop ends with
    // a good text even without the break.
    for (int digits = 1; digits <= 17; ++digits) {
        // Independent of the locale, unlike printf and strtod.
        end =
            std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
        double back = 0;
        std::from_chars(text, end, back);
        if (EncodeReal6(back) == stored) break;
    }
    // to_chars leaves no terminating zero, so the length is given.
    std::fwrite(text, 1, std::size_t(end - text), out);
}

void PrintKey(std::FILE* out, const char* key, const std::string& cp1252) {
    std::fprintf(out, "%s: %s\n", key, EscapedText(cp1252).c_str());
}

} // namespace

std::string EscapedText(const std::string& cp1252) {
    std::string out;
    // Converted first and escaped byte by byte after, which works because the bytes of a
    // multi-byte UTF-8 character are 0x80 or higher and match none of the cases. The backslash is
    // doubled so that a typed backslash and n stays distinct from a line feed.
    for (char c : Cp1252ToUtf8(cp1252)) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool LoadDocumentFromFile(const std::string& path, Document& doc, std::string& message) {
    // The file is read into a local first, so a failed read leaves doc as it was.
    DataFileContents contents;
    const FileResult result = ReadDataFile(path, contents);
    if (!result.ok()) {
        message = result.message;
        return false;
    }
    message = result.message; // a correction, if any
    // Defaults come first, as they would wipe out the record and points set next. ParseAxes and
    // CompileProgram run after the record is in place, or they would see the default one.
    ResetToDefaults(doc);
    doc.Current = contents.Record;
    doc.Data = std::move(contents.Data);
    ParseAxes(doc);
    CompileProgram(doc);
    StoreCurrentMethod(doc);
    // Set after the calls above, so that a freshly loaded file counts as unchanged and named
    // whatever they did to the flags.
    doc.DataModified = false;
    doc.Untitled = false;
    return true;
}

bool WriteMeasurementFiles(const Document& doc, const std::string& dataPath,
                           const std::string& textPath, std::FILE* err) {
    // An empty path leaves that file out. A failed data file does not stop the text export; false
    // tells that at least one of them failed.
    bool ok = true;
    if (!dataPath.empty()) {
        const FileResult r = WriteDataFile(dataPath, doc.Current, doc.Data);
        if (!r.ok()) {
            // A full disk gets a message with the path in place of the result's own. The temporary
            // string lives until fprintf returns, so its c_str() can be passed.
            std::fprintf(
                err, "orvanex: %s\n",
                r.status == FileStatus::NoSpace
                    ? ("Cannot write \"" + TextForMessage(dataPath) + "\": the disk is full.")
                          .c_str()
                    : r.message.c_str());
            ok = false;
        }
    }
    if (!textPath.empty()) {
        const FileResult r = ExportText(doc, textPath);
        if (!r.ok()) {
            std::fprintf(
                err, "orvanex: %s\n",
                r.status == FileStatus::NoSpace
                    ? ("Cannot write \"" + TextForMessage(textPath) + "\": the disk is full.")
                          .c_str()
                    : r.message.c_str());
            ok = false;
        }
    }
    return ok;
}

namespace {

constexpr const char* ExportUsage =
    "usage: orvanex export [--csv] DATA.orx OUT\n"
    "Writes the text export of a measurement data file: its points in the units\n"
    "and decimals of the file's axes, as the Save as dialog's text filter does.\n"
    "OUT \"-\" writes it to standard output.\n"
    "--csv writes the CSV export instead: UTF-8, the record as leading \"#\" lines,\n"
    "the header time_s,current_A,potential_V and every value in SI units at full\n"
    "precision.\n";
constexpr const char* InfoUsage =
    "usage: orvanex info [--points] [--json] DATA.orx\n"
    "Prints the parameter record of a measurement data file as \"key: value\"\n"
    "lines (texts with \\r, \\n, \\t and \\\\ escaped), its period in seconds and\n"
    "its point count. --points adds one line per point: time (s), current (A)\n"
    "and potential (V), separated by tabs.\n"
    "--json prints one JSON object instead: \"file\", \"record\" (the texts as\n"
    "above, unescaped, and \"Period\" in seconds), \"point_count\", \"calibration\"\n"
    "(the constants the points were measured with: \"not recorded\", a data file\n"
    "does not keep them), \"methods\" (the\n"
    "numbers and names of the methods of orvanex.ini in the current directory, as\n"
    "orvanex run --method takes them) and, with --points, \"points\": one\n"
    "[time s, current A, potential V] array per point. With --json the data file\n"
    "may be left out to list the methods only.\n";

// A subcommand's status once its standard output was checked: what could not
// be written there fails a subcommand that would have succeeded.
int Checked(int status, std::FILE* out, std::FILE* err) {
    // A status that is already a failure is passed on without testing the output, so no second
    // message follows.
    if (status == 0 && !StandardOutputWritten(out, err, "orvanex: ")) return 1;
    return status;
}

struct ExportArguments {
    bool help = false, csv = false;
    std::vector<std::string> files; // the data file and the output
};

// Every option of "orvanex export", in one list.
bool ParseExportArguments(int argc, char** argv, ExportArguments& args, std::string& error) {
    CommandLineOptions options;
    options.Flag("--csv", args.csv);
    options.Flag("--help,-h", args.help);
    options.Positionals(args.files);
    return options.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), error);
}

int Export(int argc, char** argv, std::FILE* out, std::FILE* err) {
    ExportArguments args;
    std::string error;
    const bool parsed = ParseExportArguments(argc, argv, args, error);
    // Help counts only after a parse without errors, and before the number of files is looked at,
    // so it needs no files.
    if (parsed && args.help) {
        std::fputs(ExportUsage, out);
        return 0;
    }
    if (!parsed) std::fprintf(err, "orvanex: %s\n", error.c_str());
    if (!parsed || args.files.size() != 2) {
        std::fprintf(err, "usage: orvanex export [--csv] DATA.orx OUT\n");
        return 2;
    }
    const std::string& data = args.files[0];
    const std::string& text = args.files[1];
    if (data.empty() || text.empty()) {
        std::fprintf(err, "orvanex: export: %s names no file\n", data.empty() ? "DATA.orx" : "OUT");
        return 2;
    }
    const bool toOutput = text == "-";
    // Tested before anything is read or written, since the export would destroy the measurement it
    // is made from. "-" is no file and needs no test.
    if (!toOutput && SamePath(data, text)) {
        std::fprintf(err, "orvanex: the %s export would replace the data file %s\n",
                     args.csv ? "CSV" : "text", TextForMessage(data).c_str());
        return 2;
    }
    Document doc;
    std::string message;
    if (!LoadDocumentFromFile(data, doc, message)) {
        std::fprintf(err, "orvanex: %s\n", message.c_str());
        return 1;
    }
    // After a good load a message is a notice: it goes to err, so that it does not mix with an
    // export on standard output.
    if (!message.empty()) std::fprintf(err, "orvanex: %s\n", message.c_str());
    if (toOutput) {
        const std::string exported = args.csv ? FormatCsvExport(doc) : FormatTextExport(doc);
        std::fwrite(exported.data(), 1, exported.size(), out);
        return 0; // Checked tells a failed write
    }
    if (args.csv) {
        const FileResult r = ExportCsv(doc, text);
        if (r.ok()) return 0;
        std::fprintf(
            err, "orvanex: %s\n",
            r.status == FileStatus::NoSpace
                ? ("Cannot write \"" + TextForMessage(text) + "\": the disk is full.").c_str()
                : r.message.c_str());
        return 1;
    }
    // The empty data path makes it write the text export alone.
    return WriteMeasurementFiles(doc, {}, text, err) ? 0 : 1;
}

// --- JSON -----------------------------------------------------------------------

void JsonString(std::FILE* out, const std::string& utf8) {
    std::string text = "\"";
    // Unsigned, because a plain char may be negative for UTF-8 bytes of 0x80 and up and would then
    // pass the < 0x20 test. Such bytes are copied as they are.
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            text += '\\';
            text += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            text += escape;
        } else {
            text += char(c);
        }
    }
    text += '"';
    std::fputs(text.c_str(), out);
}

void JsonNumber(std::FILE* out, double value) {
    // JSON has no form for infinity or NaN.
    if (std::isfinite(value))
        PrintReal(out, value);
    else
        std::fputs("null", out);
}

void PrintJson(std::FILE* out, const std::string* path, const DataFileContents* contents,
               bool points, const MethodList& methods) {
    std::fputs("{", out);
    // What stands before "methods": no comma when it is the first member, a comma once the record
    // has been written.
    const char* separator = "\n  ";
    if (path && contents) {
        const MethodRecord& r = contents->Record;
        std::fputs("\n  \"file\": ", out);
        JsonString(out, *path);
        std::fputs(",\n  \"record\": {", out);
        const std::pair<const char*, std::string> texts[] = {
            {"TimeMinText", r.TimeMinText.str()},
            {"TimeMaxText", r.TimeMaxText.str()},
            {"PotentialMinText", r.PotentialMinText.str()},
            {"PotentialMaxText", r.PotentialMaxText.str()},
            {"CurrentMinText", r.CurrentMinText.str()},
            {"CurrentMaxText", r.CurrentMaxText.str()},
            {"ProgramText", r.ProgramText.str()},
            {"Description", r.Description.str()},
        };
        for (const auto& [key, value] : texts) {
            std::fprintf(out, "\n    \"%s\": ", key);
            // Converted but not passed through EscapedText, as JsonString does its own escaping
            // and a backslash would be doubled twice.
            JsonString(out, Cp1252ToUtf8(value));
            // A comma after each text is right because Period follows the last one.
            std::fputs(",", out);
        }
        std::fputs("\n    \"Period\": ", out);
        JsonNumber(out, r.Period);
        std::fprintf(out, "\n  },\n  \"point_count\": %zu", contents->Data.size());
        // A data file does not keep the calibration its points were measured with.
        std::fputs(",\n  \"calibration\": \"not recorded\"", out);
        separator = ",\n  ";
    }
    std::fprintf(out, "%s\"methods\": [", separator);
    // k runs up to and including MethodCount: a value of 2 takes k from 0 to 2 and prints the
    // numbers 1 to 3. The Capacity test keeps k inside the array.
    for (int k = 0; k <= methods.MethodCount && k < MethodList::Capacity; ++k) {
        std::fprintf(out, "%s\n    {\"number\": %d, \"name\": ", k ? "," : "", k + 1);
        JsonString(out, Cp1252ToUtf8(methods.MethodNames[std::size_t(k)].str()));
        std::fputs("}", out);
    }
    std::fputs("\n  ]", out);
    if (points && contents) {
        std::fputs(",\n  \"points\": [", out);
        // The comma goes in front of each point but the first, so none trails; a file without
        // points still gives a valid empty array.
        bool first = true;
        for (const MeasuredPoint& p : contents->Data) {
            std::fputs(first ? "\n    [" : ",\n    [", out);
            first = false;
            JsonNumber(out, p.Time);
            std::fputs(", ", out);
            JsonNumber(out, p.Current);
            std::fputs(", ", out);
            JsonNumber(out, p.Potential);
            std::fputs("]", out);
        }
        std::fputs("\n  ]", out);
    }
    std::fputs("\n}\n", out);
}

struct InfoArguments {
    bool help = false, points = false, json = false;
    std::vector<std::string> files;
};

// Every option of "orvanex info", in one list.
bool ParseInfoArguments(int argc, char** argv, InfoArguments& args, std::string& error) {
    CommandLineOptions options;
    options.Flag("--points", args.points);
    options.Flag("--json", args.json);
    options.Flag("--help,-h", args.help);
    options.Positionals(args.files);
    return options.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), error);
}

int Info(int argc, char** argv, std::FILE* out, std::FILE* err) {
    InfoArguments args;
    std::string error;
    const bool parsed = ParseInfoArguments(argc, argv, args, error);
    if (parsed && args.help) {
        std::fputs(InfoUsage, out);
        return 0;
    }
    if (!parsed) std::fprintf(err, "orvanex: %s\n", error.c_str());
    const std::size_t files = args.files.size();
    // No file is allowed with --json alone, to list the methods; --points needs a file, whose
    // points it prints.
    if (!parsed || files > 1 || (files == 0 && !args.json) || (files == 0 && args.points)) {
        std::fprintf(err, "usage: orvanex info [--points] [--json] DATA.orx\n");
        return 2;
    }
    if (files == 1 && args.files[0].empty()) {
        std::fprintf(err, "orvanex: info: DATA.orx names no file\n");
        return 2;
    }
    // Stays empty without a file. That is the --json case, which passes null pointers below and
    // returns before the record is used.
    DataFileContents contents;
    if (files == 1) {
        const FileResult result = ReadDataFile(args.files[0], contents);
        if (!result.ok()) {
            std::fprintf(err, "orvanex: %s\n", result.message.c_str());
            return 1;
        }
        if (!result.message.empty()) std::fprintf(err, "orvanex: %s\n", result.message.c_str());
    }
    if (args.json) {
        // The methods a run may start from: those of the current directory.
        Document config;
        // Defaults first, so that config has a defined state to list even when the file cannot be
        // read; a failed read is told on err but does not change the status.
        ResetToDefaults(config);
        const FileResult read = ReadConfiguration(config);
        if (!read.ok() && !read.message.empty())
            std::fprintf(err, "orvanex: %s\n", read.message.c_str());
        PrintJson(out, files == 1 ? &args.files[0] : nullptr, files == 1 ? &contents : nullptr,
                  args.points, config.Methods);
        return 0;
    }
    const MethodRecord& r = contents.Record;
    PrintKey(out, "TimeMinText", r.TimeMinText.str());
    PrintKey(out, "TimeMaxText", r.TimeMaxText.str());
    PrintKey(out, "PotentialMinText", r.PotentialMinText.str());
    PrintKey(out, "PotentialMaxText", r.PotentialMaxText.str());
    PrintKey(out, "CurrentMinText", r.CurrentMinText.str());
    PrintKey(out, "CurrentMaxText", r.CurrentMaxText.str());
    PrintKey(out, "ProgramText", r.ProgramText.str());
    PrintKey(out, "Description", r.Description.str());
    std::fprintf(out, "Period: ");
    PrintReal(out, r.Period);
    std::fprintf(out, "\nPoints: %zu\n", contents.Data.size());
    if (args.points) {
        for (const MeasuredPoint& p : contents.Data) {
            PrintReal(out, p.Time);
            std::fputc('\t', out);
            PrintReal(out, p.Current);
            std::fputc('\t', out);
            PrintReal(out, p.Potential);
            std::fputc('\n', out);
        }
    }
    return 0;
}

} // namespace

int ExportSubcommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
    // Export returns 0 for standard output without looking at the result of its write; the test is
    // made here, and covers the help text too.
    return Checked(Export(argc, argv, out, err), out, err);
}

int InfoSubcommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
    return Checked(Info(argc, argv, out, err), out, err);
}

} // namespace orvanex
