/*
 * Turns a computed program plan into short lines of text for people. The numbers come from
 * PlanProgram; what happens here is scaling to units, rounding and wording. The formatting helpers
 * build on one routine that limits significant digits and copes with infinities and NaN, so a line
 * can be made even from odd values.
 */
#include "app/program_plan.h"

#include "model/units.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvanex {

namespace {

// The shortest text of `value` with at most `digits` significant digits.
std::string Significant(double value, int digits) {
    // Handled first so that the spelling is fixed here and a NaN never carries a sign.
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf");
    char text[64];
    // General format drops trailing zeros and turns to an exponent when the digits do not suffice:
    // with 4 digits, 1.5 stays "1.5" and 123456 becomes "1.235e+05".
    const auto end =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
    std::string out(text, end);
    return out == "-0" ? "0" : out;
}

std::string Clock(double seconds) {
    // The cap keeps the rounded value within a 32-bit long. NaN would pass through it, so the
    // caller must rule that out. Example: 3725.6 rounds to 3726 and gives "1:02:06".
    const long total = long(std::lround(std::min(seconds, 1e9)));
    char text[40];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

std::string Potential(double volts, const AxisRange& axis) {
    // A factor that is not positive would divide by zero or flip the sign, so the value then stays
    // in volts. With 0.001, 0.25 V gives "250".
    const double factor = axis.UnitFactor > 0 ? axis.UnitFactor : 1;
    return Significant(volts / factor, 6);
}

} // namespace

ProgramPlan PlanOf(const std::string& programRecord, double period, const AxisRange& currentAxis,
                   const AxisRange& potentialAxis) {
    return PlanProgram(programRecord, period, currentAxis.UnitFactor, potentialAxis.UnitFactor);
}

std::string QuantityText(double value, const char* unit) {
    // Zero and non-finite values have no usable logarithm to pick a prefix from.
    if (value == 0 || !std::isfinite(value)) return Significant(value, 4) + " " + unit;
    static const char* const prefixes[] = {"f", "p", "n", "u", "m", "", "k", "M", "G"};
    // k counts steps of a thousand: 0.0002 has logarithm -3.7, a third of that rounds down to -2,
    // so the prefix is "u" and the number 200. The clamp keeps k + 5 inside the table.
    int k = int(std::floor(std::log10(std::fabs(value)) / 3));
    k = std::max(-5, std::min(3, k));
    double scaled = value / std::pow(10.0, 3 * k);
    // 999.96 shows as 1000 at four digits: one prefix up instead.
    const std::string shown = Significant(scaled, 4);
    // The test reads back the rounded text, as the unrounded number is still below 1000: 0.99996
    // first gives 999.96 m, shown as 1000, and so ends as "1" without prefix.
    double rounded = 0;
    std::from_chars(shown.data(), shown.data() + shown.size(), rounded);
    if (std::fabs(rounded) >= 1000 && k < 3) {
        ++k;
        scaled = value / std::pow(10.0, 3 * k);
    }
    return Significant(scaled, 4) + " " + prefixes[k + 5] + unit;
}

std::string DurationText(double seconds) {
    std::string text = Significant(seconds, 6) + " s";
    // The clock follows the exact value, which helps once the seconds turn to an exponent: 1000000
    // gives "1e+06 s (277:46:40)".
    if (seconds >= 60 && std::isfinite(seconds)) text += " (" + Clock(seconds) + ")";
    return text;
}

std::vector<std::string> PlanLines(const ProgramPlan& plan, const AxisRange& potentialAxis) {
    std::vector<std::string> lines;
    // Written as a negation so that a NaN count ends here too.
    if (!(plan.points > 0)) {
        lines.push_back("Duration: 0 s: the program schedules no point at this period");
        return lines;
    }
    lines.push_back("Duration: " + DurationText(plan.duration));
    if (plan.limitedSteps > 0)
        lines.push_back(std::to_string(plan.limitedSteps) +
                        (plan.limitedSteps == 1 ? " step may end on its potential"
                                                : " steps may end on their potential") +
                        ": the run lasts from " + DurationText(plan.shortest) + " to " +
                        DurationText(plan.duration));
    // What rounding leaves of charges that cancel is no charge.
    const double charge = std::fabs(plan.charge) <= 1e-9 * plan.absoluteCharge ? 0.0 : plan.charge;
    // Example: a remainder of 1e-12 C after 0.2 C in absolute terms is below the limit of 2e-10 C
    // and shows as "0 C".
    lines.push_back("Charge passed: " + QuantityText(charge, "C") +
                    "; absolute: " + QuantityText(plan.absoluteCharge, "C"));
    const std::string fits =
        plan.fittingPeriod > 0 ? FormatFixed(plan.fittingPeriod * 1000, 1) + " ms" : "none";
    // Fifteen digits keep whole counts below 1e15 free of an exponent.
    const std::string count = Significant(plan.points, 15);
    if (plan.cut)
        lines.push_back("Points: " + count + ", more than " + std::to_string(MaxPoints) +
                        ": the run stops at " + std::to_string(MaxPoints) + "; a period of " +
                        fits + " fits");
    else
        lines.push_back("Points: " + count + " of " + std::to_string(MaxPoints) +
                        " at most; the shortest period that fits: " + fits);
    if (plan.cycles > 0) lines.push_back("Cycles: " + std::to_string(plan.cycles));
    if (plan.window)
        lines.push_back("Safety window: " + Potential(plan.window->first, potentialAxis) + " to " +
                        Potential(plan.window->second, potentialAxis) + " " +
                        potentialAxis.UnitName);
    return lines;
}

} // namespace orvanex
