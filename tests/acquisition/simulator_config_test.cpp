/*
 * Tests a text format of "key = value" lines from both ends. ParseSimulatorConfig fills a
 * SimulatorConfig or returns false with an error string, and SimulatorConfigText writes the fields
 * back in a form the parser must accept. Refusals are compared as whole strings, so wording, line
 * number and printed range are all part of what the parser promises. Round trips compare the
 * written texts, which also covers keys that have no check of their own. The last test goes
 * through a real file and the process-wide variable ORVANEX_SIMULATOR, which it unsets again for
 * whatever runs after it.
 */
#include "simulator/simulator_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace orvanex::sim {
namespace {

TEST(SimulatorConfig, ReadsKeysCommentsAndBlankLines) {
    SimulatorConfig c;
    std::string error;
    // One text mixes the spellings a hand-edited file may have: no spaces around the equals sign,
    // a comment after a value, a CRLF line end and leading blanks. A parser that kept the carriage
    // return would look for a cell named "Randles\r" and refuse the line.
    ASSERT_TRUE(ParseSimulatorConfig("# a test cell\n"
                                     "clock = virtual\n"
                                     "\n"
                                     "seed=42   # reproducible noise\n"
                                     "cell = Randles\r\n"
                                     "  load = reference\n"
                                     "randles_c_farad = 2.2e-6\n"
                                     "echem_k0_cm_s = inf\n"
                                     "echem_rest_V = -0.25\n"
                                     "electrodes = 3, 4\n"
                                     "adc_errors = off\n"
                                     "noise_uV = 0\n",
                                     "test.conf", c, error))
        << error;
    EXPECT_EQ(c.clock, ClockKind::Virtual);
    ASSERT_TRUE(c.seed.has_value());
    EXPECT_EQ(*c.seed, 42u);
    EXPECT_EQ(c.cell, CellKind::Randles);
    EXPECT_EQ(c.load, LoadKind::Reference);
    EXPECT_DOUBLE_EQ(c.randles_c_farad, 2.2e-6);
    EXPECT_TRUE(std::isinf(c.echem_k0_cm_s));
    EXPECT_DOUBLE_EQ(*c.echem_rest_V, -0.25);
    // The index is the electrode count itself, not a position in the list. Count 2 is on by
    // default, so its being off here shows that "3, 4" replaces the default set instead of adding
    // to it.
    EXPECT_FALSE(c.electrodes[2]);
    EXPECT_TRUE(c.electrodes[3] && c.electrodes[4]);
    EXPECT_FALSE(c.adc_errors);
    EXPECT_TRUE(c.output_errors) << "untouched keys keep their defaults";
    EXPECT_EQ(c.noise_uV, 0);
}

TEST(SimulatorConfig, RefusalNamesFileLineAndProblem) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"clock = virtual\n\ncolour = red\n", "cell.conf, line 3: unknown key \"colour\""},
        {"clock = fast\n",
         "cell.conf, line 1: bad value \"fast\" for clock: expected real or virtual"},
        {"echem_n = 1.5\n",
         "cell.conf, line 1: bad value \"1.5\" for echem_n: expected a whole number from 1 to 6"},
        {"echem_alpha = 1\n",
         "cell.conf, line 1: bad value \"1\" for echem_alpha: expected a number from 0.01 to 0.99"},
        {"echem_area_cm2 = -1\n", "cell.conf, line 1: bad value \"-1\" for echem_area_cm2: "
                                  "expected a number from 1e-8 to 10000"},
        {"resistor_ohm = 1k\n",
         "cell.conf, line 1: bad value \"1k\" for resistor_ohm: expected a number from 0 to 1e12"},
        {"noise_uV = nan\n",
         "cell.conf, line 1: bad value \"nan\" for noise_uV: expected a number from 0 to 1e6"},
        {"electrodes = 2,5\n", "cell.conf, line 1: bad value \"2,5\" for electrodes: expected a "
                               "list of the counts 2, 3 and 4, such as 2,3,4"},
        {"adc_errors = maybe\n",
         "cell.conf, line 1: bad value \"maybe\" for adc_errors: expected on or off"},
        {"seed = 1\nseed = 2\n", "cell.conf, line 2: key \"seed\" already given on line 1"},
        {"just words\n", "cell.conf, line 1: expected \"key = value\", found \"just words\""},
        {"echem_ox_mM = 0\n\nechem_red_mM = 0\n",
         "cell.conf, line 3: echem_ox_mM and echem_red_mM are both 0: the cell needs at least one "
         "of the two forms"},
    };
    for (const Case& k : cases) {
        SimulatorConfig c;
        c.seed = 7;
        std::string error;
        EXPECT_FALSE(ParseSimulatorConfig(k.text, "cell.conf", c, error)) << k.text;
        EXPECT_EQ(error, k.error);
        EXPECT_EQ(*c.seed, 7u) << "a refused text changes nothing";
    }
}

// The second couple, the follow-up reaction and the lab's noise: off
// unless given, refused outside their ranges, and written back.
TEST(SimulatorConfig, SecondCoupleFollowUpAndLabNoiseKeys) {
    SimulatorConfig off;
    EXPECT_EQ(off.echem2_ox_mM, 0);
    EXPECT_EQ(off.echem2_red_mM, 0);
    EXPECT_EQ(off.echem_kchem_per_s, 0);
    EXPECT_EQ(off.hum_uV, 0);
    EXPECT_EQ(off.noise_corner_Hz, 0);
    EXPECT_EQ(off.drift_uV_s, 0);

    SimulatorConfig c;
    std::string error;
    // R2 is the form present here, so the couple must also pass the stability check refused
    // further down: 0.4 V is well over 0.177 V above the default rest potential of 0 V.
    ASSERT_TRUE(ParseSimulatorConfig("echem2_n = 2\n"
                                     "echem2_red_mM = 0.5\n"
                                     "echem2_e0_V = 0.4\n"
                                     "echem2_k0_cm_s = 1e-3\n"
                                     "echem2_alpha = 0.3\n"
                                     "echem2_d_ox_cm2_s = 2e-5\n"
                                     "echem_kchem_per_s = 3\n"
                                     "hum_uV = 500\n"
                                     "hum_Hz = 60\n"
                                     "hum_phase_deg = -90\n"
                                     "noise_corner_Hz = 10\n"
                                     "drift_uV_s = -2\n",
                                     "lab.conf", c, error))
        << error;
    // Exact comparison works for decimals such as 0.3 because the compiler and the parser must
    // both round the same digits to the nearest double; a parser that loses the last bit fails
    // here.
    EXPECT_EQ(c.echem2_n, 2);
    EXPECT_EQ(c.echem2_red_mM, 0.5);
    EXPECT_EQ(c.echem2_e0_V, 0.4);
    EXPECT_EQ(c.echem2_k0_cm_s, 1e-3);
    EXPECT_EQ(c.echem2_alpha, 0.3);
    EXPECT_EQ(c.echem2_d_ox_cm2_s, 2e-5);
    EXPECT_EQ(c.echem_kchem_per_s, 3);
    EXPECT_EQ(c.hum_Hz, 60);
    EXPECT_EQ(c.hum_phase_deg, -90);
    EXPECT_EQ(c.noise_corner_Hz, 10);
    EXPECT_EQ(c.drift_uV_s, -2);
    // A fresh object, so that whatever differs from the defaults in it can have come from the
    // written text alone.
    SimulatorConfig back;
    ASSERT_TRUE(ParseSimulatorConfig(SimulatorConfigText(c), "written", back, error)) << error;
    EXPECT_EQ(SimulatorConfigText(back), SimulatorConfigText(c));

    // The last two rows work through the stability margin. R2 needs its potential at or above 0 +
    // 0.177 V, so 0.1 V is refused; O2 with a rest potential of 0.2 V needs at most 0.2 - 0.177 =
    // 0.023 V, so 0.15 V is refused. The line named is again that of the last key involved.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"hum_Hz = 55\n", "lab.conf, line 1: bad value \"55\" for hum_Hz: expected 50 or 60"},
        {"noise_corner_Hz = 1e-4\n", "lab.conf, line 1: bad value \"1e-4\" for noise_corner_Hz: "
                                     "expected 0 or a number from 0.001 to 10000"},
        {"echem_kchem_per_s = -1\n", "lab.conf, line 1: bad value \"-1\" for echem_kchem_per_s: "
                                     "expected a number from 0 to 10000"},
        {"echem2_ox_mM = 1\n\nechem2_red_mM = 0.1\n",
         "lab.conf, line 3: echem2_ox_mM and echem2_red_mM are both above 0: the second couple "
         "starts with one form, the other in equilibrium with the first couple's rest potential"},
        // R2 at 0.1 V would reduce the default cell's O, which rests at 0 V.
        {"echem2_red_mM = 1\nechem2_e0_V = 0.1\n",
         "lab.conf, line 2: the second couple's R2 is not stable at the first couple's rest "
         "potential of 0.000 V: echem2_e0_V must lie at least 0.177 V above it"},
        {"echem_ox_mM = 1\nechem_red_mM = 0\nechem_rest_V = 0.2\nechem2_ox_mM = 1\n"
         "echem2_e0_V = 0.15\n",
         "lab.conf, line 5: the second couple's O2 is not stable at the first couple's rest "
         "potential of 0.200 V: echem2_e0_V must lie at least 0.177 V below it"},
    };
    for (const Case& k : cases) {
        SimulatorConfig unchanged;
        EXPECT_FALSE(ParseSimulatorConfig(k.text, "lab.conf", unchanged, error)) << k.text;
        // The same string is passed in for each row, so a refusal has to replace the previous
        // text; one that appended to it would fail from the second row on.
        EXPECT_EQ(error, k.error);
    }
}

TEST(SimulatorConfig, TextReadsBackToTheSameConfiguration) {
    SimulatorConfig c;
    c.clock = ClockKind::Virtual;
    // The largest 64-bit unsigned value, 2^64 - 1. A reader that went through double would round
    // it to 2^64 and lose it.
    c.seed = 18446744073709551615u;
    c.cell = CellKind::Randles;
    c.load = LoadKind::Reference;
    // The sum is the double next to 0.3, about 0.30000000000000004. It takes 17 significant digits
    // to read back as the same value, so a writer with fewer would return 0.3.
    c.randles_c_farad = 0.1 + 0.2; // no short decimal
    c.echem_k0_cm_s = HUGE_VAL;
    c.echem_rest_V = -0.4;
    c.electrodes[3] = false;
    // Two of the four unplugged flags are set and two left off, so that a writer or reader that
    // mixes up the keys shows in the checks below.
    c.unplugged_dac = c.unplugged_timers = true;
    c.timers = 0;
    // The parser refuses a lock_dir that it cannot use, so the text reads back only with a
    // directory that exists and can be written.
    c.lock_dir = ::testing::TempDir();
    const std::string text = SimulatorConfigText(c);

    SimulatorConfig back;
    std::string error;
    ASSERT_TRUE(ParseSimulatorConfig(text, "written", back, error)) << error << "\n" << text;
    // Comparing the texts also covers clock, cell, timers and lock_dir, which are not checked one
    // by one below.
    EXPECT_EQ(SimulatorConfigText(back), text);
    EXPECT_EQ(back.seed, c.seed);
    EXPECT_EQ(back.randles_c_farad, 0.1 + 0.2) << "exactly";
    EXPECT_EQ(back.echem_k0_cm_s, HUGE_VAL);
    EXPECT_EQ(back.echem_rest_V, -0.4);
    EXPECT_FALSE(back.electrodes[3]);
    EXPECT_TRUE(back.electrodes[2] && back.electrodes[4]);
    EXPECT_TRUE(back.unplugged_dac && back.unplugged_timers);
    EXPECT_FALSE(back.unplugged_adc || back.unplugged_kvel);
    EXPECT_EQ(back.load, LoadKind::Reference);
    // The defaults, with no seed and no rest potential, as well.
    SimulatorConfig defaults;
    // The seed and the rest potential are optional. Their absence has to survive the round trip
    // too, without turning into a number such as 0.
    ASSERT_TRUE(ParseSimulatorConfig(SimulatorConfigText({}), "defaults", defaults, error))
        << error;
    EXPECT_EQ(SimulatorConfigText(defaults), SimulatorConfigText({}));
}

TEST(SimulatorConfig, EnvironmentNamesTheFile) {
    std::string path = ::testing::TempDir() + "/orvanex-sim-env.conf";
    {
        // The inner block closes the stream, which flushes the text to disk before the
        // configuration is read.
        std::ofstream out(path);
        out << "clock = virtual\ncell = resistor\nresistor_ohm = 4700\n";
    }
    ::setenv("ORVANEX_SIMULATOR", path.c_str(), 1);
    SimulatorConfig c;
    std::string error;
    EXPECT_TRUE(SimulatorConfigFromEnvironment(c, error)) << error;
    EXPECT_EQ(c.cell, CellKind::Resistor);
    EXPECT_EQ(c.resistor_ohm, 4700);

    ::setenv("ORVANEX_SIMULATOR", (path + ".missing").c_str(), 1);
    EXPECT_FALSE(SimulatorConfigFromEnvironment(c, error));
    EXPECT_EQ(error, "The simulator configuration " + path +
                         ".missing cannot be opened: No such file or directory.");

    ::unsetenv("ORVANEX_SIMULATOR");
    // The object still holds the resistor cell and virtual clock from the first load. Without the
    // variable the call succeeds and must overwrite them with the defaults, not leave the object
    // as it was.
    EXPECT_TRUE(SimulatorConfigFromEnvironment(c, error));
    EXPECT_EQ(c.cell, CellKind::Electrochemical) << "built-in defaults";
    EXPECT_EQ(c.clock, ClockKind::Real);
}

} // namespace
} // namespace orvanex::sim
