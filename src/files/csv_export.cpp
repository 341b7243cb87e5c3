#include "csv_export.h"

#include "file_io.h"
#include "model/record_io.h"
#include "model/step_replay.h"
#include "model/utf8.h"

#include <charconv>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace orvanex {

namespace {

constexpr const char* DatePrefix = "Date & time:";

// The shortest form of a double takes at most 24 characters, so the buffer of 32 is enough and the
// error code is not looked at.
void AppendNumber(std::string& out, double value) {
    char text[32];
    // Shortest round-trip form; independent of the locale.
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

// One "# key,"line"" per line of a UTF-8 text (CR LF, or a lone CR or LF),
// so that no text of the record can end a comment line and start a row. The
// value is a quoted field of its own: a spreadsheet keeps "LEVEL(100,2);" in
// one cell, and a reader of "#" comments skips the line whole. A text without
// lines still gets its key.
void AppendKey(std::string& out, const char* key, const std::string& utf8) {
    std::string_view text = utf8;
    // A stored text ends in its own line break; it holds no further line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    std::size_t start = 0;
    for (;;) {
        const std::size_t stop = text.find_first_of("\r\n", start);
        const std::string_view line = text.substr(
            start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
        out += "# ";
        out += key;
        out += ",\"";
        for (char c : line) {
            if (c == '"') out += '"';
            out += c;
        }
        out += "\"\n";
        if (stop == std::string_view::npos) break;
        start = stop + (text.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
    }
}

// The same for a text in the record's code page.
void AppendLines(std::string& out, const char* key, const std::string& cp1252) {
    AppendKey(out, key, Cp1252ToUtf8(cp1252));
}

} // namespace

std::string DateOfDescription(const std::string& description) {
    if (description.compare(0, std::char_traits<char>::length(DatePrefix), DatePrefix) != 0)
        return {};
    // Without a line break `end` is npos, and substr takes the whole text.
    const std::size_t end = description.find_first_of("\r\n");
    std::string line = description.substr(0, end);
    line.erase(0, std::char_traits<char>::length(DatePrefix));
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const std::size_t last = line.find_last_not_of(' ');
    // Only the outer spaces go: "Date & time:  2026.12.22  &  11:01:01" gives "2026.12.22  &
    // 11:01:01", with the double spaces inside kept.
    return line.substr(first, last - first + 1);
}

std::string FormatCsvExport(const MethodRecord& r, const Points& points, int electrodes,
                            const RunCalibration* calibration) {
    std::string out;
    // Three numbers of up to 24 characters each, two commas and LF.
    out.reserve(2048 + 40 * points.size());
    out += "# Orvanex measurement\n";
    const std::string date = DateOfDescription(r.Description.str());
    AppendKey(out, "date", date.empty() ? "not recorded" : Cp1252ToUtf8(date));
    AppendLines(out, "description", r.Description.str());
    AppendLines(out, "program", r.ProgramText.str());
    std::string period;
    AppendNumber(period, r.Period);
    AppendKey(out, "period_s", period);
    AppendKey(out, "time_axis_min", Cp1252ToUtf8(r.TimeMinText.str()));
    AppendKey(out, "time_axis_max", Cp1252ToUtf8(r.TimeMaxText.str()));
    AppendKey(out, "potential_axis_min", Cp1252ToUtf8(r.PotentialMinText.str()));
    AppendKey(out, "potential_axis_max", Cp1252ToUtf8(r.PotentialMaxText.str()));
    AppendKey(out, "current_axis_min", Cp1252ToUtf8(r.CurrentMinText.str()));
    AppendKey(out, "current_axis_max", Cp1252ToUtf8(r.CurrentMaxText.str()));
    AppendKey(out, "electrodes", electrodes > 0 ? std::to_string(electrodes) : "not recorded");
    AppendKey(out, "points", std::to_string(points.size()));
    const bool recorded = calibration && calibration->Recorded;
    // A path is bytes of the file system, the CSV is UTF-8.
    AppendKey(out, "calibration", recorded ? ValidUtf8(calibration->Source) : "not recorded");
    const std::pair<const char*, const CalibrationTable::Array*> arrays[] = {
        {"potential_zero", recorded ? &calibration->Constants.PotentialZero : nullptr},
        {"potential_gain", recorded ? &calibration->Constants.PotentialGain : nullptr},
        {"current_zero", recorded ? &calibration->Constants.CurrentZero : nullptr},
        {"current_gain", recorded ? &calibration->Constants.CurrentGain : nullptr},
    };
    for (const auto& [key, values] : arrays) {
        std::string line;
        for (std::size_t k = 0; values && k < values->size(); ++k) {
            if (k) line += ' ';
            AppendNumber(line, (*values)[k]);
        }
        AppendKey(out, key, values ? line : "not recorded");
    }
    const StepReplay replay = ReplaySteps(r, points);
    const bool cycles = replay.cycles && replay.pointCycles.size() == points.size();
    out += cycles ? CsvCycleHeaderRow : CsvHeaderRow;
    out += '\n';
    for (std::size_t k = 0; k < points.size(); ++k) {
        const MeasuredPoint& p = points[k];
        AppendNumber(out, p.Time);
        out += ',';
        AppendNumber(out, p.Current);
        out += ',';
        AppendNumber(out, p.Potential);
        if (cycles) {
            out += ',';
            out += replay.pointCycles[k];
        }
        out += '\n';
    }
    return out;
}

std::string FormatCsvExport(const Document& doc) {
    return FormatCsvExport(doc.Current, doc.Data, doc.RunElectrodes, &doc.RunConstants);
}

FileResult ExportCsv(const Document& doc, const std::string& path) {
    const std::string text = FormatCsvExport(doc);
    // The text is built before this test because its exact size is what the disk must hold. When
    // the free space cannot be determined, the export goes ahead.
    if (TooLittleSpaceFor(path, text.size()))
        return {FileStatus::NoSpace, "Cannot write. Full disk."};
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    return WriteFileAtomically(path, std::span(data, text.size()));
}

} // namespace orvanex
