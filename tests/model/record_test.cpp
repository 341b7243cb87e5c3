/*
 * Pins down the binary form of method records and settings, from the six-byte reals and
 * zero-terminated text fields they are built of up to whole records, and checks that what is
 * written reads back equal. Expected bytes are compared with slices of a buffer at fixed offsets,
 * so a field that moves or changes size fails at its own place. Conversion between CP1252 and
 * UTF-8 is tested both ways. The last tests drive a Document instead: its defaults, the copy of
 * the current method into its slot, the parsing of axes and the clearing of data. Each test builds
 * its own objects, so their order does not matter.
 */
#include "model/current_program.h"
#include "model/record.h"
#include "model/record_io.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace orvanex;
using ::testing::ElementsAreArray;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the half-open range from offset to offset + size. Nothing checks the bounds, so the range
// must lie within the buffer.
Bytes Slice(const std::uint8_t* data, std::size_t offset, std::size_t size) {
    return Bytes(data + offset, data + offset + size);
}

// The expected image of a text field: the characters, then zeros up to `size`. The copy is not
// bounded, so the text must not be longer than `size`.
Bytes TextBytes(const std::string& text, std::size_t size) {
    Bytes b(size, 0);
    std::memcpy(b.data(), text.data(), text.size());
    return b;
}

// Takes its bytes from the encoder itself, so it shows where a real lies in a record but not that
// its encoding is right; the literal bytes in the tests do that.
Bytes Real6Of(double v) {
    const Real6Bytes r = EncodeReal6(v);
    return Bytes(r.begin(), r.end());
}

// The buffer starts as 0xEE rather than zero, so a byte the writer forgets shows up as a
// difference instead of passing for zero fill.
Bytes MethodBytes(const MethodRecord& r) {
    Bytes b(MethodRecord::FileSize, 0xEE);
    WriteMethodRecord(r, b.data());
    return b;
}

// ---------------------------------------------------------------------------

struct Real6Case {
    double Value;
    // Within this struct the name means the member, not the vector alias above.
    Real6Bytes Bytes;
};

// The test library finds this by argument-dependent lookup, so it must stay in the namespace of
// Real6Case. Without it a failing case would be printed as raw bytes.
void PrintTo(const Real6Case& c, std::ostream* os) {
    *os << c.Value;
}

class Real6Encoding : public ::testing::TestWithParam<Real6Case> {};

TEST_P(Real6Encoding, EncodesToTheFileBytesAndDecodesBack) {
    const Real6Case& c = GetParam();
    EXPECT_EQ(EncodeReal6(c.Value), c.Bytes);
    const double back = DecodeReal6(c.Bytes);
    // The bound below is relative: rounding to 39 fraction bits errs by at most 2^-40, about
    // 9.1e-13 of the value, just under the 1e-12 allowed.
    if (c.Value == 0)
        EXPECT_EQ(back, 0.0);
    else
        EXPECT_NEAR(back, c.Value, std::fabs(c.Value) * 1e-12);
}

// The first byte is the exponent plus 129, and 0 there means zero. The last byte holds the sign in
// its top bit and the highest fraction bits below it; the leading 1 is not stored. So 24 = 1.5 *
// 2^4 gives 4 + 129 = 0x85 and a fraction of one half, 0x40. For 1000 = 1.953125 * 2^9 the
// exponent byte is 0x8A, and 0.953125 * 128 = 122 = 0x7A.
INSTANTIATE_TEST_SUITE_P(
    Examples, Real6Encoding,
    ::testing::Values(Real6Case{1.0, {0x81, 0, 0, 0, 0, 0}}, Real6Case{16.0, {0x85, 0, 0, 0, 0, 0}},
                      Real6Case{24.0, {0x85, 0, 0, 0, 0, 0x40}},
                      Real6Case{1000.0, {0x8A, 0, 0, 0, 0, 0x7A}},
                      Real6Case{0.01, {0x7A, 0x71, 0x3D, 0x0A, 0xD7, 0x23}},
                      Real6Case{0.0, {0, 0, 0, 0, 0, 0}}, Real6Case{-1.0, {0x81, 0, 0, 0, 0, 0x80}},
                      Real6Case{2.0, {0x82, 0, 0, 0, 0, 0}},
                      // The smallest magnitude the format holds.
                      Real6Case{std::ldexp(1.0, -128), {0x01, 0, 0, 0, 0, 0}}));

TEST(Real6, PointZeroOneRoundTripsWithinTheFormatPrecision) {
    // Half a unit in the last place is here about 0.01 * 2^-40 = 9.1e-15, so the bound leaves
    // hardly any slack.
    EXPECT_NEAR(DecodeReal6(EncodeReal6(0.01)), 0.01, 1e-14);
}

TEST(Real6, MagnitudesBelowTheRangeBecomeZero) {
    EXPECT_EQ(EncodeReal6(std::ldexp(1.0, -129)), Real6Bytes{});
    // This lies much nearer to 2^-128 than to 0 and still becomes zero: the range is judged before
    // any rounding up. The sign goes too, as all six bytes are 0.
    EXPECT_EQ(EncodeReal6(-std::ldexp(0.999, -128)), Real6Bytes{});
    EXPECT_EQ(EncodeReal6(-0.0), Real6Bytes{});
}

TEST(Real6, RoundingThatCarriesRaisesTheExponent) {
    // 2 - 2^-41 lies nearer to 2 than to the largest 39-bit fraction below it.
    EXPECT_EQ(EncodeReal6(2.0 - std::ldexp(1.0, -41)), (Real6Bytes{0x82, 0, 0, 0, 0, 0}));
    // The largest value below 2 is held exactly: all 39 fraction bits are set, and 0x7F leaves
    // only the sign bit clear.
    EXPECT_EQ(EncodeReal6(2.0 - std::ldexp(1.0, -39)),
              (Real6Bytes{0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
}

TEST(Real6, ValuesBeyondTheRangeClampToTheLargestAndNaNIsZero) {
    const Real6Bytes largest{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(EncodeReal6(1e39), largest);
    EXPECT_EQ(EncodeReal6(INFINITY), largest);
    // The clamp keeps the sign: only the top bit of the last byte differs from the positive limit.
    EXPECT_EQ(EncodeReal6(-INFINITY), (Real6Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(EncodeReal6(Real6Max()), largest);
    // The largest value is (2 - 2^-39) * 2^126, just under 2^127, since the exponent byte 0xFF
    // stands for 255 - 129 = 126.
    EXPECT_NEAR(Real6Max(), 1.7014118346e38, 1e28);
    EXPECT_EQ(EncodeReal6(NAN), Real6Bytes{});
}

TEST(Real6, ZeroExponentDecodesAsZeroWhateverFollows) {
    // The bytes after a zero exponent would otherwise give a fraction and, through the top bit of
    // 0x9A, a minus sign.
    EXPECT_EQ(DecodeReal6(Real6Bytes{0, 0x12, 0x34, 0x56, 0x78, 0x9A}), 0.0);
}

TEST(Real6, RoundTripKeepsThirtyNineFractionBits) {
    for (double v : {3.14159265358979, -2.5e-7, 123456.789, 1e-30, -7.7e37, 0.3}) {
        const double back = DecodeReal6(EncodeReal6(v));
        // Half of the last fraction bit, 2^-40 relative to the value, is the most that rounding to
        // nearest can lose; cutting the bits off could lose twice that.
        EXPECT_LE(std::fabs(back - v), std::fabs(v) * std::ldexp(1.0, -40)) << v;
    }
}

TEST(DataFile, RoundToReal6IsWhatTheFileReadsBack) {
    // Every class of value: rounding up and down, carries, the range's ends,
    // below it, beyond it, infinities and NaN.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.01,
                                  0.35,
                                  -399.5e-9,
                                  2.0 - std::ldexp(1.0, -41),
                                  2.0 - std::ldexp(1.0, -39),
                                  1.0 + std::ldexp(1.0, -40),
                                  std::ldexp(1.0, -128),
                                  std::ldexp(1.0, -129),
                                  std::ldexp(0.999, -128),
                                  Real6Max(),
                                  std::nextafter(Real6Max(), INFINITY),
                                  1e39,
                                  1e300,
                                  INFINITY,
                                  -INFINITY,
                                  NAN,
                                  5e-324};
    // A fixed seed and unsigned arithmetic that wraps at 64 bits give the same values in each run,
    // so a failure can be repeated.
    std::uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) { // random bit patterns
        state = state * 6364136223846793005u + 1442695040888963407u;
        double v;
        // The bits are copied, not converted, so all exponents of a double occur, as do infinities
        // and NaN. About one pattern in eight lands in the narrower range of the six-byte format.
        std::memcpy(&v, &state, sizeof v);
        values.push_back(v);
    }
    for (double v : values) {
        const double read = DecodeReal6(EncodeReal6(v));
        const double rounded = RoundToReal6(v);
        // Compares bits because == would take -0.0 for 0.0. It also shows that NaN comes out as
        // the same plain zero on both ways.
        ASSERT_EQ(std::memcmp(&rounded, &read, sizeof read), 0) << v;
        ASSERT_EQ(RoundToReal6(rounded), rounded) << "a stored value stays as it is: " << v;
    }
    // Holds at compile time, so RoundToReal6 must stay constexpr. The fraction of 0.01 = 1.28 *
    // 2^-7 ends in .64 of a last bit and is rounded up, so the stored value is slightly above
    // 0.01.
    static_assert(RoundToReal6(1.0) == 1.0 && RoundToReal6(0.01) > 0.01);
}

// ---------------------------------------------------------------------------

TEST(TextFieldIo, WritesTerminatorAndZeroFillAndCutsToCapacity) {
    std::uint8_t buffer[8];
    std::memset(buffer, 0xAA, sizeof buffer);
    WriteTextField("abc", 6, buffer);
    // The field takes 6 bytes; the two 0xAA after it prove that the writer stops at its size.
    EXPECT_THAT(Slice(buffer, 0, 8), ElementsAreArray(Bytes{'a', 'b', 'c', 0, 0, 0, 0xAA, 0xAA}));
    // Of eight characters five fit, because the sixth byte is kept for the terminator.
    WriteTextField("abcdefgh", 6, buffer);
    EXPECT_THAT(Slice(buffer, 0, 6), ElementsAreArray(Bytes{'a', 'b', 'c', 'd', 'e', 0}));
}

TEST(TextFieldIo, ReadingIgnoresBytesAfterTheTerminatorAndTheLastByte) {
    const std::uint8_t withGarbage[6] = {'h', 'i', 0, 'x', 'y', 'z'};
    EXPECT_EQ(ReadTextField(withGarbage, 6), "hi");
    // An unterminated field yields at most size - 1 characters.
    const std::uint8_t unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(ReadTextField(unterminated, 4), "abc");
}

TEST(MethodRecordIo, DefaultRecordHasTheFileLayout) {
    const Bytes b = MethodBytes(MethodRecord{});
    // Six axis texts of 21 bytes make 126, the program's 501 lead to 627, the period's 6 to 633,
    // and the description's 1001 end the record at 1634.
    ASSERT_EQ(b.size(), 1634u);
    const std::uint8_t* p = b.data();
    EXPECT_THAT(Slice(p, 0, 21), ElementsAreArray(TextBytes("0", 21)));
    EXPECT_THAT(Slice(p, 21, 21), ElementsAreArray(TextBytes("16 s", 21)));
    EXPECT_THAT(Slice(p, 42, 21), ElementsAreArray(TextBytes("-500", 21)));
    EXPECT_THAT(Slice(p, 63, 21), ElementsAreArray(TextBytes("500 mV", 21)));
    EXPECT_THAT(Slice(p, 84, 21), ElementsAreArray(TextBytes("-500", 21)));
    EXPECT_THAT(Slice(p, 105, 21), ElementsAreArray(TextBytes("500 nA", 21)));
    EXPECT_THAT(Slice(p, 126, 501), ElementsAreArray(TextBytes("Linear (-400,400,50);", 501)));
    EXPECT_THAT(Slice(p, 627, 6), ElementsAreArray(Bytes{0x7A, 0x71, 0x3D, 0x0A, 0xD7, 0x23}));
    EXPECT_THAT(Slice(p, 633, 1001),
                ElementsAreArray(TextBytes("Date & time: \r\nName: \r\nOperator: \r\n", 1001)));
}

TEST(MethodRecordIo, EditedRecordRoundTripsAndFullTextsKeepTheirTerminator) {
    MethodRecord r;
    r.TimeMinText.Set("-1 min");
    r.CurrentMaxText.Set(std::string(30, '9')); // cut to 20
    r.ProgramText.Set(std::string(500, 'L'));
    // A quarter is a power of two and survives the six-byte format unchanged. A period such as 0.3
    // would read back slightly different and fail the comparison of whole records.
    r.Period = 0.25;
    // Ten characters, two of them above 0x7F, then enough to overfill the field: 1210 where 1000
    // fit.
    r.Description.Set(std::string("caf\xE9 \x80 5\r\n") + std::string(1200, 'd'));
    const Bytes b = MethodBytes(r);
    // The last bytes of the maximum current text, the program and the description: texts that fill
    // their fields must still end in a zero.
    EXPECT_EQ(b[105 + 20], 0);
    EXPECT_EQ(b[126 + 500], 0);
    EXPECT_EQ(b[1633], 0);
    EXPECT_EQ(ReadMethodRecord(b.data()), r);
    EXPECT_EQ(r.CurrentMaxText.str().size(), 20u);
}

TEST(SettingsIo, DefaultSettingsHaveTheFileLayout) {
    Bytes b(Settings::FileSize, 0xEE);
    WriteSettings(Settings{}, b.data());
    const std::uint8_t* p = b.data();
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[1], 2);
    EXPECT_THAT(Slice(p, 2, 68), ElementsAreArray(Bytes(68, 0)));
    EXPECT_THAT(Slice(p, 70, 4), ElementsAreArray(Bytes{2, 0, 10, 0}));
    // Four colours of four bytes each, in the order red, green, blue and a zero.
    EXPECT_THAT(Slice(p, 74, 16), ElementsAreArray(Bytes{0xFF, 0, 0, 0, 0, 0, 0xFF, 0, 0x80, 0x80,
                                                         0x80, 0, 0xFF, 0xFF, 0xFF, 0}));
    for (int k = 0; k < 16; ++k)
        EXPECT_THAT(Slice(p, 90 + 4 * k, 4), ElementsAreArray(Bytes{0xFF, 0xFF, 0xFF, 0})) << k;
    EXPECT_THAT(Slice(p, 154, 6), ElementsAreArray(Real6Of(16)));
    // Written out as bytes, 24 here and 1 at offset 172, so that these two do not depend on the
    // encoder under test.
    EXPECT_THAT(Slice(p, 160, 6), ElementsAreArray(Bytes{0x85, 0, 0, 0, 0, 0x40}));
    EXPECT_THAT(Slice(p, 166, 6), ElementsAreArray(Real6Of(2)));
    EXPECT_THAT(Slice(p, 172, 6), ElementsAreArray(Bytes{0x81, 0, 0, 0, 0, 0}));
    // Logical font: height 12, precisions 3 / 2, quality 2, face name.
    EXPECT_THAT(Slice(p, 178, 18),
                ElementsAreArray(Bytes{12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 2, 0}));
    EXPECT_THAT(Slice(p, 196, 32), ElementsAreArray(TextBytes("Times New Roman", 32)));
    // The face name ends at 196 + 32 = 228, and these 12 bytes bring the settings to 240.
    EXPECT_THAT(Slice(p, 228, 12), ElementsAreArray(Bytes(12, 0)));
}

TEST(SettingsIo, EditedSettingsRoundTripIncludingNegativeAndHighValues) {
    Settings s;
    s.Electrodes = 4;
    s.AdcInput = 7;
    s.DataDirectory.Set("/home/lab/data");
    s.Graph.MarkType = MarkNone;
    s.Graph.AxisPartition = 255;
    s.Graph.CustomColours[15] = 0x00123456;
    // 18.5 = 1.15625 * 2^4 fits the six-byte format exactly, as the comparison at the end
    // requires.
    s.Page.FrameWidth = 18.5;
    s.Page.ReportFont.Height = -13;
    s.Page.ReportFont.Weight = 700;
    s.Page.ReportFont.Italic = 1;
    s.Page.ReportFont.PitchAndFamily = 0x22;
    s.Page.ReportFont.FaceName.Set("Arial");
    s.Page.PrintProgramLineColour = 0x00FFFFFF;
    Bytes b(Settings::FileSize);
    WriteSettings(s, b.data());
    // Two's complement in 16 bits: 65536 - 13 = 65523 = 0xFFF3. The check on the bytes shows that
    // a negative height is not clamped or widened.
    EXPECT_EQ(GetU16(&b[178]), 0xFFF3); // -13, little-endian
    EXPECT_EQ(ReadSettings(b.data()), s);
}

// ---------------------------------------------------------------------------

TEST(Cp1252, ConvertsBothWaysIncludingTheHighControlsRow) {
    // 0x80, 0x85 and 0x9F have code points far from their byte values, while 0xA0 and above keep
    // theirs. CP1252 leaves 0x81 undefined; it maps to U+0081, so that any such byte in a file
    // comes back unchanged.
    const std::string cp = "a\x80\x85\x9F\xA0\xE9\xFF\x81";
    const std::string utf8 = Cp1252ToUtf8(cp);
    EXPECT_EQ(utf8, "a\u20AC\u2026\u0178\u00A0\u00E9\u00FF\u0081");
    std::string back;
    EXPECT_TRUE(Utf8ToCp1252(utf8, back));
    EXPECT_EQ(back, cp);
}

TEST(Cp1252, ReportsCharactersItCannotHoldAndMalformedUtf8) {
    std::string out, missing;
    EXPECT_FALSE(Utf8ToCp1252("\u03A9 = 5 \u03A9, \u4E2D", out, &missing));
    EXPECT_EQ(out, "? = 5 ?, ?");
    // Each character that does not fit leaves its own question mark in the text, but is listed
    // once however often it occurs: the omega stands twice in the input.
    EXPECT_EQ(missing, "\u03A9\u4E2D");
    EXPECT_FALSE(Utf8ToCp1252("ok\xC3", out, &missing)); // truncated sequence
    EXPECT_EQ(out, "ok?");
    // The list holds only this call's finding, so the earlier characters were replaced and not
    // added to. Malformed input is reported as U+FFFD.
    EXPECT_EQ(missing, "\uFFFD");
    EXPECT_FALSE(Utf8ToCp1252("\xC0\xAF", out)); // overlong "/"
}

// ---------------------------------------------------------------------------

TEST(DocumentStart, DefaultsWithoutConfiguration) {
    Document doc;
    // Values that differ from the defaults are set first, so the checks below show that the reset
    // overwrites a used document and not merely that a new one starts well.
    doc.Current.ProgramText.Set("LEVEL(1,1);");
    doc.Methods.MethodCount = 3;
    doc.Methods.MethodNames[2].Set("Other");
    doc.Config.Electrodes = 4;
    ResetToDefaults(doc);

    EXPECT_EQ(doc.Current, MethodRecord{});
    for (const MethodRecord& m : doc.Methods.Methods)
        EXPECT_EQ(m, MethodRecord{});
    EXPECT_EQ(doc.Methods.MethodNames[0].str(), "Standard");
    for (int i = 1; i < MethodList::Capacity; ++i)
        EXPECT_EQ(doc.Methods.MethodNames[i].str(), "");
    // The count is 0 although slot 0 has the name "Standard".
    EXPECT_EQ(doc.Methods.MethodCount, 0);
    EXPECT_EQ(doc.Methods.CurrentMethod, 0);
    EXPECT_EQ(doc.Config, Settings{});
    EXPECT_EQ(doc.Config.Electrodes, 2);
    EXPECT_EQ(doc.Config.AdcInput, 2);
    EXPECT_EQ(doc.Current.Period, RoundToReal6(0.01)); // 10 ms as the files hold it

    // The derived values are what parsing and compiling the defaults give.
    Document parsed = doc;
    // Clears the axes in the copy, so that equality can only come from parsing the texts again.
    // This keeps the defaults set directly by the reset in step with the default texts.
    parsed.TimeAxis = parsed.PotentialAxis = parsed.CurrentAxis = AxisRange{};
    ParseAxes(parsed);
    EXPECT_EQ(doc.TimeAxis, parsed.TimeAxis);
    EXPECT_EQ(doc.PotentialAxis, parsed.PotentialAxis);
    EXPECT_EQ(doc.CurrentAxis, parsed.CurrentAxis);
    EXPECT_EQ(doc.Program.Count, 2);
    // The default ramp runs from -400 to 400 at 50 per second: 800 / 50 = 16 s, the same as the
    // time axis's end.
    EXPECT_DOUBLE_EQ(doc.Program.Duration(), 16.0);
    EXPECT_EQ(doc.DisplayMode, DisplayPotentialTime);
    EXPECT_TRUE(doc.Untitled);
    EXPECT_FALSE(doc.DataModified);
}

TEST(DocumentState, StoreCurrentMethodMakesTheSlotEqualByteForByte) {
    Document doc;
    ResetToDefaults(doc);
    doc.Methods.MethodCount = 2;
    doc.Methods.CurrentMethod = 2;
    doc.Current.Description.Set("Sample 7\r\n");
    doc.Current.Period = 0.02;
    StoreCurrentMethod(doc);
    // Compares the two records as they would stand in a file.
    EXPECT_EQ(MethodBytes(doc.Methods.Methods[2]), MethodBytes(doc.Current));
    EXPECT_EQ(doc.Methods.Methods[0], MethodRecord{});

    doc.Methods.CurrentMethod = 200; // a damaged index writes nowhere
    StoreCurrentMethod(doc);
}

TEST(DocumentState, ParseAxesKeepsAnAxisWhoseTextsDoNotParse) {
    Document doc;
    // Gives the three axes known values first; an axis that fails to parse is recognised below by
    // still having them.
    ResetToDefaults(doc);
    doc.Current.TimeMaxText.Set("16"); // no unit: invalid
    // The minimum carries no unit of its own: it takes the V of the maximum, and Min stays -2 in
    // that unit.
    doc.Current.PotentialMinText.Set("-2");
    doc.Current.PotentialMaxText.Set("2 V");
    doc.Current.CurrentMaxText.Set("500 nA");
    doc.Current.CurrentMinText.Set("500 nA"); // equal limits: invalid
    ParseAxes(doc);
    EXPECT_EQ(doc.TimeAxis, DefaultTimeAxis());
    EXPECT_EQ(doc.PotentialAxis.Min, -2);
    EXPECT_EQ(doc.PotentialAxis.UnitName, "V");
    EXPECT_EQ(doc.CurrentAxis, DefaultCurrentAxis());
}

TEST(DocumentState, TheSixAxisTextsGoIntoTheirOwnFields) {
    MethodRecord r;
    // Six different texts, so that any two fields exchanged would show. The order is time,
    // potential, current, each with its minimum first.
    const RecordAxisTexts texts = {{{"1", "2 s"}, {"-3", "4 mV"}, {"-5", "6 nA"}}};
    SetAxisTexts(r, texts);
    EXPECT_EQ(r.TimeMinText.str(), "1");
    EXPECT_EQ(r.TimeMaxText.str(), "2 s");
    EXPECT_EQ(r.PotentialMinText.str(), "-3");
    EXPECT_EQ(r.PotentialMaxText.str(), "4 mV");
    EXPECT_EQ(r.CurrentMinText.str(), "-5");
    EXPECT_EQ(r.CurrentMaxText.str(), "6 nA");
    EXPECT_EQ(AxisTextsOf(r), texts);
    // A text longer than its field is cut as the field cuts it.
    SetAxisTexts(r, {{{std::string(30, '7'), "2 s"}, texts[1], texts[2]}});
    EXPECT_EQ(r.TimeMinText.str(), std::string(20, '7'));
}

TEST(DocumentState, ClearDocumentDataEmptiesPointsAndResetsFlags) {
    Document doc;
    // Every field that the call must reset is first given another value.
    doc.Data.assign(10, MeasuredPoint{1, 2, 3});
    doc.DataModified = true;
    doc.Untitled = false;
    doc.TitleText = "Orvanex - [a.orx]";
    ClearDocumentData(doc);
    EXPECT_TRUE(doc.Data.empty());
    EXPECT_FALSE(doc.DataModified);
    EXPECT_TRUE(doc.Untitled);
    EXPECT_EQ(doc.TitleText, "");
}

} // namespace
