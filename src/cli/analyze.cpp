/*
 * Reads one data file, analyses its curve and prints the result as plain text or as one JSON
 * object. The command line passes through two stages: Arguments holds the words as typed, and
 * Check turns them into the numbers of a Request before the file is opened. The analysis and the
 * optional slope fit then go to one of two formatters, and Emit writes the finished text in one
 * piece. The JSON is put together by small helpers that each leave a comma behind, which Close
 * takes away again.
 */
#include "cli/analyze.h"

#include "cli/files.h"
#include "cli/options.h"
#include "cli/sand_options.h"
#include "cli/subcommand.h"
#include "files/data_file.h"
#include "model/analysis.h"
#include "model/analysis_text.h"
#include "model/units.h"
#include "model/utf8.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace orvanex {

namespace {

constexpr const char* Prefix = "orvanex analyze: ";

constexpr const char* Usage =
    "Reads a measurement data file's curve: for every LEVEL step with a current\n"
    "its transition time tau (where the tangent of the plateau meets that of the\n"
    "steep rise), its error and i tau^1/2, or why none was found; at every edge\n"
    "of the current between LEVEL and OPEN steps the ohmic drop, the jump of the\n"
    "potential at the edge over that of the current, with the points fitted.\n"
    "--from S --to S adds the least-squares slope of the points in that window\n"
    "with its standard error, R^2 and N.\n"
    "--n N --area CM2 with --conc MM (mmol/L) adds Sand's diffusion coefficient\n"
    "to each transition, with --diffusion CM2S (cm^2/s) its concentration:\n"
    "i tau^1/2 = n F A C (pi D)^1/2 / 2.\n"
    "--json prints one JSON object instead, every value in SI units but the\n"
    "area (cm^2), concentration (mmol/L) and diffusion coefficient (cm^2/s).\n"
    "The methods: docs/analysis.md.\n"
    "\n"
    "Exit status: 0 done; 1 the file could not be read, or the standard output\n"
    "not written; 2 wrong usage; 141 the reader of the standard output closed it\n"
    "early.\n";

// The words as given. The optionals keep an option that was not given apart from one given with an
// empty value.
struct Arguments {
    bool help = false, json = false;
    std::optional<std::string> from, to;
    SandWords sand;
    std::vector<std::string> files;
};

// Serves both the parsing and the help, so the two list the same options. Parsing fills `args`,
// which therefore has to outlive it.
void Declare(CommandLineOptions& options, Arguments& args) {
    options.Flag("--json", args.json, "one JSON object")
        .Value("--from", "S", args.from, "start of the slope's window (s)")
        .Value("--to", "S", args.to, "end of the slope's window (s)");
    DeclareSandOptions(options, args.sand);
    options.HelpFlag("--help", args.help, "this help").Alias("-h").Positionals(args.files);
}

// The options' synopsis is longer than a line: the help shows it on two.
constexpr const char* UsageLine = "usage: orvanex analyze [options] DATA.orx";
constexpr const char* Synopsis = "       orvanex analyze [--json] [--from S --to S]\n"
                                 "               [--n N --area CM2 (--conc MM | --diffusion CM2S)] "
                                 "DATA.orx\n";

// The options are declared on a throwaway Arguments here, only to get their help lines; nothing is
// parsed.
std::string HelpText() {
    CommandLineOptions options;
    Arguments unused;
    Declare(options, unused);
    return std::string(UsageLine) + "\n" + Synopsis + options.HelpLines(20) + "\n" + Usage;
}

// The checked values. `from` and `to` mean something only when `window` is true; otherwise they
// stay 0 and no slope is fitted.
struct Request {
    bool window = false;
    double from = 0, to = 0;
    SandInput sand;
};

bool Check(const Arguments& a, Request& r, std::string& error) {
    // One limit without the other is refused, so below this test a.from alone tells whether both
    // are there.
    if (a.from.has_value() != a.to.has_value()) {
        error = "--from and --to go together";
        return false;
    }
    if (a.from) {
        // The finite test also keeps an infinity or a NaN out of the window.
        if (!ParseNumber(*a.from, r.from) || !std::isfinite(r.from)) {
            error = "--from needs a number of seconds, not \"" + TextForMessage(*a.from) + "\"";
            return false;
        }
        if (!ParseNumber(*a.to, r.to) || !std::isfinite(r.to)) {
            error = "--to needs a number of seconds, not \"" + TextForMessage(*a.to) + "\"";
            return false;
        }
        // Equal limits are refused too: --from 2 --to 2 spans no time, and a slope needs points at
        // different times.
        if (!(r.from < r.to)) {
            error = "--from must be before --to";
            return false;
        }
        r.window = true;
    }
    return CheckSandOptions(a.sand, r.sand, error);
}

// The key is written without escaping, so it has to be a plain literal with no quote or backslash
// in it.
void Key(std::string& out, const char* key) {
    out += '"';
    out += key;
    out += "\":";
}
void Number(std::string& out, const char* key, double value) {
    Key(out, key);
    JsonNumber(out, value);
    out += ',';
}
void Count(std::string& out, const char* key, std::size_t value) {
    Key(out, key);
    out += std::to_string(value);
    out += ',';
}
void String(std::string& out, const char* key, const std::string& value) {
    Key(out, key);
    JsonString(out, value);
    out += ',';
}
// Drops the comma the last member left, then adds the bracket: {"n":3, becomes {"n":3} and an
// empty list stays [ and becomes []. `out` must not be empty, since back() needs a character.
void Close(std::string& out, char bracket) {
    if (out.back() == ',') out.pop_back();
    out += bracket;
}

// Builds the whole object in one string. Each nested object or list is opened by hand, filled,
// closed with Close and followed by a comma; the last Close removes the comma that is left over.
// `slope` is null when no window was given, and the object then has no "slope" member.
std::string Json(const std::string& file, const Analysis& a, const Request& r,
                 const LineStats* slope) {
    const SandInput& sand = r.sand;
    std::string out = "{";
    // A file name may hold bytes that are not UTF-8, which JSON text may not.
    String(out, "file", ValidUtf8(file));
    Key(out, "transitions");
    out += '[';
    for (const TransitionTime& t : a.transitions) {
        out += '{';
        Count(out, "statement", std::size_t(t.statement));
        String(out, "cycle", t.cycle);
        Count(out, "first_point", t.first);
        // `first` and `last` are both part of the step: points 10 to 14 count as 5.
        Count(out, "points", t.last - t.first + 1);
        Number(out, "start", t.start);
        Number(out, "current", t.current);
        Key(out, "found");
        // The comma is part of the literal, because a bare true or false does not go through the
        // helpers that add one.
        out += t.found ? "true," : "false,";
        if (t.found) {
            Number(out, "tau", t.tau);
            Number(out, "tau_error", t.tauError);
            Number(out, "itau", t.itau);
            // The key names the quantity that was worked out: with a concentration given it is the
            // diffusion coefficient, and the other way round.
            if (sand.given)
                Number(out, sand.concentrationGiven ? "diffusion" : "concentration",
                       SandEstimate(sand, t));
        } else {
            String(out, "reason", t.reason);
        }
        Close(out, '}');
        out += ',';
    }
    Close(out, ']');
    out += ',';
    Key(out, "drops");
    out += '[';
    for (const OhmicDrop& d : a.drops) {
        out += '{';
        Count(out, "point", d.point);
        Number(out, "time", d.time);
        Number(out, "current_before", d.before);
        Number(out, "current_after", d.after);
        Key(out, "found");
        out += d.found ? "true," : "false,";
        if (d.found) {
            Number(out, "drop", d.drop);
            Number(out, "resistance", d.resistance);
        } else {
            String(out, "reason", d.reason);
        }
        // Written for a drop that was not found as well, so a reader can see how many points there
        // were on each side.
        Count(out, "points_before", d.pointsBefore);
        Count(out, "points_after", d.pointsAfter);
        Close(out, '}');
        out += ',';
    }
    Close(out, ']');
    out += ',';
    if (sand.given) {
        Key(out, "sand");
        out += '{';
        Number(out, "n", sand.n);
        Number(out, "area", sand.area);
        // The reverse of the choice made for each transition: here stands the value the user gave,
        // not the estimate.
        Number(out, sand.concentrationGiven ? "concentration" : "diffusion",
               sand.concentrationGiven ? sand.concentration : sand.diffusion);
        Close(out, '}');
        out += ',';
    }
    if (slope) {
        Key(out, "slope");
        out += '{';
        Number(out, "from", r.from);
        Number(out, "to", r.to);
        Count(out, "n", slope->n);
        Key(out, "solved");
        out += slope->solved ? "true," : "false,";
        // When the fit has no solution, the object ends after the window, the point count and
        // "solved": false.
        if (slope->solved) {
            Number(out, "slope", slope->slope);
            Number(out, "slope_error", slope->slopeError);
            Number(out, "r_squared", slope->rSquared);
            Number(out, "mean_time", slope->meanTime);
            Number(out, "mean_potential", slope->meanPotential);
        }
        Close(out, '}');
        out += ',';
    }
    Close(out, '}');
    out += '\n';
    return out;
}

// Writes by length, so the text is not cut at a zero byte. The result of fwrite is not looked at
// here; the exit status comes from HelpStatus, which is given 1 as the status for lost output.
int Emit(const std::string& text, std::FILE* out, std::FILE* err) {
    std::fwrite(text.data(), 1, text.size(), out);
    return HelpStatus(out, err, Prefix, 1);
}

} // namespace

int AnalyzeSubcommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
    Arguments args;
    std::string error;
    CommandLineOptions options;
    Declare(options, args);
    // The min skips argv[0], yet gives an empty list and not a bad range when argc is 0.
    const bool parsed =
        options.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), error);
    // Help is answered before the files are counted, so --help needs no file name.
    if (parsed && args.help) return Emit(HelpText(), out, err);
    // A parse error prints its own line and then the usage line; a wrong number of files prints
    // the usage line alone.
    if (!parsed || args.files.size() != 1) {
        if (!parsed) std::fprintf(err, "%s%s\n", Prefix, error.c_str());
        std::fprintf(err, "%s%s (orvanex analyze --help)\n", Prefix, UsageLine);
        return 2;
    }
    if (args.files[0].empty()) {
        std::fprintf(err, "%sDATA.orx names no file\n", Prefix);
        return 2;
    }
    Request request;
    if (!Check(args, request, error)) {
        std::fprintf(err, "%s%s\n", Prefix, error.c_str());
        return 2;
    }
    DataFileContents contents;
    const FileResult result = ReadDataFile(args.files[0], contents);
    if (!result.ok()) {
        std::fprintf(err, "%s%s\n", Prefix, result.message.c_str());
        return 1;
    }
    // A file can be read and still have something to tell. That goes to the error stream, so the
    // JSON on the standard output stays whole.
    if (!result.message.empty()) std::fprintf(err, "%s%s\n", Prefix, result.message.c_str());
    const Analysis analysis = AnalyzeMeasurement(contents.Record, contents.Data);
    std::optional<SlopeWindow> slope;
    // Left empty without a window, and both formatters then get a null pointer.
    if (request.window)
        slope = SlopeWindow{request.from, request.to,
                            FitTimeWindow(contents.Data, request.from, request.to)};
    // Json gets only the statistics and takes the limits from the request, while the plain text
    // gets the limits along with them.
    return Emit(args.json ? Json(args.files[0], analysis, request, slope ? &slope->stats : nullptr)
                          : AnalysisPlainText(analysis, request.sand, slope ? &*slope : nullptr),
                out, err);
}

} // namespace orvanex
