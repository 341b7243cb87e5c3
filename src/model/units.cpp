/*
 * Turns typed text into numbers, axis ranges and resistances, and values back into text.
 * ParseNumber is the base of the reading side: ParseAxis and ParseResistance drop the spaces, take
 * the unit off and hand it what remains. FormatFixed is the base of the writing side and works on
 * decimal digits, so rounding follows the number as written. The parsers set their output argument
 * only when they return true, and callers rely on this to keep defaults.
 */
#include "units.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvanex {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Factor takes a number in this unit to the family's base unit (s, V or A), so "250" with "mV" is
// 0.25.
struct Unit {
    const char* Name;
    double Factor;
};

// Searched from the last row to the first, so that longer names containing a
// shorter one ("ms" and "s") are tried first.
constexpr Unit TimeUnits[] = {{"s", 1},     {"min", 60},  {"h", 3600},  {"ms", 1e-3},
                              {"us", 1e-6}, {"ns", 1e-9}, {"ps", 1e-12}};
constexpr Unit PotentialUnits[] = {{"V", 1}, {"mV", 1e-3}, {"uV", 1e-6}, {"kV", 1e3}};
constexpr Unit CurrentUnits[] = {{"A", 1}, {"mA", 1e-3}, {"uA", 1e-6}, {"nA", 1e-9}, {"pA", 1e-12}};

struct UnitTable {
    const Unit* Rows;
    std::size_t Count;
};

// The row count comes from the array type, so a row added to a table is searched without further
// changes.
template <std::size_t N> constexpr UnitTable TableOf(const Unit (&rows)[N]) {
    return {rows, N};
}

UnitTable TableFor(UnitFamily family) {
    switch (family) {
    case UnitFamily::Time:
        return TableOf(TimeUnits);
    case UnitFamily::Potential:
        return TableOf(PotentialUnits);
    case UnitFamily::Current:
        return TableOf(CurrentUnits);
    }
    return TableOf(TimeUnits);
}

// Only the plain space goes; a tab stays in the text and makes the number parsing fail.
std::string WithoutSpaces(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// Finds the first unit, last row first, whose name occurs in `text`, removes
// its first occurrence and returns it; nullptr when none occurs.
const Unit* TakeUnit(const UnitTable& table, std::string& text) {
    // The test reads `row` before decrementing it, so the unsigned index runs from Count-1 down to
    // 0. For "250ms" the "ms" row is met before "s" and leaves "250"; taking "s" first would leave
    // "250m", which is no number.
    for (std::size_t row = table.Count; row-- > 0;) {
        const Unit& unit = table.Rows[row];
        const std::size_t at = text.find(unit.Name);
        if (at != std::string::npos) {
            text.erase(at, std::char_traits<char>::length(unit.Name));
            return &unit;
        }
    }
    return nullptr;
}

} // namespace

// Works in three passes: check the syntax, settle the range from the position of the leading
// digit, then rebuild a plain text for std::from_chars, which ignores the locale. The sign is kept
// apart and applied at the end.
bool ParseNumber(const std::string& text, double& value) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && text[i] == ' ')
        ++i;
    if (i == n) return false;

    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t intStart = i;
    while (i < n && IsDigit(text[i]))
        ++i;
    const std::size_t intEnd = i;
    bool point = false;
    std::size_t fracStart = i, fracEnd = i;
    if (i < n && text[i] == '.') {
        point = true;
        fracStart = ++i;
        while (i < n && IsDigit(text[i]))
            ++i;
        fracEnd = i;
    }
    // A point excuses missing whole digits, so ".5" passes while "e5" does not.
    if (!point && intEnd == intStart) return false;

    long exponent = 0;
    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            expNegative = text[i] == '-';
            ++i;
        }
        const std::size_t expStart = i;
        while (i < n && IsDigit(text[i])) {
            // Growth stops once the value reaches 1000, so a long run of digits cannot overflow;
            // it is still far above 63 and refused below.
            if (exponent < 1000) exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (i == expStart) return false;
        if (expNegative) exponent = -exponent;
        if (exponent < -63 || exponent > 63) return false;
    }
    if (i != n) return false;

    // Decimal position of the leading significant digit, to settle overflow
    // and underflow before converting (the mantissa may be any length).
    long leading = 0;
    bool nonZero = false;
    for (std::size_t k = intStart; k < intEnd && !nonZero; ++k)
        if (text[k] != '0') {
            nonZero = true;
            // "1234" gives 3, the power of ten of its first digit.
            leading = long(intEnd - k) - 1;
        }
    for (std::size_t k = fracStart; k < fracEnd && !nonZero; ++k)
        if (text[k] != '0') {
            nonZero = true;
            // "0.05" gives -2: one zero is passed after the point, and the first decimal already
            // counts as -1.
            leading = -long(k - fracStart) - 1;
        }
    // Zero is settled here whatever its exponent, and "-0" gives a plain 0 without sign.
    if (!nonZero) {
        value = 0.0;
        return true;
    }
    leading += exponent;
    if (leading > 39) return false; // at least 1e40, beyond the Real6 range
    if (leading < -400) {           // far below the smallest double
        value = 0.0;
        return true;
    }

    std::string digits;
    // The 8 extra bytes cover a supplied "0", the point, the "e" and an exponent of up to three
    // characters.
    digits.reserve(fracEnd - intStart + 8);
    if (intEnd > intStart)
        digits.append(text, intStart, intEnd - intStart);
    else
        digits.push_back('0');
    if (fracEnd > fracStart) {
        digits += '.';
        digits.append(text, fracStart, fracEnd - fracStart);
    }
    digits += 'e';
    digits += std::to_string(exponent);

    double v = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec == std::errc::result_out_of_range)
        v = 0.0; // only underflow is possible here
    else if (ec != std::errc() || end != digits.data() + digits.size())
        return false;
    // The check on `leading` is only a coarse one by powers of ten; the exact bound is applied
    // here. The negated form would refuse a NaN too.
    if (!(std::fabs(v) <= Real6Max())) return false;
    value = negative ? -v : v;
    return true;
}

std::optional<double> ParseNumber(const std::string& text) {
    double v = 0;
    if (!ParseNumber(text, v)) return std::nullopt;
    return v;
}

// Accumulates an unsigned magnitude and applies the sign last, so that the whole range of long can
// be read, its lowest value included.
bool ParseWholeNumber(const std::string& text, long& value) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    }
    // The negative side reaches one further than the positive: LONG_MIN has the magnitude LONG_MAX
    // + 1.
    const unsigned long limit = negative ? static_cast<unsigned long>(LONG_MAX) + 1 : LONG_MAX;
    unsigned long magnitude = 0;
    const std::size_t start = i;
    for (; i < n; ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (IsDigit(c))
            digit = unsigned(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return false;
        // Tested before multiplying, so the magnitude never passes the limit. With a limit of
        // 2147483647 and 214748364 read so far, a 7 still fits, but an 8 gives (limit - 8) / 10 =
        // 214748363 and is refused.
        if (magnitude > (limit - digit) / base) return false;
        magnitude = magnitude * base + digit;
    }
    // A sign or "$" without digits after it is no number.
    if (i == start) return false;
    // Negating while unsigned avoids the signed overflow that LONG_MIN's magnitude would cause.
    value = negative ? static_cast<long>(0UL - magnitude) : static_cast<long>(magnitude);
    return true;
}

std::string UnitHint(UnitFamily family, const std::string& text) {
    std::string unit = WithoutSpaces(text);
    // Cuts everything a number may start with, the comma included, so "5 ua" leaves "ua". A text
    // of only such characters leaves nothing and gets no hint.
    const std::size_t number = unit.find_first_not_of("0123456789+-.,");
    unit.erase(0, number == std::string::npos ? unit.size() : number);
    if (unit.empty()) return {};
    // The micro sign as people type it: U+00B5 and U+03BC in UTF-8, 0xB5 in
    // the record's code page.
    std::string plain;
    for (std::size_t i = 0; i < unit.size(); ++i) {
        // The two-byte forms are tested before the single byte 0xB5. Otherwise the lead byte 0xC2
        // would be copied and only its second byte replaced, and no name would match.
        if (unit.compare(i, 2, "\xC2\xB5") == 0 || unit.compare(i, 2, "\xCE\xBC") == 0) {
            plain += 'u';
            ++i;
        } else if (unit[i] == '\xB5') {
            plain += 'u';
        } else {
            plain += unit[i];
        }
    }
    // Folds ASCII letters only, independent of the locale.
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return s;
    };
    const UnitTable table = TableFor(family);
    for (std::size_t row = 0; row < table.Count; ++row) {
        const std::string name = table.Rows[row].Name;
        // The exact test uses the text as typed, the folded one the text with its micro sign
        // replaced. No two names of a family are equal when folded, so the order of rows does not
        // matter here.
        if (name == unit) return {};
        if (lower(name) == lower(plain)) return "write " + name;
    }
    return {};
}

bool ParseAxis(UnitFamily family, const std::string& minText, const std::string& maxText,
               AxisRange& axis) {
    const UnitTable table = TableFor(family);

    std::string minRest = WithoutSpaces(minText);
    double minNumber = 0;
    const Unit* minUnit = nullptr;
    // The minimum may be a bare number, which then takes the maximum's unit; a unit is looked for
    // only when the plain reading fails.
    if (!ParseNumber(minRest, minNumber)) {
        minUnit = TakeUnit(table, minRest);
        if (!minUnit || !ParseNumber(minRest, minNumber)) return false;
    }

    std::string maxRest = WithoutSpaces(maxText);
    // The maximum must name a unit, since it also sets the unit in which the axis is shown.
    const Unit* maxUnit = TakeUnit(table, maxRest);
    double maxNumber = 0;
    if (!maxUnit || !ParseNumber(maxRest, maxNumber)) return false;

    // Decimals follow the numbers as typed, before units apply: "0" to "250 mV" has 250 as the
    // larger and gets 1 decimal, although the maximum becomes 0.25.
    const double written = std::max(std::fabs(minNumber), std::fabs(maxNumber));
    std::uint8_t decimals = 0;
    if (written < 1)
        decimals = 4;
    else if (written < 10)
        decimals = 3;
    else if (written < 100)
        decimals = 2;
    else if (written < 1000)
        decimals = 1;

    const double min = minNumber * (minUnit ? minUnit->Factor : maxUnit->Factor);
    const double max = maxNumber * maxUnit->Factor;
    // Only equal ends are refused, compared after conversion, so "1000 ms" to "1 s" fails. A
    // minimum above the maximum is accepted.
    if (min == max) return false;

    axis.Min = min;
    axis.Max = max;
    axis.Magnitude = std::max(std::fabs(min), std::fabs(max));
    axis.Decimals = decimals;
    // With "500 ms" to "2 s" the range is 0.5 to 2 and values are shown in s.
    axis.UnitFactor = maxUnit->Factor;
    axis.UnitName = maxUnit->Name;
    return true;
}

bool ParseTimeAxis(const std::string& minText, const std::string& maxText, AxisRange& axis) {
    return ParseAxis(UnitFamily::Time, minText, maxText, axis);
}

bool ParsePotentialAxis(const std::string& minText, const std::string& maxText, AxisRange& axis) {
    return ParseAxis(UnitFamily::Potential, minText, maxText, axis);
}

bool ParseCurrentAxis(const std::string& minText, const std::string& maxText, AxisRange& axis) {
    return ParseAxis(UnitFamily::Current, minText, maxText, axis);
}

bool ParseResistance(const std::string& text, double& ohms) {
    // The unit closes the text: a letter inside the number ("10k5") is no
    // unit, and a text read as a different value than written costs a
    // wrong calibration.
    static constexpr Unit Prefixes[] = {{"k", 1e3}, {"K", 1e3}, {"M", 1e6}, {"G", 1e9}, {"", 1}};
    // The empty strings must stay last here and in Prefixes. For "10kohm" the pair "k" and "ohm"
    // has to be tried before "ohm" alone, which would leave "10k" and fail as a number.
    static constexpr const char* OhmNames[] = {"ohm", "Ohm", "\u03A9", "\u2126", ""};
    const std::string rest = WithoutSpaces(text);
    for (const Unit& prefix : Prefixes)
        for (const char* ohm : OhmNames) {
            const std::string unit = std::string(prefix.Name) + ohm;
            // The pair of two empty strings is skipped, so a bare "470" matches nothing and is
            // refused. The size test demands at least one character before the unit and keeps the
            // subtraction from wrapping.
            if (unit.empty() || rest.size() <= unit.size() ||
                rest.compare(rest.size() - unit.size(), unit.size(), unit) != 0)
                continue;
            double number = 0;
            // The first unit that fits decides: "10k5ohm" matches "ohm", leaves "10k5" and fails
            // at once, with no further pair tried.
            if (!ParseNumber(rest.substr(0, rest.size() - unit.size()), number) || number < 0)
                return false;
            const double value = number * prefix.Factor;
            if (!std::isfinite(value)) return false;
            ohms = value;
            return true;
        }
    return false;
}

std::string FormatResistance(double r) {
    // Written as a negation so that NaN is caught as well.
    if (!(r >= 0) || !std::isfinite(r)) return {};
    // 1 / FS for 10 uA is 99999.99999999999: without the last digits the
    // step chosen is the one the value means.
    char digits[32];
    std::snprintf(digits, sizeof digits, "%.12g", r);
    // snprintf and strtod share the C locale, so the text reads back whatever its decimal point
    // is.
    r = std::strtod(digits, nullptr);
    static constexpr double Steps[] = {1, 1e3, 1e6, 1e9};
    static constexpr const char* Suffixes[] = {" ohm", " k", " M", " G"};
    // Takes the largest step not above r; below 1 it ends at ohms, so 0.5 gives "0.50 ohm".
    int j = 3;
    while (j > 0 && Steps[j] > r)
        --j;
    const double scaled = r / Steps[j];
    // Keeps three significant digits: 2.2e6 scales to 2.2 and gives "2.20 M", 1e4 gives "10.0 k".
    const int decimals = scaled < 10 ? 2 : scaled < 100 ? 1 : 0;
    return FormatFixed(scaled, decimals) + Suffixes[j];
}

std::string FormatFixed(double value, int decimals) {
    decimals = std::clamp(decimals, 0, 30);
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";

    // Round the shortest text that reads back as `value`, halves away from
    // zero: 0.15 shows as 0.2 with one decimal, as it was written.
    char buffer[400];
    // A finite double in fixed form needs at most 309 digits before the point, or fewer than 350
    // characters when it is tiny, so the buffer suffices and the error code is not read.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    std::string digits(buffer, result.ptr);
    std::string whole = digits, fraction;
    if (const auto dot = digits.find('.'); dot != std::string::npos) {
        whole = digits.substr(0, dot);
        fraction = digits.substr(dot + 1);
    }
    bool roundUp = false;
    if (fraction.size() > std::size_t(decimals)) {
        // The first dropped digit alone decides, as halves round up in magnitude: 2.345 with two
        // decimals keeps "34", sees the 5 and becomes 2.35.
        roundUp = fraction[std::size_t(decimals)] >= '5';
        fraction.resize(std::size_t(decimals));
    }
    fraction.resize(std::size_t(decimals), '0');
    // Whole and fraction are joined without the point so that a carry can cross it. 9.96 with one
    // decimal gives "99", carries to "00", gains a leading "1" and reads "10.0".
    std::string all = whole + fraction;
    if (roundUp) {
        std::size_t k = all.size();
        while (k > 0) {
            --k;
            if (all[k] == '9') {
                all[k] = '0';
            } else {
                ++all[k];
                break;
            }
            if (k == 0) {
                all.insert(all.begin(), '1');
                break;
            }
        }
    }
    // Taken after the carry, which may have added a digit; the decimals are counted from the
    // right.
    const std::size_t wholeLength = all.size() - std::size_t(decimals);
    std::string out;
    // A value that rounds to zero loses its minus: -0.04 with one decimal is "0.0".
    const bool zero = all.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !zero) out += '-';
    out.append(all, 0, wholeLength);
    if (decimals > 0) {
        out += '.';
        out.append(all, wholeLength, std::string::npos);
    }
    return out;
}

std::string FormatQuantity(double value, const AxisRange& axis, bool withUnit) {
    // A zero factor leaves the value undivided. On an axis in mV with 1 decimal, 0.25 is shown as
    // "250.0".
    const double shown = axis.UnitFactor != 0 ? value / axis.UnitFactor : value;
    std::string text = FormatFixed(shown, axis.Decimals);
    if (withUnit) {
        text += ' ';
        text += axis.UnitName;
    }
    return text;
}

} // namespace orvanex
