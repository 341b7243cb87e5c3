/*
 * Turns stored measurement files into text for the command line and keeps a finished run's results
 * on disk. Both subcommands parse their words into a small argument struct, refuse wrong usage
 * with status 2 before the data file is read, and send standard output through Emit as one
 * finished string. Export loads a whole document with axes parsed and program compiled, while Info
 * formats the file's contents directly and replays the steps only for JSON. Usage lines come from
 * the same option declarations the parser uses, so the two cannot drift apart. Messages go to
 * `err`, which keeps `out` free for data.
 */
#include "cli/files.h"

#include "acquisition/measurement_run.h"
#include "cli/options.h"
#include "cli/subcommand.h"
#include "files/config_file.h"
#include "files/csv_export.h"
#include "files/data_file.h"
#include "files/paths.h"
#include "files/text_export.h"
#include "model/current_program.h"
#include "model/record_io.h"
#include "model/step_replay.h"
#include "model/utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace orvanex {

namespace {

// The shortest text that reads back as the same double, as the CSV export
// writes it: every value the data file holds, bit for bit, whatever the
// locale.
void AppendNumber(std::string& out, double value) {
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the buffer cannot run short and the error code is left unread. Infinities and NaN come
    // out as inf and nan; JsonNumber filters them before it calls here, FormatInfo does not.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    // to_chars writes no terminating zero, so the end pointer has to bound the text.
    out.append(text, end);
}

// Writes one line of the plain info output. The escaping keeps a value with line breaks, such as a
// description of several lines, on a single line, so a reader can split the output at line ends.
void AppendKey(std::string& out, const char* key, const std::string& cp1252) {
    out += key;
    out += ": ";
    out += EscapedText(cp1252);
    out += '\n';
}

} // namespace

std::string EscapedText(const std::string& cp1252) {
    // The backslash doubled first, so that every escape the quoting writes
    // (\n, \t, \x1b, \u009b) reads back as the character it stands for.
    std::string doubled;
    // Going byte by byte is sound because in UTF-8 every byte of a multi-byte character is 0x80 or
    // above, so a byte equal to the backslash is a real backslash. Doubling after the quoting
    // instead would also double the backslashes of the escapes it writes.
    for (char c : Cp1252ToUtf8(cp1252)) {
        if (c == '\\') doubled += '\\';
        doubled += c;
    }
    return TextForMessage(doubled, std::string::npos);
}

// Reads into a local first, so a failed read leaves `doc` untouched. `message` can be non-empty on
// success too, so callers must go by the return value and show the text as a notice.
bool LoadDocumentFromFile(const std::string& path, Document& doc, std::string& message) {
    DataFileContents contents;
    const FileResult result = ReadDataFile(path, contents);
    if (!result.ok()) {
        message = result.message;
        return false;
    }
    message = result.message; // a correction, if any
    // The reset comes before the record is copied in, so that nothing of an earlier document
    // stays. ParseAxes and CompileProgram are given only `doc`, so they have to follow the two
    // assignments.
    ResetToDefaults(doc);
    doc.Current = contents.Record;
    doc.Data = std::move(contents.Data);
    ParseAxes(doc);
    CompileProgram(doc);
    StoreCurrentMethod(doc);
    // A document that came from a file starts out unmodified and titled. Both flags are set last,
    // so that no call above can leave them otherwise.
    doc.DataModified = false;
    doc.Untitled = false;
    return true;
}

// The two files are independent: a failed data file is told and noted in `ok`, yet the text export
// is still tried, so one bad path does not cost the other result. With both paths empty nothing is
// written and the result is true.
bool WriteMeasurementFiles(const Document& doc, const std::string& dataPath,
                           const std::string& textPath, std::FILE* err, const char* prefix) {
    bool ok = true;
    if (!dataPath.empty()) {
        const FileResult r = WriteDataFile(dataPath, doc.Current, doc.Data);
        if (!r.ok()) {
            // A full disk gets its own wording with the path, other failures use the result's
            // message. The string joined here is a temporary that lives until fprintf returns, so
            // its c_str() is good for this call but must not be kept.
            std::fprintf(
                err, "%s%s\n", prefix,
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
                err, "%s%s\n", prefix,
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

constexpr const char* ExportPrefix = "orvanex export: ";
constexpr const char* InfoPrefix = "orvanex info: ";

// The end of both helps: how the subcommand ends and what it reads.
constexpr const char* FilesHelpEnd =
    "\n"
    "Exit status: 0 done; 1 a file could not be read or written, or the standard\n"
    "output not written; 2 wrong usage; 141 the reader of the standard output\n"
    "closed it early (as \"| head\" does), which is not told, as when a shell sees\n"
    "a program ended by SIGPIPE.\n"
    "Environment: none is read; the output is the same in every locale.\n";

// The helps after their usage lines.
constexpr const char* ExportUsage =
    "Writes the text export of a measurement data file: its points in the units\n"
    "and decimals of the file's axes, as the Save as dialog's text filter does.\n"
    "OUT \"-\" writes it to standard output.\n"
    "--csv writes the CSV export instead: UTF-8, the record as leading \"#\" lines\n"
    "(# key,\"value\"), the header time_s,current_A,potential_V and every value in\n"
    "SI units at full precision.\n"
    "For a program with cycles both exports add a column with the cycle of each\n"
    "point (\"2\", \"2.3\" inside two cycles, empty outside every cycle).\n"
    "A file name that starts with \"-\" is written after \"--\" or as ./-name.\n";
constexpr const char* InfoUsage =
    "Prints the parameter record of a measurement data file as \"key: value\"\n"
    "lines, its period in seconds and its point count. In the texts a backslash\n"
    "is written \\\\ and every control character as an escape (\\r, \\n, \\t, \\x1b,\n"
    "\\u009b). --points adds one line per point: time (s), current (A) and\n"
    "potential (V), separated by tabs.\n"
    "--json prints one JSON object instead: \"file\", \"record\" (the texts as\n"
    "they are, and \"Period\" in seconds), \"point_count\",\n"
    "\"late_points\" and \"over_range_points\" (as the run noted them below the\n"
    "description's date line; 0 without that note), \"calibration\" (the\n"
    "constants the points were measured with: \"not recorded\", a data file does\n"
    "not keep them), for a program that ends steps on a potential, repeats\n"
    "statements or has a safety window \"step_ends\" (each with its \"point\",\n"
    "\"time\" s, \"potential\" V, \"statement\" and \"cycle\", found by following\n"
    "the stored points through the program as the run did), for one with cycles\n"
    "\"cycles\" (each run of points in one pass: \"cycle\" as \"2\" or \"2.3\",\n"
    "\"first_point\", \"points\"), \"methods\" (the\n"
    "numbers and names of the methods of orvanex.ini in the current directory, as\n"
    "orvanex run --method takes them) and, with --points, \"points\": one\n"
    "[time s, current A, potential V] array per point. With --json the data file\n"
    "may be left out to list the methods only. A file name that is no valid\n"
    "UTF-8 shows each faulty byte as U+FFFD in \"file\", and a warning says so.\n"
    "Every number is the shortest text that reads back as the same double, as\n"
    "in the CSV export.\n";

// Writes `text` to the subcommand's output at once and tells how it went:
// a reader that left early is no fault worth a message.
int Emit(const std::string& text, int status, std::FILE* out, std::FILE* err, const char* prefix) {
    // The count fwrite returns is not used; the verdict on the stream is left to
    // StandardOutputFate.
    std::fwrite(text.data(), 1, text.size(), out);
    switch (StandardOutputFate(out, err, prefix)) {
    case OutputFate::Written:
        return status;
    case OutputFate::ReaderGone:
        return ExitReaderGone;
    case OutputFate::Failed:
        break;
    }
    // Lost output turns a success into 1, while a status that already tells of a failure is kept.
    return status == 0 ? 1 : status;
}

// Filled by the option parser, whose table holds pointers to these fields, so the struct must stay
// in place until Parse has returned.
struct ExportArguments {
    bool help = false, csv = false;
    std::vector<std::string> files; // the data file and the output
};

// Every option of "orvanex export", in one list.
void DeclareExportOptions(CommandLineOptions& options, ExportArguments& args) {
    options.Flag("--csv", args.csv)
        .HelpFlag("--help", args.help)
        .Alias("-h")
        .Positionals(args.files);
}

// "usage: orvanex export [--csv] DATA.orx OUT"
std::string ExportUsageLine() {
    // The table is built only for its Synopsis. `unused` gives the declarations something to point
    // at and is not written, since nothing is parsed here.
    CommandLineOptions options;
    ExportArguments unused;
    DeclareExportOptions(options, unused);
    return "usage: orvanex export " + options.Synopsis() + " DATA.orx OUT";
}

// Skips argv[0]; std::min makes the range empty instead of out of bounds when argc is 0. On false
// `args` keeps its defaults, because Parse writes its targets only after its checks have passed.
bool ParseExportArguments(int argc, char** argv, ExportArguments& args, std::string& error) {
    CommandLineOptions options;
    DeclareExportOptions(options, args);
    return options.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), error);
}

// Help wins over a wrong number of files, so "--csv --help" prints the help and ends with 0. A
// parse error wins over help: its reason is printed first and the usage line follows, with status
// 2.
int Export(int argc, char** argv, std::FILE* out, std::FILE* err) {
    ExportArguments args;
    std::string error;
    const bool parsed = ParseExportArguments(argc, argv, args, error);
    if (parsed && args.help)
        return Emit(ExportUsageLine() + "\n" + ExportUsage + FilesHelpEnd, 0, out, err,
                    ExportPrefix);
    if (!parsed) std::fprintf(err, "%s%s\n", ExportPrefix, error.c_str());
    if (!parsed || args.files.size() != 2) {
        std::fprintf(err, "%s%s (orvanex export --help)\n", ExportPrefix,
                     ExportUsageLine().c_str());
        return 2;
    }
    const std::string& data = args.files[0];
    const std::string& text = args.files[1];
    // An empty word, as a quoted but unset shell variable leaves, passes the count above and is
    // caught here. When both are empty, the message names the data file.
    if (data.empty() || text.empty()) {
        std::fprintf(err, "%s%s names no file\n", ExportPrefix, data.empty() ? "DATA.orx" : "OUT");
        return 2;
    }
    // Only the exact word "-" means standard output. It names no file, so it skips the comparison
    // of paths below.
    const bool toOutput = text == "-";
    // An export cannot stand in for the data file it is made from, so the same file given twice is
    // refused before it is loaded. SamePath decides this rather than a comparison of the strings,
    // as one file can be spelled in several ways, such as a.orx and ./a.orx.
    if (!toOutput && SamePath(data, text)) {
        std::fprintf(err, "%sthe %s export would replace the data file \"%s\"\n", ExportPrefix,
                     args.csv ? "CSV" : "text", TextForMessage(data).c_str());
        return 2;
    }
    Document doc;
    std::string message;
    if (!LoadDocumentFromFile(data, doc, message)) {
        std::fprintf(err, "%s%s\n", ExportPrefix, message.c_str());
        return 1;
    }
    // Loading succeeded, so a text here is only a notice. It goes to `err`, where it cannot mix
    // with an export on standard output, and does not change the exit status.
    if (!message.empty()) std::fprintf(err, "%s%s\n", ExportPrefix, message.c_str());
    if (toOutput)
        return Emit(args.csv ? FormatCsvExport(doc) : FormatTextExport(doc), 0, out, err,
                    ExportPrefix);
    if (args.csv) {
        const FileResult r = ExportCsv(doc, text);
        if (r.ok()) return 0;
        std::fprintf(
            err, "%s%s\n", ExportPrefix,
            r.status == FileStatus::NoSpace
                ? ("Cannot write \"" + TextForMessage(text) + "\": the disk is full.").c_str()
                : r.message.c_str());
        return 1;
    }
    // The empty data path makes the helper write the text export alone, so the data file that was
    // read is not written again.
    return WriteMeasurementFiles(doc, {}, text, err, ExportPrefix) ? 0 : 1;
}

// --- JSON -----------------------------------------------------------------------

} // namespace

void JsonString(std::string& out, std::string_view utf8) {
    static const char digits[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        unsigned code = c;
        if (const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
            c == 0xC2 && next >= 0x80 && next <= 0x9F)
            code = static_cast<unsigned char>(utf8[++i]); // U+0080..U+009F
        if (code == '"' || code == '\\') {
            out += '\\';
            out += char(code);
        } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            out += "\\u00";
            out += digits[code >> 4];
            out += digits[code & 15];
        } else {
            out += utf8[i];
        }
    }
    out += '"';
}

// JSON has no form for the inf and nan that AppendNumber would write, so null takes their place
// and the output stays parseable. A consumer must therefore accept null wherever a number is
// expected.
void JsonNumber(std::string& out, double value) {
    if (std::isfinite(value))
        AppendNumber(out, value);
    else
        out += "null";
}

namespace {

// The record's texts as info and its JSON name them, in their order.
std::array<std::pair<const char*, std::string>, 8> RecordTexts(const MethodRecord& r) {
    // The array owns copies of the texts, still in CP1252; each writer converts them itself. The
    // order here is the order of the output in both formats. The size in the return type must
    // match the list: a larger one would leave entries with a null key, which the writers would
    // append.
    return {{
        {"TimeMinText", r.TimeMinText.str()},
        {"TimeMaxText", r.TimeMaxText.str()},
        {"PotentialMinText", r.PotentialMinText.str()},
        {"PotentialMaxText", r.PotentialMaxText.str()},
        {"CurrentMinText", r.CurrentMinText.str()},
        {"CurrentMaxText", r.CurrentMaxText.str()},
        {"ProgramText", r.ProgramText.str()},
        {"Description", r.Description.str()},
    }};
}

// Of a program with the new forms: where steps ended on their potential, and
// for one with cycles the runs of consecutive points in the same cycle, as
// the stored points replay them.
void AppendSteps(std::string& out, const StepReplay& replay) {
    // Both parts are optional, so a consumer has to cope with either key being absent. Each begins
    // with a comma, which means this may only be called after another member of the object was
    // written.
    if (!replay.extended) return;
    out += ",\n  \"step_ends\": [";
    bool first = true;
    for (const ToldStepEnd& end : replay.ends) {
        out += first ? "\n    {\"point\": " : ",\n    {\"point\": ";
        first = false;
        out += std::to_string(end.point);
        out += ", \"time\": ";
        JsonNumber(out, end.time);
        out += ", \"potential\": ";
        JsonNumber(out, end.potential);
        out += ", \"statement\": ";
        out += std::to_string(end.statement);
        out += ", \"cycle\": ";
        JsonString(out, end.cycle);
        out += '}';
    }
    // `first` is still true when no element was written, and the array then closes as [] on the
    // same line.
    out += first ? "]" : "\n  ]";
    if (!replay.cycles) return;
    out += ",\n  \"cycles\": [";
    first = true;
    const std::vector<std::string>& cycles = replay.pointCycles;
    // Walks over runs of equal cycle names: k is the first point of a run and next the first one
    // past it, so each pass advances by at least one point. For the names "", "1", "1", "2" the
    // empty run is skipped, then cycle 1 gets first_point 1 and points 2, and cycle 2 gets
    // first_point 3 and points 1. first_point thus counts from 0.
    for (std::size_t k = 0; k < cycles.size();) {
        std::size_t next = k + 1;
        while (next < cycles.size() && cycles[next] == cycles[k])
            ++next;
        if (!cycles[k].empty()) {
            out += first ? "\n    {\"cycle\": " : ",\n    {\"cycle\": ";
            first = false;
            JsonString(out, cycles[k]);
            out += ", \"first_point\": ";
            out += std::to_string(k);
            out += ", \"points\": ";
            out += std::to_string(next - k);
            out += '}';
        }
        k = next;
    }
    out += first ? "]" : "\n  ]";
}

// Builds the object as one string. Info passes `path` and `contents` either both set or both null;
// with null the file's members are left out and `points` has no effect.
std::string FormatJson(const std::string* path, const DataFileContents* contents, bool points,
                       const MethodList& methods) {
    std::string out;
    // An estimate that spares reallocations for long measurements. A text that outgrows it is
    // still complete, as the string grows by itself.
    out.reserve(1024 + (points && contents ? contents->Data.size() * 80 : 0));
    out += '{';
    // Goes ahead of the "methods" key: a bare line break while that is the first member, with a
    // comma once the file's members stand before it.
    const char* separator = "\n  ";
    if (path && contents) {
        const MethodRecord& r = contents->Record;
        out += "\n  \"file\": ";
        // A file name can hold arbitrary bytes, but JsonString relies on valid UTF-8, so the name
        // is repaired first. Info tells the user when this changed something.
        JsonString(out, ValidUtf8(*path));
        out += ",\n  \"record\": {";
        for (const auto& [key, value] : RecordTexts(r)) {
            out += "\n    \"";
            out += key;
            out += "\": ";
            JsonString(out, Cp1252ToUtf8(value));
            out += ',';
        }
        out += "\n    \"Period\": ";
        JsonNumber(out, r.Period);
        out += "\n  },\n  \"point_count\": ";
        out += std::to_string(contents->Data.size());
        // As the run noted them in the description; a file without the note
        // (no such points, or made before runs noted them) reports 0.
        const RunNote note = ReadRunNote(r.Description.str()).value_or(RunNote{});
        out += ",\n  \"late_points\": ";
        out += std::to_string(note.late);
        out += ",\n  \"over_range_points\": ";
        out += std::to_string(note.overRange);
        // A data file does not keep the calibration its points were measured with.
        out += ",\n  \"calibration\": \"not recorded\"";
        AppendSteps(out, ReplaySteps(r, contents->Data));
        separator = ",\n  ";
    }
    out += separator;
    out += "\"methods\": [";
    for (int k = 0; k <= methods.MethodCount && k < MethodList::Capacity; ++k) {
        out += k ? ",\n    {\"number\": " : "\n    {\"number\": ";
        out += std::to_string(k + 1);
        out += ", \"name\": ";
        JsonString(out, Cp1252ToUtf8(methods.MethodNames[std::size_t(k)].str()));
        out += '}';
    }
    out += "\n  ]";
    if (points && contents) {
        out += ",\n  \"points\": [";
        bool first = true;
        for (const MeasuredPoint& p : contents->Data) {
            out += first ? "\n    [" : ",\n    [";
            first = false;
            JsonNumber(out, p.Time);
            out += ", ";
            JsonNumber(out, p.Current);
            out += ", ";
            JsonNumber(out, p.Potential);
            out += ']';
        }
        out += "\n  ]";
    }
    out += "\n}\n";
    return out;
}

// Lays out eight text lines, then Period and Points, then the optional point lines. A file with 3
// points gives 10 lines, or 13 with `points` set.
std::string FormatInfo(const DataFileContents& contents, bool points) {
    const MethodRecord& r = contents.Record;
    std::string out;
    out.reserve(1024 + (points ? contents.Data.size() * 72 : 0));
    for (const auto& [key, value] : RecordTexts(r))
        AppendKey(out, key, value);
    out += "Period: ";
    AppendNumber(out, r.Period);
    out += "\nPoints: ";
    out += std::to_string(contents.Data.size());
    out += '\n';
    if (points) {
        for (const MeasuredPoint& p : contents.Data) {
            AppendNumber(out, p.Time);
            out += '\t';
            AppendNumber(out, p.Current);
            out += '\t';
            AppendNumber(out, p.Potential);
            out += '\n';
        }
    }
    return out;
}

// `files` takes the words that are no options. How many are allowed depends on the flags, so Info
// checks the count and not the parser.
struct InfoArguments {
    bool help = false, points = false, json = false;
    std::vector<std::string> files;
};

// Every option of "orvanex info", in one list.
void DeclareInfoOptions(CommandLineOptions& options, InfoArguments& args) {
    options.Flag("--points", args.points)
        .Flag("--json", args.json)
        .HelpFlag("--help", args.help)
        .Alias("-h")
        .Positionals(args.files);
}

// "usage: orvanex info [--points] [--json] DATA.orx"
std::string InfoUsageLine() {
    CommandLineOptions options;
    InfoArguments unused;
    DeclareInfoOptions(options, unused);
    return "usage: orvanex info " + options.Synopsis() + " DATA.orx";
}

// Keeps the same contract as ParseExportArguments: argv[0] is skipped, and `args` is unchanged
// when the result is false.
bool ParseInfoArguments(int argc, char** argv, InfoArguments& args, std::string& error) {
    CommandLineOptions options;
    DeclareInfoOptions(options, args);
    return options.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), error);
}

int Info(int argc, char** argv, std::FILE* out, std::FILE* err) {
    InfoArguments args;
    std::string error;
    const bool parsed = ParseInfoArguments(argc, argv, args, error);
    if (parsed && args.help)
        return Emit(InfoUsageLine() + "\n" + InfoUsage + FilesHelpEnd, 0, out, err, InfoPrefix);
    if (!parsed) std::fprintf(err, "%s%s\n", InfoPrefix, error.c_str());
    const std::size_t files = args.files.size();
    // The file may be left out only with --json and without --points. "--json" alone lists the
    // methods, whereas "--json --points" without a file ends with 2, as there are no points to
    // print.
    if (!parsed || files > 1 || (files == 0 && !args.json) || (files == 0 && args.points)) {
        std::fprintf(err, "%s%s (orvanex info --help)\n", InfoPrefix, InfoUsageLine().c_str());
        return 2;
    }
    if (files == 1 && args.files[0].empty()) {
        std::fprintf(err, "%sDATA.orx names no file\n", InfoPrefix);
        return 2;
    }
    // Stays as constructed when no file was named; FormatJson is then given null in its place.
    DataFileContents contents;
    if (files == 1) {
        const FileResult result = ReadDataFile(args.files[0], contents);
        if (!result.ok()) {
            std::fprintf(err, "%s%s\n", InfoPrefix, result.message.c_str());
            return 1;
        }
        if (!result.message.empty())
            std::fprintf(err, "%s%s\n", InfoPrefix, result.message.c_str());
    }
    // The plain form ends here, so the configuration is read for --json only and trouble with it
    // cannot disturb the plain output.
    if (!args.json) return Emit(FormatInfo(contents, args.points), 0, out, err, InfoPrefix);
    if (files == 1) {
        std::size_t replaced = 0;
        // Called for its count alone; FormatJson converts the name again for the output. The
        // warning does not change the exit status.
        ValidUtf8(args.files[0], &replaced);
        if (replaced > 0)
            std::fprintf(err,
                         "%swarning: the file name \"%s\" is no valid UTF-8; \"file\" shows its "
                         "%zu faulty byte%s as U+FFFD\n",
                         InfoPrefix, TextForMessage(args.files[0]).c_str(), replaced,
                         replaced == 1 ? "" : "s");
    }
    // The methods a run may start from: those of the current directory.
    Document config;
    // Defaults go in first, so that the method list has defined contents before the configuration
    // is read. A failed read is told if it has a message, but it does not end the command, since
    // the data file's part of the answer does not depend on it.
    ResetToDefaults(config);
    const FileResult read = ReadConfiguration(config);
    if (!read.ok() && !read.message.empty())
        std::fprintf(err, "%s%s\n", InfoPrefix, read.message.c_str());
    return Emit(FormatJson(files == 1 ? &args.files[0] : nullptr, files == 1 ? &contents : nullptr,
                           args.points, config.Methods),
                0, out, err, InfoPrefix);
}

} // namespace

int ExportSubcommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
    return Export(argc, argv, out, err);
}

int InfoSubcommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
    return Info(argc, argv, out, err);
}

} // namespace orvanex
