#pragma once
// The document's data: the parameter record of a measurement, the persistent
// settings, the method list, parsed axes, the compiled program and the points.
// The layouts of MethodRecord and Settings are file layouts (orvanex.ini and
// *.orx) and are serialized field by field, see record_io.h.

#include "model/calibration_table.h"
#include "model/sand_input.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvanex {

// A colour as stored: 0x00BBGGRR, red in the low byte.
using Colour = std::uint32_t;

// ---------------------------------------------------------------------------
// Real6: the 6-byte real every file stores reals in.
// byte 0: exponent biased by 129 (0 = value 0); bytes 1..5: 40-bit
// little-endian field, top bit sign, low 39 bits fraction.
using Real6Bytes = std::array<std::uint8_t, 6>;
Real6Bytes EncodeReal6(double value);
double DecodeReal6(const Real6Bytes& bytes);
double DecodeReal6(const std::uint8_t* bytes);
void EncodeReal6(double value, std::uint8_t* out);
// Largest magnitude a Real6 holds (about 1.7e38).
double Real6Max();

// The value a Real6 holds for `value`, that is what a file stores and reads
// back: the fraction rounded to 39 bits (halves away from zero), magnitudes
// below 2^-128 as 0, NaN as 0, infinities and magnitudes beyond Real6Max()
// as the largest Real6 of their sign. Values enter the document in this form,
// so that a document saved and opened again is the same bit for bit.
constexpr double RoundToReal6(double value) {
    constexpr int shift = 1023 - 129; // double bias - Real6 bias
    constexpr std::uint64_t fractionMask = (std::uint64_t(1) << 39) - 1;
    constexpr std::uint64_t largest = (std::uint64_t(255 + shift) << 52) | (fractionMask << 13);
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t sign = bits & (std::uint64_t(1) << 63);
    const int field = int((bits >> 52) & 0x7FF);
    const std::uint64_t fraction52 = bits & ((std::uint64_t(1) << 52) - 1);
    if (field == 0x7FF) return fraction52 != 0 ? 0.0 : std::bit_cast<double>(sign | largest);
    int exponent = field - shift;
    if (exponent < 1) return 0.0;
    std::uint64_t fraction = (fraction52 + (std::uint64_t(1) << 12)) >> 13;
    if (fraction > fractionMask) {
        fraction = 0;
        ++exponent;
    }
    if (exponent > 255) return std::bit_cast<double>(sign | largest);
    return std::bit_cast<double>(sign | (std::uint64_t(exponent + shift) << 52) | (fraction << 13));
}

// Whether a Real6 holds `value` without clamping it: a finite number no
// larger in magnitude than Real6Max() (it may still be rounded).
bool FitsReal6(double value);

// The shortest measurement period, in seconds, as a Real6: the dialogs show
// a period to a tenth of a millisecond, so a shorter one would show as 0.0 ms,
// which they refuse, and no conversion of the instrument is that fast.
inline constexpr double MinimumPeriod = RoundToReal6(1e-4);
// Whether a period is one a record may hold: finite and, as its Real6 holds
// it, at least MinimumPeriod.
bool PeriodInRange(double seconds);

// ---------------------------------------------------------------------------
// Fixed-size zero-terminated text fields. The text is held as the bytes of the
// file (Windows-1252); at most N-1 characters.
template <std::size_t N> struct TextField {
    static constexpr std::size_t Size = N;
    std::string text; // without terminator, at most N-1 bytes

    TextField() = default;
    TextField(const char* s) { Set(s); }
    TextField(const std::string& s) { Set(s); }
    void Set(const std::string& s) { text = s.size() > N - 1 ? s.substr(0, N - 1) : s; }
    const std::string& str() const { return text; }
    bool operator==(const TextField&) const = default;
};

// ---------------------------------------------------------------------------
// MethodRecord: 1634 bytes on file.
struct MethodRecord {
    static constexpr std::size_t FileSize = 1634;

    TextField<21> TimeMinText{"0"};
    TextField<21> TimeMaxText{"16 s"};
    TextField<21> PotentialMinText{"-500"};
    TextField<21> PotentialMaxText{"500 mV"};
    TextField<21> CurrentMinText{"-500"};
    TextField<21> CurrentMaxText{"500 nA"};
    TextField<501> ProgramText{"Linear (-400,400,50);"};
    double Period = RoundToReal6(0.01); // seconds, as the Real6 holds it
    TextField<1001> Description{"Date & time: \r\nName: \r\nOperator: \r\n"};

    bool operator==(const MethodRecord&) const = default;
};

// Windows logical font record, 50 bytes on file.
struct LogicalFont {
    static constexpr std::size_t FileSize = 50;
    std::int16_t Height = 12;
    std::int16_t Width = 0;
    std::int16_t Escapement = 0;
    std::int16_t Orientation = 0;
    std::int16_t Weight = 0;
    std::uint8_t Italic = 0;
    std::uint8_t Underline = 0;
    std::uint8_t StrikeOut = 0;
    std::uint8_t CharSet = 0;
    std::uint8_t OutPrecision = 3;
    std::uint8_t ClipPrecision = 2;
    std::uint8_t Quality = 2;
    std::uint8_t PitchAndFamily = 0;
    TextField<32> FaceName{"Times New Roman"};

    bool operator==(const LogicalFont&) const = default;
};

// Mark line styles of GraphStyle::MarkType.
enum MarkTypeValue : std::int16_t { MarkSolid = 0, MarkDashed = 1, MarkDotted = 2, MarkNone = 5 };

// Offsets 70..153 of Settings (84 bytes).
struct GraphStyle {
    static constexpr std::size_t FileSize = 84;
    std::int16_t MarkType = MarkDotted;
    std::int16_t AxisPartition = 10;
    Colour DataLineColour = 0x000000FF;
    Colour ProgramLineColour = 0x00FF0000;
    Colour MarkLineColour = 0x00808080;
    Colour BackgroundColour = 0x00FFFFFF;
    std::array<Colour, 16> CustomColours = [] {
        std::array<Colour, 16> a{};
        a.fill(0x00FFFFFF);
        return a;
    }();

    bool operator==(const GraphStyle&) const = default;
};

// Offsets 154..239 of Settings (86 bytes). Lengths in cm.
struct PageLayout {
    static constexpr std::size_t FileSize = 86;
    double FrameWidth = 16;
    double FrameHeight = 24;
    double LeftMargin = 2;
    double TopMargin = 1;
    LogicalFont ReportFont{};
    Colour FontColour = 0;
    Colour PrintDataLineColour = 0;
    Colour PrintProgramLineColour = 0;

    bool operator==(const PageLayout&) const = default;
};

// Settings: 240 bytes on file.
struct Settings {
    static constexpr std::size_t FileSize = 240;
    std::uint8_t Electrodes = 2;
    std::uint8_t AdcInput = 2;
    TextField<68> DataDirectory{""};
    GraphStyle Graph{};
    PageLayout Page{};

    bool operator==(const Settings&) const = default;
};

// Ten stored methods; indices 0..MethodCount are in use.
struct MethodList {
    static constexpr int Capacity = 10;
    std::array<MethodRecord, Capacity> Methods{};
    std::array<TextField<21>, Capacity> MethodNames{};
    std::uint8_t MethodCount = 0;   // 0..9
    std::uint8_t CurrentMethod = 0; // 0..MethodCount

    MethodList() { MethodNames[0].Set("Standard"); }
    bool operator==(const MethodList&) const = default;
};

// A parsed axis, in SI units.
struct AxisRange {
    double Min = 0;
    double Max = 1;
    double Magnitude = 1;
    std::uint8_t Decimals = 0;
    double UnitFactor = 1;
    std::string UnitName; // up to 10 characters

    bool operator==(const AxisRange&) const = default;
};

// The axes the default record's texts describe. The document starts with them,
// so an axis whose configured texts do not parse still has a usable range.
// Written as the parser computes them, so they compare equal to its results.
inline AxisRange DefaultTimeAxis() {
    return {0, 16, 16, 2, 1, "s"};
}
inline AxisRange DefaultPotentialAxis() {
    return {-500 * 1e-3, 500 * 1e-3, 500 * 1e-3, 1, 1e-3, "mV"};
}
inline AxisRange DefaultCurrentAxis() {
    return {-500 * 1e-9, 500 * 1e-9, 500 * 1e-9, 1, 1e-9, "nA"};
}

// The minimum and maximum text of one axis, as typed.
struct AxisTexts {
    std::string Min;
    std::string Max;
    bool operator==(const AxisTexts&) const = default;
};

enum class PointKind : std::uint8_t { Drive = 200, Open = 201, Close = 202 };

struct ProgramPoint {
    double Time = 0;       // s
    double Value = 0;      // A
    std::uint8_t Kind = 0; // a PointKind value; node 0 keeps whatever it had
};

constexpr int MaxProgramStatements = 50;
constexpr int ProgramPointCapacity = 2 * MaxProgramStatements + 1; // 101 nodes

struct CompiledProgram {
    std::array<ProgramPoint, ProgramPointCapacity> Points{};
    std::int16_t Count = 0; // index of the last node
    double Duration() const { return Points[Count].Time; }
};

struct MeasuredPoint {
    double Time = 0;      // s
    double Current = 0;   // A, programmed
    double Potential = 0; // V, measured
    bool operator==(const MeasuredPoint&) const = default;
};

constexpr int MaxPoints = 16000;
using Points = std::vector<MeasuredPoint>;

// The display mode as the data file stores it; the Options menu's two
// commands carry the same numbers.
constexpr std::int16_t DisplayPotentialTime = 404;
constexpr std::int16_t DisplayPotentialCurrent = 405;

// A saved measurement drawn under the current one for comparison: read
// from its file, never written back, never part of the current record.
struct Overlay {
    std::string name; // the file's name without its directory, for the legend
    std::string path; // as it was read
    MethodRecord record{};
    Points points{};
    Colour colour = 0;
    bool operator==(const Overlay&) const = default;
};
// Most overlays at once.
constexpr std::size_t MaxOverlays = 8;

// The document the main window owns (the measurement model's part of it).
struct Document {
    MethodRecord Current{};
    MethodList Methods{};
    Settings Config{};
    AxisRange TimeAxis = DefaultTimeAxis();
    AxisRange PotentialAxis = DefaultPotentialAxis();
    AxisRange CurrentAxis = DefaultCurrentAxis();
    CompiledProgram Program{};
    Points Data{};
    std::uint16_t ScheduledPointCount = 0;
    // The electrode count of the run that measured Data; 0 when not known, as
    // after opening a data file (the file does not keep it).
    std::uint8_t RunElectrodes = 0;
    // Where the calibration in use came from: the full path of the kvel.cal
    // read at start or written by a calibration dialog, or a text saying that
    // there is none (files/calibration_file.h).
    std::string CalibrationSource;
    // The calibration of the run that measured Data, taken as it began; not
    // recorded after opening a data file (the file does not keep it).
    RunCalibration RunConstants{};

    std::string FileName; // used whole; not a record field
    bool Untitled = true;
    bool DataModified = false;
    std::int16_t DisplayMode = DisplayPotentialTime;
    std::string StartDirectory; // directory current at start
    std::string TitleText;
    std::int32_t OpenFilterIndex = 1;
    std::int32_t SaveFilterIndex = 1;
    AnalysisChoices Analysis{};
    // Overlays, in the order they were added; no file keeps them.
    std::vector<Overlay> Overlays{};
    // 0: every overlay at its own t = 0; n: shifted so that its n-th step
    // edge (the start of its step n + 1) lies on the current measurement's.
    int OverlayAlignEdge = 0;
};

// Start-up defaults without a configuration file: the default record becomes
// current and is copied into all ten methods; one method named "Standard";
// default settings. The axes and the compiled program are set to match.
// Points, flags and file name are left alone.
void ResetToDefaults(Document& doc);

// Copies the current record into Methods[CurrentMethod].
void StoreCurrentMethod(Document& doc);

// Parses the three axes from the current record's texts; an axis whose texts
// do not parse keeps its previous values.
void ParseAxes(Document& doc);

// The six axis texts of a record: time, potential, current.
using RecordAxisTexts = std::array<AxisTexts, 3>;
RecordAxisTexts AxisTextsOf(const MethodRecord& r);
void SetAxisTexts(MethodRecord& r, const RecordAxisTexts& texts);

// The document part of New: empties the points, DataModified false, Untitled
// true, no title text.
void ClearDocumentData(Document& doc);

} // namespace orvanex
