// The corrections the run applies; the table's file is tested in tests/files.

#include "acquisition/calibration.h"

#include <gtest/gtest.h>

namespace orvanex {
namespace {

TEST(CalibrationCorrections, DefaultTableCorrectsNothing) {
    const CalibrationTable t;
    for (int range = 0; range < 8; ++range) {
        EXPECT_EQ(CorrectPotential(t, 0.123456, range), 0.123456);
        EXPECT_EQ(CorrectOutput(t, -0.75, range), -0.75);
    }
}

TEST(CalibrationCorrections, ApplyZeroThenGainOfTheRange) {
    CalibrationTable t;
    t.PotentialZero[3] = 0.002;
    t.PotentialGain[3] = 1.25;
    t.CurrentZero[2] = 0.005;
    t.CurrentGain[2] = 0.5;
    EXPECT_DOUBLE_EQ(CorrectPotential(t, 0.402, 3), 0.5);
    EXPECT_DOUBLE_EQ(CorrectPotential(t, 0.402, 4), 0.402);
    EXPECT_DOUBLE_EQ(CorrectOutput(t, 0.405, 2), 0.2);
    // The zero is taken off an output of 0 too: (0 - 0.005) x 0.5 = -0.0025.
    EXPECT_DOUBLE_EQ(CorrectOutput(t, 0, 2), -0.0025);
    t.PotentialGain[3] = 0;
    EXPECT_EQ(CorrectPotential(t, 1.0, 3), 0.0);
}

TEST(CalibrationCorrections, RangeOutsideTheTableIsNotCorrected) {
    CalibrationTable t;
    // A gain of 2 in every slot would turn 0.3 into 0.6 if a range were clamped or wrapped into
    // 0..7.
    for (int i = 0; i < 8; ++i)
        t.PotentialGain[i] = t.CurrentGain[i] = 2;
    for (int range : {-1, 8, 9, 255}) {
        EXPECT_EQ(CorrectPotential(t, 0.3, range), 0.3) << range;
        EXPECT_EQ(CorrectOutput(t, 0.3, range), 0.3) << range;
    }
}

} // namespace
} // namespace orvanex
