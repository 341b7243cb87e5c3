/*
 * Reads the forms UNTIL, CYCLE, NEXT and WINDOW around the plain statements, unrolls the cycles
 * into a flat list of steps, and follows or plans a run along that list. Parse builds a tree of
 * Nodes from the pieces of the text, and ExpandProgram has Unroll flatten it with a point count
 * for each step. StepTracker then moves through the steps as points arrive, while ScheduleSteps
 * and PlanProgram work the points out ahead. They share the index into ExtendedProgram::steps, so
 * a schedule can be rebuilt from any step.
 */
#include "model/program_steps.h"

#include "model/units.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace orvanex {

namespace {

// The program as written: steps and cycles, before unrolling.
struct Node {
    // Decides which members count: `step` when false, `count` and `children` when true.
    bool isCycle = false;
    ProgramStep step;           // a step
    int count = 1;              // a cycle's passes
    std::vector<Node> children; // a cycle's body
};

// Line breaks and tabs go too, unlike for the four statements, so a form may follow a line break
// or be spread over lines.
std::string WithoutBlanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    return out;
}

// The argument text of `keyword` in a blank-free piece "KEYWORD(...);", or
// nothing when the piece is not that form.
std::optional<std::string> FormArguments(const std::string& piece, const std::string& keyword) {
    // The form must start the piece, while a statement's keyword may stand anywhere in it.
    // "UNTIL(>0.5);" gives ">0.5".
    if (piece.rfind(keyword, 0) != 0 || piece.size() < keyword.size() + 2) return std::nullopt;
    // A piece longer than the 40 characters read has lost its ";" and fails here, so it is not
    // taken as a form.
    if (piece.compare(piece.size() - 2, 2, ");") != 0) return std::nullopt;
    return piece.substr(keyword.size(), piece.size() - keyword.size() - 2);
}

bool Number(const std::string& text, double& value) {
    return !text.empty() && ParseNumber(text, value) && std::isfinite(value);
}

// The period is checked first because StatementPoints would give a LINEAR a positive count even
// for a negative one.
double StepPoints(const Statement& st, double period) {
    return period > 0 && std::isfinite(period) ? StatementPoints(st, period) : 0;
}

struct Parsed {
    std::vector<Node> top;
    bool extended = false;
    int cycles = 0; // CYCLE statements, taken or not
    // Lower and upper limit, already multiplied by the potential's unit factor. A later WINDOW
    // replaces an earlier one.
    std::optional<std::pair<double, double>> window;
};

// Reads the pieces into steps and cycles. Forms that are not well made are
// left out, as a reader without them leaves them out; `notes`, given, gets
// what each form does or why it was left out, by the piece's offset.
Parsed Parse(const std::string& programText, double potentialUnitFactor,
             FormNotes* notes = nullptr) {
    auto note = [notes](const ProgramPiece& piece, std::string text) {
        // Whether a form was left out is read from the wording, so each text for a refused form
        // must begin with "is skipped".
        const bool leftOut = text.rfind("is skipped", 0) == 0;
        if (notes) notes->push_back({piece.begin, std::move(text), leftOut});
    };
    Parsed parsed;
    // A stack: the first entry is the top level, and the last is the body that takes the next
    // step. `counts` and `cycleNotes` have one entry for each level above the first.
    std::vector<std::vector<Node>*> open{&parsed.top};
    std::vector<int> counts;
    std::vector<std::size_t> cycleNotes; // the open cycles' notes
    // Each body has its own allocation, so the pointers in `open` stay valid when this vector
    // grows.
    std::vector<std::unique_ptr<std::vector<Node>>> bodies;
    int number = 0;
    // The step an UNTIL may end: the last one, when nothing came between.
    ProgramStep* last = nullptr;
    for (const ProgramPiece& piece : ProgramPieces(programText)) {
        if (!piece.statements.empty()) {
            for (const Statement& st : piece.statements) {
                // Counts over the whole text, cycle bodies included, and each statement once
                // however often it repeats.
                if (++number > MaxProgramStatements) break;
                Node node;
                node.step.statement = st;
                node.step.statementNumber = number;
                open.back()->push_back(node);
                // Taken after push_back, which may move the elements. The pointer is renewed or
                // cleared before that vector grows again. An OPEN or CLOSE clears it, as UNTIL
                // does not apply to them.
                last = st.kind == Statement::Level || st.kind == Statement::Linear
                           ? &open.back()->back().step
                           : nullptr;
            }
            continue;
        }
        const std::string form = WithoutBlanks(piece.read);
        double a = 0, b = 0;
        if (auto args = FormArguments(form, "UNTIL(")) {
            const std::string& t = *args;
            const bool signed_ = !t.empty() && (t[0] == '>' || t[0] == '<');
            if (!last)
                note(piece, "is skipped: UNTIL ends the LEVEL or LINEAR step right before it");
            else if (!signed_)
                note(piece, "is skipped: write UNTIL(>E) to end the step when the potential "
                            "rises to E, UNTIL(<E) when it falls to E");
            else if (!Number(t.substr(1), a))
                note(piece, "is skipped: its limit is no number");
            else {
                // `last` is kept, so several UNTIL in a row each add a limit to the same step, and
                // the first one met ends it. With a factor of 0.001, UNTIL(>500) stores an upward
                // limit of 0.5.
                last->limits.push_back({t[0] == '>', a * potentialUnitFactor});
                parsed.extended = true;
                note(piece, std::string("ends statement ") + std::to_string(last->statementNumber) +
                                " at the first point whose potential is " + t.substr(1) +
                                (t[0] == '>' ? " or more" : " or less") +
                                ", in the potential axis's unit");
            }
        } else if (auto args = FormArguments(form, "CYCLE(")) {
            last = nullptr;
            ++parsed.cycles;
            // Checked while still a double, so the conversion to int below stays in range.
            if (!Number(*args, a) || a < 1 || a > 65535 || a != std::floor(a))
                note(piece, "is skipped: a cycle repeats a whole number of times, 1 to 65535");
            else if (int(open.size()) > MaxCycleDepth)
                note(piece,
                     "is skipped: cycles nest " + std::to_string(MaxCycleDepth) + " deep at most");
            else {
                bodies.push_back(std::make_unique<std::vector<Node>>());
                open.push_back(bodies.back().get());
                counts.push_back(int(a));
                // The index that the note on the next line will get, so it must be taken before
                // that note is added. An index stays right when the list grows.
                cycleNotes.push_back(notes ? notes->size() : 0);
                note(piece, "repeats the statements up to its NEXT " + std::to_string(int(a)) +
                                (a == 1 ? " time" : " times"));
            }
        } else if (form == "NEXT;") {
            last = nullptr;
            // The top level stays in `open`, so a size of 1 means no cycle.
            if (open.size() <= 1) {
                note(piece, "is skipped: no CYCLE is open");
            } else {
                Node cycle;
                cycle.isCycle = true;
                cycle.count = counts.back();
                cycle.children = std::move(*open.back());
                open.pop_back();
                counts.pop_back();
                cycleNotes.pop_back();
                open.back()->push_back(std::move(cycle));
                // Set here and not at CYCLE: a cycle without its NEXT does not by itself make the
                // program an extended one.
                parsed.extended = true;
                note(piece, "ends the cycle");
            }
        } else if (auto args = FormArguments(form, "WINDOW(")) {
            const std::size_t comma = args->find(',');
            if (comma != std::string::npos && Number(args->substr(0, comma), a) &&
                Number(args->substr(comma + 1), b) && a < b) {
                parsed.window = std::make_pair(a * potentialUnitFactor, b * potentialUnitFactor);
                parsed.extended = true;
                note(piece, "ends the run, with the circuit open, at the first point whose "
                            "potential lies outside " +
                                args->substr(0, comma) + " to " + args->substr(comma + 1) +
                                ", in the potential axis's unit");
            } else {
                note(piece, "is skipped: write WINDOW(MIN,MAX) with MIN below MAX");
            }
        }
    }
    // A cycle without its NEXT runs once, as a reader without cycles runs it.
    if (notes)
        for (std::size_t at : cycleNotes)
            (*notes)[at] = {(*notes)[at].piece, "has no NEXT: the statements after it run once",
                            true};
    // Works from the innermost cycle outwards. An open body is the last thing in its parent, so
    // adding its nodes at the end keeps the order as written.
    while (open.size() > 1) {
        std::vector<Node> body = std::move(*open.back());
        open.pop_back();
        for (Node& n : body)
            open.back()->push_back(std::move(n));
    }
    return parsed;
}

// Multiplies instead of unrolling, so large cycles cost nothing extra: 3 passes over steps of 10
// and 5 points give 45.
double CountPoints(const std::vector<Node>& nodes, double period) {
    double total = 0;
    for (const Node& n : nodes)
        total += n.isCycle ? n.count * CountPoints(n.children, period)
                           : StepPoints(n.step.statement, period);
    return total;
}

// Unrolls the cycles until the steps hold every point a run can measure:
// each step with points takes one at least, so MaxPoints of them suffice.
void Unroll(const std::vector<Node>& nodes, double period, std::vector<int>& cycle,
            std::vector<ProgramStep>& out, int& withPoints) {
    for (const Node& n : nodes) {
        if (withPoints >= MaxPoints) return;
        if (!n.isCycle) {
            ProgramStep step = n.step;
            step.points = StepPoints(step.statement, period);
            // The pass numbers of the cycles around the step, outermost first.
            step.cycle = cycle;
            if (step.points > 0) ++withPoints;
            // Steps without points are kept in the list too; StepTracker and ScheduleSteps pass
            // over them.
            out.push_back(std::move(step));
            continue;
        }
        // Such passes would not raise withPoints, so nothing but the counts would end the loops,
        // and nested cycles could repeat 65535 times each.
        if (CountPoints(n.children, period) <= 0) continue; // nothing to repeat
        for (int pass = 1; pass <= n.count && withPoints < MaxPoints; ++pass) {
            cycle.push_back(pass);
            Unroll(n.children, period, cycle, out, withPoints);
            cycle.pop_back();
        }
    }
}

} // namespace

FormNotes ProgramFormNotes(const std::string& programText) {
    FormNotes notes;
    // The factor does not matter here, because the notes quote the limits as typed.
    Parse(programText, 1, &notes);
    return notes;
}

ExtendedProgram ExpandProgram(const std::string& programText, double period,
                              double potentialUnitFactor) {
    const Parsed parsed = Parse(programText, potentialUnitFactor);
    ExtendedProgram program;
    program.extended = parsed.extended;
    program.window = parsed.window;
    std::vector<int> cycle;
    int withPoints = 0;
    Unroll(parsed.top, period, cycle, program.steps, withPoints);
    return program;
}

std::string CycleText(const std::vector<int>& cycle) {
    // Passes 2 and 3 give "2.3"; a step outside any cycle gives an empty text.
    std::string text;
    for (int pass : cycle)
        text += (text.empty() ? "" : ".") + std::to_string(pass);
    return text;
}

StepTracker::StepTracker(const ExtendedProgram& program) : program_(program) {
    // Leaves step_ on a step with points, or at the end of the list. Take relies on that and
    // restores it after each step.
    SkipEmpty();
}

void StepTracker::Reserve(std::size_t points) {
    pointSteps_.reserve(points);
    // Each end closes a step that had a point.
    ends_.reserve(std::min(points, program_.steps.size()));
}

void StepTracker::SkipEmpty() {
    while (step_ < program_.steps.size() && !(program_.steps[step_].points > 0))
        ++step_;
}

bool StepTracker::Take(std::size_t index, double time, double potential) {
    // Noted before the step can change, so the point that meets a limit belongs to the step it
    // ends. Points after the program's end get the number of steps as their index.
    pointSteps_.push_back(step_);
    if (step_ >= program_.steps.size()) return false;
    const ProgramStep& s = program_.steps[step_];
    inStep_ += 1;
    bool met = false;
    for (const PotentialLimit& l : s.limits)
        met |= l.upward ? potential >= l.Limit : potential <= l.Limit;
    // Only ends by a limit are kept; a step that runs out of planned points adds no entry.
    if (met) ends_.push_back({step_, index, time, potential});
    if (met || inStep_ >= s.points) {
        ++step_;
        inStep_ = 0;
        SkipEmpty();
    }
    // Also true when the limit is met at the step's last planned point.
    return met;
}

std::size_t ScheduleSteps(const ExtendedProgram& program, std::size_t fromStep,
                          std::size_t firstIndex, double period, double currentUnitFactor,
                          Points& points) {
    // Keeps the points before firstIndex and replaces the rest. Times follow from k, so they run
    // on without a gap: with 20 points kept at 0.5 s, the next one is at 10 s.
    if (points.size() > firstIndex) points.resize(firstIndex);
    std::size_t k = points.size();
    if (!(period > 0) || !std::isfinite(period)) return k;
    for (std::size_t s = fromStep; s < program.steps.size() && k < std::size_t(MaxPoints); ++s) {
        const Statement& st = program.steps[s].statement;
        const double m = program.steps[s].points;
        if (!(m > 0)) continue;
        // As BuildSchedule: point i's current is (a + i * delta / m) * F.
        const double a =
            st.kind == Statement::Level || st.kind == Statement::Linear ? st.args[0] : 0;
        const double delta = st.kind == Statement::Linear ? st.args[1] - st.args[0] : 0;
        const double room = double(std::size_t(MaxPoints) - k);
        const int count = int(m < room ? m : room);
        for (int i = 1; i <= count; ++i, ++k)
            points.push_back(MeasuredPoint{RoundToReal6(double(k) * period),
                                           RoundToReal6((a + i * delta / m) * currentUnitFactor),
                                           0.0});
    }
    return k;
}

ProgramPlan PlanProgram(const std::string& programText, double period, double currentUnitFactor,
                        double potentialUnitFactor) {
    ProgramPlan plan;
    const Parsed parsed = Parse(programText, potentialUnitFactor);
    plan.window = parsed.window;
    const ExtendedProgram program = ExpandProgram(programText, period, potentialUnitFactor);
    // Counted on the tree, because the unrolled steps stop near MaxPoints and could not show by
    // how much a program exceeds it.
    plan.points = CountPoints(parsed.top, period);
    plan.cut = plan.points > MaxPoints;
    plan.cycles = parsed.cycles;

    Points points;
    const std::size_t n = ScheduleSteps(program, 0, 0, period, currentUnitFactor, points);
    plan.duration = double(n) * period;
    for (const MeasuredPoint& p : points) {
        // Each point's current is taken to flow for one period. The signed sum lets opposite
        // currents cancel; the absolute one does not.
        plan.charge += p.Current * period;
        plan.absoluteCharge += std::fabs(p.Current) * period;
    }
    double shortest = 0, taken = 0, t = 0;
    for (const ProgramStep& s : program.steps) {
        if (!(s.points > 0) || taken >= MaxPoints) continue;
        if (!s.limits.empty()) ++plan.limitedSteps;
        const double full = std::min(s.points, MaxPoints - taken);
        taken += full;
        // A step with a limit may end at its first point, so it counts as 1. Steps of 10 and 20
        // points, the second with a limit, give 11.
        shortest += s.limits.empty() ? full : 1;
        const Statement& st = s.statement;
        const double a = st.kind == Statement::Level || st.kind == Statement::Linear
                             ? st.args[0] * currentUnitFactor
                             : 0;
        const double b = st.kind == Statement::Linear ? st.args[1] * currentUnitFactor : a;
        // For a step cut by MaxPoints this is where the cut falls, and a ramp's value is scaled to
        // match: 0 to 10 over 10 points, cut after 4, ends at 4.
        const double end = t + full * period;
        plan.curve.push_back({t, a});
        plan.curve.push_back(
            {end, st.kind == Statement::Linear ? a + (b - a) * full / s.points : b});
        t = end;
    }
    plan.shortest = shortest * period;

    // The shortest period in tenths of a millisecond whose points fit.
    if (period > 0 && std::isfinite(period) && plan.points > 0) {
        const double tenth = 1e-4;
        // The count falls roughly as the period grows, so twice MaxPoints at 1 ms suggests about 2
        // ms. Each statement rounds its own count, so this is an estimate that the loops below
        // correct in both directions.
        double candidate =
            std::max(MinimumPeriod, std::ceil(plan.points * period / MaxPoints / tenth) * tenth);
        for (int k = 0; k < 1000 && CountPoints(parsed.top, candidate) > MaxPoints; ++k)
            candidate += tenth;
        // And shorter, where rounding lets more fit.
        for (int k = 0; k < 1000 && candidate - tenth >= MinimumPeriod &&
                        CountPoints(parsed.top, candidate - tenth) <= MaxPoints;
             ++k)
            candidate -= tenth;
        plan.fittingPeriod = candidate;
    }
    return plan;
}

} // namespace orvanex
