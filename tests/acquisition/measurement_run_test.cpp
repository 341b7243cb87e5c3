/*
 * Checks a MeasurementRun from its start to the release of the devices, on a recording driver with
 * scripted answers and on the simulated instrument with a virtual clock. A test sets up the
 * document and driver, then calls RunCommand, or Begin, Measure and Finish in that order when it
 * must act between the stages. Afterwards it compares the driver's call log, the stored points,
 * the description and what the window was asked to do. Sampling and plotting run on different
 * threads, so the window double locks its records, and hooks change the instrument's answers in
 * the middle of a run.
 */
#include "acquisition/measurement_run.h"
#include "model/current_program.h"
#include "model/units.h"
#include "platform/status_fields.h"
#include "simulator/simulated_instrument.h"
#include "tests/acquisition/scheduling_rights.h"
#include "tests/support/forwarding_driver.h"
#include "tests/support/recording_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <unistd.h>

namespace orvanex {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Keeps the numbers of the messages shown instead of opening a window, so an empty list means that
// opening the devices raised no complaint, and 1 is the number seen when a module is not ready.
struct Messages : MessageService {
    std::vector<int> shown;
    void ShowMessage(int number) override { shown.push_back(number); }
};

// Logs what the run asks of the window. PlotPoint and the status texts come
// from the plotting thread, so everything is kept under a lock.
struct Host : RunHost {
    // Mutable so that the const WindowCalls can lock it. It is not recursive: a method that
    // already holds it must push to the log directly, because calling Log from there would lock it
    // twice.
    mutable std::mutex mutex;
    std::vector<std::string> log;
    std::vector<MeasuredPoint> plotted;
    // This history and the map below differ on purpose in DrawGraphBase, which empties what the
    // fields show now but adds nothing here. A test can therefore tell a text the run wrote from a
    // field wiped with the graph.
    std::map<int, std::vector<std::string>> texts; // every text written, by field
    std::map<int, std::string> fields;             // what each field shows now
    bool saveAnswer = true;
    bool escapeHeld = false;
    int escapeChecks = 0;
    int repaints = 0;

    void Log(std::string s) {
        std::lock_guard l(mutex);
        log.push_back(std::move(s));
    }
    bool QuerySaveData() override {
        Log("QuerySaveData");
        return saveAnswer;
    }
    void SetStatusText(int id, const std::string& text) override {
        std::lock_guard l(mutex);
        texts[id].push_back(text);
        fields[id] = text;
        // Field 901 alone goes into the ordered log. The value fields are written from the
        // plotting thread, so their place among the window calls would vary from run to run and
        // exact comparisons of the log would fail at random.
        if (id == ids::FieldProgress) log.push_back("Status901(" + text + ")");
    }
    void SetCaption(const std::string& c) override { Log("Caption(" + c + ")"); }
    void SetWaitCursor(bool wait) override { Log(wait ? "WaitCursor" : "ArrowCursor"); }
    void RestoreZoom() override { Log("RestoreZoom"); }
    void DrawGraphBase() override {
        std::lock_guard l(mutex);
        log.push_back("DrawGraphBase");
        for (int id = 902; id <= 906; ++id)
            fields[id] = "";
    }
    void HoldGraphSurface() override { Log("HoldGraphSurface"); }
    void PlotPoint(double t, double i, double e) override {
        std::lock_guard l(mutex);
        // The order time, current, potential is that of MeasuredPoint, which lets a test compare
        // this list with the document's data directly.
        plotted.push_back({t, i, e});
    }
    void ReleaseGraphSurface() override { Log("ReleaseGraphSurface"); }
    void RepaintNow() override {
        std::lock_guard l(mutex);
        ++repaints;
    }
    bool EscapeDown() override {
        // The hook runs before the lock is taken, so it may itself use the host. The check for an
        // empty function is needed because calling an empty std::function throws.
        if (afterPoint) afterPoint(); // on the sampling thread, between points
        std::lock_guard l(mutex);
        ++escapeChecks;
        return escapeHeld;
    }
    // Lets a test change the driver's answers in the middle of a run. It fires from the Escape
    // check, which a completed run makes after each point but the last, so a counter in the hook
    // equals the number of points already measured.
    std::function<void()> afterPoint;
    // The window's calls other than status fields 902..906.
    std::vector<std::string> WindowCalls() const {
        std::lock_guard l(mutex);
        return log;
    }
};

// The clock reading given to the runs, so that the date line can be compared as text. tm_year
// counts from 1900 and tm_mon from 0, so the 2 is March and the stamp reads 2024.03.07 and
// 9:05:03: the hour has no leading zero, while month, day, minute and second have one.
std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    return t;
}

// The calls repeated for each conversion. Passing them to SetUnlogged keeps them out of Calls(),
// which would otherwise grow with every reading, while CallCount still counts them.
const std::set<std::string> Conversions = {"AdcStartConversion", "AdcReadRaw", "TimerElapsed"};

// A run on the recording driver, its window and its documents.
struct RunFixture {
    // The order of the members matters: the device link refers to the driver and the messages, and
    // the run refers to the document, the link, the table and the window. The run is built last
    // and destroyed first, so its references stay valid throughout.
    Document doc;
    RecordingDriver driver;
    Messages messages;
    DeviceLink devices{driver, messages};
    CalibrationTable calibration;
    Host host;
    MeasurementRun run{doc, devices, calibration, host};

    explicit RunFixture(const std::string& program = "LEVEL(100,1);", double period = 0.5) {
        // The defaults must come first, since they fill the whole document and would otherwise
        // overwrite the program and the period set below.
        ResetToDefaults(doc);
        doc.Current.ProgramText.Set(program);
        doc.Current.Period = period;
        run.SetClock(FixedTime);
    }
    // The calls of the run loop, grouped per point: what came before each
    // point's KvelRangeFactor (boundary switching) goes with that point.
    std::vector<std::vector<std::string>> ModeCallsPerPoint() const {
        std::vector<std::string> calls = driver.Calls();
        // Starting at the timer's start skips the checks and the preparation, which also ask for
        // KvelRangeFactor and set a mode. Counting those would shift every group by at least one
        // point.
        auto start = std::find(calls.begin(), calls.end(), "TimerStart(1)");
        std::vector<std::vector<std::string>> points;
        std::vector<std::string> pending;
        for (auto it = start; it != calls.end(); ++it) {
            // The run asks for the range factor once per point, after any switching, so the call
            // closes a group. A point without switching gives an empty group, and whatever follows
            // the last point's factor, such as the closing calls, is dropped because pending is
            // never pushed again.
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

// Writes a number the way the driver's log does. The log is compared as text, so an expected
// argument formatted in another way would differ even when the value is equal.
std::string F(double v) {
    return RecordingDriver::Format(v);
}

TEST(MeasurementRun, CallSequenceOfPrepareRunAndTheFirstPoints) {
    RunFixture f("LEVEL(100,1);", 0.5); // two points, at 0 and 0.5 s
    f.doc.Config.Electrodes = 3;
    f.calibration.CurrentZero[2] = 0.01; // the 1 uA range covers 250 nA
    f.calibration.CurrentGain[2] = 2;
    f.calibration.PotentialZero[3] = 0.001; // the 500 mV range
    f.calibration.PotentialGain[3] = 1.5;
    // Each conversion moves the run clock by 0.15 s. Point 0 closes after the first one, at 0.15
    // s. Point 1, due at 0.5 s, stays open through 0.30 and 0.45 s and closes at 0.60 s, hence its
    // three conversions.
    f.driver.SetConversionTime(0.15);
    // The readings repeat from the start when they run out. Point 0 takes 33768, and point 1 takes
    // 34768, 35768 and 33768 again, whose sum 104304 divided by 3 is the mean 34768 expected
    // below.
    f.driver.SetRawReadings({33768, 34768, 35768});

    f.run.RunCommand();

    const double current = RoundToReal6(100 * 1e-9); // value x unit factor, as stored
    // The set current is divided by the range factor, then the zero is taken off, then the gain is
    // applied: 100 nA on the 1 uA range is 0.1, less 0.01 is 0.09, times 2 is 0.18. Swapping zero
    // and gain would give 0.19.
    const std::string output = "DacOutput(" + F((current / 1e-6 - 0.01) * 2) + ")";
    // The list is exact, so one more, one fewer or one reordered driver call in the run fails
    // here. The range selections appear twice because the check before the run makes them, and the
    // preparation makes them again.
    EXPECT_THAT(
        f.driver.Calls(),
        ElementsAreArray(std::vector<std::string>{
            // OpenDevices
            "AdcIsReady()", "KvelIsReady()", "DacIsReady()", "TimerIsReady()", "AdcOwner()",
            "DacOwner()", "KvelOwner()", "TimerAllocate()", "KvelSetOwner(\"Orvanex\")",
            "AdcSetOwner(\"Orvanex\")", "DacSetOwner(\"Orvanex\")", "TimerSetOwner(1, \"Orvanex\")",
            // What the instrument offers and answers for this run
            "KvelHasElectrodes(3)", "AdcFirstInput()", "AdcLastInput()",
            "KvelSelectRangeFor(" + F(DefaultCurrentAxis().Magnitude / 2) + ")",
            "KvelRangeFactor()", "KvelCurrentRange()", "AdcSelectInput(2, 0.5)",
            "AdcCurrentRange()", "DacSelectRange(2)",
            // PrepareRun
            "TimerSetSpan(1, 1)",
            "KvelSelectRangeFor(" + F(DefaultCurrentAxis().Magnitude / 2) + ")",
            "AdcSelectInput(2, 0.5)", "AdcPrepare()", "DacSelectRange(2)", "DacOutput(0)",
            "KvelReset()", "KvelModeClose()", "TimerDelay(2)", "KvelActivate()", "TimerDelay(2)",
            "KvelModeProgram()", "KvelSetElectrodes(3)",
            // AcquirePoints
            "TimerSetSpan(1, 1)", "TimerClear(1)", "TimerStart(1)",
            // point 0 at 0 s: the first method's kind again, one conversion
            "KvelModeProgram()", "KvelSetElectrodes(3)", "KvelRangeFactor()", "KvelCurrentRange()",
            output, "AdcStartConversion()", "AdcReadRaw()", "TimerElapsed(1)",
            "AdcRawToValue(33768)", "AdcCurrentRange()",
            // point 1 at 0.5 s: no boundary, conversions until 0.6 s on the run clock
            "KvelRangeFactor()", "KvelCurrentRange()", output, "AdcStartConversion()",
            "AdcReadRaw()", "TimerElapsed(1)", "AdcStartConversion()", "AdcReadRaw()",
            "TimerElapsed(1)", "AdcStartConversion()", "AdcReadRaw()", "TimerElapsed(1)",
            "AdcRawToValue(34768)", "AdcCurrentRange()",
            // CloseDevices
            "DacOutput(0)", "KvelReset()", "KvelSetOwner(\"\")", "AdcSetOwner(\"\")",
            "DacSetOwner(\"\")", "TimerSetOwner(1, \"\")"}));

    // As the data file stores it.
    auto corrected = [](double raw) {
        // Counts become a potential around the middle count 32768, and then zero and gain are
        // applied as for the current. For 33768 that is 1000 x 0.5 / 32768 = 0.0152588, less 0.001
        // and times 1.5, which gives 0.0213882 before rounding to the stored format.
        return RoundToReal6(((raw - 32768.0) * 0.5 / 32768.0 - 0.001) * 1.5);
    };
    // An assertion rather than an expectation, because the lines below index the data and would
    // read past its end if points were missing.
    ASSERT_EQ(f.doc.Data.size(), 2u);
    EXPECT_EQ(f.doc.Data[0], (MeasuredPoint{0, current, corrected(33768)}));
    EXPECT_EQ(f.doc.Data[1], (MeasuredPoint{0.5, current, corrected(34768)}));
    EXPECT_EQ(f.run.LastPotential(), corrected(34768));
    EXPECT_EQ(f.run.RunIndex(), 2);
    EXPECT_EQ(f.host.escapeChecks, 1) << "after each point but the last";

    EXPECT_THAT(f.host.WindowCalls(),
                ElementsAre("QuerySaveData", "Status901(   Wait)", "Caption(Orvanex)", "WaitCursor",
                            "RestoreZoom", "DrawGraphBase", "Status901(Measuring)",
                            "HoldGraphSurface", "ReleaseGraphSurface", "Status901()",
                            "ArrowCursor"));
    // Reading the map with an index creates an empty text for a field that was never written, so
    // this proves that nothing is left showing, not that each field was cleared.
    for (int id = 901; id <= 906; ++id)
        EXPECT_EQ(f.host.fields[id], "") << id;

    EXPECT_TRUE(f.doc.DataModified);
    EXPECT_TRUE(f.doc.Untitled);
    EXPECT_EQ(f.doc.Current.Description.str(),
              "Date & time:  2024.03.07  &  9:05:03\r\nName: \r\nOperator: \r\n");
    EXPECT_EQ(f.doc.Current.TimeMinText.str(), "0");
    // The time axis ends at the program's 1 s and not at the last point, which lies at 0.5 s.
    EXPECT_EQ(f.doc.Current.TimeMaxText.str(), "1 s");
    EXPECT_NE(f.doc.Methods.Methods[0].Description, f.doc.Current.Description)
        << "the run does not store the method";
}

TEST(MeasurementRun, StopsBeforeChangingAnythingWhenCancelledOrDevicesUnavailable) {
    // Both ways of not starting must leave the document as it was. They differ in how far the run
    // gets: a cancelled save question comes before any driver call, while a missing module is
    // found only by asking the driver and shows a message.
    for (bool cancel : {true, false}) {
        RunFixture f;
        f.doc.Data = {{0, 1e-9, 0.1}};
        f.doc.DataModified = true;
        f.host.saveAnswer = !cancel;
        // The arguments are the readiness of ADC, DAC, KVEL and timer in that order, so only the
        // timer is missing here.
        if (!cancel) f.driver.SetReady(true, true, true, false);
        const MethodRecord before = f.doc.Current;

        f.run.RunCommand();

        EXPECT_EQ(f.doc.Current, before);
        EXPECT_THAT(f.doc.Data, ElementsAre(MeasuredPoint{0, 1e-9, 0.1}));
        EXPECT_TRUE(f.doc.DataModified);
        // The save question is the one thing the window sees. No wait cursor, caption or graph
        // change may happen before the devices are known to be available, since nothing would put
        // them back.
        EXPECT_THAT(f.host.WindowCalls(), ElementsAre("QuerySaveData"));
        if (cancel) {
            EXPECT_TRUE(f.driver.Calls().empty());
            EXPECT_TRUE(f.messages.shown.empty());
        } else {
            EXPECT_THAT(f.messages.shown, ElementsAre(1)) << "System not ready";
            EXPECT_EQ(f.driver.CallCount("DacSelectRange"), 0);
        }
    }
}

TEST(MeasurementRun, EscapeOrAStopRequestKeepsExactlyThePointInHand) {
    for (bool byEscape : {true, false}) {
        // 16.4 s at 0.1 s gives a schedule of 164 points. The conversions go unlogged here but are
        // still counted below.
        RunFixture f("LEVEL(100,16.4);", 0.1);
        f.driver.SetUnlogged(Conversions);
        f.host.escapeHeld = byEscape;

        ASSERT_TRUE(f.run.Begin());
        // The request comes after Begin and before the first window, and the run still completes
        // point 0. A stop is acted on only after the point in hand, so this leaves one point and
        // not none.
        if (!byEscape) f.run.RequestStop();
        f.run.Measure();
        f.run.Finish();

        EXPECT_EQ(f.doc.ScheduledPointCount, 164) << "the schedule's count stays";
        ASSERT_EQ(f.doc.Data.size(), 1u);
        EXPECT_EQ(f.doc.Data[0].Time, 0);
        EXPECT_EQ(f.run.RunIndex(), 1);
        EXPECT_EQ(f.driver.CallCount("AdcStartConversion"), 1);
        // Closed the normal way.
        const auto calls = f.driver.Calls();
        // Guards the iterator arithmetic below: stepping back six from the end of a shorter list
        // would be undefined.
        ASSERT_GE(calls.size(), 6u);
        EXPECT_THAT(std::vector<std::string>(calls.end() - 6, calls.end()),
                    ElementsAre("DacOutput(0)", "KvelReset()", "KvelSetOwner(\"\")",
                                "AdcSetOwner(\"\")", "DacSetOwner(\"\")",
                                "TimerSetOwner(1, \"\")"));
        EXPECT_EQ(f.doc.Current.TimeMinText.str(), "0");
        // The axis follows the scheduled 16.4 s, shown as 16, although the single measured point
        // lies at 0 s. Stopping early does not rescale it.
        EXPECT_EQ(f.doc.Current.TimeMaxText.str(), "16 s");
        EXPECT_EQ(f.doc.TimeAxis.Max, 16);
    }
}

TEST(MeasurementRun, LevelThenOpenOpensAtTheFirstPointReachingTheLevelsEnd) {
    // Each method gets four points at 0.25 s: LEVEL those from 0 to 0.75 s, OPEN those from 1.0 to
    // 1.75 s. Point 4 lies exactly on the end of LEVEL, so reaching the end is enough to switch
    // and passing it is not required.
    RunFixture f("LEVEL(100,1);\r\nOPEN(1);", 0.25);
    f.driver.SetUnlogged(Conversions);
    f.run.RunCommand();

    ASSERT_EQ(f.doc.Data.size(), 8u);
    const auto perPoint = f.ModeCallsPerPoint();
    ASSERT_EQ(perPoint.size(), 8u);
    EXPECT_THAT(perPoint[0], ElementsAre("KvelModeProgram()", "KvelSetElectrodes(2)"));
    for (int k : {1, 2, 3, 5, 6, 7})
        EXPECT_TRUE(perPoint[k].empty()) << k;
    EXPECT_EQ(f.doc.Data[4].Time, 1.0);
    EXPECT_THAT(perPoint[4], ElementsAre("KvelModeOpen()"));
    EXPECT_EQ(f.doc.Data[4].Current, 0);
}

TEST(MeasurementRun, MethodsShorterThanAPeriodAreAppliedAtConsecutivePoints) {
    // CLOSE and OPEN are scheduled no point of their own (0.2 s < 0.5 s).
    RunFixture f("LEVEL(100,2);\r\nCLOSE(0.1);\r\nOPEN(0.1);\r\nLEVEL(-100,2);", 0.5);
    f.driver.SetUnlogged(Conversions);
    f.run.RunCommand();

    const auto perPoint = f.ModeCallsPerPoint();
    ASSERT_EQ(perPoint.size(), 8u);
    // Point 4 at 2.0 s reaches the end of the first LEVEL and applies CLOSE. Point 5 at 2.5 s is
    // past the ends of both CLOSE (2.1 s) and OPEN (2.2 s) but applies just OPEN, and point 6
    // applies the last LEVEL. One boundary is taken per point, so no method is skipped, only
    // delayed.
    EXPECT_THAT(perPoint[4], ElementsAre("KvelModeClose()", "KvelSetElectrodes(2)"));
    EXPECT_THAT(perPoint[5], ElementsAre("KvelModeOpen()"));
    EXPECT_THAT(perPoint[6], ElementsAre("KvelModeProgram()", "KvelSetElectrodes(2)"));
    EXPECT_TRUE(perPoint[7].empty());
    // The index moves on by two for each method, so four methods end at 8. The two-method program
    // of the next test ends at 4.
    EXPECT_EQ(f.run.RunProgramIndex(), 8);
}

TEST(MeasurementRun, APointReachingTheEndOfTheLastMethodAppliesNothing) {
    // 0.375 / 0.25 = 1.5 rounds to two points for each method, so the schedule runs to 0.75 s,
    // exactly the program's end of 2 x 0.375 s. The last point therefore meets a boundary with no
    // method behind it.
    RunFixture f("LEVEL(100,0.375);\r\nLEVEL(200,0.375);", 0.25); // points at 0, 0.25 | 0.5, 0.75
    // A stale node behind the program's last one must never be read.
    CompileProgram("LEVEL(1,0.375);\r\nLEVEL(2,0.375);\r\nOPEN(1);", 1e-9, f.doc.Program);
    f.driver.SetUnlogged(Conversions);
    f.run.RunCommand();

    ASSERT_EQ(f.doc.Data.size(), 4u);
    ASSERT_GE(f.doc.Data[3].Time, f.doc.Program.Points[4].Time) << "the last point reaches the end";
    const auto perPoint = f.ModeCallsPerPoint();
    ASSERT_EQ(perPoint.size(), 4u);
    EXPECT_THAT(perPoint[2], ElementsAre("KvelModeProgram()", "KvelSetElectrodes(2)"));
    EXPECT_TRUE(perPoint[3].empty());
    // A run that went on past its last method would take up the OPEN compiled into the same
    // program beforehand, and it would show here as an opened circuit.
    EXPECT_EQ(f.driver.CallCount("KvelModeOpen"), 0);
    EXPECT_EQ(f.run.RunProgramIndex(), 4);
}

TEST(MeasurementRun, DrawingAndStatusFieldsFollowThePeriod) {
    struct Row {
        double period;
        int points;
        bool drawnLive;
        bool valuesShown;
    };
    // Each row gives points for 1 s of program. Between 5 ms and 50 ms the run begins to draw
    // live, and between 50 ms and 100 ms it begins to show values too. The exact limits lie
    // somewhere between the rows and are not pinned here.
    for (const Row& row :
         {Row{0.005, 200, false, false}, Row{0.05, 20, true, false}, Row{0.1, 10, true, true}}) {
        SCOPED_TRACE(row.period);
        RunFixture f("LEVEL(100,1);", row.period);
        f.driver.SetUnlogged(Conversions);
        f.run.RunCommand();

        ASSERT_EQ(int(f.doc.Data.size()), row.points);
        EXPECT_EQ(f.run.LiveDraw(), row.drawnLive);
        EXPECT_EQ(f.run.ShowValues(), row.valuesShown);
        if (row.drawnLive) {
            // The plotting thread receives the points from the sampling thread. Comparing the
            // whole list shows that the hand-over loses, repeats and reorders none, and that all
            // of them have arrived by the time the command returns.
            EXPECT_EQ(f.host.plotted, f.doc.Data) << "every point, in order, as measured";
            EXPECT_EQ(f.host.repaints, 0);
        } else {
            EXPECT_TRUE(f.host.plotted.empty());
            EXPECT_EQ(f.host.repaints, 1) << "one repaint at the end shows all points";
        }
        for (int id = 902; id <= 905; ++id) {
            auto& written = f.host.texts[id];
            if (!row.valuesShown) {
                // The history holds one empty text, written when the run ends. The clearing by
                // DrawGraphBase does not count, because the host does not enter it in this
                // history.
                EXPECT_THAT(written, ElementsAre("")) << id << ": only emptied at the end";
                continue;
            }
            // One text for each point and one more that empties the field at the end.
            ASSERT_EQ(int(written.size()), row.points + 1) << id;
            EXPECT_EQ(written.back(), "");
        }
        if (row.valuesShown) {
            EXPECT_EQ(f.host.texts[902][0], "0.000 s");
            EXPECT_EQ(f.host.texts[902][3], "0.300 s");
            EXPECT_EQ(f.host.texts[903][0], "100.0 nA");
            EXPECT_EQ(f.host.texts[904][2],
                      FormatQuantity(f.doc.Data[2].Potential, f.doc.PotentialAxis, true));
            // Field 905 shows the point's number counted from 0, so ten points end at 9.
            EXPECT_EQ(f.host.texts[905][0], "0");
            EXPECT_EQ(f.host.texts[905][9], "9");
        }
    }
}

TEST(MeasurementRun, OnlyTheSamplingIsRaisedAndOnlyWhileItSamples) {
    struct PlotHost : Host {
        std::string plotter;
        void PlotPoint(double t, double i, double e) override {
            // Kept from the first point only. The call comes from the plotting thread, so this
            // asks for that thread's own scheduling and not for that of the test.
            if (plotter.empty()) plotter = testing::ThreadScheduling();
            Host::PlotPoint(t, i, e);
        }
    };
    Document doc;
    ResetToDefaults(doc);
    doc.Current.ProgramText.Set("LEVEL(100,1);");
    doc.Current.Period = 0.05;
    RecordingDriver driver;
    Messages messages;
    DeviceLink devices{driver, messages};
    CalibrationTable calibration;
    PlotHost host;
    MeasurementRun run{doc, devices, calibration, host};
    std::string sampling;
    // The driver calls this function while a conversion is made, which puts the question on the
    // sampling thread at a time when it is sampling.
    driver.SetRawFunction([&](double) {
        if (sampling.empty()) sampling = testing::ThreadScheduling();
        return std::uint16_t(32768);
    });
    const std::string before = testing::ThreadScheduling();
    run.RunCommand();

    ASSERT_EQ(doc.Data.size(), 20u);
    // What the run obtains depends on the rights of the test process, so the test checks the
    // scheduling against what the run says it got. It insists only that the run has asked, and
    // accepts a result in which neither kind of raise was granted.
    const SamplingPriority& got = run.Priority();
    ASSERT_NE(got.scheduling, SamplingScheduling::NotAsked);
    if (got.scheduling == SamplingScheduling::RaisedNice) EXPECT_EQ(sampling, "policy 0 nice -20");
    if (got.scheduling == SamplingScheduling::RealTime) EXPECT_EQ(sampling, "policy 2 nice 0");
    EXPECT_EQ(host.plotter, "policy 0 nice 0") << "the plotting thread stays normal";
    EXPECT_EQ(testing::ThreadScheduling(), before) << "put back after the last point";
}

TEST(MeasurementRun, AScheduleWithoutPointsOnlyClosesTheDevices) {
    RunFixture f("LEVEL(100,0.2);", 0.5); // Round(0.4) = 0 points
    f.doc.Data = {{0, 1e-9, 0.1}};
    f.run.RunCommand();

    EXPECT_TRUE(f.doc.Data.empty());
    // The flag is cleared although the old point is gone too: the new data is empty, so there is
    // nothing to ask about saving.
    EXPECT_FALSE(f.doc.DataModified) << "nothing was measured that could be saved";
    const auto calls = f.driver.Calls();
    // This finds the first selection of the range, which ends the check before the run. The
    // closing calls must follow it directly, which shows that the preparation, with its own second
    // selection, was left out.
    auto select = std::find(calls.begin(), calls.end(), "DacSelectRange(2)");
    ASSERT_NE(select, calls.end());
    EXPECT_THAT(std::vector<std::string>(select + 1, calls.end()),
                ElementsAre("DacOutput(0)", "KvelReset()", "KvelSetOwner(\"\")",
                            "AdcSetOwner(\"\")", "DacSetOwner(\"\")", "TimerSetOwner(1, \"\")"));
    EXPECT_EQ(f.host.escapeChecks, 0);
    EXPECT_THAT(f.host.WindowCalls().back(), "ArrowCursor");
}

TEST(MeasurementRun, TheAccumulatorHoldsManyFullScaleCounts) {
    // 50000 conversions of 65535 per point overflow 32 bits.
    RunFixture f("LEVEL(100,0.1);", 0.05);
    // At 1 us per conversion a 0.05 s window takes about 50000 of them. 50000 x 65535 is
    // 3276750000, more than a signed 32-bit integer's 2147483647.
    f.driver.SetConversionTime(1e-6);
    f.driver.SetRawReadings({65535});
    f.driver.SetUnlogged(Conversions);
    f.run.RecordTimings(true);
    f.run.RunCommand();

    ASSERT_EQ(f.doc.Data.size(), 2u);
    ASSERT_EQ(f.run.Timings().size(), 2u);
    // Point 0 is due at 0 s, so the first conversion already closes its window. Only the second
    // point has a full period in which to fill the sum.
    EXPECT_EQ(f.run.Timings()[0].conversions, 1u);
    EXPECT_GT(f.run.Timings()[1].conversions, 40000u);
    EXPECT_GE(f.run.Timings()[1].closedAt, 0.05);
    // An exact comparison works because each reading is the same: the mean is 65535 itself and the
    // value is 32767 / 65536, which needs few binary digits. A sum that had wrapped would give a
    // visibly different potential.
    EXPECT_EQ(f.doc.Data[1].Potential, (65535 - 32768.0) * 0.5 / 32768.0);
}

TEST(DateTimeStamp, ReplacesTheFirstLineAndKeepsTheRest) {
    struct Row {
        std::string description;
        std::string expected;
    };
    const std::string line = "Date & time:  2024.03.07  &  9:05:03";
    // The first line ends at the first CR LF. A text without one counts as a first line and is
    // replaced whole, and a text that starts with CR LF has an empty first line, so the stamp goes
    // in front of the break.
    for (const Row& row : {
             Row{"Date & time: \r\nName: \r\nOperator: \r\n",
                 line + "\r\nName: \r\nOperator: \r\n"},
             Row{"no line break", line},
             Row{"", line},
             Row{"\r\nsecond", line + "\r\nsecond"},
         })
        EXPECT_EQ(DateTimeStamp(row.description, FixedTime()), row.expected) << row.description;

    std::tm late = FixedTime();
    late.tm_year = 1999 - 1900;
    late.tm_mon = 11;
    late.tm_mday = 31;
    late.tm_hour = 23;
    late.tm_min = 59;
    late.tm_sec = 0;
    EXPECT_EQ(DateTimeStamp("", late), "Date & time:  1999.12.31  &  23:59:00");
}

TEST(DateTimeStamp, IsCutToTheDescriptionsCapacity) {
    // The stamp has 36 characters and its line break 2, so replacing "old" gives 38 + 995 = 1033
    // characters, which is over the capacity of 1000. The cut takes the end of the text and leaves
    // the stamp whole.
    const std::string description = "old\r\n" + std::string(995, 'x');
    const std::string stamped = DateTimeStamp(description, FixedTime());
    EXPECT_EQ(stamped.size(), DescriptionCapacity);
    EXPECT_EQ(stamped.substr(0, 38), "Date & time:  2024.03.07  &  9:05:03\r\n");

    // A cut between CR and LF drops the CR too.
    const std::string split =
        DateTimeStamp("old\r\n" + std::string(961, 'x') + "\r\nmore", FixedTime());
    EXPECT_EQ(split.size(), DescriptionCapacity - 1);
    EXPECT_EQ(split.back(), 'x');
}

// ---------------------------------------------------------------------------
// On the simulated instrument's virtual clock.

// Passes every call on to the simulated instrument and keeps, per point,
// what the converter saw before noise (the mean over the point's
// conversions) and what was written to the DAC.
class Probe final : public testing::ForwardingDriver {
public:
    // The instrument is handed to the base class for forwarding and also kept here under its own
    // type, which gives access to CellPotentialNow. The caller keeps ownership, and the instrument
    // must outlive this object.
    explicit Probe(sim::SimulatedInstrument& inner) : ForwardingDriver(inner), d(inner) {}
    struct Seen {
        double truth = 0;
        std::uint64_t conversions = 0;
        double output = 0;
    };
    std::vector<Seen> seen;

    void AdcStartConversion() override {
        // The conversion must be passed on first: it is what moves the virtual clock, and reading
        // the cell before it would give the potential of an earlier moment.
        d.AdcStartConversion();
        // The virtual clock now stands at the conversion's moment.
        truthSum_ += d.CellPotentialNow();
        ++count_;
    }
    double AdcRawToValue(double raw) override {
        // The run converts the averaged counts once for each point, after the window closes, so
        // this call marks the end of a point. At least one conversion must have come before it,
        // since the mean divides by their number, and both sums start again for the next point.
        seen.push_back({truthSum_ / double(count_), count_, output_});
        truthSum_ = 0;
        count_ = 0;
        return d.AdcRawToValue(raw);
    }
    void DacOutput(double v) override {
        // Just the latest value is kept. The run writes the output before the first conversion of
        // a point, so at the end of the window this is the value the point was measured with.
        output_ = v;
        d.DacOutput(v);
    }
    double TimerElapsed(std::uint8_t h) override {
        const double t = d.TimerElapsed(h);
        // With stallAt at infinity every ordinary reading returns here, so a probe that is not set
        // up for a stop only passes the time on.
        if (!(t >= stallAt)) return t;
        // The program stands still (stopped, the machine suspended) while
        // the instrument's clock runs on.
        stallAt = INFINITY;
        // The delay is given in milliseconds. With a stop of 5 s from 3 s on, the clock is then
        // read again and the run sees about 8 s where it expected about 3 s.
        d.TimerDelay(stallFor * 1000);
        return d.TimerElapsed(h);
    }
    // The first clock reading at or after stallAt (run time, s) comes
    // stallFor seconds late.
    double stallAt = INFINITY;
    double stallFor = 0;

private:
    sim::SimulatedInstrument& d;
    double truthSum_ = 0;
    std::uint64_t count_ = 0;
    double output_ = 0;
};

sim::SimulatorConfig VirtualClock(sim::CellKind cell) {
    sim::SimulatorConfig c;
    c.clock = sim::ClockKind::Virtual;
    // A fixed seed makes the simulated noise the same in each execution, so the tolerances of the
    // tests below do not pass or fail by chance.
    c.seed = 11;
    c.cell = cell;
    // Its own locks: tests running at the same time must not see each other's claims.
    c.lock_dir = ::testing::TempDir() + "/measurement-run-locks-" + std::to_string(getpid());
    return c;
}

struct SimulatedRun {
    Document doc;
    sim::SimulatedInstrument instrument;
    Probe probe{instrument};
    Messages messages;
    DeviceLink devices{probe, messages};
    CalibrationTable calibration;
    Host host;

    explicit SimulatedRun(const sim::SimulatorConfig& config) : instrument(config) {
        ResetToDefaults(doc);
    }
    // The run is local, so its results are copied out before it is destroyed. The assertion comes
    // after the copies, and being in a helper it ends only this function: the calling test goes on
    // and can still look at what was copied.
    void Run() {
        MeasurementRun run(doc, devices, calibration, host);
        run.RecordTimings(true);
        run.RunCommand();
        timings = run.Timings();
        late = run.LatePoints();
        warnings = run.PointWarnings();
        ASSERT_TRUE(messages.shown.empty());
    }
    std::vector<PointTiming> timings;
    int late = 0;
    std::vector<std::string> warnings;
};

// Noise of one conversion, including the converter's rounding (V).
double ConversionNoise(const sim::SimulatorConfig& c, double fullScale) {
    const double noise = c.noise_uV * 1e-6;
    // Rounding to whole counts adds an error spread evenly over one count, whose standard
    // deviation is the count divided by the root of 12. At a full scale of 0.5 V a count is about
    // 15.3 uV and contributes about 4.4 uV, and independent errors add as squares.
    const double count = fullScale / 32768;
    return std::sqrt(noise * noise + count * count / 12);
}

TEST(MeasurementRunOnTheSimulator, ADefaultRunFollowsTheScheduleAndTheCell) {
    sim::SimulatorConfig config = VirtualClock(sim::CellKind::Electrochemical);
    // Without the instrument's own errors the calibration table can stay as constructed, and the
    // points can be compared with the cell directly.
    config.adc_errors = false;
    config.output_errors = false;
    SimulatedRun r(config);
    r.Run();

    const auto& points = r.doc.Data;
    ASSERT_EQ(points.size(), 1600u);
    ASSERT_EQ(r.probe.seen.size(), 1600u);
    const double sigma = ConversionNoise(config, 0.5);
    for (std::size_t k = 0; k < points.size(); ++k) {
        SCOPED_TRACE(k);
        // One grid of the period as stored, each time as the file holds it.
        EXPECT_EQ(points[k].Time, RoundToReal6(r.doc.Current.Period * double(k)));
        // The default program steps by 0.5 nA per point, and the first point already carries one
        // step: point 0 has -399.5 nA and point 1599 has +400 nA.
        EXPECT_NEAR(points[k].Current, (-400 + 0.5 * double(k + 1)) * 1e-9, 1e-15);
        EXPECT_DOUBLE_EQ(r.probe.seen[k].output, points[k].Current / 1e-6) << "the 1 uA range";
        const auto& seen = r.probe.seen[k];
        // The comparison with the cell means something only while the converter can follow it.
        // Near the 0.5 V full scale the counts end, and the average would fall behind the true
        // value.
        ASSERT_LT(std::fabs(seen.truth), 0.49) << "within the converter's range";
        // The average of n conversions scatters by sigma over the root of n. Six times that leaves
        // room for all 1600 points, and the extra 5 uV covers differences that do not shrink with
        // averaging. Point 0 has a single conversion and so the widest tolerance.
        EXPECT_NEAR(points[k].Potential, seen.truth,
                    6 * sigma / std::sqrt(double(seen.conversions)) + 5e-6);
    }
    EXPECT_EQ(r.probe.seen[0].conversions, 1u);
    EXPECT_NEAR(double(r.probe.seen[800].conversions), 1000, 2) << "10 ms of 10 us conversions";
    // A pattern instead of a fixed text, because these runs keep their real clock; no test clock
    // is set on them.
    EXPECT_TRUE(
        std::regex_match(r.doc.Current.Description.str(),
                         std::regex("Date & time:  [0-9]{4}\\.[0-9]{2}\\.[0-9]{2}  &  "
                                    "[0-9]{1,2}:[0-9]{2}:[0-9]{2}\r\nName: \r\nOperator: \r\n")))
        << r.doc.Current.Description.str();
}

TEST(MeasurementRunOnTheSimulator, AResistorCellGivesOhmsLawThroughTheCalibration) {
    // The instrument's own errors, undone by a calibration table made from them.
    sim::SimulatorConfig config = VirtualClock(sim::CellKind::Resistor);
    config.resistor_ohm = 1e6;
    SimulatedRun r(config);
    const sim::RangeErrors adc = sim::AdcErrorTable(), out = sim::OutputErrorTable();
    for (int i = 0; i < 8; ++i) {
        const double fullScale = r.instrument.AdcRangeFullScale(2, std::uint8_t(i));
        // The zero is an absolute value, so the relative offset is multiplied by the range's full
        // scale. A correction subtracts the zero and then multiplies by the gain, so an error of
        // factor 1 + g is undone by 1 / (1 + g). All eight ranges are filled because the run
        // chooses the range.
        r.calibration.PotentialZero[i] = adc.offset[i] * fullScale;
        r.calibration.PotentialGain[i] = 1 / (1 + adc.gain[i]);
        r.calibration.CurrentZero[i] = out.offset[i];
        r.calibration.CurrentGain[i] = 1 / (1 + out.gain[i]);
    }
    r.Run();

    ASSERT_EQ(r.doc.Data.size(), 1600u);
    const double sigma = ConversionNoise(config, 0.5);
    // One DAC count moves the current by 2.5 / 32768 of the 1 uA range, and across 1 Mohm that is
    // about 76 uV. The output is rounded to a whole count, so half a step is allowed below.
    const double dacStep = 2.5 / 32768 * 1e-6 * 1e6; // one DAC count through 1 Mohm
    for (std::size_t k = 0; k < r.doc.Data.size(); ++k) {
        const MeasuredPoint& p = r.doc.Data[k];
        const double n = double(r.probe.seen[k].conversions);
        EXPECT_NEAR(p.Potential, p.Current * 1e6, dacStep / 2 + 6 * sigma / std::sqrt(n) + 5e-6)
            << k;
    }
}

// A time as the run's messages give it ("3.01").
std::string Shortest(double seconds) {
    char text[40];
    // The format drops trailing zeros, so 8 s gives "8" and 3.01 s gives "3.01". The messages are
    // compared as text, so the expected times must be written in the same way.
    std::snprintf(text, sizeof text, "%.6g", seconds);
    return text;
}

// A stop of 5 s from 3 s on: the run still ends on its schedule, the points
// of the stop are taken at once after it with one conversion each, and each
// of them is counted late, told about and noted in the description.
TEST(SilentValues, PointsTakenAfterAStopOfTheProgramAreCountedLateAndNoted) {
    sim::SimulatorConfig config = VirtualClock(sim::CellKind::Resistor);
    SimulatedRun r(config);
    r.probe.stallAt = 3.0;
    r.probe.stallFor = 5.0;
    r.Run();

    const auto& points = r.doc.Data;
    ASSERT_EQ(points.size(), 1600u) << "the schedule is not shifted";
    ASSERT_EQ(r.timings.size(), 1600u);
    int late = 0;
    // NAN stands for "no late point yet". It cannot be mistaken for a time, and it compares
    // unequal to everything, which is why isnan is used to find the first one.
    double first = NAN, last = NAN;
    for (std::size_t k = 0; k < points.size(); ++k) {
        SCOPED_TRACE(k);
        const PointTiming& w = r.timings[k];
        late += w.late;
        if (w.late && std::isnan(first)) first = points[k].Time;
        if (w.late) last = points[k].Time;
        const double T = points[k].Time;
        // The points between the two checked ranges, close to 3 s and to 8 s, are left open.
        // Whether they are late depends on how far their window had come when the stop began or
        // ended.
        if (T < 2.995 || T > 8.015) {
            EXPECT_FALSE(w.late) << "a window of the schedule's own";
        } else if (T > 3.005 && T < 7.995) {
            EXPECT_TRUE(w.late);
            EXPECT_EQ(w.conversions, 1u) << "taken at once after the stop";
            EXPECT_GT(w.closedAt, 8.0);
        }
    }
    EXPECT_EQ(r.late, late);
    // 5 s of stop at 10 ms per point are 500 points, and the range allows for the few at either
    // edge.
    EXPECT_GE(late, 499);
    EXPECT_LE(late, 502);
    // Point 1200 is due at 12 s, well after the stop, and again has the full 10 ms of conversions.
    // The backlog is worked off and does not thin out the later windows.
    EXPECT_NEAR(double(r.timings[1200].conversions), 1000, 2) << "the rate after the stop";
    EXPECT_THAT(r.warnings, ElementsAre(std::to_string(late) +
                                        " of 1600 points were measured late: the "
                                        "averaging window closed more than one period "
                                        "after the point's time, or held under a "
                                        "quarter of the conversions a period allows "
                                        "(the program was stopped or the computer "
                                        "suspended or too busy). They are kept with "
                                        "the values measured then, under the "
                                        "scheduled times; treat them with care. "
                                        "They lie between " +
                                        Shortest(first) + " s and " + Shortest(last) + " s."));
    EXPECT_NEAR(first, 3.0, 0.011);
    EXPECT_NEAR(last, 8.0, 0.011);
    const std::string description = r.doc.Current.Description.str();
    EXPECT_THAT(description,
                ::testing::MatchesRegex("Date & time:  [^\r]*\r\nWarning: " + std::to_string(late) +
                                        " of 1600 points measured late\.\r\nName: "
                                        "\r\nOperator: \r\n"));
    // The next run's points are its own: the note goes with the old ones.
    SimulatedRun again(config);
    // The new run starts with the description that holds the old note, and must take the note out
    // while it renews the date line. Otherwise a clean measurement would be saved with the warning
    // of the one before.
    again.doc.Current.Description.Set(description);
    again.Run();
    EXPECT_EQ(again.late, 0);
    EXPECT_TRUE(again.warnings.empty());
    EXPECT_THAT(again.doc.Current.Description.str(),
                ::testing::MatchesRegex("Date & time:  [^\r]*\r\nName: \r\nOperator: \r\n"));
}

// Conversions at either end of the converter's counts make a point over
// range, whatever the average; the count is told and noted.
TEST(SilentValues, PointsWithAReadingAtFullScaleAreCountedAndNoted) {
    struct Case {
        std::vector<std::uint16_t> raws; // one after the other, through all conversions
        int overRange;                   // of the 20 points
        const char* note;                // the description's second line
    };
    for (const Case& c : {
             // The readings repeat over all conversions. In the second case point 0 has one
             // conversion and gets 32768, so it is not counted, while each later window holds both
             // values and therefore 65535: 19 of 20. In the third case 1 and 65534 lie one count
             // inside the ends and do not count.
             Case{{0}, 20, "Warning: 20 of 20 points read at the input's full scale."},
             Case{{32768, 65535}, 19, "Warning: 19 of 20 points read at the input's full scale."},
             Case{{1, 65534}, 0, "Name: "},
         }) {
        SCOPED_TRACE(c.overRange);
        RunFixture f("LEVEL(100,1);", 0.05); // 20 points of 50 conversions (the first of one)
        f.driver.SetConversionTime(1e-3);
        f.driver.SetRawReadings(c.raws);
        f.driver.SetUnlogged(Conversions);
        f.doc.Current.Description.Set("old\r\nName: \r\nOperator: \r\n");
        f.run.RunCommand();

        ASSERT_EQ(f.doc.Data.size(), 20u);
        EXPECT_EQ(f.run.OverRangePoints(), c.overRange);
        // Point 0 has one conversion where the others have about 50, yet it is not late: the rule
        // about too few conversions must not catch the point at 0 s.
        EXPECT_EQ(f.run.LatePoints(), 0);
        const std::string description = f.doc.Current.Description.str();
        // Takes the description's second line, between the first and the second line break. This
        // is where the note goes, and without a note the old second line is still there.
        const std::size_t second = description.find("\r\n") + 2;
        EXPECT_EQ(description.substr(second, description.find("\r\n", second) - second), c.note);
        if (c.overRange)
            EXPECT_THAT(f.run.PointWarnings(),
                        ElementsAre(::testing::StartsWith(
                            std::to_string(c.overRange) +
                            " of 20 points have a reading at the input's full scale: ")));
        else
            EXPECT_TRUE(f.run.PointWarnings().empty());
    }
}

// The note is read back only as the run writes it, and never displaces the
// user's text: a description without room keeps it whole and says so.
TEST(SilentValues, TheRunsNoteReadsBackAndNeverCostsTheDescriptionItsText) {
    struct Case {
        std::string description;
        std::optional<RunNote> read;
    };
    const std::string stamp = "Date & time:  2024.03.07  &  9:05:03";
    // A note is accepted only as the second line, behind a date line, in the exact wording, and
    // with the same total in both halves. "9" against "8", a warning typed by the user, a missing
    // date line and a note one line lower are all left as ordinary text.
    for (const Case& c : {
             Case{stamp + "\r\nWarning: 5 of 9 points measured late; 2 of 9 read at the input's "
                          "full scale.\r\nName: x",
                  RunNote{5, 2, 9}},
             Case{stamp + "\r\nWarning: 5 of 9 points measured late.", RunNote{5, 0, 9}},
             Case{stamp + "\r\nWarning: 2 of 9 points read at the input's full scale.\r\n",
                  RunNote{0, 2, 9}},
             Case{stamp + "\r\nWarning: 5 of 9 points measured late; 2 of 8 read at the "
                          "input's full scale.",
                  std::nullopt},
             Case{stamp + "\r\nWarning: check the cell.\r\n", std::nullopt},
             Case{"Warning: 5 of 9 points measured late.", std::nullopt},
             Case{stamp + "\r\nName: \r\nWarning: 5 of 9 points measured late.", std::nullopt},
         }) {
        SCOPED_TRACE(c.description);
        const std::optional<RunNote> read = ReadRunNote(c.description);
        ASSERT_EQ(read.has_value(), c.read.has_value());
        if (!read) {
            // A text that is not recognised as the run's note must come back unchanged, or
            // removing the note would delete something the user wrote.
            EXPECT_EQ(WithoutRunNote(c.description), c.description);
            continue;
        }
        EXPECT_EQ(read->late, c.read->late);
        EXPECT_EQ(read->overRange, c.read->overRange);
        EXPECT_EQ(read->measured, c.read->measured);
        std::string added = WithoutRunNote(c.description);
        EXPECT_FALSE(ReadRunNote(added));
        // Removing the note and adding it again must give the same text to the character.
        // AddRunNote changes the string in place and returns whether there was room.
        ASSERT_TRUE(AddRunNote(added, *read));
        EXPECT_EQ(added, c.description);
    }

    RunFixture f("LEVEL(100,1);", 0.05);
    f.driver.SetRawReadings({0});
    f.driver.SetUnlogged(Conversions);
    // Stamp and line break take 38 characters, so 962 x's fill the capacity of 1000 exactly once
    // the run has written its date. The shorter date line set below leaves some room at first, but
    // none remains for the note.
    const std::string text = std::string(DescriptionCapacity - stamp.size() - 2, 'x');
    f.doc.Current.Description.Set("Date & time: \r\n" + text);
    f.run.RunCommand();
    EXPECT_EQ(f.doc.Current.Description.str(), stamp + "\r\n" + text) << "not a character lost";
    // The first warning tells of the over-range points as usual, and the second says that the note
    // could not be stored, so the counts are still reported to the user.
    ASSERT_EQ(f.run.PointWarnings().size(), 2u);
    EXPECT_EQ(f.run.PointWarnings()[1],
              "The description is full: the line \"Warning: 20 of 20 points read at the input's "
              "full scale.\" could not be added to it, and the data file will not record these "
              "counts.");
}

// --- values the instrument gives that must not pass on silently ------------------

// Every DacOutput the run sent, as logged.
std::vector<std::string> Outputs(const RecordingDriver& driver) {
    std::vector<std::string> outputs;
    // The order of the log is kept, so back() is the last value sent to the output and the whole
    // list shows whether anything besides the closing 0 went out.
    for (const std::string& call : driver.Calls())
        if (call.rfind("DacOutput(", 0) == 0) outputs.push_back(call);
    return outputs;
}

TEST(SilentValues, AnInstrumentWhoseAnswersGiveNoSensibleOutputIsRefusedBeforeAnything) {
    struct Case {
        const char* what;
        std::function<void(RunFixture&)> script;
        std::vector<std::string> named; // in the message
    };
    const std::vector<Case> cases = {
        {"factor 0",
         [](RunFixture& f) { f.driver.SetKvelRanges(0, {0.0}, {"0"}); },
         {"KvelRangeFactor", " 0,"}},
        {"factor NaN",
         [](RunFixture& f) { f.driver.SetKvelRanges(0, {NAN}, {"NaN"}); },
         {"KvelRangeFactor", "NaN"}},
        {"factor 1e-300",
         [](RunFixture& f) { f.driver.SetKvelRanges(0, {1e-300}, {"tiny"}); },
         {"DacOutput", "1e+293", "1e-300", "at 0 s"}},
        {"current range 200",
         [](RunFixture& f) { f.driver.SetKvelRanges(200, {1e-6}, {"1 uA"}); },
         {"KvelCurrentRange", "200"}},
        {"current range 255",
         [](RunFixture& f) { f.driver.SetKvelRanges(255, {1e-6}, {"1 uA"}); },
         {"KvelCurrentRange", "255"}},
        {"potential range 200",
         [](RunFixture& f) { f.driver.SetAdcRanges(200, {0.5}, {"500 mV"}); },
         {"AdcCurrentRange", "200"}},
        {"no electrode count",
         [](RunFixture& f) { f.driver.SetElectrodes({}); },
         {"KvelHasElectrodes(2)", "2 electrodes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunFixture f("LEVEL(100,1);", 0.5);
        // A point from an earlier measurement, so that the check below can show that a refused run
        // leaves existing data alone.
        f.doc.Data = {{0, 1e-9, 0.1}};
        const MethodRecord before = f.doc.Current;
        c.script(f);

        EXPECT_FALSE(f.run.Begin());
        // Each message must name the operation and the value that caused the refusal. For the
        // factor 1e-300, 100 nA divided by it is 1e+293, finite but senseless, so a test for NaN
        // or infinity alone would let it pass.
        for (const std::string& name : c.named)
            EXPECT_THAT(f.run.DeviceProblem(), ::testing::HasSubstr(name));
        EXPECT_THAT(f.run.DeviceProblem(), ::testing::StartsWith("The run does not start: "));
        // Nothing was sent but the rest value of closing, and nothing changed.
        EXPECT_THAT(Outputs(f.driver), ElementsAre("DacOutput(0)"));
        EXPECT_EQ(f.driver.Calls().back(), "TimerSetOwner(1, \"\")") << "released";
        EXPECT_EQ(f.doc.Current, before);
        EXPECT_THAT(f.doc.Data, ElementsAre(MeasuredPoint{0, 1e-9, 0.1}));
        EXPECT_THAT(f.host.WindowCalls(), ElementsAre("QuerySaveData"));
    }
}

TEST(SilentValues, AnOutputThatTurnsBadDuringTheRunIsNeverSent) {
    RunFixture f("LEVEL(100,2);", 0.5); // four points
    f.driver.SetKvelRanges(0, {1e-6}, {"1 uA"});
    int points = 0;
    f.host.afterPoint = [&] {
        // The answer turns bad after two points are done, so the next range factor is read for the
        // third, which the message calls point 2 because points count from 0.
        if (++points == 2) f.driver.SetKvelRanges(0, {NAN}, {"NaN"});
    };
    f.run.RunCommand();

    EXPECT_THAT(f.run.DeviceProblem(), ::testing::HasSubstr("before point 2"));
    EXPECT_THAT(f.run.DeviceProblem(), ::testing::HasSubstr("KvelRangeFactor reported NaN"));
    EXPECT_EQ(f.doc.Data.size(), 2u) << "the points measured are kept";
    // The bad value must be caught between reading the factor and writing the output. If it were
    // noticed only after the write, a "nan" would stand in the log.
    for (const std::string& output : Outputs(f.driver))
        EXPECT_EQ(output.find("nan"), std::string::npos) << output;
    EXPECT_THAT(Outputs(f.driver).back(), "DacOutput(0)") << "closed the normal way";
}

TEST(SilentValues, AnAdcInputTheInstrumentDoesNotOfferIsRefusedWhenTheRunStarts) {
    for (int input : {8, 200, 255}) {
        SCOPED_TRACE(input);
        sim::SimulatorConfig config;
        config.clock = sim::ClockKind::Virtual;
        config.lock_dir = ::testing::TempDir() + "/silent-values-" + std::to_string(getpid());
        sim::SimulatedInstrument instrument(config);
        Document doc;
        ResetToDefaults(doc);
        // The input is set in the document directly, as a stored configuration could hold it. The
        // simulator offers inputs up to 7, so 8 is the first one outside.
        doc.Config.AdcInput = std::uint8_t(input);
        Messages messages;
        DeviceLink devices(instrument, messages);
        CalibrationTable calibration;
        Host host;
        MeasurementRun run(doc, devices, calibration, host);
        EXPECT_FALSE(run.Begin());
        EXPECT_THAT(run.DeviceProblem(), ::testing::HasSubstr("ADC input " + std::to_string(input) +
                                                              " is not one the instrument offers"));
        EXPECT_THAT(run.DeviceProblem(), ::testing::HasSubstr("AdcLastInput 7"));
        EXPECT_TRUE(doc.Data.empty());
        // The input is checked after the devices have been claimed, so the refusal has to give
        // them back, or the next run would find them taken.
        EXPECT_EQ(instrument.AdcOwner(), "") << "released again";
    }
    // Input 7, the last one offered, runs.
    RunFixture f("LEVEL(100,1);", 0.5);
    // The accepted side of the limit, on the recording driver: an off-by-one in the check would
    // refuse this input.
    f.doc.Config.AdcInput = 7;
    f.run.RunCommand();
    EXPECT_TRUE(f.run.DeviceProblem().empty());
    EXPECT_EQ(f.doc.Data.size(), 2u);
}

TEST(ReportedFaults, AFaultTheDriverReportsStopsTheRunWhereItHappened) {
    struct Case {
        const char* what;
        const char* operation; // fails before the run
        int afterPoints;       // or, with operation "AdcReadRaw", after that many points
        const char* message;
        std::size_t kept; // points
    };
    const std::vector<Case> cases = {
        {"a selection of the check", "KvelSelectRangeFor", -1,
         "The run does not start: the driver reported that KvelSelectRangeFor failed: the relay "
         "stuck\\n.",
         1},
        {"the preparation", "KvelActivate", -1,
         "The run was stopped before point 0: the driver reported that KvelActivate failed: the "
         "relay stuck\\n.",
         0},
        {"a window", "AdcReadRaw", 2,
         "The run was stopped at point 2: the driver reported that AdcReadRaw failed: the relay "
         "stuck\\n.",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunFixture f("LEVEL(100,2);", 0.5); // four points
        f.doc.Data = {{0, 1e-9, 0.1}};
        f.driver.SetReportsFaults(true);
        // Left from before the run: not its fault.
        f.driver.KvelSelectRange(99);
        int points = 0;
        if (c.afterPoints < 0)
            f.driver.FailNext(c.operation, "the relay stuck\n");
        else
            f.host.afterPoint = [&] {
                // Arming the fault after the second point makes the next reading fail, which
                // belongs to the window of point 2. A fault armed before the run would hit point
                // 0.
                if (++points == c.afterPoints) f.driver.FailNext(c.operation, "the relay stuck\n");
            };
        f.run.RunCommand();
        EXPECT_EQ(f.run.DeviceProblem(), c.message) << "the driver's text quoted";
        EXPECT_EQ(f.doc.Data.size(), c.kept);
        EXPECT_THAT(Outputs(f.driver).back(), "DacOutput(0)") << "closed the normal way";
    }
}

TEST(ReportedFaults, WhatTheAnswersShowComesFirstAndADriverWithoutTheChannelIsNeverAsked) {
    {
        // Two things go wrong at once: the answer is out of range and the driver has a fault to
        // report. The message must be about the answer, which names the value itself.
        RunFixture f;
        f.driver.SetReportsFaults(true);
        f.driver.SetKvelRanges(200, {1e-6}, {"1 uA"});
        f.driver.FailNext("KvelSelectRangeFor", "the relay stuck");
        EXPECT_FALSE(f.run.Begin());
        EXPECT_THAT(f.run.DeviceProblem(),
                    ::testing::StartsWith("The run does not start: KvelCurrentRange reported the "
                                          "range 200"));
    }
    // As a driver library of revision 0: the faults it cannot report change
    // nothing, and the run asks nothing of the channel.
    RunFixture f("LEVEL(100,2);", 0.5);
    // The faults are armed, but the driver does not announce that it can report them. The run asks
    // for the capabilities once, never fetches a fault, and measures all four points.
    f.driver.FailNext("KvelActivate", "the relay stuck");
    f.driver.FailNext("AdcReadRaw", "the relay stuck");
    f.run.RunCommand();
    EXPECT_EQ(f.run.DeviceProblem(), "");
    EXPECT_EQ(f.doc.Data.size(), 4u);
    EXPECT_EQ(f.driver.CallCount("DriverTakeFault"), 0);
    EXPECT_EQ(f.driver.CallCount("DriverCapabilities"), 1);
}

TEST(SilentValues, PotentialsTheFileCannotHoldAreKeptAsItStoresThemAndCounted) {
    const double max = Real6Max();
    struct Case {
        double fullScale; // of the ADC range: what AdcRawToValue scales the counts by
        std::vector<std::uint16_t> raws;
        std::vector<double> stored;
        int unstorable;
    };
    // Potentials are limited to what the data file can hold: not-a-number becomes 0, and values
    // too large become the largest one with their sign. With an infinite full scale the middle
    // count gives 0 x infinity, so all four points count. With 1e300 the middle count gives a
    // plain 0, so only two do.
    for (const Case& c : {
             // 0 x infinity is no number; the others are infinite.
             Case{INFINITY, {32768, 40000, 20000, 32768}, {0, max, -max, 0}, 4},
             // Beyond the 6-byte real's range, and 0 within it.
             Case{1e300, {40000, 32768, 20000, 32768}, {max, 0, -max, 0}, 2},
             Case{0.5, {32768 + 16384, 32768, 32768 - 8192, 32768}, {0.25, 0, -0.125, 0}, 0},
         }) {
        SCOPED_TRACE(c.fullScale);
        RunFixture f("LEVEL(100,2);", 0.5); // four points, one conversion each
        f.driver.SetAdcRanges(0, {c.fullScale}, {"range"});
        // A conversion as long as the period closes each window with one reading, so the four
        // readings match the four points one to one. Averaging would mix the values.
        f.driver.SetConversionTime(0.5);
        f.driver.SetRawReadings(c.raws);
        f.run.RunCommand();

        ASSERT_EQ(f.doc.Data.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(f.doc.Data[k].Potential, c.stored[k]) << k;
        EXPECT_EQ(f.run.UnstorablePotentials(), c.unstorable);
        EXPECT_EQ(f.run.LastPotential(), c.stored.back());
        const std::string text = UnstorablePotentialsText(c.unstorable);
        if (c.unstorable == 0)
            EXPECT_EQ(text, "");
        else
            EXPECT_THAT(text, ::testing::StartsWith(std::to_string(c.unstorable) + " points "));
    }
}

// An instrument whose clock never reaches a point's time: the run ends by
// itself after a bound on the process's own clock, with the points before.
TEST(Hangs, AClockThatNeverReachesAPointsTimeEndsTheRunWithThePointsBefore) {
    struct Row {
        const char* name;
        double conversionTime;
        std::size_t kept; // the point at 0 s closes unless the clock runs back
    };
    // A clock at rest still reads 0, which closes point 0 but never point 1 at 0.01 s. A clock
    // that runs back is below 0 from the first conversion, so not even point 0 closes. Steps of
    // 1e-300 s do advance but would never arrive, so asking only whether the clock moved would not
    // end the run.
    for (const Row& row :
         {Row{"stands still", 0, 1}, Row{"runs back", -1e-4, 0}, Row{"crawls", 1e-300, 1}}) {
        SCOPED_TRACE(row.name);
        RunFixture f("LEVEL(100,1);", 0.01);
        f.driver.SetConversionTime(row.conversionTime);
        f.driver.SetUnlogged(Conversions);
        f.run.RunCommand();

        EXPECT_EQ(f.run.End(), RunEnd::ClockStalled);
        ASSERT_EQ(f.doc.Data.size(), row.kept);
        EXPECT_EQ(f.run.EndProblem(),
                  "The instrument's clock did not advance for 2.1 s: the run was ended after " +
                      std::to_string(row.kept) + (row.kept == 1 ? " point." : " points."));
        EXPECT_EQ(f.driver.Calls().back(), "TimerSetOwner(1, \"\")") << "closed the normal way";
    }
    // The counterpart: a run whose clock does advance ends as completed and has no problem to
    // tell.
    RunFixture done("LEVEL(100,1);", 0.5);
    done.run.RunCommand();
    EXPECT_EQ(done.run.End(), RunEnd::Completed);
    EXPECT_EQ(done.run.EndProblem(), "");
}

// A driver call that does not return is seen from another thread, by name,
// for as long as the watcher has looked.
TEST(Hangs, AWatcherSeesWhichDriverCallHasNotReturnedAndForHowLong) {
    RunFixture f("LEVEL(100,1);", 0.01);
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false, open = false;
    int conversions = 0;
    f.driver.SetRawFunction([&](double) {
        std::unique_lock lock(mutex);
        if (++conversions == 50) {
            reached = true;
            changed.notify_all();
            // Holds the 50th conversion inside the driver call until the test opens it. Waiting
            // releases the mutex, so the test thread can take it to see reached and later to set
            // open. Just this one conversion blocks; the later ones pass straight through.
            changed.wait(lock, [&] { return open; });
        }
        return std::uint16_t(32768);
    });
    f.driver.SetUnlogged(Conversions);
    DriverHangWatch hang;
    const DriverCallWatch& watch = f.run.CallWatch();
    ASSERT_TRUE(f.run.Begin());
    EXPECT_EQ(hang.Look(watch, 1), 0) << "between calls";
    std::thread measuring([&f] { f.run.Measure(); });
    {
        std::unique_lock lock(mutex);
        // Without this wait the looks below could come before the call hangs. The time limit keeps
        // the test from waiting forever if the conversion is never reached.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return reached; }));
    }
    EXPECT_EQ(hang.Look(watch, 1), 0) << "the first look finds the call";
    // Each look is given the seconds since the one before, so no real time has to pass. The look
    // that finds a call starts at 0, and later looks at the same call add up: 2, then 2 + 3.1 =
    // 5.1, which is the limit for this period.
    EXPECT_EQ(hang.Look(watch, 2), 2);
    EXPECT_DOUBLE_EQ(hang.Look(watch, 3.1), 5.1);
    // The recording driver takes its reading when the conversion starts.
    EXPECT_STREQ(hang.Call(), "AdcStartConversion");
    EXPECT_DOUBLE_EQ(DriverHangLimit(0.01), 5.1);
    EXPECT_EQ(DriverHangText(hang.Call(), hang.Waited()),
              "The instrument did not answer AdcStartConversion for 5.1 s");
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Finish closes the devices, so the measuring thread must have ended first; otherwise both
    // threads would use the driver at once.
    measuring.join();
    f.run.Finish();
    EXPECT_EQ(hang.Look(watch, 1), 0) << "no call in hand after the run";
    EXPECT_EQ(f.doc.Data.size(), 100u);
}

TEST(Hangs, AStopRequestOrEscapeIsHeardInsideAWindowThatNeverCloses) {
    for (bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "stop request");
        RunFixture f("LEVEL(100,1);", 0.01);
        // The clock stands still, so point 0 closes at 0 s and the window of point 1 stays open. A
        // stop that was looked at only between points would not be noticed.
        f.driver.SetConversionTime(0);
        f.driver.SetUnlogged(Conversions);
        ASSERT_TRUE(f.run.Begin());
        std::thread stopper([&f, byEscape] {
            // Long enough for the run to be inside the open window, and far below the 2.1 s after
            // which a stalled clock ends the run. The two endings can therefore be told apart.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (byEscape) {
                // The sampling thread reads this flag in EscapeDown under the same mutex, so it
                // must be set under it too. RequestStop is called here from another thread without
                // a lock of the test's own.
                std::lock_guard l(f.host.mutex);
                f.host.escapeHeld = true;
            } else {
                f.run.RequestStop();
            }
        });
        f.run.Measure();
        stopper.join();
        f.run.Finish();

        EXPECT_EQ(f.run.End(), RunEnd::Stopped) << "not the bound of a stalled clock";
        ASSERT_EQ(f.doc.Data.size(), 1u) << "the window that did not close gives no point";
        EXPECT_EQ(f.driver.Calls().back(), "TimerSetOwner(1, \"\")");
    }
}

} // namespace
} // namespace orvanex
