// The run of a program with steps that end on a potential, cycles and a
// safety window: the schedule after an early end (times, counts, the cap),
// the cell's state at each step's first point, the cycle of each point, the
// ends told, and a point outside the window ending the run with the circuit
// open. On the recording driver, whose load gives the potential of each
// current, so the points that meet a limit are known.

#include "acquisition/measurement_run.h"
#include "model/current_program.h"
#include "model/step_replay.h"
#include "model/units.h"
#include "platform/status_fields.h"
#include "tests/support/recording_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace orvanex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

struct Messages : MessageService {
    void ShowMessage(int) override {}
};

struct Host : HeadlessRunHost {
    std::mutex mutex;
    std::map<int, std::vector<std::string>> texts;
    void SetStatusText(int id, const std::string& text) override {
        std::lock_guard l(mutex);
        texts[id].push_back(text);
    }
};

const std::set<std::string> Conversions = {"AdcStartConversion", "AdcReadRaw", "TimerElapsed"};

// A 4 MOhm load: -110 nA reads -440 mV, 100 nA +400 mV (the 500 mV range).
struct StepsRun {
    Document doc;
    RecordingDriver driver;
    Messages messages;
    DeviceLink devices{driver, messages};
    CalibrationTable calibration;
    Host host;
    MeasurementRun run{doc, devices, calibration, host};

    StepsRun(const std::string& program, double period) {
        ResetToDefaults(doc);
        doc.Current.ProgramText.Set(program);
        doc.Current.Period = period;
        driver.SetUnlogged(Conversions);
        driver.SetConversionTime(period / 10);
        driver.SetLoadFunction([](double amperes) { return amperes * 4e6; });
    }
    // The mode calls before each point's output, by point.
    std::vector<std::vector<std::string>> ModeCallsPerPoint() const {
        std::vector<std::string> calls = driver.Calls();
        auto it = std::find(calls.begin(), calls.end(), "TimerStart(1)");
        std::vector<std::vector<std::string>> points;
        std::vector<std::string> pending;
        for (; it != calls.end(); ++it) {
            if (*it == "KvelRangeFactor()") {
                points.push_back(pending);
                pending.clear();
            } else if (it->rfind("KvelMode", 0) == 0 || it->rfind("KvelSetElectrodes", 0) == 0) {
                pending.push_back(*it);
            }
        }
        return points;
    }
};

TEST(StepsRun, AStepEndedEarlyMovesTheRestEarlierAndItsCellStateWithIt) {
    // 10 points of -110 nA meet the limit at once; 10 of 100 nA and 10 open follow.
    StepsRun f("LEVEL(-110,1); UNTIL(<-400); LEVEL(100,1); OPEN(1);", 0.1);
    f.run.RunCommand();

    ASSERT_EQ(f.doc.Data.size(), 21u);
    EXPECT_EQ(f.doc.ScheduledPointCount, 21);
    EXPECT_EQ(f.run.ScheduledCount(), 21);
    EXPECT_EQ(f.run.End(), RunEnd::Completed);
    for (std::size_t k = 0; k < f.doc.Data.size(); ++k)
        EXPECT_EQ(f.doc.Data[k].Time, RoundToReal6(double(k) * 0.1)) << k;
    EXPECT_EQ(f.doc.Data[0].Current, RoundToReal6(-110e-9));
    EXPECT_EQ(f.doc.Data[1].Current, RoundToReal6(100e-9));
    EXPECT_EQ(f.doc.Data[11].Current, 0);

    const auto modes = f.ModeCallsPerPoint();
    ASSERT_EQ(modes.size(), 21u);
    EXPECT_THAT(modes[0], ElementsAre("KvelModeProgram()", "KvelSetElectrodes(2)"));
    EXPECT_THAT(modes[1], ElementsAre("KvelModeProgram()", "KvelSetElectrodes(2)"));
    EXPECT_THAT(modes[11], ElementsAre("KvelModeOpen()"));
    for (std::size_t k = 2; k < modes.size(); ++k)
        if (k != 11) EXPECT_TRUE(modes[k].empty()) << k;

    const std::vector<ToldStepEnd> ends = f.run.StepEnds();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].point, 0u);
    EXPECT_EQ(ends[0].time, 0);
    EXPECT_EQ(ends[0].statement, 1);
    EXPECT_EQ(ends[0].cycle, "");
    EXPECT_NEAR(ends[0].potential, -0.44, 1e-4);
    // A reader of the points finds the same end.
    const StepReplay replay = ReplaySteps(f.doc.Current, f.doc.Data);
    ASSERT_EQ(replay.ends.size(), 1u);
    EXPECT_EQ(replay.ends[0].point, 0u);
    EXPECT_FALSE(replay.cycles);
}

TEST(StepsRun, AnEarlyEndFillsTheRoomItFreesUpToTheCap) {
    // 40 + 20000 points are cut at 16000; ending the first step at its first
    // point lets the second fill 15999.
    StepsRun f("LEVEL(-110,4); UNTIL(<-400); LEVEL(100,2000);", 0.1);
    f.driver.SetConversionTime(0.05);
    f.run.RunCommand();

    ASSERT_EQ(f.doc.Data.size(), std::size_t(MaxPoints));
    EXPECT_EQ(f.doc.ScheduledPointCount, MaxPoints);
    EXPECT_EQ(f.doc.Data[1].Current, RoundToReal6(100e-9));
    EXPECT_EQ(f.doc.Data.back().Time, RoundToReal6((MaxPoints - 1) * 0.1));
    EXPECT_EQ(f.run.StepEnds().size(), 1u);
}

TEST(StepsRun, CyclesRepeatWithTheirEndsAndEachPointKnowsItsPass) {
    StepsRun f("CYCLE(3); LEVEL(-110,1); UNTIL(<-400); LEVEL(100,1); NEXT;", 0.1);
    f.run.RunCommand();

    // Each pass: one point of the first step, ten of the second.
    ASSERT_EQ(f.doc.Data.size(), 33u);
    EXPECT_EQ(f.doc.ScheduledPointCount, 33);
    EXPECT_TRUE(f.run.HasCycles());
    for (int k = 0; k < 33; ++k)
        EXPECT_EQ(f.run.PointCycle(k), std::to_string(k / 11 + 1)) << k;
    const std::vector<ToldStepEnd> ends = f.run.StepEnds();
    ASSERT_EQ(ends.size(), 3u);
    for (std::size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(ends[n].point, 11 * n);
        EXPECT_EQ(ends[n].time, RoundToReal6(1.1 * double(n)));
        EXPECT_EQ(ends[n].cycle, std::to_string(n + 1));
    }
    EXPECT_EQ(f.run.StepEnds(2).size(), 1u);
    const auto modes = f.ModeCallsPerPoint();
    for (int k : {0, 1, 11, 12, 22, 23})
        EXPECT_FALSE(modes[std::size_t(k)].empty()) << k;
    EXPECT_TRUE(modes[5].empty());

    // The time axis spans every pass, not the one the nodes hold.
    EXPECT_EQ(f.doc.Current.TimeMaxText.str(), ProgramEndText(60 * 0.1));

    // The stored points replay to the same passes.
    const StepReplay replay = ReplaySteps(f.doc.Current, f.doc.Data);
    ASSERT_EQ(replay.pointCycles.size(), 33u);
    for (int k = 0; k < 33; ++k)
        EXPECT_EQ(replay.pointCycles[std::size_t(k)], f.run.PointCycle(k)) << k;
    EXPECT_EQ(replay.ends.size(), 3u);
}

TEST(StepsRun, TheStatusStripShowsThePassAndTheLastEndOnlyForTheNewForms) {
    StepsRun f("CYCLE(2); LEVEL(-110,0.5); UNTIL(<-400); LEVEL(100,0.5); NEXT;", 0.1);
    f.run.RunCommand();
    const std::vector<std::string>& shown = f.host.texts[ids::FieldLastReadout];
    // The fields are emptied at the end.
    ASSERT_EQ(shown.size(), 12u + 1);
    EXPECT_EQ(shown[0], "cycle 1; end " + FormatQuantity(0, f.doc.TimeAxis, true) + ", -440.0 mV");
    EXPECT_EQ(shown[7], "cycle 2; end " + FormatQuantity(RoundToReal6(0.6), f.doc.TimeAxis, true) +
                            ", -440.0 mV");
    EXPECT_EQ(shown[12], "");

    StepsRun plain("LEVEL(-110,0.5); LEVEL(100,0.5);", 0.1);
    plain.run.RunCommand();
    EXPECT_THAT(plain.host.texts[ids::FieldLastReadout], ElementsAre(""));
    EXPECT_EQ(plain.host.texts[ids::FieldIndex].size(), 10u + 1);
}

TEST(StepsRun, APointOutsideTheSafetyWindowEndsTheRunAtOnceWithTheCircuitOpen) {
    struct Case {
        const char* program;
        std::optional<std::pair<double, double>> window;
    } cases[] = {
        {"WINDOW(-420,420); LEVEL(50,1); LEVEL(-110,1); LEVEL(50,1);", std::nullopt},
        // --safety's window, on a program without the forms.
        {"LEVEL(50,1); LEVEL(-110,1); LEVEL(50,1);", std::make_pair(-0.42, 0.42)},
        // It replaces the program's.
        {"WINDOW(-100,100); LEVEL(50,1); LEVEL(-110,1); LEVEL(50,1);", std::make_pair(-0.42, 0.42)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        StepsRun f(c.program, 0.1);
        f.run.SetSafetyWindow(c.window);
        f.run.RunCommand();

        // The point outside is the last kept.
        ASSERT_EQ(f.doc.Data.size(), 11u);
        EXPECT_NEAR(f.doc.Data.back().Potential, -0.44, 1e-4);
        EXPECT_EQ(f.run.End(), RunEnd::SafetyWindow);
        ASSERT_TRUE(f.run.SafetyStopped());
        EXPECT_EQ(f.run.SafetyStopped()->point, 10);
        EXPECT_EQ(f.run.EndProblem(),
                  "Point 10 at 1 s measured " +
                      QuantityText(f.doc.Data.back().Potential, f.doc.PotentialAxis) +
                      ", outside the safety window -420 mV to 420 mV: the run was ended there "
                      "with the circuit open. The 11 points measured are kept.");
        // Opened after the point's reading, before the devices close; no
        // output follows but the closing's zero.
        const std::vector<std::string> calls = f.driver.Calls();
        const auto open = std::find(calls.begin(), calls.end(), "KvelModeOpen()");
        ASSERT_NE(open, calls.end());
        const auto lastReading =
            std::find_if(calls.rbegin(), calls.rend(), [](const std::string& s) {
                return s.rfind("AdcRawToValue", 0) == 0;
            }).base();
        EXPECT_LE(lastReading - calls.begin(), open - calls.begin());
        std::vector<std::string> outputs;
        for (auto it = open; it != calls.end(); ++it)
            if (it->rfind("DacOutput", 0) == 0 || it->rfind("KvelMode", 0) == 0)
                outputs.push_back(*it);
        EXPECT_THAT(outputs, ElementsAre("KvelModeOpen()", "DacOutput(0)"));
    }

    // A reading that is no number lies outside every window.
    StepsRun broken("WINDOW(-450,450); LEVEL(50,1);", 0.1);
    broken.driver.SetAdcRanges(0, {NAN}, {"range"});
    broken.run.RunCommand();
    EXPECT_EQ(broken.doc.Data.size(), 1u);
    EXPECT_EQ(broken.doc.Data[0].Potential, 0) << "as the file stores it";
    EXPECT_EQ(broken.run.End(), RunEnd::SafetyWindow);
    EXPECT_THAT(broken.run.EndProblem(), HasSubstr("measured NaN mV, outside"));

    // Inside the window the run measures every point.
    StepsRun inside("WINDOW(-450,450); LEVEL(50,1); LEVEL(-110,1);", 0.1);
    inside.run.RunCommand();
    EXPECT_EQ(inside.doc.Data.size(), 20u);
    EXPECT_EQ(inside.run.End(), RunEnd::Completed);
    EXPECT_EQ(inside.run.EndProblem(), "");
}

TEST(StepsRun, AProgramWithoutTheFormsSchedulesAndSwitchesAsBefore) {
    StepsRun f("LEVEL(100,1);\r\nOPEN(1);", 0.25);
    f.run.RunCommand();
    Points expected;
    ASSERT_EQ(BuildSchedule("LEVEL(100,1);\r\nOPEN(1);", 0.25, 1e-9, expected), 8);
    ASSERT_EQ(f.doc.Data.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(f.doc.Data[k].Time, expected[k].Time);
        EXPECT_EQ(f.doc.Data[k].Current, expected[k].Current);
    }
    EXPECT_FALSE(f.run.Extended());
    EXPECT_TRUE(f.run.StepEnds().empty());
    EXPECT_EQ(f.run.PointCycle(3), "");
}

} // namespace
} // namespace orvanex
