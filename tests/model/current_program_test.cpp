/*
 * Checks the path of a current program from its text to the points to be measured. The text is
 * split into statements, these are compiled into a table of nodes with time, value and kind, and
 * the schedule samples the program at a fixed period. Numbers in the text are scaled by a unit
 * factor passed along with it, so 100 with 1e-9 means 1e-7 A. The last tests take the time axis
 * from the program's duration and compare the uncapped point count with the schedule actually
 * built.
 */
#include "model/current_program.h"
#include "model/units.h"

#include "case_print.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace orvanex;

namespace {

// Args may list fewer values than a statement holds; only the listed ones are compared.
struct Expected {
    Statement::Kind Kind;
    std::vector<double> Args;
};

// Name becomes part of the test's name, so it must be unique in the table and consist of letters,
// digits or underscores.
struct SplitCase {
    const char* Name;
    std::string Text;
    std::vector<Expected> Statements;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SplitCase. Without it the struct would be shown as raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << model_test::Plain(c.Text);
}

class Splitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, RecognisesTheStatementsAsWritten) {
    const SplitCase& c = GetParam();
    const std::vector<Statement> got = SplitProgram(c.Text);
    // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(got.size(), c.Statements.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, c.Statements[i].Kind) << "statement " << i;
        for (std::size_t a = 0; a < c.Statements[i].Args.size(); ++a)
            EXPECT_DOUBLE_EQ(got[i].args[a], c.Statements[i].Args[a])
                << "statement " << i << " arg " << a;
    }
}

const auto L = Statement::Level;
const auto R = Statement::Linear;
const auto O = Statement::Open;
const auto K = Statement::Close;

// The character after a semicolon is dropped, whatever it is. That is harmless for a space or line
// break, but LEVEL directly after a semicolon loses its L and is not recognised, while in
// ";;LEVEL(1,2);" the second semicolon is the one dropped. CLOSE is looked for before OPEN and
// takes the text in front of it along, so "OPEN(CLOSE(3);" yields only the CLOSE, whereas
// "CLOSE(OPEN(3);" yields both, with 0 as the argument of CLOSE.
INSTANTIATE_TEST_SUITE_P(
    Cases, Splitting,
    ::testing::Values(
        SplitCase{"Default", "Linear (-400,400,50);", {{R, {-400, 400, 50}}}},
        SplitCase{"LinesWithCrLf",
                  "LEVEL(100,2);\r\nOPEN(1);\r\nLEVEL(-100,2);",
                  {{L, {100, 2}}, {O, {1}}, {L, {-100, 2}}}},
        SplitCase{"LinesWithLfOnly", "CLOSE(3);\nOPEN(2);", {{K, {3}}, {O, {2}}}},
        SplitCase{"LowerCaseAndSpaces", "level ( 100 , 2 ) ;", {{L, {100, 2}}}},
        SplitCase{"NoSeparatorLosesTheFirstLetter", "LEVEL(1,2);LEVEL(3,4);", {{L, {1, 2}}}},
        SplitCase{"SpaceSeparator", "LEVEL(1,2); LEVEL(3,4);", {{L, {1, 2}}, {L, {3, 4}}}},
        SplitCase{"NoSemicolon", "LEVEL(1,2)", {}},
        SplitCase{"TextAfterTheLastSemicolonIgnored", "OPEN(1);\r\nLEVEL(5,5)", {{O, {1}}}},
        SplitCase{"UnknownStatementSkipped", "FOO(1);\r\nOPEN(4);", {{O, {4}}}},
        SplitCase{"InvalidArgumentsCountAsZero",
                  "LEVEL(abc,2);\r\nLINEAR(1,,x);",
                  {{L, {0, 2}}, {R, {1, 0, 0}}}},
        SplitCase{"MissingArgumentIsZero", "LEVEL(5);", {{L, {5, 0}}}},
        SplitCase{"SurplusArgumentsSpoilTheLast", "LEVEL(1,2,3);", {{L, {1, 0}}}},
        SplitCase{"CharactersBeforeTheKeywordIgnored", "\tx LEVEL(1,2);", {{L, {1, 2}}}},
        SplitCase{"TabInsideAnArgument", "LEVEL(1,\t2);", {{L, {1, 0}}}},
        SplitCase{"CutAtFortyCharacters",
                  "LEVEL(1,123456789012345678901234567890123);",
                  {{L, {1, 123456789012345678901234567890.0}}}},
        SplitCase{"EmptyStatements", ";;LEVEL(1,2);", {{L, {1, 2}}}},
        // Each keyword is tested on what the previous one left.
        SplitCase{"KeywordsChainInOrder", "CLOSE(OPEN(3);", {{K, {0}}, {O, {3}}}},
        SplitCase{"LaterKeywordFirstInText", "OPEN(CLOSE(3);", {{K, {3}}}},
        SplitCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------

struct Node {
    // Value is the expected result after scaling by the unit factor.
    double Time, Value;
    PointKind Kind;
};

// Entry 0 of the table is not counted in Count and stays at time 0; the program's own nodes start
// at entry 1. A failed ASSERT leaves only this helper, and the calling test goes on.
void ExpectNodes(const CompiledProgram& p, const std::vector<Node>& nodes) {
    ASSERT_EQ(p.Count, std::int16_t(nodes.size()));
    EXPECT_EQ(p.Points[0].Time, 0);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const ProgramPoint& got = p.Points[i + 1];
        // The tolerances are absolute and suit values of about 1e-9 to 1e-5; a relative check
        // would be of no use for nodes at zero.
        EXPECT_NEAR(got.Time, nodes[i].Time, 1e-12) << "node " << i + 1;
        EXPECT_NEAR(got.Value, nodes[i].Value, 1e-18) << "node " << i + 1;
        EXPECT_EQ(got.Kind, std::uint8_t(nodes[i].Kind)) << "node " << i + 1;
    }
}

constexpr auto D = PointKind::Drive;

// From -400 to 400 nA at 50 nA/s takes 800 / 50 = 16 s.
TEST(Compiling, DefaultProgramIsASixteenSecondRamp) {
    CompiledProgram p;
    CompileProgram("Linear (-400,400,50);", 1e-9, p);
    ExpectNodes(p, {{0, -4e-7, D}, {16, 4e-7, D}});
    EXPECT_DOUBLE_EQ(p.Duration(), 16);
}

// Each statement adds a start and an end node. Where two statements meet, both nodes carry the
// same time, which makes the step: at 2 s the table holds 1e-7 and then 0.
TEST(Compiling, StepsAndOpenCircuitFollowOneAnother) {
    CompiledProgram p;
    CompileProgram("LEVEL(100,2);\r\nOPEN(1);\r\nLEVEL(-100,2);", 1e-9, p);
    ExpectNodes(p, {{0, 1e-7, D},
                    {2, 1e-7, D},
                    {2, 0, PointKind::Open},
                    {3, 0, PointKind::Open},
                    {3, -1e-7, D},
                    {5, -1e-7, D}});
    EXPECT_DOUBLE_EQ(p.Duration(), 5);
}

// A negative duration is not refused here but moves the time back, from 4 s to 3 s. The falling
// ramp has a negative rate, so its duration is positive: (0 - 10) / -5 = 2 s.
TEST(Compiling, ClosedCircuitNegativeDurationAndRampWithNegativeRate) {
    CompiledProgram p;
    CompileProgram("CLOSE(4);\r\nLEVEL(1,-1);\r\nLINEAR(10,0,-5);", 1e-6, p);
    ExpectNodes(p, {{0, 0, PointKind::Close},
                    {4, 0, PointKind::Close},
                    {4, 1e-6, D},
                    {3, 1e-6, D},
                    {3, 1e-5, D},
                    {5, 0, D}});
}

TEST(Compiling, WithoutStatementsNodeZeroKeepsItsValueAndKind) {
    CompiledProgram p;
    // Marker values that differ from the defaults. The old time of 9 must not turn up as the
    // duration, while value and kind have to survive.
    p.Points[0] = ProgramPoint{9, 3e-9, 7};
    CompileProgram("no statement at all", 1e-9, p);
    EXPECT_EQ(p.Count, 0);
    EXPECT_EQ(p.Duration(), 0);
    EXPECT_EQ(p.Points[0].Value, 3e-9);
    EXPECT_EQ(p.Points[0].Kind, 7);
}

// A rate of zero would otherwise mean a division by zero. Such a ramp still adds its two nodes,
// both at the same time, so the value jumps from 1 to 5 nA.
TEST(Compiling, RampWithRateZeroOrNoRiseTakesNoTime) {
    CompiledProgram p;
    CompileProgram("LINEAR(1,5,0);\r\nLINEAR(3,3,10);\r\nLEVEL(2,1);", 1e-9, p);
    ExpectNodes(
        p, {{0, 1e-9, D}, {0, 5e-9, D}, {0, 3e-9, D}, {0, 3e-9, D}, {0, 2e-9, D}, {1, 2e-9, D}});
}

// The statement has to bring its own separator, since the character after a semicolon is dropped
// when the program is split.
std::string Repeat(const std::string& statement, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += statement;
    return text;
}

// Fifty statements of two nodes each give the 100 nodes, and at 1 s each a duration of 50 s.
// Counting goes past the limit and reports all 60, which is how a program that does not fit can be
// noticed.
TEST(Compiling, OnlyTheFirstFiftyStatementsFitTheTable) {
    const std::string fifty = Repeat("LEVEL(1,1);\r\n", 50);
    const std::string sixty = Repeat("LEVEL(1,1);\r\n", 60);
    EXPECT_EQ(CountProgramStatements(sixty), 60);
    EXPECT_TRUE(ProgramFitsTable(fifty));
    EXPECT_FALSE(ProgramFitsTable(sixty));

    // Short statements without line breaks: far more than fit the record.
    const std::string many = Repeat("OPEN(1); ", 2000);
    CompiledProgram p;
    for (const std::string* text : {&sixty, &many}) {
        CompileProgram(*text, 1e-9, p);
        EXPECT_EQ(p.Count, 100);
        EXPECT_DOUBLE_EQ(p.Duration(), 50);
    }
    // At 0.5 s per point, the 50 s in the table give 100 points; all sixty statements would give
    // 120.
    Points points;
    EXPECT_EQ(BuildSchedule(sixty, 0.5, 1e-9, points), 100); // the schedule matches the table
}

// ---------------------------------------------------------------------------

TEST(Scheduling, DefaultProgramGivesSixteenHundredPoints) {
    // Starts with three old points to show that the schedule replaces the content and does not
    // append to it.
    Points points(3, MeasuredPoint{1, 1, 1});
    ASSERT_EQ(BuildSchedule("Linear (-400,400,50);", 0.01, 1e-9, points), 1600);
    ASSERT_EQ(points.size(), 1600u);
    // Times and currents as the data file's 6-byte reals hold them.
    EXPECT_EQ(points[0].Time, 0);
    // A point carries the ramp's value at the end of its period, not at its start: -400 + 50 *
    // 0.01 = -399.5 nA at time 0. So the last point, at 15.99 s, reaches the full 400 nA.
    EXPECT_EQ(points[0].Current, RoundToReal6(-399.5e-9));
    EXPECT_EQ(points[1].Time, RoundToReal6(0.01));
    EXPECT_EQ(points[1].Current, RoundToReal6(-399e-9));
    EXPECT_NEAR(points[799].Current, 0, 1e-20);
    EXPECT_EQ(points[1599].Time, RoundToReal6(15.99));
    EXPECT_EQ(points[1599].Current, RoundToReal6(400e-9));
    for (std::size_t k = 0; k < points.size(); ++k) {
        // Times have to come from the index times the period. Adding up periods would let rounding
        // errors grow and break this exact comparison.
        ASSERT_EQ(points[k].Time, RoundToReal6(double(k) * 0.01));
        ASSERT_EQ(points[k].Potential, 0);
    }
}

// The end value is compared exactly, because a ramp built by adding steps could miss it by a
// rounding error. Most of these periods have no exact binary form, so the count must also be
// rounded to m rather than cut off at m - 1.
TEST(Scheduling, TheLastPointOfARampIsItsEndValue) {
    Points points;
    for (int m = 1; m <= 400; ++m) {
        ASSERT_EQ(BuildSchedule("LINEAR(0,1,1);", 1.0 / m, 1.0, points), m);
        ASSERT_EQ(points.back().Current, 1.0) << m << " steps";
        ASSERT_EQ(BuildSchedule("LINEAR(-400,400,1);", 800.0 / m, 1e-9, points), m);
        ASSERT_EQ(points.back().Current, RoundToReal6(400 * 1e-9)) << m << " steps";
    }
}

// Points is the count expected at a period of 0.5 s.
struct LevelCase {
    double Duration;
    std::size_t Points;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
    *os << c.Duration << " s";
}

class LevelAtHalfSecond : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelAtHalfSecond, RoundsTheCountHalvesAwayFromZero) {
    Points points;
    // Two decimals hold every duration in the table exactly; a case with a third decimal would be
    // rounded before it is tested.
    const std::string text = "LEVEL(5," + FormatFixed(GetParam().Duration, 2) + ");";
    EXPECT_EQ(BuildSchedule(text, 0.5, 1e-9, points), GetParam().Points) << text;
    ASSERT_EQ(points.size(), GetParam().Points);
    for (const MeasuredPoint& pt : points)
        EXPECT_EQ(pt.Current, RoundToReal6(5e-9));
}

// 0.75 s is 1.5 periods and gives 2 points, 1.25 s is 2.5 periods and gives 3, where rounding
// halves to even would give 2. 0.2 s is 0.4 periods and gives none, and a negative duration counts
// as none instead of lowering the total.
INSTANTIATE_TEST_SUITE_P(Cases, LevelAtHalfSecond,
                         ::testing::Values(LevelCase{0.7, 1}, LevelCase{0.75, 2}, LevelCase{0.2, 0},
                                           LevelCase{1.25, 3}, LevelCase{-3, 0}));

// The three statements give 1, 2 and 3 points (0.7, 1 and 1.5 s at 0.5 s each). OPEN starts at the
// next grid time, 0.5 s, and not at 0.7 s, so rounding a count leaves no gap or overlap in the
// times.
TEST(Scheduling, PointsRunOnOneGridThroughAllStatements) {
    Points points;
    ASSERT_EQ(BuildSchedule("LEVEL(1,0.7);\r\nOPEN(1);\r\nLINEAR(0,3,2);", 0.5, 1e-3, points), 6);
    const double times[] = {0, 0.5, 1.0, 1.5, 2.0, 2.5};
    const double currents[] = {1e-3, 0, 0, 1e-3, 2e-3, 3e-3};
    for (int k = 0; k < 6; ++k) {
        EXPECT_DOUBLE_EQ(points[k].Time, times[k]) << k;
        EXPECT_EQ(points[k].Current, RoundToReal6(currents[k])) << k;
    }
}

// The first level fills 10000 points, the second is cut after 6000 of its 10000, and the third
// adds none.
TEST(Scheduling, StopsAtSixteenThousandPointsInsideAStatement) {
    Points points;
    EXPECT_EQ(BuildSchedule("LEVEL(1,100);\r\nLEVEL(2,100);\r\nLEVEL(3,1);", 0.01, 1e-9, points),
              16000);
    ASSERT_EQ(points.size(), 16000u);
    EXPECT_EQ(points[9999].Current, RoundToReal6(1e-9));
    EXPECT_EQ(points[15999].Current, RoundToReal6(2e-9));
    // The plain count would be 1e68, beyond the standard integer types, so it must be limited
    // before it is converted.
    EXPECT_EQ(BuildSchedule("LEVEL(1,1e38);", 1e-30, 1e-9, points), 16000);
}

// Both points come from the LEVEL. With LINEAR(0,0,0) rise and rate are both zero, and 0 / 0 must
// not reach the count.
TEST(Scheduling, RampWithRateZeroOrEqualEndsAddsNoPoints) {
    Points points;
    EXPECT_EQ(BuildSchedule("LINEAR(1,5,0);\r\nLINEAR(2,2,5);\r\nLEVEL(1,1);", 0.5, 1e-9, points),
              2);
    EXPECT_EQ(BuildSchedule("LINEAR(0,0,0);", 0.5, 1e-9, points), 0);
}

// NaN compares false with everything, so a plain test for a period of zero or less would let it
// through. Infinity is refused too, and the five old points have to be cleared.
TEST(Scheduling, APeriodThatIsNotPositiveSchedulesNothing) {
    for (double period : {0.0, -0.01, std::nan(""), double(INFINITY)}) {
        Points points(5);
        EXPECT_EQ(BuildSchedule("Linear (-400,400,50);", period, 1e-9, points), 0) << period;
        EXPECT_TRUE(points.empty());
    }
}

TEST(Scheduling, DocumentFormSetsTheScheduledCount) {
    Document doc;
    ResetToDefaults(doc);
    BuildSchedule(doc);
    EXPECT_EQ(doc.ScheduledPointCount, 1600);
    EXPECT_EQ(doc.Data.size(), 1600u);
}

// ---------------------------------------------------------------------------

TEST(TimeAxisFromProgram, DefaultProgramGivesZeroToSixteenSeconds) {
    Document doc;
    ResetToDefaults(doc);
    // The axis and its texts start out wrong, so the checks below pass only if both are rewritten.
    doc.Current.TimeMinText.Set("5 s");
    doc.Current.TimeMaxText.Set("1 h");
    doc.TimeAxis = AxisRange{};
    SetTimeAxisToProgram(doc);
    EXPECT_EQ(doc.Current.TimeMinText.str(), "0");
    EXPECT_EQ(doc.Current.TimeMaxText.str(), "16 s");
    EXPECT_EQ(doc.TimeAxis, DefaultTimeAxis());
}

TEST(TimeAxisFromProgram, ProgramWithoutStatementsLeavesTheAxis) {
    Document doc;
    ResetToDefaults(doc);
    // Without a semicolon this is no statement, so the duration is 0. The text field then follows
    // the program and shows 0 s, but the axis keeps its range, since one from 0 to 0 would be
    // empty.
    doc.Current.ProgramText.Set("LEVEL(1,2)");
    CompileProgram(doc);
    const AxisRange before{0, 90, 90, 2, 1, "s"};
    doc.TimeAxis = before;
    SetTimeAxisToProgram(doc);
    EXPECT_EQ(doc.Current.TimeMaxText.str(), "0 s");
    EXPECT_EQ(doc.TimeAxis, before);
}

// 16.5 goes up to 17, where rounding halves to even would give 16. Written out, 1.5e30 would need
// 31 digits, so the text must take a shorter form that still parses back to the same number.
TEST(TimeAxisFromProgram, EndTextIsRoundedAndAlwaysFitsTheField) {
    EXPECT_EQ(ProgramEndText(16.5), "17 s");
    EXPECT_EQ(ProgramEndText(2.4), "2 s");
    EXPECT_EQ(ProgramEndText(-3), "-3 s");
    const std::string huge = ProgramEndText(1.5e30);
    EXPECT_LE(huge.size(), 20u);
    AxisRange axis;
    ASSERT_TRUE(ParseTimeAxis("0", huge, axis)) << huge;
    EXPECT_DOUBLE_EQ(axis.Max, 1.5e30);
}

TEST(SilentValues, TooManyPointsIsWarnedExactlyWhenTheScheduleIsCut) {
    struct Case {
        const char* program;
        double period;
        // A double, because the last case expects 1e68 points.
        double uncapped;
    };
    // The limit itself is not a cut: 16 s at 0.001 s gives exactly 16000 points, one period more
    // gives 16001. Counts add up over the statements, 8000 + 8001 in the third case, and a
    // negative duration adds nothing.
    for (const Case& c :
         {Case{"LEVEL(100,16);", 0.001, 16000}, Case{"LEVEL(100,16.001);", 0.001, 16001},
          Case{"LEVEL(1,8);\r\nOPEN(8.001);", 0.001, 16001},
          Case{"LEVEL(100,0.2);", 0.0005, 400}, // whatever the time axis says
          Case{"Linear (-400,400,50);", 0.0005, 32000},
          Case{"LINEAR(1,5,0);\r\nLEVEL(1,-3);", 0.001, 0}, Case{"LEVEL(1,1e38);", 1e-30, 1e68}}) {
        SCOPED_TRACE(c.program);
        Points points;
        const int built = BuildSchedule(c.program, c.period, 1e-9, points);
        EXPECT_EQ(UncappedPointCount(c.program, c.period), c.uncapped);
        EXPECT_EQ(built, std::min(c.uncapped, double(MaxPoints)));
        EXPECT_EQ(ScheduleIsCut(c.program, c.period), c.uncapped > MaxPoints);
    }
}

} // namespace
