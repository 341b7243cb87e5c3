// The program's forms beyond its four statements: which are taken and what
// ProgramWarnings says of them, that a program without them schedules as
// BuildSchedule does, cycles unrolled, steps that end on a potential (the run
// and a stored measurement followed alike) and the plan's figures against
// hand-computed cases.

#include "model/current_program.h"
#include "model/program_steps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace orvanex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

constexpr double nA = 1e-9, mV = 1e-3;

ExtendedProgram Expand(const std::string& text, double period) {
    return ExpandProgram(text, period, mV);
}

std::string Warnings(const std::string& text) {
    std::string all;
    for (const std::string& w : ProgramWarnings(text))
        all += w + "\n";
    return all;
}

// What the forms that are taken do.
std::string Notes(const std::string& text) {
    std::string all;
    for (const FormNote& n : ProgramFormNotes(text))
        if (!n.leftOut) all += n.text + "\n";
    return all;
}

TEST(ProgramForms, AreTakenWhereWellMadeAndOtherwiseLeftOutWithAReason) {
    struct Case {
        const char* text;
        bool extended;
        // A part of the warnings, or of what a taken form does where the
        // warnings are none at all.
        const char* warning;
    } cases[] = {
        {"LEVEL(-10,20); UNTIL(<-400);", true,
         "ends statement 1 at the first point whose potential is -400 or less, in the "
         "potential axis's unit"},
        {"linear (0, 100, 10) ; until ( > 800 ) ;", true, "is 800 or more"},
        {"LEVEL(-10,20); UNTIL(-400);", false, "is skipped: write UNTIL(>E)"},
        {"LEVEL(-10,20); UNTIL(>x);", false, "is skipped: its limit is no number"},
        {"OPEN(1); UNTIL(>5);", false,
         "is skipped: UNTIL ends the LEVEL or LINEAR step right before it"},
        {"UNTIL(>5);", false, "right before it"},
        {"CYCLE(3); LEVEL(1,1); NEXT;", true, "repeats the statements up to its NEXT 3 times"},
        {"CYCLE(0); LEVEL(1,1); NEXT;", false, "a whole number of times, 1 to 65535"},
        {"CYCLE(2.5); LEVEL(1,1); NEXT;", false, "a whole number of times"},
        {"CYCLE(2); LEVEL(1,1);", false, "\"CYCLE(2);\" has no NEXT: the statements after it"},
        {"LEVEL(1,1); NEXT;", false, "\"NEXT;\" is skipped: no CYCLE is open"},
        {"WINDOW(-1000,1000); LEVEL(1,1);", true,
         "ends the run, with the circuit open, at the first point whose potential lies outside "
         "-1000 to 1000"},
        {"WINDOW(1000,-1000); LEVEL(1,1);", false, "with MIN below MAX"},
        {"CYCLE(2); CYCLE(2); CYCLE(2); CYCLE(2); CYCLE(2); LEVEL(1,1); NEXT; NEXT; NEXT; NEXT; "
         "NEXT;",
         true, "is skipped: cycles nest 4 deep at most"},
        // The splitting rules hold for the forms too.
        {"LEVEL(1,1);UNTIL(>5);", false, "the character after a \";\" is dropped"},
        {"LEVEL(1,2); OPEN(1);", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Expand(c.text, 0.1).extended, c.extended);
        const std::string warnings = Warnings(c.text);
        if (!*c.warning)
            EXPECT_EQ(warnings, "");
        else if (warnings.empty())
            EXPECT_THAT(Notes(c.text), HasSubstr(c.warning)) << "taken, so told as what it does";
        else
            EXPECT_THAT(warnings, HasSubstr(c.warning));
    }
}

TEST(ProgramForms, LeaveTheRecognisedStatementsAndTheirCompilingAsTheyWere) {
    // A reader without the forms runs the program without them.
    const std::string text = "CYCLE(2); LEVEL(100,2); UNTIL(>500); OPEN(1); NEXT; WINDOW(-9,9);";
    const std::vector<Statement> plain = SplitProgram("LEVEL(100,2); OPEN(1);");
    const std::vector<Statement> split = SplitProgram(text);
    ASSERT_EQ(split.size(), plain.size());
    for (std::size_t k = 0; k < split.size(); ++k) {
        EXPECT_EQ(split[k].kind, plain[k].kind);
        EXPECT_EQ(split[k].args[0], plain[k].args[0]);
    }
    EXPECT_EQ(CountProgramStatements(text), 2);
    EXPECT_EQ(Warnings(text), "") << "forms that are taken run as written: nothing to warn of";
}

TEST(ExtendedSchedule, OfAProgramWithoutTheFormsIsBuildSchedulesToTheBit) {
    struct Case {
        const char* text;
        double period;
    } cases[] = {
        {"Linear (-400,400,50);", 0.01},
        {"LEVEL(100,2);\r\nOPEN(1);\r\nLEVEL(-100,2);", 0.5},
        {"LEVEL(5,0.7); LEVEL(5,0.75); LEVEL(5,0.2); LINEAR(1,1,5);", 0.5},
        {"LEVEL(1,100);", 0.001}, // cut at MaxPoints
        {"LINEAR(0,7,3); CLOSE(0.33);", 0.013},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Points built, stepped;
        const std::uint16_t n = BuildSchedule(c.text, c.period, nA, built);
        const ExtendedProgram program = Expand(c.text, c.period);
        EXPECT_FALSE(program.extended);
        EXPECT_EQ(ScheduleSteps(program, 0, 0, c.period, nA, stepped), n);
        ASSERT_EQ(stepped.size(), built.size());
        for (std::size_t k = 0; k < built.size(); ++k) {
            EXPECT_EQ(stepped[k].Time, built[k].Time) << k;
            EXPECT_EQ(stepped[k].Current, built[k].Current) << k;
        }
    }
}

TEST(ExtendedSchedule, UnrollsNestedCyclesWithTheirPassNumbers) {
    const ExtendedProgram p =
        Expand("CYCLE(3); LEVEL(10,1); CYCLE(2); LEVEL(-10,0.5); NEXT; NEXT; OPEN(1);", 0.1);
    ASSERT_EQ(p.steps.size(), 10u);
    std::vector<std::string> passes;
    for (const ProgramStep& s : p.steps)
        passes.push_back(std::to_string(s.statementNumber) + "@" + CycleText(s.cycle));
    EXPECT_THAT(passes, ElementsAre("1@1", "2@1.1", "2@1.2", "1@2", "2@2.1", "2@2.2", "1@3",
                                    "2@3.1", "2@3.2", "3@"));
    Points points;
    EXPECT_EQ(ScheduleSteps(p, 0, 0, 0.1, nA, points), 3u * (10 + 2 * 5) + 10);
    EXPECT_EQ(points[10].Current, RoundToReal6(-10 * nA)) << "the first point of the inner cycle";
    EXPECT_DOUBLE_EQ(points.back().Time, RoundToReal6(69 * 0.1));
}

TEST(ExtendedSchedule, OfCyclesWithoutPointsOrBeyondTheCapEndsQuickly) {
    // Nothing to repeat: no step, and no endless unrolling.
    EXPECT_TRUE(
        Expand("CYCLE(65535); CYCLE(65535); LEVEL(1,0.0001); NEXT; NEXT;", 1).steps.size() <= 1);
    // Each step takes a point at least: MaxPoints steps hold any run.
    const ExtendedProgram p = Expand("CYCLE(65535); CYCLE(65535); LEVEL(1,1); NEXT; NEXT;", 1);
    EXPECT_EQ(p.steps.size(), std::size_t(MaxPoints));
    Points points;
    EXPECT_EQ(ScheduleSteps(p, 0, 0, 1, nA, points), std::size_t(MaxPoints));
}

TEST(StepTracker, EndsAStepOnItsLimitAndTheScheduleMovesEarlier) {
    const std::string text = "LEVEL(10,1); UNTIL(>400); UNTIL(<-400); LEVEL(-10,1);";
    const double P = 0.1;
    const ExtendedProgram p = Expand(text, P);
    ASSERT_EQ(p.steps.size(), 2u);
    Points points;
    ASSERT_EQ(ScheduleSteps(p, 0, 0, P, nA, points), 20u);

    // A run: the potential rises 100 mV a point; point 4 meets the limit.
    StepTracker run(p);
    std::size_t n = points.size();
    for (std::size_t k = 0; k < n; ++k) {
        points[k].Potential = RoundToReal6(0.1 * double(k));
        if (run.Take(k, points[k].Time, points[k].Potential))
            n = ScheduleSteps(p, run.NextStep(), k + 1, P, nA, points);
    }
    EXPECT_EQ(n, 15u) << "5 points of the first step, 10 of the second";
    ASSERT_EQ(run.Ends().size(), 1u);
    EXPECT_EQ(run.Ends()[0].step, 0u);
    EXPECT_EQ(run.Ends()[0].point, 4u);
    EXPECT_DOUBLE_EQ(run.Ends()[0].potential, RoundToReal6(0.4));
    EXPECT_EQ(points[5].Time, RoundToReal6(0.5)) << "the next step starts at the next period";
    EXPECT_EQ(points[5].Current, RoundToReal6(-10 * nA));
    EXPECT_THAT(std::vector<std::size_t>(run.PointSteps().begin(), run.PointSteps().begin() + 7),
                ElementsAre(0, 0, 0, 0, 0, 1, 1));

    // The stored measurement, followed again, gives the same ends.
    StepTracker replay(p);
    for (std::size_t k = 0; k < n; ++k)
        replay.Take(k, points[k].Time, points[k].Potential);
    ASSERT_EQ(replay.Ends().size(), 1u);
    EXPECT_EQ(replay.Ends()[0].point, 4u);
    EXPECT_EQ(replay.PointSteps(), run.PointSteps());
}

TEST(StepTracker, EndsStepsInsideCyclesEachPass) {
    // A pulse series: each pass's charging step ends at 300 mV.
    const double P = 0.1;
    const ExtendedProgram p = Expand("CYCLE(3); LEVEL(10,10); UNTIL(>300); OPEN(0.5); NEXT;", P);
    StepTracker t(p);
    Points points;
    std::size_t n = ScheduleSteps(p, 0, 0, P, nA, points);
    double e = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t step = t.NextStep();
        e = p.steps[step].statement.kind == Statement::Open ? 0 : e + 0.1;
        if (t.Take(k, points[k].Time, RoundToReal6(e)))
            n = ScheduleSteps(p, t.NextStep(), k + 1, P, nA, points);
    }
    EXPECT_EQ(t.Ends().size(), 3u);
    EXPECT_EQ(n, 3u * (3 + 5)) << "3 points to 300 mV and 5 open, each pass";
    EXPECT_EQ(CycleText(p.steps[t.PointSteps()[n - 1]].cycle), "3");
}

TEST(ProgramPlan, HasTheFiguresOfHandComputedPrograms) {
    // 2 s at 100 nA, 1 s open, 2 s at -50 nA: 5 s, +0.1 uC net, 0.3 uC moved.
    ProgramPlan plan = PlanProgram("LEVEL(100,2); OPEN(1); LEVEL(-50,2);", 0.01, nA, mV);
    EXPECT_DOUBLE_EQ(plan.duration, 5);
    EXPECT_DOUBLE_EQ(plan.shortest, 5);
    EXPECT_NEAR(plan.charge, 1e-7, 1e-15);
    EXPECT_NEAR(plan.absoluteCharge, 3e-7, 1e-15);
    EXPECT_EQ(plan.points, 500);
    EXPECT_FALSE(plan.cut);
    // 0.3 ms gives 16667 points, 0.4 ms 12500.
    EXPECT_NEAR(plan.fittingPeriod, 4e-4, 1e-12);
    EXPECT_EQ(plan.curve.size(), 6u);
    EXPECT_DOUBLE_EQ(plan.curve[2].first, 2);

    // A step that may end at its first point.
    plan = PlanProgram("LEVEL(100,2); UNTIL(>500); LEVEL(-50,2);", 0.01, nA, mV);
    EXPECT_DOUBLE_EQ(plan.shortest, 2.01);
    EXPECT_DOUBLE_EQ(plan.duration, 4);
    EXPECT_EQ(plan.limitedSteps, 1);

    // A cycle beyond the cap: the run stops at MaxPoints.
    plan = PlanProgram("CYCLE(100); LEVEL(1,1); NEXT; WINDOW(-2,2);", 0.001, nA, mV);
    EXPECT_EQ(plan.points, 100000);
    EXPECT_TRUE(plan.cut);
    EXPECT_DOUBLE_EQ(plan.duration, 16);
    EXPECT_EQ(plan.cycles, 1);
    ASSERT_TRUE(plan.window.has_value());
    EXPECT_DOUBLE_EQ(plan.window->first, -2 * mV);
    EXPECT_NEAR(plan.fittingPeriod, 0.0063, 1e-12) << "100 s in 16000 points";
}

} // namespace

namespace {

TEST(ProgramTimeAxis, SpansEveryPassOfTheCycles) {
    Document doc;
    ResetToDefaults(doc);
    doc.Current.Period = 0.01;
    doc.Current.ProgramText.Set("CYCLE(3); LEVEL(100,2); NEXT; OPEN(1);");
    CompileProgram(doc);
    SetTimeAxisToProgram(doc);
    EXPECT_EQ(doc.Current.TimeMaxText.str(), "7 s") << "three passes of 2 s and 1 s open";
    // Without cycles the program's nodes say it, as they always did.
    doc.Current.ProgramText.Set("LEVEL(100,2); UNTIL(>5); OPEN(1);");
    CompileProgram(doc);
    SetTimeAxisToProgram(doc);
    EXPECT_EQ(doc.Current.TimeMaxText.str(), "3 s");
}

} // namespace
