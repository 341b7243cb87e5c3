/*
 * Converts doubles to and from the six-byte reals of the files, and resets, parses and clears the
 * parts of a document. Encoding clamps or zeroes what the format cannot hold, so a caller that
 * must refuse such values asks the range checks first. The document functions work in place on the
 * caller's Document. Its current record is the source from which the axes and the stored method
 * slot are filled.
 */
#include "record.h"

#include "current_program.h"
#include "units.h"

#include <cmath>
#include <cstring>

namespace orvanex {

namespace {

constexpr int Real6Bias = 129;
constexpr int Real6FractionBits = 39;
constexpr std::uint64_t Real6FractionMask = (std::uint64_t(1) << Real6FractionBits) - 1;

} // namespace

double Real6Max() {
    // The largest fraction, 2 - 2^-39, at the top exponent 255 - 129 = 126.
    return std::ldexp(2.0 - std::ldexp(1.0, -Real6FractionBits), 255 - Real6Bias);
}

bool FitsReal6(double value) {
    return std::fabs(value) <= Real6Max(); // false for NaN
}

bool PeriodInRange(double seconds) {
    // The fit test must stand beside the rounding: RoundToReal6 turns +infinity into the largest
    // Real6, which would pass the minimum.
    return FitsReal6(seconds) && RoundToReal6(seconds) >= MinimumPeriod;
}

void EncodeReal6(double value, std::uint8_t* out) {
    std::memset(out, 0, 6);
    if (std::isnan(value)) return; // no NaN in the format; store 0 rather than garbage
    const bool negative = std::signbit(value);
    double magnitude = std::fabs(value);
    // 2^-128 is biased exponent 1, the smallest usable one, because byte 0 = 0 means the value 0.
    // Negative zero loses its sign here.
    if (magnitude < std::ldexp(1.0, 1 - Real6Bias)) return; // underflow, and 0 itself

    int exponent = 0;
    double mantissa =
        std::frexp(magnitude, &exponent); // magnitude = mantissa * 2^exponent, mantissa in [0.5, 1)
    // frexp gives a mantissa in [0.5, 1) but the format counts from 1.0, hence the - 1. For -10:
    // 0.625 * 2^4, biased 132, fraction 0.25 * 2^39, bytes 132, 0, 0, 0, 0, 160.
    int biased = exponent - 1 + Real6Bias;
    std::uint64_t fraction = 0;
    if (biased > 255 || std::isinf(magnitude)) {
        // Too large for the format: the nearest value it can hold.
        biased = 255;
        fraction = Real6FractionMask;
    } else {
        // mantissa * 2 - 1 is exact in a double; scaling by 2^39 keeps it exact.
        const double scaled = std::ldexp(mantissa * 2.0 - 1.0, Real6FractionBits);
        fraction = static_cast<std::uint64_t>(std::llround(scaled));
        // Just below 2.0 the scaled fraction rounds to 2^39, which would spill into the sign bit;
        // it becomes fraction 0 with the exponent raised from 129 to 130.
        if (fraction > Real6FractionMask) { // rounded up to the next power of two
            fraction = 0;
            ++biased;
            if (biased > 255) {
                biased = 255;
                fraction = Real6FractionMask;
            }
        }
    }
    const std::uint64_t field = fraction | (negative ? (std::uint64_t(1) << Real6FractionBits) : 0);
    out[0] = std::uint8_t(biased);
    for (int i = 0; i < 5; ++i)
        out[1 + i] = std::uint8_t(field >> (8 * i));
}

Real6Bytes EncodeReal6(double value) {
    Real6Bytes bytes{};
    EncodeReal6(value, bytes.data());
    return bytes;
}

double DecodeReal6(const std::uint8_t* bytes) {
    // A zero exponent byte decides alone: the sign and fraction bytes are ignored.
    if (bytes[0] == 0) return 0.0;
    std::uint64_t field = 0;
    for (int i = 0; i < 5; ++i)
        field |= std::uint64_t(bytes[1 + i]) << (8 * i);
    const bool negative = (field >> Real6FractionBits) & 1;
    const double fraction = double(field & Real6FractionMask);
    const double magnitude =
        std::ldexp(1.0 + std::ldexp(fraction, -Real6FractionBits), int(bytes[0]) - Real6Bias);
    return negative ? -magnitude : magnitude;
}

double DecodeReal6(const Real6Bytes& bytes) {
    return DecodeReal6(bytes.data());
}

void ResetToDefaults(Document& doc) {
    doc.Current = MethodRecord{};
    doc.Methods = MethodList{};
    for (auto& method : doc.Methods.Methods)
        method = doc.Current;
    for (auto& name : doc.Methods.MethodNames)
        name.Set("");
    doc.Methods.MethodNames[0].Set("Standard");
    // The count is the last index in use, so 0 still means one method.
    doc.Methods.MethodCount = 0;
    doc.Methods.CurrentMethod = 0;
    doc.Config = Settings{};
    // Keep the derived values consistent with the record just installed.
    doc.TimeAxis = DefaultTimeAxis();
    doc.PotentialAxis = DefaultPotentialAxis();
    doc.CurrentAxis = DefaultCurrentAxis();
    CompileProgram(doc);
}

void StoreCurrentMethod(Document& doc) {
    // A damaged configuration could name a slot that does not exist.
    if (doc.Methods.CurrentMethod >= MethodList::Capacity) return;
    // Only the capacity is checked, so a slot above MethodCount is written too.
    doc.Methods.Methods[doc.Methods.CurrentMethod] = doc.Current;
}

void ParseAxes(Document& doc) {
    const MethodRecord& r = doc.Current;
    ParseTimeAxis(r.TimeMinText.str(), r.TimeMaxText.str(), doc.TimeAxis);
    ParsePotentialAxis(r.PotentialMinText.str(), r.PotentialMaxText.str(), doc.PotentialAxis);
    ParseCurrentAxis(r.CurrentMinText.str(), r.CurrentMaxText.str(), doc.CurrentAxis);
}

RecordAxisTexts AxisTextsOf(const MethodRecord& r) {
    return {{{r.TimeMinText.str(), r.TimeMaxText.str()},
             {r.PotentialMinText.str(), r.PotentialMaxText.str()},
             {r.CurrentMinText.str(), r.CurrentMaxText.str()}}};
}

void SetAxisTexts(MethodRecord& r, const RecordAxisTexts& texts) {
    // Bound by position: the order must match the one AxisTextsOf builds. Set cuts each text to 20
    // bytes.
    const auto& [time, potential, current] = texts;
    r.TimeMinText.Set(time.Min);
    r.TimeMaxText.Set(time.Max);
    r.PotentialMinText.Set(potential.Min);
    r.PotentialMaxText.Set(potential.Max);
    r.CurrentMinText.Set(current.Min);
    r.CurrentMaxText.Set(current.Max);
}

void ClearDocumentData(Document& doc) {
    doc.Data.clear();
    // clear() alone keeps the capacity; this asks for the memory back.
    doc.Data.shrink_to_fit();
    doc.RunElectrodes = 0;
    doc.RunConstants = {};
    doc.DataModified = false;
    doc.Untitled = true;
    doc.TitleText.clear();
}

} // namespace orvanex
