#include "text_export.h"

#include "file_io.h"
#include "model/step_replay.h"
#include "model/units.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <span>

namespace orvanex {

namespace {

constexpr double PowersOfTen[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// The common case by integer arithmetic: |value| * 10^decimals rounded to the
// nearest integer gives the digits, unless the product lies so close to a
// half that its rounding error could tip it; then false, and the caller takes
// the exact path.
bool AppendFixedFast(std::string& out, double value, int decimals, std::size_t width) {
    if (decimals < 0 || decimals > 8) return false;
    const double scaled = std::fabs(value) * PowersOfTen[decimals];
    if (!(scaled < 1e12)) return false; // also NaN
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    // The product and the shortest decimal form each differ from the exact
    // value by less than one unit in the last place.
    const double margin = scaled * 1e-15 + 1e-12;
    if (std::fabs(fraction - 0.5) <= margin) return false;
    const auto rounded = std::uint64_t(whole) + (fraction > 0.5 ? 1 : 0);

    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, rounded).ptr;
    std::size_t count = std::size_t(end - digits);
    // At least one digit before the point: 5 with 2 decimals is 0.05.
    const std::size_t need = std::size_t(decimals) + 1;
    const std::size_t leadingZeros = count < need ? need - count : 0;
    const std::size_t integerDigits = count + leadingZeros - std::size_t(decimals);
    const bool negative = value < 0 && rounded != 0;
    const std::size_t length = (negative ? 1 : 0) + count + leadingZeros + (decimals > 0 ? 1 : 0);
    if (length < width) out.append(width - length, ' ');
    if (negative) out += '-';
    char text[40];
    std::memset(text, '0', leadingZeros);
    std::memcpy(text + leadingZeros, digits, count);
    count += leadingZeros;
    out.append(text, integerDigits);
    if (decimals > 0) {
        out += '.';
        out.append(text + integerDigits, count - integerDigits);
    }
    return true;
}

// FormatFixed of the model (the display form: the shortest text that reads
// back as the value, rounded half away from zero to `decimals` digits),
// right-aligned in `width`, appended without building temporary strings: the
// export formats 48000 numbers for a full measurement.
void AppendFixed(std::string& out, double value, int decimals, std::size_t width) {
    if (AppendFixedFast(out, value, decimals, width)) return;
    if (!std::isfinite(value) || decimals < 0 || decimals > 30) {
        const std::string text = FormatFixed(value, decimals);
        if (text.size() < width) out.append(width - text.size(), ' ');
        out += text;
        return;
    }
    char shortest[400];
    const auto end = std::to_chars(shortest, shortest + sizeof shortest, std::fabs(value),
                                   std::chars_format::fixed)
                         .ptr;
    const char* dot = std::find(shortest, end, '.');
    const std::size_t wholeLength = std::size_t(dot - shortest);
    const char* fraction = dot == end ? end : dot + 1;
    const std::size_t fractionLength = std::size_t(end - fraction);

    // Digits of the whole part and `decimals` fraction digits, one spare in
    // front for a carry.
    char digits[400];
    char* first = digits + 1;
    std::memcpy(first, shortest, wholeLength);
    const std::size_t kept = std::min<std::size_t>(fractionLength, std::size_t(decimals));
    std::memcpy(first + wholeLength, fraction, kept);
    std::memset(first + wholeLength + kept, '0', std::size_t(decimals) - kept);
    char* last = first + wholeLength + std::size_t(decimals);
    if (fractionLength > std::size_t(decimals) && fraction[decimals] >= '5') {
        char* d = last;
        for (;;) {
            if (d == first) {
                *--first = '1';
                break;
            }
            --d;
            if (*d != '9') {
                ++*d;
                break;
            }
            *d = '0';
        }
    }
    const bool negative = value < 0 && std::any_of(first, last, [](char c) { return c != '0'; });
    const std::size_t integerDigits = std::size_t(last - first) - std::size_t(decimals);
    const std::size_t length =
        (negative ? 1 : 0) + integerDigits + (decimals > 0 ? 1 : 0) + std::size_t(decimals);
    if (length < width) out.append(width - length, ' ');
    if (negative) out += '-';
    out.append(first, integerDigits);
    if (decimals > 0) {
        out += '.';
        out.append(first + integerDigits, std::size_t(decimals));
    }
}

void AppendNumber(std::string& out, double value, const AxisRange& axis) {
    const double shown = axis.UnitFactor != 0 ? value / axis.UnitFactor : value;
    AppendFixed(out, shown, axis.Decimals, std::size_t(TextNumberWidth));
}

} // namespace

std::string FormatFixedWidth(double value, int decimals, std::size_t width) {
    std::string out;
    AppendFixed(out, value, decimals, width);
    return out;
}

std::string FormatTextExport(const Document& doc) {
    const std::string& description = doc.Current.Description.str();
    std::string out;
    // Typical lines are 3 numbers of 7 to 9 characters with two tabs and CR LF.
    out.reserve(64 + description.size() + 32 * (doc.Data.size() + 1));
    out += "Orvanex\r\n";
    out += description;
    out += "\r\n";
    // A program with cycles adds the cycle of each point, as the run followed it.
    const StepReplay replay = ReplaySteps(doc.Current.ProgramText.str(), doc.Current.Period,
                                          doc.PotentialAxis.UnitFactor, doc.Data);
    const bool cycles = replay.cycles && replay.pointCycles.size() == doc.Data.size();
    out += cycles ? "Time\tCurrent\tVoltage\tCycle\r\n" : "Time\tCurrent\tVoltage\r\n";
    out += "[" + doc.TimeAxis.UnitName + "]\t[" + doc.CurrentAxis.UnitName + "]\t[" +
           doc.PotentialAxis.UnitName + (cycles ? "]\t[-]\r\n" : "]\r\n");
    for (std::size_t k = 0; k < doc.Data.size(); ++k) {
        const MeasuredPoint& point = doc.Data[k];
        AppendNumber(out, point.Time, doc.TimeAxis);
        out += '\t';
        AppendNumber(out, point.Current, doc.CurrentAxis);
        out += '\t';
        AppendNumber(out, point.Potential, doc.PotentialAxis);
        if (cycles) {
            out += '\t';
            out += replay.pointCycles[k];
        }
        out += "\r\n";
    }
    return out;
}

FileResult ExportText(const Document& doc, const std::string& path) {
    if (TooLittleSpaceFor(path, TextExportFreeSpaceEstimate(doc.Data.size())))
        return {FileStatus::NoSpace, "Cannot write. Full disk."};
    const std::string text = FormatTextExport(doc);
    if (TooLittleSpaceFor(path, text.size()))
        return {FileStatus::NoSpace, "Cannot write. Full disk."};
    const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
    return WriteFileAtomically(path, std::span(data, text.size()));
}

} // namespace orvanex
