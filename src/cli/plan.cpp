/*
 * Turns the command line into a Document, plans that document's current program and prints the
 * result. DeclarePlanOptions is the one table behind both the parsing and the help, whose text is
 * put together during static initialization. PlanSubcommand lays the configuration over the
 * defaults and the options over both, so the order of these steps decides which value wins. The
 * plan and its notes then go to FormatJson or FormatText, which build a string and write nothing;
 * Emit writes it. A refused option or value therefore returns before anything reaches the standard
 * output.
 */
#include "cli/plan.h"

#include "app/program_plan.h"
#include "cli/files.h"
#include "cli/options.h"
#include "cli/run.h"
#include "cli/subcommand.h"
#include "files/config_file.h"
#include "model/current_program.h"
#include "model/record_io.h"
#include "model/utf8.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace orvanex {

namespace {

constexpr const char* Prefix = "orvanex plan: ";

const char* const PlanHelpHead =
    "usage: orvanex plan [options]\n"
    "\n"
    "Tells what a current program will do, without measuring: how long it runs,\n"
    "the charge it passes (the sum of current x period over its points, signed\n"
    "and absolute), its points against the cap of 16000 and the shortest period\n"
    "whose points fit, for steps that end on a potential (UNTIL) the shortest and\n"
    "the longest run, its cycles and its safety window, and what its rules skip.\n"
    "It starts from the method a run starts from (orvanex.ini in the current\n"
    "directory, or the defaults) and changes only what the options give, with\n"
    "the checks of orvanex run: program values are read in the current axis's\n"
    "unit, potential limits and the window in the potential axis's unit.\n"
    "\n";
const char* const PlanHelpTail =
    "\n"
    "The plan is printed as lines of text. What the program's rules skip or read\n"
    "as 0, and what each UNTIL, CYCLE, NEXT and WINDOW does, follows on lines of\n"
    "their own that start with \"Note: \".\n"
    "--json prints one JSON object instead, every value in SI units: \"program\",\n"
    "\"period\" (s), \"current_unit\", \"potential_unit\", \"duration\" (s, every\n"
    "step in full), \"shortest_duration\" (s, each potential-ended step ending at\n"
    "its first point), \"limited_steps\", \"charge\" and \"absolute_charge\" (C),\n"
    "\"points\" (without the cap), \"max_points\", \"cut\", \"fitting_period\" (s,\n"
    "null when nothing is scheduled), \"cycles\", \"window\" ([min, max] in V, or\n"
    "null), \"warnings\" and \"curve\": the planned current as [time s, current A]\n"
    "corners, two for each step.\n"
    "\n"
    "Exit status: 0 planned; 1 the standard output could not be written; 2 an\n"
    "option or value was refused; 141 the reader of the standard output closed it\n"
    "early (\"| head\"), which is not told.\n"
    "Environment: none is read; the output is the same in every locale.\n";

struct PlanArguments {
    bool help = false, json = false;
    RunArguments run; // the program, period, axes and method only
};

// Binds each option to a field of `args`. CommandLineOptions keeps pointers to these fields, so
// `args` must outlive the Parse call that fills them. The run fields are optional strings: one
// whose option is not given stays without a value, and text is not turned into numbers here.
void DeclarePlanOptions(CommandLineOptions& options, PlanArguments& args) {
    RunArguments& r = args.run;
    options
        .Value("--method", "N", r.method,
               "start from method N of orvanex.ini (1 is the first;\n"
               "orvanex info --json lists their names)")
        .Value("--program", "TEXT", r.program, "current program, e.g. \"LEVEL(100,2); OPEN(1);\"")
        .Value("--period", "MS", r.periodMs, "measurement period in milliseconds")
        .Pair("--current", "MIN MAX", r.currentMin, r.currentMax,
              "current axis, e.g. -500 \"500 nA\" (program values are\n"
              "in its unit)")
        .Pair("--potential", "MIN MAX", r.potentialMin, r.potentialMax,
              "potential axis, e.g. -500 \"500 mV\" (UNTIL and WINDOW\n"
              "values are in its unit)")
        .Flag("--json", args.json, "print the plan as one JSON object")
        .HelpFlag("-h, --help", args.help, "show this text");
}

// The table needs targets even when nothing is parsed, so a throwaway PlanArguments serves for
// them.
std::string PlanHelp() {
    CommandLineOptions options;
    PlanArguments unused;
    DeclarePlanOptions(options, unused);
    // Column 23 clears the longest label: two spaces and the 19 characters of "--potential MIN
    // MAX" make 21, which leaves two blanks before the text. A longer option needs a larger
    // column.
    return PlanHelpHead + options.HelpLines(23) + PlanHelpTail;
}

// Has to stand after the head and tail texts and before PlanUsageText, which takes a pointer into
// this string.
const std::string PlanHelpText = PlanHelp();

// --- JSON -----------------------------------------------------------------------

void Key(std::string& out, const char* key) {
    // Each key brings the comma that ends the value before it. The object's first member,
    // "program", is therefore written by hand in FormatJson; a Key call there would put a comma
    // right after the brace.
    out += ",\n  \"";
    out += key;
    out += "\": ";
}

std::string FormatJson(const Document& doc, const ProgramPlan& plan,
                       const std::vector<std::string>& warnings) {
    std::string out = "{\n  \"program\": ";
    // The program text is converted from Windows-1252 before it is quoted, while the unit names
    // and warnings below go to ValidUtf8 as they are. Converting those too would garble characters
    // that are already UTF-8.
    JsonString(out, ValidUtf8(Cp1252ToUtf8(doc.Current.ProgramText.str())));
    Key(out, "period");
    JsonNumber(out, doc.Current.Period);
    Key(out, "current_unit");
    JsonString(out, ValidUtf8(doc.CurrentAxis.UnitName));
    Key(out, "potential_unit");
    JsonString(out, ValidUtf8(doc.PotentialAxis.UnitName));
    Key(out, "duration");
    JsonNumber(out, plan.duration);
    Key(out, "shortest_duration");
    JsonNumber(out, plan.shortest);
    Key(out, "limited_steps");
    out += std::to_string(plan.limitedSteps);
    Key(out, "charge");
    JsonNumber(out, plan.charge);
    Key(out, "absolute_charge");
    JsonNumber(out, plan.absoluteCharge);
    Key(out, "points");
    JsonNumber(out, plan.points);
    Key(out, "max_points");
    out += std::to_string(MaxPoints);
    Key(out, "cut");
    out += plan.cut ? "true" : "false";
    Key(out, "fitting_period");
    // A period that is zero or less stands for "none fits" and becomes null, so a reader of the
    // JSON cannot take 0 for a usable period.
    if (plan.fittingPeriod > 0)
        JsonNumber(out, plan.fittingPeriod);
    else
        out += "null";
    Key(out, "cycles");
    out += std::to_string(plan.cycles);
    Key(out, "window");
    if (plan.window) {
        out += '[';
        JsonNumber(out, plan.window->first);
        out += ", ";
        JsonNumber(out, plan.window->second);
        out += ']';
    } else {
        out += "null";
    }
    Key(out, "warnings");
    out += '[';
    for (std::size_t k = 0; k < warnings.size(); ++k) {
        // The separator goes before each item, not after it, so no comma is left behind the last
        // one, which JSON forbids. Item 0 gets a line break alone, items 1 and 2 a comma and a
        // line break.
        out += k ? ",\n    " : "\n    ";
        JsonString(out, ValidUtf8(warnings[k]));
    }
    // An empty list closes on the same line and reads "[]"; otherwise the bracket goes on a line
    // of its own. The curve below is closed in the same way.
    out += warnings.empty() ? "]" : "\n  ]";
    Key(out, "curve");
    out += '[';
    for (std::size_t k = 0; k < plan.curve.size(); ++k) {
        out += k ? ",\n    [" : "\n    [";
        JsonNumber(out, plan.curve[k].first);
        out += ", ";
        JsonNumber(out, plan.curve[k].second);
        out += ']';
    }
    out += plan.curve.empty() ? "]" : "\n  ]";
    out += "\n}\n";
    return out;
}

// The plan's lines come first and the notes after them, in the order given. Only the potential
// axis is passed on, since PlanLines takes no other part of the document.
std::string FormatText(const Document& doc, const ProgramPlan& plan,
                       const std::vector<std::string>& warnings) {
    std::string out;
    for (const std::string& line : PlanLines(plan, doc.PotentialAxis))
        out += line + "\n";
    for (const std::string& w : warnings)
        out += "Note: " + w + "\n";
    return out;
}

// Writes by length, so the text is not cut at a zero byte. The exit status comes from HelpStatus
// for the plan as well as for the help; 1 is the code plan.h gives for output that could not be
// written.
int Emit(const std::string& text, std::FILE* out, std::FILE* err) {
    std::fwrite(text.data(), 1, text.size(), out);
    return HelpStatus(out, err, Prefix, 1);
}

} // namespace

// Points into PlanHelpText, which lives as long as the program does. The extern declaration in
// plan.h gives this constant external linkage.
const char* const PlanUsageText = PlanHelpText.c_str();

int PlanSubcommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
    PlanArguments args;
    std::string error;
    CommandLineOptions options;
    DeclarePlanOptions(options, args);
    // The first word is the subcommand's own name and is skipped. With argc 0 the minimum is 0, so
    // the range is empty instead of starting past its end.
    if (!options.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), error)) {
        std::fprintf(err, "%s%s\n%stry \"orvanex plan --help\"\n", Prefix, error.c_str(), Prefix);
        return 2;
    }
    if (args.help) return Emit(PlanHelpText, out, err);

    // The method a run starts from; the calibration plays no part in a plan.
    Document doc;
    doc.Data.clear();
    ResetToDefaults(doc);
    const FileResult config = ReadConfiguration(doc);
    // A message about the configuration is told on the error stream but does not stop the plan:
    // the work goes on with what the document holds then.
    if (!config.message.empty()) std::fprintf(err, "%s%s\n", Prefix, config.message.c_str());
    ParseAxes(doc);
    CompileProgram(doc);

    // Comes after the configuration is read and compiled, since the options change single values
    // of that method.
    const RunSetup setup = ApplyRunArguments(doc, args.run);
    if (!setup.refused.empty()) {
        // Every refused value is told, not just the first, so the user can mend them all in one
        // go.
        for (const std::string& text : setup.refused)
            std::fprintf(err, "%s%s\n", Prefix, text.c_str());
        return 2;
    }
    // Read only now, so that a program given with --program is the one planned and described.
    const std::string& program = doc.Current.ProgramText.str();
    const ProgramPlan plan =
        PlanOf(program, doc.Current.Period, doc.CurrentAxis, doc.PotentialAxis);
    // What the taken forms do, then what the rules do that the writer may
    // not expect.
    std::vector<std::string> warnings = ProgramFormDescriptions(program);
    for (std::string& w : ProgramWarnings(program))
        warnings.push_back(std::move(w));
    return Emit(args.json ? FormatJson(doc, plan, warnings) : FormatText(doc, plan, warnings), out,
                err);
}

} // namespace orvanex
