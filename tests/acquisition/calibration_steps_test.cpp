// The measuring steps of the potential and current calibrations on the
// recording driver: the device calls in order, both formulas, and the
// refusals that leave the constants as they were.

#include "acquisition/calibration.h"
#include "acquisition/current_calibration.h"
#include "acquisition/potential_calibration.h"
#include "model/units.h"
#include "tests/support/recording_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace orvanex {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every test gets a fresh driver and table. The calls that repeat for each reading are kept out of
// the log, so Calls() shows only the device set-up in order, while CallCount() still counts them.
struct Steps : ::testing::Test {
    Steps() { driver.SetUnlogged({"AdcStartConversion", "AdcReadValue", "TimerDelay"}); }
    RecordingDriver driver;
    CalibrationTable table;
};

TEST(FormatResistance, GivesTheFieldTextAndReadsBack) {
    struct Case {
        double ohms;
        const char* text;
        double readBack;
    };
    // The text keeps about three digits, so reading it back gives the rounded value: 12345678
    // becomes "12.3 M" and returns as 12.3e6. The unit follows the value before rounding, which is
    // why 999.7 reads "1000 ohm" and not a number of kilohms.
    for (const Case& c :
         {Case{10000, "10.0 k", 10000}, Case{100, "100 ohm", 100}, Case{999, "999 ohm", 999},
          Case{1e9, "1.00 G", 1e9}, Case{0.5, "0.50 ohm", 0.5}, Case{2.2e6, "2.20 M", 2.2e6},
          Case{1e8, "100 M", 1e8}, Case{999.7, "1000 ohm", 1000}, Case{12345678, "12.3 M", 12.3e6},
          Case{0, "0.00 ohm", 0}}) {
        EXPECT_EQ(FormatResistance(c.ohms), c.text) << c.ohms;
        // Starts at a value no case expects, so a parse that succeeds without storing anything is
        // caught, even in the 0 ohm case.
        double ohms = -1;
        EXPECT_TRUE(ParseResistance(FormatResistance(c.ohms), ohms)) << c.text;
        EXPECT_DOUBLE_EQ(ohms, c.readBack) << c.text;
    }
    // Negative, infinite and not-a-number resistances have no field text.
    EXPECT_EQ(FormatResistance(-1), "");
    EXPECT_EQ(FormatResistance(HUGE_VAL), "");
    EXPECT_EQ(FormatResistance(NAN), "");
}

TEST(AverageReading, TakesTwoThousandReadingsWithAPauseAfterEach) {
    // A plain driver instead of the fixture's, because here the calls of each reading must appear
    // in the log.
    RecordingDriver driver;
    driver.SetValueReadings({0.001, 0.003});
    // The two readings take turns over the 2000 conversions, 1000 of each, so the mean is 0.002.
    EXPECT_NEAR(AverageReading(driver), 0.002, 1e-15);
    std::vector<std::string> calls = driver.Calls();
    // 2000 readings of three calls each: start, read, pause.
    ASSERT_EQ(calls.size(), 6000u);
    EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 3),
                ElementsAre("AdcStartConversion()", "AdcReadValue()", "TimerDelay(0.1)"));
    EXPECT_EQ(driver.CallCount("AdcStartConversion"), 2000);
}

TEST_F(Steps, PotentialZeroThenRangeMakeTheCorrectedReadingTheRealPotential) {
    PotentialCalibration steps(driver, table);
    driver.SetValueReadings({0.002});
    ASSERT_TRUE(steps.Execute(CalibrationMode::Zero, 5, 0).done);
    EXPECT_NEAR(table.PotentialZero[5], 0.002, 1e-15);
    EXPECT_DOUBLE_EQ(table.PotentialGain[5], 1);
    EXPECT_THAT(driver.Calls(), ElementsAre("AdcCurrentInput()", "AdcRangeFullScale(0, 5)"));
    EXPECT_EQ(driver.CallCount("TimerDelay"), 2001); // 100 ms, then one pause per reading

    // 1.598 V read, 1.596 V once corrected.
    driver.SetValueReadings({1.598});
    const CalibrationStep range = steps.Execute(CalibrationMode::Gain, 5, 1.6);
    ASSERT_TRUE(range.done);
    EXPECT_NEAR(table.PotentialGain[5], 1600.0 / 1596.0, 1e-12);
    EXPECT_NEAR(range.gainFactor, 1600.0 / 1596.0, 1e-12);
    EXPECT_NEAR(CorrectPotential(table, 1.598, 5), 1.6, 1e-12);
    EXPECT_NEAR(table.PotentialZero[5], 0.002, 1e-15);
}

TEST_F(Steps, PotentialZeroWithATypedPotentialMakesTheReadingThatPotential) {
    table.PotentialGain[3] = 2;
    PotentialCalibration steps(driver, table);
    driver.SetValueReadings({0.0525});
    ASSERT_TRUE(steps.Execute(CalibrationMode::Zero, 3, 0.1).done);
    EXPECT_NEAR(CorrectPotential(table, 0.0525, 3), 0.1, 1e-12);
}

TEST_F(Steps, PotentialRefusalsTakeNoReadingOrChangeNothing) {
    PotentialCalibration steps(driver, table);
    // Range mode without a potential: nothing is read.
    CalibrationStep step = steps.Execute(CalibrationMode::Gain, 2, 0);
    EXPECT_FALSE(step.done);
    EXPECT_EQ(step.message, InvalidPotentialText);
    // Zero mode on a gain of 0: the zero cannot follow from the reading.
    table.PotentialGain[2] = 0;
    step = steps.Execute(CalibrationMode::Zero, 2, 0);
    EXPECT_FALSE(step.done);
    EXPECT_THAT(step.message, HasSubstr("gain of this range is 0"));
    EXPECT_EQ(driver.CallCount("AdcStartConversion"), 0);
    EXPECT_EQ(driver.CallCount("TimerDelay"), 0);

    // A corrected reading of 0 in Range mode: read, but nothing stored.
    table.PotentialGain[2] = 1;
    const CalibrationTable before = table;
    driver.SetValueReadings({0.0});
    step = steps.Execute(CalibrationMode::Gain, 2, 0.16);
    EXPECT_FALSE(step.done);
    EXPECT_THAT(step.message, HasSubstr("0 V"));
    EXPECT_EQ(table, before);
    // A driver that reads no number.
    driver.SetValueReadings({NAN});
    EXPECT_FALSE(steps.Execute(CalibrationMode::Zero, 2, 0).done);
    EXPECT_EQ(table, before);
    // A range outside the table.
    EXPECT_FALSE(steps.Execute(CalibrationMode::Zero, 8, 0).done);
}

TEST_F(Steps, PotentialDeviceSetUpAndTestSignals) {
    PotentialCalibration steps(driver, table);
    steps.SelectInput(2);
    steps.SetUpDevice();
    EXPECT_THAT(driver.Calls(),
                ElementsAre("AdcFirstRange()", "AdcSelectRange(2, 0)", "DacSelectRange(2)",
                            "DacOutput(0)", "KvelSelectRangeFor(1e-04)", "KvelReset()",
                            "KvelSetElectrodes(2)", "KvelModeProgram()", "KvelModeClose()",
                            "KvelActivate()", "AdcPrepare()"));

    // The test output is corrected with the pair of the current range that
    // covers 100 uA (4), not with that of the DAC range index (1).
    table.CurrentZero[4] = 0.01;
    table.CurrentGain[4] = 2;
    table.CurrentZero[1] = 0.5;
    driver.ClearCalls();
    EXPECT_EQ(steps.ApplyTestSignal(CalibrationMode::Gain, 6), 1600); // 5 V range, at most 1.6 V
    EXPECT_THAT(driver.Calls(),
                ElementsAre("AdcCurrentInput()", "AdcRangeFullScale(2, 6)", "KvelModeProgram()",
                            "KvelActivate()", "DacSelectRange(2)", "KvelCurrentRange()",
                            "DacOutput(" + RecordingDriver::Format((1.6 - 0.01) * 2) + ")",
                            "AdcCurrentInput()", "AdcSelectRange(2, 6)"));
    EXPECT_EQ(steps.ApplyTestSignal(CalibrationMode::Gain, 4), 800); // 1 V range
    driver.ClearCalls();
    EXPECT_EQ(steps.ApplyTestSignal(CalibrationMode::Zero, 4), 0);
    EXPECT_THAT(driver.Calls(), ElementsAre("KvelModeClose()", "KvelActivate()",
                                            "DacSelectRange(2)", "KvelCurrentRange()",
                                            "DacOutput(" + RecordingDriver::Format(-0.01 * 2) + ")",
                                            "AdcCurrentInput()", "AdcSelectRange(2, 4)"));
}

TEST_F(Steps, CurrentZeroingOnTenKilohm) {
    CurrentCalibration steps(driver, table);
    driver.SetValueReadings({0.005});
    const CalibrationStep step = steps.Execute(CalibrationMode::Zero, 4, 10000);
    ASSERT_TRUE(step.done);
    // 0.5 uA residual on the 100 uA range.
    EXPECT_NEAR(table.CurrentZero[4], 0.005, 1e-15);
    EXPECT_DOUBLE_EQ(table.CurrentGain[4], 1);
    EXPECT_THAT(driver.Calls(),
                ElementsAre("KvelRangeFullScale(4)", "AdcCurrentInput()", "AdcSelectInput(0, 2)",
                            "AdcPrepare()", "DacSelectRange(1.1)", "DacOutput(0)", "KvelReset()",
                            "KvelSelectRange(4)", "KvelModeProgram()", "KvelSetElectrodes(2)",
                            "KvelActivate()", "AdcCurrentInput()", "AdcCurrentRange()",
                            "AdcRangeFullScale(0, 5)", "KvelStandby()"));
    EXPECT_EQ(driver.CallCount("TimerDelay"), 2001);
}

TEST_F(Steps, CurrentFullCalibrationCorrectsTheGainAtFullScale) {
    table.CurrentGain[4] = 1.5;
    CurrentCalibration steps(driver, table);
    // Zero reading 0 V, full-scale step 0.98 V across 10 kOhm.
    std::vector<double> readings(2000, 0.0);
    readings.resize(4000, 0.98);
    driver.SetValueReadings(readings);
    ASSERT_TRUE(steps.Execute(CalibrationMode::Gain, 4, 10000).done);
    EXPECT_DOUBLE_EQ(table.CurrentZero[4], 0);
    EXPECT_NEAR(table.CurrentGain[4], 1.5 / 0.98, 1e-12);
    const std::vector<std::string> calls = driver.Calls();
    EXPECT_THAT(std::vector<std::string>(calls.end() - 8, calls.end()),
                ElementsAre("AdcCurrentInput()", "AdcCurrentRange()", "AdcRangeFullScale(0, 5)",
                            "DacOutput(1.5)", "AdcCurrentInput()", "AdcCurrentRange()",
                            "AdcRangeFullScale(0, 5)", "KvelStandby()"));
    EXPECT_EQ(driver.CallCount("TimerDelay"), 2 * 2001);
}

TEST_F(Steps, CurrentRefusalsChangeNothing) {
    const CalibrationTable before = table;
    CurrentCalibration steps(driver, table);
    // A resistor of 0 ohm, and a range without a full scale: nothing measured.
    EXPECT_THAT(steps.Execute(CalibrationMode::Gain, 4, 0).message, HasSubstr("more than 0 ohm"));
    driver.SetKvelRanges(0, {1e-8, 0.0}, {"10 nA", "broken"});
    EXPECT_THAT(steps.Execute(CalibrationMode::Gain, 1, 1e8).message,
                HasSubstr("no full-scale current"));
    EXPECT_EQ(steps.SuggestedResistor(1), "");
    EXPECT_EQ(steps.SuggestedResistor(0), "100 M");
    EXPECT_EQ(driver.CallCount("AdcStartConversion"), 0);
    EXPECT_EQ(driver.CallCount("KvelStandby"), 0);

    // The full-scale step reads 0 V: the zero found before is dropped too,
    // and the device is at rest.
    std::vector<double> readings(2000, 0.0005);
    readings.resize(4000, 0.0);
    driver.SetValueReadings(readings);
    const CalibrationStep step = steps.Execute(CalibrationMode::Gain, 0, 1e8);
    EXPECT_FALSE(step.done);
    EXPECT_THAT(step.message, HasSubstr("full-scale current is 0 V"));
    EXPECT_EQ(table, before);
    EXPECT_EQ(driver.CallCount("KvelStandby"), 1);
}

// Two phases of readings: the zero step's, then the gain step's.
std::vector<double> TwoSteps(double zero, double gain) {
    std::vector<double> readings(CalibrationReadingCount, zero);
    readings.resize(2 * CalibrationReadingCount, gain);
    return readings;
}

TEST_F(Steps, AWholeRangeTakesTheGivenReferenceForItsLastStepOnly) {
    struct Case {
        bool zeroOnly;
        std::optional<std::string> reference;
        double zero, gain; // PotentialZero[4] and PotentialGain[4] after
    };
    // The 1 V range: zero reading 2 mV, gain step reading 797 mV (795 mV
    // once corrected) where the test signal gives 800 mV.
    for (const Case& c :
         {Case{false, std::nullopt, 0.002, 800.0 / 795}, Case{false, "790", 0.002, 790.0 / 795},
          Case{true, "-3", 0.005, 1}, Case{true, std::nullopt, 0.002, 1}}) {
        SCOPED_TRACE(c.reference.value_or("none"));
        table = CalibrationTable{};
        PotentialCalibration steps(driver, table);
        driver.SetValueReadings(TwoSteps(0.002, 0.797));
        const RangeCalibration::RangeOutcome outcome =
            steps.CalibrateRange(4, c.zeroOnly, c.reference, [] { return false; });
        EXPECT_EQ(outcome.refused, "");
        EXPECT_NEAR(table.PotentialZero[4], c.zero, 1e-12);
        EXPECT_NEAR(table.PotentialGain[4], c.gain, 1e-12);
    }
}

TEST_F(Steps, AWholeRangeEndsAfterTheStepInHandOrAtARefusal) {
    PotentialCalibration potential(driver, table);
    driver.SetValueReadings(TwoSteps(0.002, 0.797));
    // Stopped during the zero step: no gain step follows.
    EXPECT_EQ(potential.CalibrateRange(4, false, std::nullopt, [] { return true; }).refused, "");
    EXPECT_EQ(driver.CallCount("AdcStartConversion"), CalibrationReadingCount);
    EXPECT_NEAR(table.PotentialZero[4], 0.002, 1e-12);
    EXPECT_EQ(table.PotentialGain[4], 1);
    // A refused zero step takes no gain step either.
    table.PotentialGain[3] = 0;
    EXPECT_THAT(potential.CalibrateRange(3, false, std::nullopt, [] { return false; }).refused,
                HasSubstr("gain of this range is 0"));
    EXPECT_EQ(driver.CallCount("AdcStartConversion"), CalibrationReadingCount);

    // The current: one step against the suggested or the given resistor,
    // which the outcome names; a range with no full scale has none.
    CurrentCalibration current(driver, table);
    driver.SetValueReadings({0.005});
    RangeCalibration::RangeOutcome outcome =
        current.CalibrateRange(4, true, std::nullopt, [] { return true; });
    EXPECT_EQ(outcome.refused, "");
    EXPECT_EQ(outcome.reference, "10.0 k");
    EXPECT_NEAR(table.CurrentZero[4], 0.005, 1e-15);
    outcome = current.CalibrateRange(4, true, "20k", [] { return false; });
    EXPECT_EQ(outcome.reference, "20k");
    EXPECT_NEAR(table.CurrentZero[4], 0.005 + 0.0025, 1e-15);
    driver.SetKvelRanges(0, {1e-8, 0.0}, {"10 nA", "broken"});
    const CalibrationTable before = table;
    outcome = current.CalibrateRange(1, false, std::nullopt, [] { return false; });
    EXPECT_EQ(outcome.refused, "the device reports no full-scale current for this range");
    EXPECT_EQ(table, before);
}

} // namespace
} // namespace orvanex
