#pragma once
// Quantities written with units: number syntax, the axis parser in three unit
// families, the resistance parser and the display form of a value on an axis.
// Independent of the user's locale.

#include "record.h"

#include <optional>
#include <string>

namespace orvanex {

enum class UnitFamily { Time, Potential, Current };

// Decimal number syntax (sign, digits, optional point and fraction, exponent
// -63..63), within the Real6 range. Leading spaces skipped; nothing may follow.
bool ParseNumber(const std::string& text, double& value);
std::optional<double> ParseNumber(const std::string& text);

// Whole numbers: optional sign, decimal digits or "$" and hexadecimal digits.
bool ParseWholeNumber(const std::string& text, long& value);

// Fills `axis` only on success.
bool ParseAxis(UnitFamily family, const std::string& minText, const std::string& maxText,
               AxisRange& axis);
bool ParseTimeAxis(const std::string& minText, const std::string& maxText, AxisRange& axis);
bool ParsePotentialAxis(const std::string& minText, const std::string& maxText, AxisRange& axis);
bool ParseCurrentAxis(const std::string& minText, const std::string& maxText, AxisRange& axis);

// A hint for an axis text that the parser refuses because of how its unit
// is written, e.g. "write uA" for "5 µA" (the micro sign in UTF-8 or in the
// record's code page, the Greek mu) or for "5 ua"; empty when the unit is
// one of `family`'s as written, or like none of them.
std::string UnitHint(UnitFamily family, const std::string& text);

// Ohms from a number and a unit at its end: ohm, Ohm or the ohm sign, each
// with k, K, M or G before it, or the prefix alone ("10k", "10 kOhm", "4.7M",
// "470 ohm"); spaces anywhere are ignored. Leaves `ohms` untouched on
// failure, when the caller says what it takes with ResistanceForms.
bool ParseResistance(const std::string& text, double& ohms);
constexpr const char* ResistanceForms =
    "a number and a unit, as 10k, 10K, 10 k\u03A9, 10kOhm, 10.5k, 1M or 470 ohm";
// Its inverse: the text of a resistance for the resistor field, "10.0 k",
// "100 ohm", "2.20 M". Empty for a value that is negative or not finite.
// Every text it gives reads back with ParseResistance.
std::string FormatResistance(double ohms);

// value / UnitFactor, fixed point with Decimals digits; with the unit when
// `withUnit` ("0.25 s").
std::string FormatQuantity(double value, const AxisRange& axis, bool withUnit = false);

// Fixed-point text of a value with `decimals` digits, locale independent.
std::string FormatFixed(double value, int decimals);

} // namespace orvanex
