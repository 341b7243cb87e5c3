// The analysis of a curve on small fixture curves, each showing where a
// method holds or why it finds nothing: a Sand transition rising and
// falling, one behind a double-layer ramp, a plateau with no transition, a
// noisy plateau, a pure double-layer ramp, a step too short.

#include "model/analysis.h"
#include "model/analysis_text.h"
#include "model/current_program.h"
#include "model/utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace orvanex {
namespace {

constexpr double Period = 0.01;
constexpr double MicroAmpere = 1e-6;
constexpr double Nernst = 0.025693; // RT/F at 298.15 K

// The program's schedule with each point's potential from `e` at the
// middle of its window (a point's potential is the mean of its window).
Points Curve(const std::string& program, const std::function<double(double, double)>& e) {
    Points p;
    BuildSchedule(program, Period, MicroAmpere, p);
    for (MeasuredPoint& q : p)
        q.Potential = e(q.Time + Period / 2, q.Current);
    return p;
}

Analysis Analyze(const std::string& program, const Points& p) {
    return AnalyzeMeasurement(ExpandProgram(program, Period, 1), Period, p);
}

// Karaoglanoff's curve of a reversible couple to its transition at `tau`,
// then a jump to the compliance.
double Sand(double t, double tau) {
    if (t >= tau) return 2.0;
    return 0.2 + Nernst * std::log(std::sqrt(t) / (std::sqrt(tau) - std::sqrt(t)));
}

struct Case {
    const char* name;
    std::string program;
    std::function<double(double, double)> e;
    double tau; // 0: none is found
    const char* reason;
};

TEST(Analysis, TransitionTimesAndWhyNoneIsFound) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-0.035, 0.035); // SD 20 mV
    const Case cases[] = {
        {"sand", "LEVEL(1,3);", [](double t, double) { return Sand(t, 2.0); }, 2.0, ""},
        {"falling", "LEVEL(-1,3);", [](double t, double) { return -Sand(t, 1.5); }, 1.5, ""},
        // The double layer charges at 5 V/s once the couple is spent.
        {"double-layer transition", "LEVEL(1,4);",
         [](double t, double) {
             const double tau = 2.0;
             if (t < tau) return Sand(std::min(t, tau * 0.995), tau);
             return std::min(1.5, Sand(tau * 0.995, tau) + 5 * (t - tau));
         },
         2.0, ""},
        {"plateau to the end", "LEVEL(1,3);", [](double t, double) { return Sand(t, 10); }, 0,
         "no transition within the step"},
        {"noisy plateau", "LEVEL(1,3);",
         [&](double t, double) { return Sand(t, 10) + noise(random); }, 0, "no clear rise"},
        {"double-layer ramp", "LEVEL(1,3);", [](double t, double) { return -0.4 + 0.5 * t; }, 0,
         "no transition within the step"},
        {"rise cut by the step's end", "LEVEL(1,3);",
         [](double t, double) { return t < 2.5 ? 0.2 : 0.2 + 2 * (t - 2.5); }, 0,
         "still rises at its end"},
        {"too short", "LEVEL(1,0.15);", [](double t, double) { return Sand(t, 0.1); }, 0,
         "too few points (15, 20 needed)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Points p = Curve(c.program, c.e);
        const Analysis a = Analyze(c.program, p);
        ASSERT_EQ(a.transitions.size(), 1u);
        const TransitionTime& t = a.transitions[0];
        EXPECT_EQ(t.found, c.tau > 0) << t.reason;
        if (c.tau > 0) {
            EXPECT_NEAR(t.tau, c.tau, 0.01 * c.tau);
            EXPECT_GT(t.tauError, 0);
            EXPECT_LT(t.tauError, 0.01 * c.tau);
            EXPECT_NEAR(t.itau, MicroAmpere * std::sqrt(t.tau), 1e-12);
        } else {
            EXPECT_NE(t.reason.find(c.reason), std::string::npos) << t.reason;
        }
    }
}

TEST(Analysis, OhmicDropAtEachEdgeExtrapolatedToIt) {
    // 100 kOhm in series with a potential that drifts at 10 mV/s: the drift
    // is what the extrapolation to the edge takes out.
    const std::string program = "LEVEL(1,1); LEVEL(-2,1); OPEN(1); LEVEL(0,1); LEVEL(3,1);";
    const Points p = Curve(program, [](double t, double i) { return 0.3 + 0.01 * t + i * 1e5; });
    const Analysis a = Analyze(program, p);
    // OPEN to LEVEL(0) changes no current: no edge there.
    ASSERT_EQ(a.drops.size(), 3u);
    const double before[] = {1e-6, -2e-6, 0}, after[] = {-2e-6, 0, 3e-6};
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(a.drops[k].found);
        EXPECT_NEAR(a.drops[k].before, before[k], 1e-12);
        EXPECT_NEAR(a.drops[k].after, after[k], 1e-12);
        EXPECT_NEAR(a.drops[k].resistance, 1e5, 1);
        EXPECT_EQ(a.drops[k].pointsBefore, DropPoints);
        EXPECT_EQ(a.drops[k].pointsAfter, DropPointsAfter);
    }
    EXPECT_DOUBLE_EQ(a.drops[0].time, 1.0);
}

TEST(Analysis, NoDropWhereNoReadingMovesAtTheEdge) {
    // Readings at the input's limit on both sides of the edge: a drop of 0
    // would be a bound, not a measurement.
    const std::string program = "LEVEL(1,1); LEVEL(2,1);";
    const Points p = Curve(program, [](double t, double) { return t < 0.9 ? t : 2.0; });
    const Analysis a = Analyze(program, p);
    ASSERT_EQ(a.drops.size(), 1u);
    EXPECT_FALSE(a.drops[0].found);
    EXPECT_NE(a.drops[0].reason.find("does not move at all"), std::string::npos);
}

TEST(Analysis, AnyCurveGetsAResultOrAReason) {
    // Random walks, steps of every length, points cut short and none at all.
    const std::string program = "LEVEL(1,0.3); LEVEL(-1,0.05); OPEN(0.02); LEVEL(2,1); "
                                "CYCLE(2); LEVEL(1,0.5); UNTIL(>0.5); NEXT; LINEAR(0,1,1);";
    std::mt19937 random(3);
    std::normal_distribution<double> step(0, 0.05);
    for (int round = 0; round < 50; ++round) {
        Points p = Curve(program, [&](double, double) { return 0.0; });
        double e = 0;
        for (MeasuredPoint& q : p)
            q.Potential = e += step(random);
        p.resize(std::size_t(round) * p.size() / 49);
        const Analysis a = Analyze(program, p);
        for (const TransitionTime& t : a.transitions) {
            if (t.found) {
                EXPECT_TRUE(std::isfinite(t.tau) && t.tau > 0 && std::isfinite(t.tauError));
            } else {
                EXPECT_FALSE(t.reason.empty());
            }
        }
        for (const OhmicDrop& d : a.drops)
            EXPECT_TRUE(d.found ? std::isfinite(d.resistance) : !d.reason.empty());
    }
    EXPECT_TRUE(Analyze(program, {}).transitions.empty());
}

TEST(Analysis, SlopeWithItsUncertainty) {
    Points p;
    for (int k = 0; k < 5; ++k)
        p.push_back({double(k), 0, 1.0 + 0.5 * k + (k % 2 ? 0.01 : -0.01)});
    const LineStats fit = FitTimeWindow(p, 0.5, 4);
    EXPECT_EQ(fit.n, 4u);
    ASSERT_TRUE(fit.solved);
    // Residuals -+-+ of 0.01 about the points 1..4: a closed form.
    EXPECT_NEAR(fit.slope, 0.5 - 0.02 * 3 / 5 * (1.0 / 3), 1e-3);
    EXPECT_GT(fit.slopeError, 0);
    EXPECT_GT(fit.rSquared, 0.999);
    EXPECT_LT(fit.rSquared, 1);
    EXPECT_EQ(FitTimeWindow(p, 5, 6).n, 0u);
    EXPECT_FALSE(FitTimeWindow(p, 2, 2).solved);
    // Two points: a line without an error.
    const LineStats two = FitTimeWindow(p, 0, 1);
    EXPECT_TRUE(two.solved);
    EXPECT_DOUBLE_EQ(two.slopeError, 0);
}

TEST(Analysis, SandInvertsBothWays) {
    // 1 mM, D = 1e-5 cm2/s, 0.01 cm2, n = 1.
    const double itau = Faraday * 0.01 * 1e-6 * std::sqrt(M_PI * 1e-5) / 2;
    EXPECT_NEAR(SandConcentration(itau, 1, 0.01, 1e-5), 1e-6, 1e-15);
    EXPECT_NEAR(SandDiffusion(itau, 1, 0.01, 1e-6), 1e-5, 1e-14);
}

TEST(AnalysisText, TablesAlignByCharacterAndCopyWithTabs) {
    Analysis a;
    TransitionTime found;
    found.statement = 1;
    found.current = 1.912e-6;
    found.found = true;
    found.tau = 2.00441;
    found.tauError = 0.0029;
    found.itau = 2.7071e-6;
    TransitionTime none = found;
    none.statement = 3;
    none.cycle = "2";
    none.found = false;
    none.reason = "too few points (5, fewer than 20)";
    a.transitions = {found, none};
    OhmicDrop d;
    d.time = 2;
    d.before = 1e-5;
    d.found = true;
    d.drop = -9.89e-4;
    d.resistance = 98.9;
    d.pointsBefore = 3;
    d.pointsAfter = 4;
    a.drops = {d};

    SandInput sand;
    ASSERT_EQ(ParseSandInput(" 1", "0.0314", "1", "", sand), "");
    const TextTable t = TransitionTable(a, sand);
    ASSERT_EQ(t.header.size(), 8u);
    EXPECT_EQ(t.header[6], "D [cm\xC2\xB2/s]");
    EXPECT_EQ(t.rows[0][3], "2.0044");
    EXPECT_EQ(t.rows[1][0], "3 (cycle 2)");
    EXPECT_EQ(t.rows[1][7], "none: too few points (5, fewer than 20)");
    EXPECT_EQ(TabbedText(DropTable(a)), "Edge [s]\tBefore\tAfter\t\xCE\x94"
                                        "E\tR [\xCE\xA9]\t"
                                        "Points\tNote\n2\t10 \xC2\xB5"
                                        "A\t0 A\t-989 \xC2\xB5V\t"
                                        "98.9\t3 + 4\t\n");
    // Every column starts at one character position in every line, whatever
    // the bytes of its UTF-8 cells.
    const std::string aligned = AlignedText(t);
    const std::string header = aligned.substr(0, aligned.find('\n'));
    const std::string row =
        aligned.substr(header.size() + 1, aligned.find('\n', header.size() + 1));
    EXPECT_EQ(Utf8CharCount(header.substr(0, header.find("\xC2\xB1"))),
              Utf8CharCount(row.substr(0, row.find("0.0029"))));
}

TEST(AnalysisText, SandInputAndSummaryLines) {
    struct {
        const char *n, *area, *c, *d;
        const char* problem; // "" accepted
    } cases[] = {
        {"", " ", "", "", ""},
        {"2", "0.5", "", "1e-5", ""},
        {"2", "0.5", "1", "1e-5", "needs n and the area with one of"},
        {"2", "", "1", "", "needs n and the area with one of"},
        {"two", "0.5", "1", "", "n needs a positive number, not \"two\""},
        {"1", "-1", "1", "", "The area needs a positive number"},
        {"1", "1", "nan", "", "The concentration needs a positive number"},
        {"1", "1", "", "0", "The diffusion coefficient needs a positive number"},
    };
    for (const auto& c : cases) {
        SandInput s;
        s.n = 99;
        const std::string problem = ParseSandInput(c.n, c.area, c.c, c.d, s);
        SCOPED_TRACE(c.n + std::string("|") + c.area + "|" + c.c + "|" + c.d);
        if (!*c.problem) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(s.given, *c.n != 0);
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
            EXPECT_EQ(s.n, 99); // left alone
        }
    }

    Analysis a;
    a.transitions.resize(12);
    for (TransitionTime& t : a.transitions) {
        t.found = false;
        t.reason = "no clear rise";
    }
    const auto lines = AnalysisSummaryLines(a, {}, 5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "... and 8 more (Work > Analysis and orvanex analyze list all)");
    EXPECT_EQ(AnalysisSummaryLines({}, {}, 5).size(), 1u);
}

} // namespace
} // namespace orvanex
