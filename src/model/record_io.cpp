/*
 * Turns the records into their fixed file layouts and back, and converts text between Windows-1252
 * and UTF-8. The small Put and Get helpers share a cursor that each of them moves past the field
 * it handled, so the order of calls in a writer is the layout itself and its reader must repeat it
 * exactly. The record functions get no buffer length and report no errors: the caller supplies at
 * least FileSize bytes. Text fields pass through as raw bytes; converting them is a separate step.
 */
#include "record_io.h"

#include "utf8.h"

#include <cstring>

namespace orvanex {

// Copies at most size - 1 bytes over a zeroed field, so a terminator always remains and no old
// buffer content reaches the file. A 21-byte field keeps the first 20 bytes of a longer text.
void WriteTextField(const std::string& text, std::size_t size, std::uint8_t* out) {
    if (size == 0) return;
    std::memset(out, 0, size);
    const std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
}

// The last byte is never read as text, so a field without a terminator still ends inside its own
// bytes.
std::string ReadTextField(const std::uint8_t* in, std::size_t size) {
    if (size == 0) return {};
    std::size_t n = 0;
    while (n < size - 1 && in[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char*>(in), n);
}

namespace {

template <std::size_t N> void PutText(const TextField<N>& field, std::uint8_t*& p) {
    WriteTextField(field.str(), N, p);
    p += N;
}

template <std::size_t N> void GetText(TextField<N>& field, const std::uint8_t*& p) {
    field.Set(ReadTextField(p, N));
    p += N;
}

void PutReal(double v, std::uint8_t*& p) {
    EncodeReal6(v, p);
    p += 6;
}

double GetReal(const std::uint8_t*& p) {
    const double v = DecodeReal6(p);
    p += 6;
    return v;
}

// The casts to unsigned and back keep the bit pattern: -12 travels as 65524 and comes back as -12.
void PutI16(std::int16_t v, std::uint8_t*& p) {
    PutU16(p, std::uint16_t(v));
    p += 2;
}

std::int16_t GetI16(const std::uint8_t*& p) {
    const auto v = std::int16_t(GetU16(p));
    p += 2;
    return v;
}

void PutColour(Colour c, std::uint8_t*& p) {
    PutU32(p, c);
    p += 4;
}

Colour GetColour(const std::uint8_t*& p) {
    const Colour c = GetU32(p);
    p += 4;
    return c;
}

} // namespace

// Six texts of 21 bytes, 501 for the program, 6 for the period and 1001 for the description make
// the 1634 bytes of FileSize. Changing a field's size or place shifts everything after it and
// makes existing files unreadable.
void WriteMethodRecord(const MethodRecord& r, std::uint8_t* out) {
    std::uint8_t* p = out;
    PutText(r.TimeMinText, p);
    PutText(r.TimeMaxText, p);
    PutText(r.PotentialMinText, p);
    PutText(r.PotentialMaxText, p);
    PutText(r.CurrentMinText, p);
    PutText(r.CurrentMaxText, p);
    PutText(r.ProgramText, p);
    PutReal(r.Period, p);
    PutText(r.Description, p);
}

// Values are taken as stored; in particular the period is not checked against PeriodInRange here.
MethodRecord ReadMethodRecord(const std::uint8_t* in) {
    MethodRecord r;
    const std::uint8_t* p = in;
    GetText(r.TimeMinText, p);
    GetText(r.TimeMaxText, p);
    GetText(r.PotentialMinText, p);
    GetText(r.PotentialMaxText, p);
    GetText(r.CurrentMinText, p);
    GetText(r.CurrentMaxText, p);
    GetText(r.ProgramText, p);
    r.Period = GetReal(p);
    GetText(r.Description, p);
    return r;
}

void WriteLogicalFont(const LogicalFont& f, std::uint8_t* out) {
    std::uint8_t* p = out;
    PutI16(f.Height, p);
    PutI16(f.Width, p);
    PutI16(f.Escapement, p);
    PutI16(f.Orientation, p);
    PutI16(f.Weight, p);
    // These eight single bytes follow five 16-bit numbers and precede the 32-byte face name, 50
    // bytes in all.
    for (std::uint8_t b : {f.Italic, f.Underline, f.StrikeOut, f.CharSet, f.OutPrecision,
                           f.ClipPrecision, f.Quality, f.PitchAndFamily})
        *p++ = b;
    PutText(f.FaceName, p);
}

LogicalFont ReadLogicalFont(const std::uint8_t* in) {
    LogicalFont f;
    const std::uint8_t* p = in;
    f.Height = GetI16(p);
    f.Width = GetI16(p);
    f.Escapement = GetI16(p);
    f.Orientation = GetI16(p);
    f.Weight = GetI16(p);
    // The list holds pointers because a list of values would only fill copies.
    for (std::uint8_t* b : {&f.Italic, &f.Underline, &f.StrikeOut, &f.CharSet, &f.OutPrecision,
                            &f.ClipPrecision, &f.Quality, &f.PitchAndFamily})
        *b = *p++;
    GetText(f.FaceName, p);
    return f;
}

void WriteGraphStyle(const GraphStyle& g, std::uint8_t* out) {
    std::uint8_t* p = out;
    PutI16(g.MarkType, p);
    PutI16(g.AxisPartition, p);
    PutColour(g.DataLineColour, p);
    PutColour(g.ProgramLineColour, p);
    PutColour(g.MarkLineColour, p);
    PutColour(g.BackgroundColour, p);
    // All 16 custom colours are written, used or not, which keeps the block at 4 + 16 + 64 = 84
    // bytes.
    for (Colour c : g.CustomColours)
        PutColour(c, p);
}

GraphStyle ReadGraphStyle(const std::uint8_t* in) {
    GraphStyle g;
    const std::uint8_t* p = in;
    g.MarkType = GetI16(p);
    g.AxisPartition = GetI16(p);
    g.DataLineColour = GetColour(p);
    g.ProgramLineColour = GetColour(p);
    g.MarkLineColour = GetColour(p);
    g.BackgroundColour = GetColour(p);
    for (Colour& c : g.CustomColours)
        c = GetColour(p);
    return g;
}

void WritePageLayout(const PageLayout& pl, std::uint8_t* out) {
    std::uint8_t* p = out;
    PutReal(pl.FrameWidth, p);
    PutReal(pl.FrameHeight, p);
    PutReal(pl.LeftMargin, p);
    PutReal(pl.TopMargin, p);
    WriteLogicalFont(pl.ReportFont, p);
    // WriteLogicalFont gets its own copy of the pointer, so p has to be moved past the font by
    // hand.
    p += LogicalFont::FileSize;
    PutColour(pl.FontColour, p);
    PutColour(pl.PrintDataLineColour, p);
    PutColour(pl.PrintProgramLineColour, p);
}

PageLayout ReadPageLayout(const std::uint8_t* in) {
    PageLayout pl;
    const std::uint8_t* p = in;
    pl.FrameWidth = GetReal(p);
    pl.FrameHeight = GetReal(p);
    pl.LeftMargin = GetReal(p);
    pl.TopMargin = GetReal(p);
    pl.ReportFont = ReadLogicalFont(p);
    p += LogicalFont::FileSize;
    pl.FontColour = GetColour(p);
    pl.PrintDataLineColour = GetColour(p);
    pl.PrintProgramLineColour = GetColour(p);
    return pl;
}

// Two single bytes and the 68-byte directory put the graph style at offset 70 and the page layout
// at 154, ending at 240.
void WriteSettings(const Settings& s, std::uint8_t* out) {
    std::uint8_t* p = out;
    *p++ = s.Electrodes;
    *p++ = s.AdcInput;
    PutText(s.DataDirectory, p);
    WriteGraphStyle(s.Graph, p);
    p += GraphStyle::FileSize;
    WritePageLayout(s.Page, p);
}

Settings ReadSettings(const std::uint8_t* in) {
    Settings s;
    const std::uint8_t* p = in;
    s.Electrodes = *p++;
    s.AdcInput = *p++;
    GetText(s.DataDirectory, p);
    s.Graph = ReadGraphStyle(p);
    p += GraphStyle::FileSize;
    s.Page = ReadPageLayout(p);
    return s;
}

// ---------------------------------------------------------------------------
// Windows-1252

namespace {

// 0x80..0x9F. The five bytes the code page leaves undefined map to the C1
// control of the same number, so every byte survives a round trip.
constexpr char32_t HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at `i`; returns false for a malformed one
// (overlong, surrogate, out of range, truncated) and then advances one byte.
bool NextCodePoint(const std::string& s, std::size_t& i, char32_t& c) {
    // The caller guarantees i < s.size(). For the bytes E2 82 AC the lead byte leaves 2, and the
    // two continuation bytes make it 0x82 and then 0x20AC, the euro sign.
    const auto b0 = std::uint8_t(s[i]);
    int length = 0;
    char32_t minimum = 0;
    if (b0 < 0x80) {
        c = b0;
        ++i;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2;
        c = b0 & 0x1F;
        minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3;
        c = b0 & 0x0F;
        minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4;
        c = b0 & 0x07;
        minimum = 0x10000;
    } else {
        // A continuation byte without a lead, or a byte from 0xF8 up, cannot start a sequence.
        ++i;
        return false;
    }
    // Checked before the loop, which would otherwise read beyond the end of the string.
    if (i + length > s.size()) {
        ++i;
        return false;
    }
    for (int k = 1; k < length; ++k) {
        const auto b = std::uint8_t(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so the byte that broke the sequence is looked at
            // again: in C3 41 the letter A survives.
            ++i;
            return false;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, which is below 0x80.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return false;
    }
    i += length;
    return true;
}

bool ToCp1252Byte(char32_t c, std::uint8_t& byte) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        byte = std::uint8_t(c);
        return true;
    }
    // Code points 0x80 to 0x9F do not map to themselves, so they go through the table too: U+0081
    // is found at index 1, while U+0080 is not in it and fails.
    for (int k = 0; k < 32; ++k) {
        if (HighControls[k] == c) {
            byte = std::uint8_t(0x80 + k);
            return true;
        }
    }
    return false;
}

} // namespace

std::string Cp1252ToUtf8(const std::string& cp1252) {
    std::string out;
    out.reserve(cp1252.size() + cp1252.size() / 4);
    for (char ch : cp1252) {
        const auto b = std::uint8_t(ch);
        if (b < 0x80)
            out += ch;
        else if (b < 0xA0)
            AppendUtf8(HighControls[b - 0x80], out);
        else
            AppendUtf8(b, out);
    }
    return out;
}

// Always delivers a complete result, with one ? for each character the code page lacks and for
// each malformed byte skipped; false only says that this happened. The optional unrepresentable
// string receives the characters concerned, each listed once.
bool Utf8ToCp1252(const std::string& utf8, std::string& out, std::string* unrepresentable) {
    std::string result;
    result.reserve(utf8.size());
    std::string missing;
    bool ok = true;
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t c = 0;
        std::uint8_t byte = 0;
        const bool valid = NextCodePoint(utf8, i, c);
        if (valid && ToCp1252Byte(c, byte)) {
            result += char(byte);
            continue;
        }
        ok = false;
        result += '?';
        std::string shown;
        // Malformed bytes have no character to show, so they all appear as one U+FFFD in the list.
        AppendUtf8(valid ? c : char32_t(0xFFFD), shown);
        if (missing.find(shown) == std::string::npos) missing += shown;
    }
    // Assigned only after the whole input is read, so out may be the same string as utf8.
    out = std::move(result);
    if (unrepresentable) *unrepresentable = std::move(missing);
    return ok;
}

} // namespace orvanex
