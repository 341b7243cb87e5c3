// Writes a data file, a configuration file and kvel.cal through the program's
// own writers, with a value of its own in every field, and beside them
// expected.json: the same values as the format document's reader must give
// them back (reals as the 6-byte reals hold them, texts in UTF-8).
//
//   files_format_sample DIRECTORY

#include "files/calibration_file.h"
#include "files/config_file.h"
#include "files/data_file.h"
#include "model/record_io.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace orvanex {
namespace {

// Fills a method record, a document and a calibration table with distinctive values, saves them
// through the program's writers and then describes the same values in JSON. The small functions
// turn one value or structure into JSON text; Write builds the samples, writes the three files and
// puts the pieces together into expected.json. The JSON is made from the values in memory, never
// from the files just written, so it can contradict a faulty writer. Reals pass through
// RoundToReal6 first, because a reader cannot get back more precision than the file holds. The
// first failed write ends the run with status 1.
std::string Real(double value) {
    char text[32];
    // to_chars gives the shortest digits that read back as the same double and writes no
    // terminating zero, so the returned pointer marks the end of the text.
    std::string out(text, std::to_chars(text, text + sizeof text, RoundToReal6(value)).ptr);
    // A JSON reader makes a whole number of "0".
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

std::string Text(const std::string& cp1252) {
    std::string out = "\"";
    for (char c : Cp1252ToUtf8(cp1252)) {
        // Plain char may be signed. Without the cast the bytes of a multi-byte UTF-8 character
        // would be negative, count as less than 0x20 and be escaped as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            // An escape has six characters and a terminating zero, so seven of the eight bytes are
            // used.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The keys are what a reader's output is compared by, so a field added to the record must be added
// here under the same name. Period is the one real among the texts.
std::string Record(const MethodRecord& r) {
    return "{\"TimeMinText\": " + Text(r.TimeMinText.str()) +
           ", \"TimeMaxText\": " + Text(r.TimeMaxText.str()) +
           ", \"PotentialMinText\": " + Text(r.PotentialMinText.str()) +
           ", \"PotentialMaxText\": " + Text(r.PotentialMaxText.str()) +
           ", \"CurrentMinText\": " + Text(r.CurrentMinText.str()) +
           ", \"CurrentMaxText\": " + Text(r.CurrentMaxText.str()) +
           ", \"ProgramText\": " + Text(r.ProgramText.str()) + ", \"Period\": " + Real(r.Period) +
           ", \"Description\": " + Text(r.Description.str()) + "}";
}

std::string Number(long v) {
    return std::to_string(v);
}

// Graph and page values go into one flat object beside the electrode and input numbers; the font
// is an object of its own and the custom colours are an array. Colours are written as plain
// decimal numbers: 0x00123456 appears as 1193046.
std::string SettingsJson(const Settings& s) {
    const GraphStyle& g = s.Graph;
    const PageLayout& p = s.Page;
    const LogicalFont& f = p.ReportFont;
    std::string custom;
    for (Colour c : g.CustomColours)
        custom += (custom.empty() ? "" : ", ") + Number(c);
    return "{\"Electrodes\": " + Number(s.Electrodes) + ", \"AdcInput\": " + Number(s.AdcInput) +
           ", \"DataDirectory\": " + Text(s.DataDirectory.str()) +
           ", \"MarkType\": " + Number(g.MarkType) +
           ", \"AxisPartition\": " + Number(g.AxisPartition) +
           ", \"DataLineColour\": " + Number(g.DataLineColour) +
           ", \"ProgramLineColour\": " + Number(g.ProgramLineColour) +
           ", \"MarkLineColour\": " + Number(g.MarkLineColour) +
           ", \"BackgroundColour\": " + Number(g.BackgroundColour) + ", \"CustomColours\": [" +
           custom + "], \"FrameWidth\": " + Real(p.FrameWidth) +
           ", \"FrameHeight\": " + Real(p.FrameHeight) + ", \"LeftMargin\": " + Real(p.LeftMargin) +
           ", \"TopMargin\": " + Real(p.TopMargin) +
           ", \"ReportFont\": {\"Height\": " + Number(f.Height) +
           ", \"Width\": " + Number(f.Width) + ", \"Escapement\": " + Number(f.Escapement) +
           ", \"Orientation\": " + Number(f.Orientation) + ", \"Weight\": " + Number(f.Weight) +
           ", \"Italic\": " + Number(f.Italic) + ", \"Underline\": " + Number(f.Underline) +
           ", \"StrikeOut\": " + Number(f.StrikeOut) + ", \"CharSet\": " + Number(f.CharSet) +
           ", \"OutPrecision\": " + Number(f.OutPrecision) +
           ", \"ClipPrecision\": " + Number(f.ClipPrecision) +
           ", \"Quality\": " + Number(f.Quality) +
           ", \"PitchAndFamily\": " + Number(f.PitchAndFamily) +
           ", \"FaceName\": " + Text(f.FaceName.str()) +
           "}, \"FontColour\": " + Number(p.FontColour) +
           ", \"PrintDataLineColour\": " + Number(p.PrintDataLineColour) +
           ", \"PrintProgramLineColour\": " + Number(p.PrintProgramLineColour) + "}";
}

// Texts as full as their fields allow, with characters of the code page's
// upper half (the euro sign, an undefined byte, e acute) and line breaks.
MethodRecord SampleRecord(int n) {
    MethodRecord r;
    const std::string k = std::to_string(n);
    r.TimeMinText.Set("-" + k);
    r.TimeMaxText.Set("12345678901234567 ms"); // 20 characters, the field's room
    r.PotentialMinText.Set("-1.5 V");
    // The number is joined on at run time, not written into the literal: a hex escape takes in all
    // the hex digits that follow it, so "\x800" would be a single, too large character.
    r.PotentialMaxText.Set("1.5 \x80" + k);
    r.CurrentMinText.Set("-2");
    r.CurrentMaxText.Set("2 uA caf\xE9");
    // For n = 0 this makes 497 characters: 25 of program lines, 470 of filling, the undefined byte
    // and the digit. The digit stands last, so a text cut short at its end would be noticed.
    r.ProgramText.Set("LEVEL(100,2);\r\nOPEN(1);\r\n" + std::string(470, 'x') + "\x81" + k);
    // The periods differ between records and are never zero: 0.0125 for n = 0, 0.075 for n = 5. A
    // record read from the wrong slot shows here as well.
    r.Period = 0.0125 * (n + 1);
    // The quotes and the backslash are there to exercise the escapes in Text, the line breaks its
    // control character branch.
    r.Description.Set("Date & time:  2026.12.22  &  11:01:01\r\nName: \"cell\" \\ " + k +
                      "\r\nOperator: \xC5sa\r\n" + std::string(900, 'd'));
    return r;
}

// Returns the exit status for main: 0 when all four files are written, 1 as soon as one is not.
// The directory must exist, as nothing here creates it.
int Write(const std::string& dir) {
    const MethodRecord record = SampleRecord(0);
    // The values range from zero over ordinary measurements to 1e-38 and -1e30, with both signs,
    // so that sign, exponent and fraction of the stored reals are all put to use.
    const Points points = {{0, -4e-7, 0.1234567},
                           {0.01, -3.995e-7, -0.05},
                           {123456.789, 1.5e-30, -1e30},
                           {1e-38, 0, 9.87654321e-3}};
    if (!WriteDataFile(dir + "/sample.orx", record, points).ok()) return 1;

    Document doc;
    ResetToDefaults(doc);
    // All slots are filled, also those beyond the method count set below, because the expected
    // values list the whole capacity.
    for (int i = 0; i < MethodList::Capacity; ++i) {
        doc.Methods.Methods[i] = SampleRecord(i);
        doc.Methods.MethodNames[i].Set("Method \xE9 " + std::to_string(i));
    }
    // Replaces the name the loop gave to slot 9, so it has to come after the loop.
    doc.Methods.MethodNames[9].Set("20 characters, full!");
    // This 7 and the 5 below are repeated as literals in the JSON text at the end; a change here
    // must be made there too.
    doc.Methods.MethodCount = 7;
    doc.Methods.CurrentMethod = 5;
    doc.Current = doc.Methods.Methods[5];
    // A reference, not a copy: the changes must reach the document that is saved, and SettingsJson
    // later describes the same object.
    Settings& s = doc.Config;
    s.Electrodes = 3;
    s.AdcInput = 6;
    s.DataDirectory.Set("/home/\xE9t\xE9/measurements/2026");
    s.Graph.MarkType = MarkDashed;
    s.Graph.AxisPartition = 255;
    // The three bytes of this colour differ, so a reader that swaps their order gets another
    // number.
    s.Graph.DataLineColour = 0x00123456;
    s.Graph.ProgramLineColour = 0x00ABCDEF;
    s.Graph.MarkLineColour = 0x00010203;
    s.Graph.BackgroundColour = 0x00F0E0D0;
    for (int i = 0; i < 16; ++i)
        s.Graph.CustomColours[std::size_t(i)] = Colour(0x00010101 * std::uint32_t(i + 1));
    s.Page.FrameWidth = 15.5;
    s.Page.FrameHeight = 22.25;
    s.Page.LeftMargin = 2.5;
    s.Page.TopMargin = 0.1;
    // The values are given by position, so they depend on the order of the members in LogicalFont;
    // reordering numeric members there would move values without an error.
    s.Page.ReportFont = {-13, 7, 900, 1800, 700, 1, 1, 1, 238, 3, 2, 1, 34, "DejaVu Serif"};
    s.Page.FontColour = 0x00FF00FF;
    s.Page.PrintDataLineColour = 0x00808000;
    s.Page.PrintProgramLineColour = 0x00000080;
    // Tells WriteConfiguration where to put its file, so it must be set before the call.
    doc.StartDirectory = dir;
    if (!WriteConfiguration(doc).ok()) return 1;

    // All 64 values differ. Arrays with an even index hold small offsets, those with an odd index
    // factors near one: array 0 starts at 0.0005, array 1 at 1.0015, and the last entry of array 7
    // is 1.00757. A swapped array or a shifted entry is therefore visible.
    CalibrationTable table;
    for (int a = 0; a < 8; ++a)
        for (int i = 0; i < 8; ++i)
            table.ArrayAt(a)[std::size_t(i)] =
                (a % 2 ? 1 : 0) + (a + 1) * 0.001 + i * 1e-5 - 0.0005;
    std::string error;
    if (!SaveCalibration(table, dir, error)) return 1;

    std::string pointsJson;
    for (const MeasuredPoint& p : points)
        pointsJson += std::string(pointsJson.empty() ? "" : ", ") + "[" + Real(p.Time) + ", " +
                      Real(p.Current) + ", " + Real(p.Potential) + "]";
    std::string methods, names;
    for (int i = 0; i < MethodList::Capacity; ++i) {
        methods += (i ? ", " : "") + Record(doc.Methods.Methods[std::size_t(i)]);
        names += (i ? ", " : "") + Text(doc.Methods.MethodNames[std::size_t(i)].str());
    }
    std::string calibration;
    // The names must stand in the order in which ArrayAt numbers the arrays, since the loop pairs
    // them by index alone.
    const char* arrays[] = {"Reserved1Zero", "Reserved1Gain", "Reserved2Zero", "Reserved2Gain",
                            "PotentialZero", "PotentialGain", "CurrentZero",   "CurrentGain"};
    for (int a = 0; a < 8; ++a) {
        calibration += std::string(a ? ", " : "") + "\"" + arrays[a] + "\": [";
        for (int i = 0; i < 8; ++i)
            calibration += (i ? ", " : "") + Real(table.ArrayAt(a)[std::size_t(i)]);
        calibration += "]";
    }
    const std::string json =
        "{\"data\": {\"capacity\": 14100, \"growth\": 0, \"points\": [" + pointsJson +
        "], \"record\": " + Record(record) + "},\n \"config\": {\"Methods\": [" + methods +
        "], \"MethodNames\": [" + names + "], \"MethodCount\": 7, \"CurrentMethod\": 5, " +
        "\"Settings\": " + SettingsJson(s) + "},\n \"calibration\": {" + calibration + "}}\n";
    std::FILE* out = std::fopen((dir + "/expected.json").c_str(), "w");
    if (!out) return 1;
    std::fputs(json.c_str(), out);
    // The text may still sit in the stream's buffer, so a full disk can show up as late as the
    // close; its result decides the exit status.
    return std::fclose(out) == 0 ? 0 : 1;
}

} // namespace
} // namespace orvanex

// Exit status 2 means a wrong call, 1 a file that could not be written, 0 success.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: files_format_sample DIRECTORY\n");
        return 2;
    }
    return orvanex::Write(argv[1]);
}
