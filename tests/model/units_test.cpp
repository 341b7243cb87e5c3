/*
 * Checks how the units model turns text into numbers, axis ranges and resistances, and how it
 * writes values back as text. Each parser has a table of cases that pairs an input text with its
 * expected result, and one parameterized test body runs through the table. The body presets the
 * output variable to a value that no case expects, so a refused text can be shown to leave it
 * alone. The last fixture changes the process-wide locale and repeats a sample of the calls,
 * because the results must not depend on the user's number format.
 */
#include "model/units.h"

#include "case_print.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale>
#include <optional>
#include <sstream>
#include <string>

using namespace orvanex;

namespace {

// An empty Expected means that the parser must refuse Text, which is different from expecting 0.
struct NumberCase {
    const char* Text;
    std::optional<double> Expected;
};

// GoogleTest finds this overload through the namespace of the parameter type, so it must stay
// beside the struct. Without it the test listing would show the raw bytes of the struct, pointer
// included.
void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << model_test::Plain(c.Text);
}

class NumberSyntax : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberSyntax, AcceptsExactlyTheDecimalForm) {
    const NumberCase& c = GetParam();
    // No case expects -123, so finding it afterwards proves that the parser did not write.
    double v = -123.0;
    const bool ok = ParseNumber(c.Text, v);
    // Must be an ASSERT: going on after a mismatch could dereference an empty Expected below.
    ASSERT_EQ(ok, c.Expected.has_value()) << '"' << c.Text << '"';
    if (ok)
        EXPECT_DOUBLE_EQ(v, *c.Expected) << c.Text;
    else
        EXPECT_EQ(v, -123.0) << "a rejected text changed the value";
}

// Leading blanks pass, but a tab or a trailing blank does not. The written exponent has its own
// limit of 63 either way, so 0e64 is refused although its value would be 0. The value is limited
// as well: 1.7e38 passes and 1.8e38 does not, and 1e063 fails while 5e037, with the same leading
// zero, is read. Leading zeros in the mantissa do not count towards its size.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberSyntax,
    ::testing::Values(NumberCase{"0", 0.0}, NumberCase{"  12", 12.0}, NumberCase{"+5", 5.0},
                      NumberCase{"-5", -5.0}, NumberCase{"5.", 5.0}, NumberCase{".5", 0.5},
                      NumberCase{"-.25", -0.25}, NumberCase{".", 0.0}, NumberCase{"1E3", 1000.0},
                      NumberCase{"1e+3", 1000.0}, NumberCase{"2.5e-3", 0.0025},
                      NumberCase{"5e037", 5e37}, NumberCase{"1e38", 1e38},
                      NumberCase{"1.7e38", 1.7e38}, NumberCase{"1e-63", 1e-63},
                      NumberCase{"0000000000000000000000000000000000000000000007", 7.0},
                      // invalid
                      NumberCase{"", std::nullopt}, NumberCase{"   ", std::nullopt},
                      NumberCase{"-", std::nullopt}, NumberCase{"+", std::nullopt},
                      NumberCase{"12 ", std::nullopt}, NumberCase{"1,5", std::nullopt},
                      NumberCase{"1.000,5", std::nullopt}, NumberCase{"1 000", std::nullopt},
                      NumberCase{"\t1", std::nullopt}, NumberCase{"1e", std::nullopt},
                      NumberCase{"1e+", std::nullopt}, NumberCase{"e5", std::nullopt},
                      NumberCase{"1e063", std::nullopt}, NumberCase{"1e64", std::nullopt},
                      NumberCase{"1e-64", std::nullopt}, NumberCase{"0e64", std::nullopt},
                      NumberCase{"1.8e38", std::nullopt},
                      NumberCase{"1000000000000000000000000000000000000000", std::nullopt},
                      NumberCase{"--1", std::nullopt}, NumberCase{"1.2.3", std::nullopt},
                      NumberCase{"$10", std::nullopt}, NumberCase{"0x10", std::nullopt},
                      NumberCase{"inf", std::nullopt}, NumberCase{"nan", std::nullopt},
                      NumberCase{"12a", std::nullopt}));

TEST(NumberSyntax, LongMantissasAreReadExactlyOrRejectedByMagnitude) {
    // 38 nines are 1e38 less 1, a difference far below the precision of a double, and still under
    // the size limit.
    EXPECT_DOUBLE_EQ(*ParseNumber(std::string(38, '9')), 1e38);
    // The fraction alone is 1e-50, and the exponent takes it to 1e-113. The limit of 63 therefore
    // applies to the exponent as written, not to the size of the result.
    EXPECT_DOUBLE_EQ(*ParseNumber("0." + std::string(49, '0') + "1e-63"), 1e-113);
    EXPECT_FALSE(ParseNumber(std::string(400, '9')));
    // 1e-501 is below the smallest double. It must come back as 0 and not as a refusal; an empty
    // optional would not compare equal to 0.0.
    EXPECT_EQ(ParseNumber("0." + std::string(500, '0') + "1"), 0.0);
    EXPECT_DOUBLE_EQ(*ParseNumber("1." + std::string(5000, '0') + "1"), 1.0);
}

// Works like NumberCase: no Expected value means that the text must be refused.
struct WholeCase {
    const char* Text;
    std::optional<long> Expected;
};

void PrintTo(const WholeCase& c, std::ostream* os) {
    *os << model_test::Plain(c.Text);
}

class WholeNumberSyntax : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeNumberSyntax, AcceptsDecimalAndDollarHexadecimal) {
    const WholeCase& c = GetParam();
    long v = -42;
    const bool ok = ParseWholeNumber(c.Text, v);
    ASSERT_EQ(ok, c.Expected.has_value()) << '"' << c.Text << '"';
    // One comparison covers both outcomes: the parsed value on success, the preset -42 on refusal.
    EXPECT_EQ(v, ok ? *c.Expected : -42) << c.Text;
}

// The sign comes before the dollar, so -$ff is -255 and $-1 is refused; hex digits may have either
// case, and $1F is 1 * 16 + 15 = 31. The limits are those of a 64-bit long. The lowest value has
// no positive counterpart, so a parser that reads the digits first and negates afterwards would
// overflow on it. It is spelled as a subtraction here because the literal 9223372036854775808 does
// not fit a long.
INSTANTIATE_TEST_SUITE_P(
    Cases, WholeNumberSyntax,
    ::testing::Values(WholeCase{"12", 12}, WholeCase{" 7", 7}, WholeCase{"-12", -12},
                      WholeCase{"+$1F", 31}, WholeCase{"-$ff", -255}, WholeCase{"$0", 0},
                      WholeCase{"9223372036854775807", 9223372036854775807L},
                      WholeCase{"-9223372036854775808", (-9223372036854775807L - 1)},
                      WholeCase{"9223372036854775808", std::nullopt},
                      WholeCase{"99999999999999999999", std::nullopt}, WholeCase{"$", std::nullopt},
                      WholeCase{"$G", std::nullopt}, WholeCase{"1.0", std::nullopt},
                      WholeCase{"1e3", std::nullopt}, WholeCase{"7 ", std::nullopt},
                      WholeCase{"", std::nullopt}, WholeCase{"-", std::nullopt},
                      WholeCase{"$-1", std::nullopt}));

// ---------------------------------------------------------------------------

struct AxisCase {
    UnitFamily Family;
    const char* Min;
    const char* Max;
    // When false, the test only checks that the range stayed untouched, so such cases leave the
    // fields below at their defaults.
    bool Ok;
    // In the base unit of the family, not in the unit of the text: 500 nA is expected as 5e-7.
    double ExpectedMin = 0, ExpectedMax = 0;
    int Decimals = 0;
    double UnitFactor = 0;
    const char* UnitName = "";
};

void PrintTo(const AxisCase& c, std::ostream* os) {
    *os << model_test::Plain(c.Min) << ' ' << model_test::Plain(c.Max);
}

class AxisTexts : public ::testing::TestWithParam<AxisCase> {};

TEST_P(AxisTexts, ParseIntoTheRangeOrLeaveItUntouched) {
    const AxisCase& c = GetParam();
    const AxisRange sentinel{7, 8, 8, 3, 42, "zz"};
    AxisRange axis = sentinel;
    ASSERT_EQ(ParseAxis(c.Family, c.Min, c.Max, axis), c.Ok) << c.Min << " / " << c.Max;
    if (!c.Ok) {
        // Comparing the whole range also catches a partial write, such as a new Min stored before
        // the text for Max turns out to be bad.
        EXPECT_EQ(axis, sentinel);
        return;
    }
    EXPECT_DOUBLE_EQ(axis.Min, c.ExpectedMin);
    EXPECT_DOUBLE_EQ(axis.Max, c.ExpectedMax);
    // Magnitude is the larger absolute limit in base units, so -1 A to 1 mA has 1 and not 0.001.
    EXPECT_DOUBLE_EQ(axis.Magnitude, std::fmax(std::fabs(c.ExpectedMin), std::fabs(c.ExpectedMax)));
    EXPECT_EQ(axis.Decimals, c.Decimals);
    EXPECT_DOUBLE_EQ(axis.UnitFactor, c.UnitFactor);
    EXPECT_EQ(axis.UnitName, c.UnitName);
}

constexpr auto T = UnitFamily::Time;
constexpr auto P = UnitFamily::Potential;
constexpr auto C = UnitFamily::Current;

// The upper text must carry a unit, and that unit becomes the axis unit: -0.5 V to 500 mV is shown
// in mV. A lower text without a unit borrows it, so -500 means -500 mV there. Decimals shrink as
// the upper number grows: 0.5 gives 4, 3 gives 3, 16 gives 2, 500 gives 1 and 1000 gives 0. A
// falling range such as 10 s to 0 s is valid, but equal ends are not, even when written in
// different units.
INSTANTIATE_TEST_SUITE_P(
    Cases, AxisTexts,
    ::testing::Values(AxisCase{T, "0", "16 s", true, 0, 16, 2, 1, "s"},
                      AxisCase{C, "-500", "500 nA", true, -5e-7, 5e-7, 1, 1e-9, "nA"},
                      AxisCase{P, "-0.5 V", "500 mV", true, -0.5, 0.5, 1, 1e-3, "mV"},
                      AxisCase{P, "-500", "500 mV", true, -0.5, 0.5, 1, 1e-3, "mV"},
                      AxisCase{T, "1 min", "90 s", true, 60, 90, 2, 1, "s"},
                      AxisCase{T, "0", "5 m s", true, 0, 0.005, 3, 1e-3, "ms"},
                      AxisCase{T, "10 s", "0 s", true, 10, 0, 2, 1, "s"},
                      AxisCase{T, "0", "2 h", true, 0, 7200, 3, 3600, "h"},
                      AxisCase{T, "0", "1e3 ms", true, 0, 1, 0, 1e-3, "ms"},
                      AxisCase{T, "-0.5", "0.5 us", true, -5e-7, 5e-7, 4, 1e-6, "us"},
                      AxisCase{T, "0", "250 ps", true, 0, 2.5e-10, 1, 1e-12, "ps"},
                      AxisCase{T, "0", "3 ns", true, 0, 3e-9, 3, 1e-9, "ns"},
                      AxisCase{P, "-1 kV", "1 kV", true, -1000, 1000, 3, 1000, "kV"},
                      AxisCase{P, "-20", "20 uV", true, -2e-5, 2e-5, 2, 1e-6, "uV"},
                      AxisCase{C, "-5", "5 uA", true, -5e-6, 5e-6, 3, 1e-6, "uA"},
                      AxisCase{C, "-1 A", "1 mA", true, -1, 1e-3, 3, 1e-3, "mA"},
                      AxisCase{C, "0", "10 pA", true, 0, 1e-11, 2, 1e-12, "pA"},
                      AxisCase{C, "0", "1000 A", true, 0, 1000, 0, 1, "A"},
                      // invalid
                      AxisCase{T, "0", "16", false}, AxisCase{T, "2", "2 s", false},
                      AxisCase{T, "0", "2 hs", false}, AxisCase{T, "0", "16 S", false},
                      AxisCase{T, "", "16 s", false}, AxisCase{T, "0", "", false},
                      AxisCase{T, "abc", "16 s", false}, AxisCase{T, "0", "16 sx", false},
                      AxisCase{T, "0", "16 s s", false}, AxisCase{T, "0", "1,5 s", false},
                      AxisCase{C, "5 s", "500 nA", false}, AxisCase{P, "0", "1e63 V", false},
                      AxisCase{P, "0 V", "0 mV", false}));

// ---------------------------------------------------------------------------

struct ResistanceCase {
    const char* Text;
    // Empty when the text must be refused; 0 ohm is a valid resistance.
    std::optional<double> Ohms;
};

void PrintTo(const ResistanceCase& c, std::ostream* os) {
    *os << model_test::Plain(c.Text);
}

class ResistanceTexts : public ::testing::TestWithParam<ResistanceCase> {};

TEST_P(ResistanceTexts, NeedAUnitAndANonNegativeNumber) {
    const ResistanceCase& c = GetParam();
    double ohms = -1;
    ASSERT_EQ(ParseResistance(c.Text, ohms), c.Ohms.has_value()) << c.Text;
    if (c.Ohms)
        EXPECT_DOUBLE_EQ(ohms, *c.Ohms);
    else
        EXPECT_EQ(ohms, -1);
}

// Blanks may stand anywhere, so " 1 0 0 ohm " is 100, although ParseNumber refuses "1 000". A
// prefix works without the word ohm, but a bare number is refused. Kilo may be k or K, while a
// small m is refused and not read as mega. Both code points that look like the ohm sign, U+03A9
// and U+2126, count. An exponent and a prefix multiply: 1e3k is 1000 * 1000 = 1e6.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResistanceTexts,
    ::testing::Values(ResistanceCase{"10k", 1e4}, ResistanceCase{"10 kohm", 1e4},
                      ResistanceCase{"10000 ohm", 1e4}, ResistanceCase{"0 ohm", 0.0},
                      ResistanceCase{"1 Mohm", 1e6}, ResistanceCase{"4.7 M", 4.7e6},
                      ResistanceCase{"2.2 G", 2.2e9}, ResistanceCase{"1 Gohm", 1e9},
                      ResistanceCase{" 1 0 0 ohm ", 100.0}, ResistanceCase{"10000", std::nullopt},
                      ResistanceCase{"1 MOHM", std::nullopt},
                      ResistanceCase{"-5 ohm", std::nullopt}, ResistanceCase{"k", std::nullopt},
                      ResistanceCase{"10 kk", std::nullopt}, ResistanceCase{"", std::nullopt},
                      // The usual ways of writing it; the unit closes the text.
                      ResistanceCase{"10K", 1e4}, ResistanceCase{"10 k\u03A9", 1e4},
                      ResistanceCase{"10 K\u2126", 1e4}, ResistanceCase{"10kOhm", 1e4},
                      ResistanceCase{"10 kOhm", 1e4}, ResistanceCase{"10.5k", 1.05e4},
                      ResistanceCase{"1M", 1e6}, ResistanceCase{"470 Ohm", 470.0},
                      ResistanceCase{"470\u03A9", 470.0}, ResistanceCase{"1e3k", 1e6},
                      ResistanceCase{"10k5", std::nullopt}, ResistanceCase{"1k0k", std::nullopt},
                      ResistanceCase{"ohm10", std::nullopt}, ResistanceCase{"k10", std::nullopt},
                      ResistanceCase{"10 mohm", std::nullopt},
                      ResistanceCase{"10 ohmk", std::nullopt},
                      ResistanceCase{"\u03A9", std::nullopt},
                      ResistanceCase{"1e60G", std::nullopt}));

// ---------------------------------------------------------------------------

struct FixedCase {
    double Value;
    int Decimals;
    const char* Text;
};

void PrintTo(const FixedCase& c, std::ostream* os) {
    *os << model_test::Plain(c.Text);
}

class FixedPoint : public ::testing::TestWithParam<FixedCase> {};

// Rounding must follow the decimal digits, not the stored binary value. 2.675 is stored slightly
// below 2.675, so rounding the binary value, as printf does, gives 2.67 where 2.68 is expected. A
// result that rounds to zero loses its minus sign, as -0.001 with 2 decimals shows.
TEST_P(FixedPoint, RoundsHalvesAwayFromZeroAsWritten) {
    const FixedCase& c = GetParam();
    EXPECT_EQ(FormatFixed(c.Value, c.Decimals), c.Text) << c.Value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FixedPoint,
    ::testing::Values(FixedCase{0.25, 2, "0.25"}, FixedCase{16, 0, "16"}, FixedCase{16.4, 0, "16"},
                      FixedCase{16.5, 0, "17"}, FixedCase{-2.5, 0, "-3"}, FixedCase{0.5, 0, "1"},
                      FixedCase{0.15, 1, "0.2"}, FixedCase{2.675, 2, "2.68"},
                      FixedCase{9.995, 2, "10.00"}, FixedCase{999.96, 1, "1000.0"},
                      FixedCase{-399.5, 1, "-399.5"}, FixedCase{-0.001, 2, "0.00"},
                      FixedCase{0, 4, "0.0000"}, FixedCase{-0.0, 1, "0.0"},
                      FixedCase{1e20, 0, "100000000000000000000"}, FixedCase{1.5e-7, 4, "0.0000"},
                      FixedCase{12.3, 3, "12.300"}, FixedCase{10.0, 1, "10.0"}));

TEST(DisplayForm, ShowsTheValueInTheAxisUnitWithOrWithoutTheUnit) {
    EXPECT_EQ(FormatQuantity(0.25, DefaultTimeAxis(), true), "0.25 s");
    EXPECT_EQ(FormatQuantity(0.25, DefaultTimeAxis()), "0.25");
    EXPECT_EQ(FormatQuantity(-399.5e-9, DefaultCurrentAxis(), true), "-399.5 nA");
    EXPECT_EQ(FormatQuantity(0.1234, DefaultPotentialAxis(), true), "123.4 mV");
    AxisRange wide;
    ASSERT_TRUE(ParseCurrentAxis("0", "2000 uA", wide));
    // 1.5e-3 divided by the factor 1e-6 is 1500, and an upper limit of 2000 allows no decimals.
    // The unit stays that of the axis; the value does not move to mA by itself.
    EXPECT_EQ(FormatQuantity(1.5e-3, wide, true), "1500 uA");
}

// ---------------------------------------------------------------------------

// A comma-decimal, dot-grouping number format, as a German user has it.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // A character with the value 3, not the digit '3': groups of three digits, so 1234567 would be
    // printed as 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // A null name only queries. The result is copied into a string because later setlocale
        // calls may overwrite the buffer it points to.
        savedC = std::setlocale(LC_ALL, nullptr);
        savedGlobal = std::locale();
        // A comma-decimal C locale where the machine has one; any other that
        // exists otherwise, so the C library is at least switched.
        bool commaC = false;
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
            if (std::setlocale(LC_ALL, name)) {
                char text[8];
                std::snprintf(text, sizeof text, "%.1f", 1.5);
                // A fatal failure in SetUp skips the test body, but TearDown still runs and
                // restores the locale.
                ASSERT_STREQ(text, "1,5") << name << " is not comma-decimal";
                commaC = true;
                break;
            }
        // Without such a locale on the machine, at least the C library is switched.
        if (!commaC) std::setlocale(LC_ALL, "C.UTF-8");
        // The new locale owns the facet and deletes it, so there is no delete here.
        std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
        // A stream takes the global locale when it is constructed, so the probe has to be created
        // after the switch.
        std::ostringstream probe;
        probe << 1.5;
        ASSERT_EQ(probe.str(), "1,5") << "the comma locale is not in effect";
    }
    void TearDown() override {
        // The order matters: setting a named global C++ locale also sets the C locale, so the
        // saved C locale must be restored last.
        std::locale::global(savedGlobal);
        std::setlocale(LC_ALL, savedC.c_str());
    }
    std::string savedC;
    std::locale savedGlobal;
};

TEST_F(CommaLocale, NumbersAreStillReadAndWrittenWithAPoint) {
    EXPECT_EQ(ParseNumber("1.5"), 1.5);
    EXPECT_EQ(ParseNumber("-2.5e-3"), -0.0025);
    EXPECT_FALSE(ParseNumber("1,5"));
    long whole = 0;
    EXPECT_TRUE(ParseWholeNumber("1234", whole));
    // With a dot as the grouping sign, a locale-aware reader could take this for 1234.
    EXPECT_FALSE(ParseWholeNumber("1.234", whole));
    EXPECT_EQ(FormatFixed(1234.5, 1), "1234.5");
    EXPECT_EQ(FormatFixed(1234567, 0), "1234567");

    AxisRange axis;
    ASSERT_TRUE(ParsePotentialAxis("-0.5 V", "500 mV", axis));
    EXPECT_DOUBLE_EQ(axis.Min, -0.5);
    EXPECT_FALSE(ParsePotentialAxis("-0,5 V", "500 mV", axis));
    EXPECT_EQ(FormatQuantity(0.25, DefaultTimeAxis(), true), "0.25 s");
    double ohms = 0;
    ASSERT_TRUE(ParseResistance("2.2 k", ohms));
    EXPECT_DOUBLE_EQ(ohms, 2200);
}

} // namespace
