#pragma once
// The analysis of a measurement as people read it: the command line's plain
// text, and the tables of the window and the printed report. The numbers are
// those of model/analysis.h; only their wording lives here.

#include "model/analysis.h"
#include "model/sand_input.h"

#include <string>
#include <vector>

namespace orvanex {

// Sand's estimate for a found transition: D in cm2/s, or C in mmol/L.
double SandEstimate(const SandInput& sand, const TransitionTime& t);

// Why n, A, C or D as typed give no estimate; empty when they do. An empty
// n with the others empty too means no estimate is asked for (given false).
std::string ParseSandInput(const std::string& n, const std::string& area,
                           const std::string& concentration, const std::string& diffusion,
                           SandInput& out);

// "1.912 uA", "-1.02 mV": four digits with the SI prefix of the value's
// size; `micro` is the prefix written for 1e-6 ("u" on the command line).
std::string FormatValueWithUnit(double value, const char* unit, const char* micro = "u");

// "statement 3", "statement 3, cycle 2".
std::string StepName(const TransitionTime& t);

// A slope over a time window (orvanex analyze --from --to).
struct SlopeWindow {
    double from = 0, to = 0;
    LineStats stats;
};

// The command line's text: transitions, drops, and the slope when given.
std::string AnalysisPlainText(const Analysis& a, const SandInput& sand, const SlopeWindow* slope);

// A table: a header and rows of cells, UTF-8.
struct TextTable {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
};
// One row per transition: step, current, start, tau, its error, i tau^1/2,
// Sand's estimate when given, and why none was found.
TextTable TransitionTable(const Analysis& a, const SandInput& sand);
// One row per edge: time, currents before and after, the drop, the
// resistance, the points fitted, and why none was found.
TextTable DropTable(const Analysis& a);

// Columns padded with blanks to their widest cell (in characters), LF ends.
std::string AlignedText(const TextTable& table);
// Cells separated by tabs, LF ends: what a spreadsheet takes from the clipboard.
std::string TabbedText(const TextTable& table);

// Short lines for a printed page: one per transition and per drop, at most
// `most` in all; the last says how many more there are when they do not fit.
std::vector<std::string> AnalysisSummaryLines(const Analysis& a, const SandInput& sand,
                                              std::size_t most);

} // namespace orvanex
