/*
 * Puts the results of an Analysis into words and numbers: a plain report, tables, and a short list
 * of summary lines. ParseSandInput turns four typed texts into a SandInput, and that decides
 * whether a transition also shows Sand's estimate and whether the estimate is a diffusion
 * coefficient or a concentration. TransitionTable and DropTable build a TextTable, which
 * AlignedText lays out in padded columns and TabbedText joins with tabs. An entry that was not
 * found gives its reason in place of numbers, since its result fields were never filled. The
 * functions share no state, so they can be called in any order.
 */
#include "model/analysis_text.h"

#include "model/units.h"
#include "model/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace orvanex {

namespace {

// `format` must hold exactly one conversion, for a double. Text with two numbers is therefore
// joined from two calls. A result longer than 63 characters is cut, not written past the buffer.
std::string Format(const char* format, double value) {
    if (value == 0) value = 0; // no "-0"
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Infinity and NaN are refused as well as zero and negatives, because Sand's equation divides by
// these values or takes their square root.
bool PositiveNumber(const std::string& text, double& value) {
    return ParseNumber(text, value) && std::isfinite(value) && value > 0;
}

std::string Blank(std::string text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

// The input holds mmol/L while Sand's equation takes mol/cm3, a factor of 1e-6: 5 mmol/L goes in
// as 5e-6, and a computed concentration is multiplied by 1e6 on the way back. The result is in
// cm2/s or mmol/L accordingly. Call it only for a transition that was found and a `sand` that is
// given; otherwise itau is still 0 or the divisors are not set.
double SandEstimate(const SandInput& sand, const TransitionTime& t) {
    return sand.concentrationGiven
               ? SandDiffusion(t.itau, sand.n, sand.area, sand.concentration * 1e-6)
               : SandConcentration(t.itau, sand.n, sand.area, sand.diffusion) * 1e6;
}

// Returns an empty text on success and otherwise the message to show. `out` is written only on
// success, so a refused input leaves the caller's earlier values as they were.
std::string ParseSandInput(const std::string& nText, const std::string& areaText,
                           const std::string& concentrationText, const std::string& diffusionText,
                           SandInput& out) {
    const std::string n = Blank(nText), area = Blank(areaText), c = Blank(concentrationText),
                      d = Blank(diffusionText);
    SandInput s;
    // Four blank fields are no error: they mean that no estimate is wanted, and they reset `out`.
    if (n.empty() && area.empty() && c.empty() && d.empty()) {
        out = s;
        return "";
    }
    // The comparison is true when both of the last two are blank and also when both are filled, as
    // exactly one must be known for the other to be computed.
    if (n.empty() || area.empty() || c.empty() == d.empty())
        return "Sand's estimate needs n and the area with one of the concentration and the "
               "diffusion coefficient.";
    // The members are references into the local texts and into `s`, so parsing a field stores its
    // number directly in `s`. The third entry stands for whichever of concentration and diffusion
    // coefficient was filled in.
    struct Field {
        const std::string& text;
        double& value;
        const char* name;
    } fields[] = {{n, s.n, "n"},
                  {area, s.area, "The area"},
                  {c.empty() ? d : c, c.empty() ? s.diffusion : s.concentration,
                   c.empty() ? "The diffusion coefficient" : "The concentration"}};
    for (const Field& f : fields)
        if (!PositiveNumber(f.text, f.value))
            return std::string(f.name) + " needs a positive number, not \"" +
                   TextForMessage(f.text, 40) + "\".";
    s.given = true;
    s.concentrationGiven = !c.empty();
    out = s;
    return "";
}

// Four significant digits with the prefix that suits the size: -0.002 with unit "A" gives "-2 mA".
// Sizes under the smallest prefix stay in "p", those beyond the largest in "k".
std::string FormatValueWithUnit(double value, const char* unit, const char* micro) {
    const struct {
        double scale;
        const char* prefix;
    } prefixes[] = {{1e-12, "p"}, {1e-9, "n"}, {1e-6, micro}, {1e-3, "m"}, {1, ""}, {1e3, "k"}};
    if (value == 0) value = 0; // no "-0"
    const double size = std::fabs(value);
    std::size_t k = 0;
    // The step to the next prefix comes slightly early, at 0.9995 of it, so that rounding can't
    // print 1000 of the smaller one: 0.00099998 A becomes "1 mA", not "1000" of the micro unit.
    while (k + 1 < std::size(prefixes) && size >= prefixes[k + 1].scale * 0.9995)
        ++k;
    // The loop leaves zero at "p"; index 4 is the entry without a prefix and must follow if the
    // table changes.
    if (value == 0) k = 4;
    char text[64];
    std::snprintf(text, sizeof text, "%.4g %s%s", value / prefixes[k].scale, prefixes[k].prefix,
                  unit);
    return text;
}

std::string StepName(const TransitionTime& t) {
    std::string s = "statement " + std::to_string(t.statement);
    if (!t.cycle.empty()) s += ", cycle " + t.cycle;
    return s;
}

// `slope` may be null, and the report then ends after the drops.
std::string AnalysisPlainText(const Analysis& a, const SandInput& sand, const SlopeWindow* slope) {
    std::string out = "Transition times:\n";
    if (a.transitions.empty()) out += "  none: the program has no LEVEL step with a current\n";
    for (const TransitionTime& t : a.transitions) {
        out += "  " + StepName(t) + ", " + FormatValueWithUnit(t.current, "A") + " from " +
               Format("%g s", t.start) + ": ";
        if (!t.found) {
            out += "none, " + t.reason + "\n";
            continue;
        }
        out += Format("tau %.5g s", t.tau) + Format(" +- %.2g s", t.tauError) +
               Format(", i tau^1/2 %.5g A s^1/2", t.itau);
        if (sand.given)
            out += sand.concentrationGiven ? Format(", D %.4g cm^2/s", SandEstimate(sand, t))
                                           : Format(", C %.4g mmol/L", SandEstimate(sand, t));
        out += "\n";
    }
    out += "Ohmic drops:\n";
    if (a.drops.empty()) out += "  none: the current has no edge between LEVEL and OPEN steps\n";
    for (const OhmicDrop& d : a.drops) {
        out += Format("  at %g s, ", d.time) + FormatValueWithUnit(d.before, "A") + " to " +
               FormatValueWithUnit(d.after, "A") + ": ";
        if (!d.found) {
            out += "none, " + d.reason + "\n";
            continue;
        }
        out += FormatValueWithUnit(d.drop, "V") + ", " + Format("%.5g ohm", d.resistance) + " (" +
               std::to_string(d.pointsBefore) + " points before, " + std::to_string(d.pointsAfter) +
               " after)\n";
    }
    if (slope) {
        const LineStats& s = slope->stats;
        out += Format("Slope from %g s", slope->from) + Format(" to %g s: ", slope->to);
        // Unsolved with points present means a single point or several at the same time, through
        // which no slope can be drawn.
        if (!s.solved)
            out += s.n == 0 ? "no point lies there\n" : "fewer than two times there\n";
        else
            out += Format("%.6g V/s", s.slope) + Format(" +- %.2g V/s", s.slopeError) +
                   Format(", R^2 %.6f", s.rSquared) + ", N " + std::to_string(s.n) + "\n";
    }
    return out;
}

TextTable TransitionTable(const Analysis& a, const SandInput& sand) {
    TextTable t;
    t.header = {"Step",         "Current",      "From [s]",
                "\xCF\x84 [s]", "\xC2\xB1 [s]", "i\xCF\x84\xC2\xBD [A s\xC2\xBD]"};
    if (sand.given) t.header.push_back(sand.concentrationGiven ? "D [cm\xC2\xB2/s]" : "C [mmol/L]");
    t.header.push_back("Note");
    for (const TransitionTime& x : a.transitions) {
        std::vector<std::string> row{
            std::to_string(x.statement) + (x.cycle.empty() ? "" : " (cycle " + x.cycle + ")"),
            FormatValueWithUnit(x.current, "A", "\xC2\xB5"), Format("%g", x.start)};
        if (x.found) {
            row.push_back(Format("%.5g", x.tau));
            row.push_back(Format("%.2g", x.tauError));
            row.push_back(Format("%.5g", x.itau));
            if (sand.given) row.push_back(Format("%.4g", SandEstimate(sand, x)));
            row.push_back("");
        } else {
            // The blanks stand for tau, its error and itau, plus the estimate when its column
            // exists, so that the reason lands under "Note".
            row.insert(row.end(), sand.given ? 4 : 3, "");
            row.push_back("none: " + x.reason);
        }
        t.rows.push_back(std::move(row));
    }
    return t;
}

TextTable DropTable(const Analysis& a) {
    TextTable t;
    // The delta and the "E" are separate literals because a hex escape takes in every hex digit
    // that follows, and E is one.
    t.header = {"Edge [s]",
                "Before",
                "After",
                "\xCE\x94"
                "E",
                "R [\xCE\xA9]",
                "Points",
                "Note"};
    for (const OhmicDrop& d : a.drops) {
        std::vector<std::string> row{Format("%g", d.time),
                                     FormatValueWithUnit(d.before, "A", "\xC2\xB5"),
                                     FormatValueWithUnit(d.after, "A", "\xC2\xB5")};
        if (d.found) {
            row.push_back(FormatValueWithUnit(d.drop, "V", "\xC2\xB5"));
            row.push_back(Format("%.5g", d.resistance));
            row.push_back(std::to_string(d.pointsBefore) + " + " + std::to_string(d.pointsAfter));
            row.push_back("");
        } else {
            row.insert(row.end(), 3, "");
            row.push_back("none: " + d.reason);
        }
        t.rows.push_back(std::move(row));
    }
    return t;
}

// Columns are as wide as their longest cell, with two blanks between them. The header sets the
// number of columns; cells beyond it are left out.
std::string AlignedText(const TextTable& table) {
    std::vector<std::size_t> width(table.header.size(), 0);
    auto measure = [&](const std::vector<std::string>& row) {
        // Counted in characters, not bytes: "τ [s]" has 5 characters in 6 bytes, and byte counts
        // would shift the columns after it.
        for (std::size_t c = 0; c < row.size() && c < width.size(); ++c)
            width[c] = std::max(width[c], Utf8CharCount(row[c]));
    };
    measure(table.header);
    for (const auto& row : table.rows)
        measure(row);
    auto line = [&](const std::vector<std::string>& row) {
        std::string out;
        for (std::size_t c = 0; c < row.size() && c < width.size(); ++c) {
            out += row[c];
            // The subtraction is unsigned and can't wrap, because each row was measured before the
            // first line is laid out.
            if (c + 1 < row.size()) out.append(width[c] - Utf8CharCount(row[c]) + 2, ' ');
        }
        // An empty last cell, such as a blank "Note", would otherwise leave the padding of the
        // column before it at the line's end.
        while (!out.empty() && out.back() == ' ')
            out.pop_back();
        return out + "\n";
    };
    std::string out = line(table.header);
    for (const auto& row : table.rows)
        out += line(row);
    return out;
}

// Empty cells keep their tabs, even at the end of a line, so each value stays in its column when
// pasted into a spreadsheet.
std::string TabbedText(const TextTable& table) {
    auto line = [](const std::vector<std::string>& row) {
        std::string out;
        for (std::size_t c = 0; c < row.size(); ++c)
            out += (c ? "\t" : "") + row[c];
        return out + "\n";
    };
    std::string out = line(table.header);
    for (const auto& row : table.rows)
        out += line(row);
    return out;
}

// Transitions come before drops, so a limit cuts the drops first. At most `most` lines are
// returned, the closing "more" line included; 0 means no limit.
std::vector<std::string> AnalysisSummaryLines(const Analysis& a, const SandInput& sand,
                                              std::size_t most) {
    std::vector<std::string> lines;
    for (const TransitionTime& t : a.transitions) {
        std::string s = "\xCF\x84, " + StepName(t) + " (" +
                        FormatValueWithUnit(t.current, "A", "\xC2\xB5") + "): ";
        if (!t.found) {
            s += "none, " + t.reason;
        } else {
            s += Format("%.5g s", t.tau) + Format(" \xC2\xB1 %.2g s", t.tauError) +
                 Format(", i\xCF\x84\xC2\xBD %.4g A s\xC2\xBD", t.itau);
            if (sand.given)
                s += sand.concentrationGiven
                         ? Format(", D %.3g cm\xC2\xB2/s", SandEstimate(sand, t))
                         : Format(", C %.3g mmol/L", SandEstimate(sand, t));
        }
        lines.push_back(std::move(s));
    }
    for (const OhmicDrop& d : a.drops) {
        std::string s = "Ohmic drop at " + Format("%g s", d.time) + " (" +
                        FormatValueWithUnit(d.before, "A", "\xC2\xB5") + " to " +
                        FormatValueWithUnit(d.after, "A", "\xC2\xB5") + "): ";
        if (!d.found)
            s += "none, " + d.reason;
        else
            s += FormatValueWithUnit(d.drop, "V", "\xC2\xB5") +
                 Format(", %.4g \xCE\xA9", d.resistance);
        lines.push_back(std::move(s));
    }
    if (lines.empty())
        lines.push_back("No transition and no ohmic drop: no LEVEL step with a current");
    if (lines.size() > most && most > 0) {
        // One line is kept free for the count: with 10 lines and `most` 4, three stay and the
        // fourth says "7 more".
        const std::size_t more = lines.size() - (most - 1);
        lines.resize(most - 1);
        lines.push_back("... and " + std::to_string(more) +
                        " more (Work > Analysis and orvanex analyze list all)");
    }
    return lines;
}

} // namespace orvanex
