#include "app/cli_files.h"

#include "app/subcommand.h"
#include "files/csv_export.h"
#include "files/data_file.h"
#include "files/paths.h"
#include "files/text_export.h"
#include "model/current_program.h"
#include "model/record_io.h"
#include "model/utf8.h"

#include <charconv>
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
    for (int digits = 1; digits <= 17; ++digits) {
        // Independent of the locale, unlike printf and strtod.
        end =
            std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
        double back = 0;
        std::from_chars(text, end, back);
        if (EncodeReal6(back) == stored) break;
    }
    std::fwrite(text, 1, std::size_t(end - text), out);
}

void PrintKey(std::FILE* out, const char* key, const std::string& cp1252) {
    std::fprintf(out, "%s: %s\n", key, EscapedText(cp1252).c_str());
}

} // namespace

std::string EscapedText(const std::string& cp1252) {
    std::string out;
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
    DataFileContents contents;
    const FileResult result = ReadDataFile(path, contents);
    if (!result.ok()) {
        message = result.message;
        return false;
    }
    message = result.message; // a correction, if any
    ResetToDefaults(doc);
    doc.Current = contents.Record;
    doc.Data = std::move(contents.Data);
    ParseAxes(doc);
    CompileProgram(doc);
    StoreCurrentMethod(doc);
    doc.DataModified = false;
    doc.Untitled = false;
    return true;
}

bool WriteMeasurementFiles(const Document& doc, const std::string& dataPath,
                           const std::string& textPath, std::FILE* err) {
    bool ok = true;
    if (!dataPath.empty()) {
        const FileResult r = WriteDataFile(dataPath, doc.Current, doc.Data);
        if (!r.ok()) {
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
    "--csv writes the CSV export instead: UTF-8, the record as leading \"#\" lines,\n"
    "the header time_s,current_A,potential_V and every value in SI units at full\n"
    "precision.\n";
constexpr const char* InfoUsage =
    "usage: orvanex info [--points] DATA.orx\n"
    "Prints the parameter record of a measurement data file as \"key: value\"\n"
    "lines (texts with \\r, \\n, \\t and \\\\ escaped), its period in seconds and\n"
    "its point count. --points adds one line per point: time (s), current (A)\n"
    "and potential (V), separated by tabs.\n";

bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

// A subcommand's status once its standard output was checked: what could not
// be written there fails a subcommand that would have succeeded.
int Checked(int status, std::FILE* out, std::FILE* err) {
    if (status == 0 && !StandardOutputWritten(out, err, "orvanex: ")) return 1;
    return status;
}

int Export(int argc, char** argv, std::FILE* out, std::FILE* err) {
    if (AsksForHelp(argc, argv)) {
        std::fputs(ExportUsage, out);
        return 0;
    }
    const bool csv = argc > 1 && std::strcmp(argv[1], "--csv") == 0;
    if (csv) {
        --argc;
        ++argv;
    }
    if (argc != 3) {
        std::fprintf(err, "usage: orvanex export [--csv] DATA.orx OUT\n");
        return 2;
    }
    if (SamePath(argv[1], argv[2])) {
        std::fprintf(err, "orvanex: the %s export would replace the data file %s\n",
                     csv ? "CSV" : "text", TextForMessage(argv[1]).c_str());
        return 2;
    }
    Document doc;
    std::string message;
    if (!LoadDocumentFromFile(argv[1], doc, message)) {
        std::fprintf(err, "orvanex: %s\n", message.c_str());
        return 1;
    }
    if (!message.empty()) std::fprintf(err, "orvanex: %s\n", message.c_str());
    if (csv) {
        const FileResult r = ExportCsv(doc, argv[2]);
        if (r.ok()) return 0;
        std::fprintf(
            err, "orvanex: %s\n",
            r.status == FileStatus::NoSpace
                ? ("Cannot write \"" + TextForMessage(argv[2]) + "\": the disk is full.").c_str()
                : r.message.c_str());
        return 1;
    }
    return WriteMeasurementFiles(doc, {}, argv[2], err) ? 0 : 1;
}

int Info(int argc, char** argv, std::FILE* out, std::FILE* err) {
    if (AsksForHelp(argc, argv)) {
        std::fputs(InfoUsage, out);
        return 0;
    }
    bool points = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--points") == 0)
            points = true;
        else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            std::fprintf(err, "orvanex: unknown option \"%s\"\n", TextForMessage(argv[i]).c_str());
            files.clear();
            break;
        } else
            files.push_back(argv[i]);
    }
    if (files.size() != 1) {
        std::fprintf(err, "usage: orvanex info [--points] DATA.orx\n");
        return 2;
    }
    DataFileContents contents;
    const FileResult result = ReadDataFile(files[0], contents);
    if (!result.ok()) {
        std::fprintf(err, "orvanex: %s\n", result.message.c_str());
        return 1;
    }
    if (!result.message.empty()) std::fprintf(err, "orvanex: %s\n", result.message.c_str());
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
    if (points) {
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
    return Checked(Export(argc, argv, out, err), out, err);
}

int InfoSubcommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
    return Checked(Info(argc, argv, out, err), out, err);
}

} // namespace orvanex
