// "orvanex calibrate": options, the exit codes, the table of constants, and
// kvel.cal replaced only when every range was calibrated; and the
// calibration "orvanex run" says it measures with.

#include "cli/calibrate.h"
#include "cli/run.h"
#include "cli/subcommand.h"
#include "files/calibration_file.h"
#include "files/data_file.h"
#include "simulator/simulated_instrument.h"
#include "tests/app/window_fixture.h"
#include "tests/cli/cli_capture.h"
#include "tests/support/recording_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvanex {
namespace {

using testing::ReadAll;
using testing::ReadFile;

using ::testing::HasSubstr;

// Drives the calibrate and run subcommands in this process against a simulated or recording
// driver, and checks exit codes, messages and what becomes of kvel.cal. SetUp makes a fresh
// directory the current one, since that is where the commands look for kvel.cal and write it, and
// TearDown goes back. Run hands the subcommand a context whose callback supplies driver_ when
// asked, so a test can put another driver there between runs. The calibration file and driver_
// carry over from one Run to the next within a test, while out_ and err_ hold the latest run's
// text.
class CalibrateCli : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be read before the change of directory below: the current directory is shared by
        // the whole process, and TearDown has to put it back.
        previous_ = std::filesystem::current_path();
        dir_ = testing::FreshDirectory(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::current_path(dir_);
        sim::SimulatorConfig c;
        c.clock = sim::ClockKind::Virtual;
        // Without noise, two runs that differ in calibration alone can be compared to within 1e-9.
        c.noise_uV = 0;
        c.load = sim::LoadKind::Reference;
        // Inside the test's own directory, so tests run in parallel do not meet at the same locks.
        c.lock_dir = dir_ + "/locks";
        driver_ = std::make_shared<sim::SimulatedInstrument>(c);
    }
    void TearDown() override { std::filesystem::current_path(previous_); }
    int Run(std::vector<std::string> words, const char* subcommand = "calibrate") {
        words.insert(words.begin(), subcommand);
        // The driver is supplied by a callback, and counting its calls tells a test whether a
        // command asked for the instrument at all.
        SubcommandContext context([this] {
            ++bindings_;
            return DriverBinding{driver_, {}};
        });
        const testing::Captured c = testing::Capture(
            std::move(words), [&](int argc, char** argv, std::FILE* out, std::FILE* err) {
                return std::string(subcommand) == "run"
                           ? RunSubcommand(argc, argv, context, out, err)
                           : CalibrateSubcommand(argc, argv, context, out, err);
            });
        out_ = c.out;
        err_ = c.err;
        return c.status;
    }
    // Reads kvel.cal back from the test's directory. The check is an EXPECT because an ASSERT
    // cannot be used in a function that returns a value; after a failed load the test goes on with
    // whatever t holds.
    CalibrationTable Saved() {
        CalibrationTable t;
        EXPECT_EQ(LoadCalibration(t, dir_).status, CalibrationLoad::Loaded);
        return t;
    }

    std::filesystem::path previous_;
    std::string dir_;
    std::shared_ptr<Driver> driver_;
    int bindings_ = 0;
    std::string out_, err_;
};

TEST_F(CalibrateCli, RefusesBadUsageBeforeBinding) {
    struct Case {
        std::vector<std::string> words;
        const char* error;
    };
    // The error text is a fragment to be found in the message, and it also labels the row when the
    // exit code is wrong.
    for (const Case& c : {
             Case{{}, "potential or current"},
             Case{{"voltage"}, "unknown option \"voltage\""},
             Case{{"potential", "--resistor", "10k"}, "--resistor is for the current"},
             Case{{"current", "--real-potential", "800"}, "--real-potential is for the potential"},
             Case{{"potential", "--real-potential", "800"}, "needs --range N"},
             Case{{"current", "--resistor", "10000"}, "Resistance text error"},
             Case{{"current", "--resistor=-10k"}, "Resistance text error"},
             Case{{"current", "--resistor", "10k5"}, "\"10k5\" (a number and a unit, as 10k,"},
             Case{{"potential", "--range", "5", "--real-potential", "1,6"},
                  "Invalid value of potential"},
             Case{{"potential", "--range", "x"}, "--range takes"},
             Case{{"potential", "--range"}, "--range needs a value"},
             Case{{"potential", "--zero-only=yes"}, "takes no value"},
             // Refused before measuring, not after the zero step.
             Case{{"potential", "--range", "4", "--real-potential", "0"},
                  "\"0\" mV (the gain step's potential is above 0)"},
             Case{{"potential", "--range", "4", "--real-potential", "-800"}, "above 0"},
             Case{{"current", "--resistor", "0 ohm"}, "more than 0 ohm"},
         }) {
        EXPECT_EQ(Run(c.words), CalibrateExitRefused) << c.error;
        EXPECT_THAT(err_, HasSubstr(c.error));
    }
    // Still 0 after all the refusals: they were decided from the words alone, without asking for
    // the driver.
    EXPECT_EQ(bindings_, 0);
    EXPECT_EQ(Run({"--help"}), CalibrateExitOk);
    EXPECT_THAT(out_, HasSubstr("--real-potential MV"));
    for (const char* told : {"5 stopped by Ctrl-C", "6 kvel.cal was written", "ORVANEX_SIMULATOR",
                             "ORVANEX_DRIVER", "XDG_RUNTIME_DIR"})
        EXPECT_THAT(out_, HasSubstr(told));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/kvel.cal"));
}

TEST_F(CalibrateCli, CalibratesEveryPotentialRangeThenOneCurrentRange) {
    ASSERT_EQ(Run({"potential"}), CalibrateExitOk) << err_;
    EXPECT_THAT(out_, HasSubstr("potential calibration, ADC input 2"));
    EXPECT_THAT(out_, HasSubstr("    7  10 V  "));
    EXPECT_THAT(err_, HasSubstr("kvel.cal written in \"" + dir_ + "\""));
    const CalibrationTable potential = Saved();
    // A calibrated range has to move off the neutral constants, zero 0 and gain 1; a range still
    // holding them was left out.
    for (int r = 0; r < 8; ++r) {
        // The simulator's errors, found and removed.
        EXPECT_NE(potential.PotentialZero[r], 0) << r;
        EXPECT_NE(potential.PotentialGain[r], 1) << r;
    }
    ASSERT_EQ(Run({"current", "--range", "4", "--resistor", "10 kohm"}), CalibrateExitOk) << err_;
    EXPECT_THAT(out_, HasSubstr("    4  100 µA     10 kohm "));
    const CalibrationTable both = Saved();
    // The second run keeps what the first one saved and changes one current range: the potential
    // gains are carried over, and the neighbouring current range 3 stays at a gain of 1.
    EXPECT_EQ(both.PotentialGain, potential.PotentialGain);
    EXPECT_NE(both.CurrentZero[4], 0);
    EXPECT_NE(both.CurrentGain[4], 1);
    EXPECT_EQ(both.CurrentGain[3], 1);
    // The instrument is free again.
    EXPECT_EQ(driver_->AdcOwner(), "");
}

TEST_F(CalibrateCli, AnImplausibleReadingLeavesTheFileAsItWas) {
    // Leaves a valid file behind, so that the later comparisons have bytes to hold against.
    ASSERT_EQ(Run({"potential", "--range", "3", "--zero-only"}), CalibrateExitOk) << err_;
    const std::string before = ReadFile(dir_ + "/kvel.cal");
    // The suggested 1 Mohm for the 1 uA range, but 10 kohm connected.
    EXPECT_EQ(Run({"current", "--range", "2"}), CalibrateExitImplausible);
    EXPECT_THAT(out_, HasSubstr("refused: The reading is -99"));
    EXPECT_THAT(err_, HasSubstr("kvel.cal was not changed"));
    EXPECT_EQ(ReadFile(dir_ + "/kvel.cal"), before);
    // A range the device does not have.
    EXPECT_EQ(Run({"potential", "--range", "9"}), CalibrateExitRefused);
    EXPECT_THAT(err_, HasSubstr("no potential range 9 (its ranges are 0 to 7)"));
    EXPECT_EQ(driver_->KvelOwner(), "");
    EXPECT_EQ(ReadFile(dir_ + "/kvel.cal"), before);
}

TEST_F(CalibrateCli, ADamagedFileOrAClaimedInstrumentStopsIt) {
    { std::ofstream(dir_ + "/kvel.cal") << "short"; }
    EXPECT_EQ(Run({"potential"}), CalibrateExitFileError);
    EXPECT_THAT(err_, HasSubstr("cannot be read"));
    // The damaged file is kept byte for byte, not replaced by a new table.
    EXPECT_EQ(ReadFile(dir_ + "/kvel.cal"), "short");
    // Removed so that the next refusal is due to the claimed instrument and not to the damaged
    // file, and so that the last check can tell that no file was made.
    std::filesystem::remove(dir_ + "/kvel.cal");

    auto recording = std::make_shared<RecordingDriver>();
    recording->SetOwners("", "", "another program");
    // The callback in Run reads driver_ when it is called, so the new driver takes effect from the
    // next Run.
    driver_ = recording;
    EXPECT_EQ(Run({"current"}), CalibrateExitNoDevices);
    EXPECT_THAT(err_, HasSubstr("System is used by other program"));
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/kvel.cal"));
}

using SilentValues = CalibrateCli;
using DataLost = CalibrateCli;

// SilentValues is another name for the same fixture class, so the test is listed under that name
// and still gets the SetUp above.
TEST_F(SilentValues, AReadingAtTheEndOfTheInputRangeIsNoCalibrationPoint) {
    // The gain steps on a load that is not the reference: the potential
    // runs past the range and clips, which read as a gain of 0.80.
    struct Load {
        const char* name;
        sim::CellKind cell;
        std::vector<int> ranges;
    };
    for (const Load& load : {Load{"electrochemical cell", sim::CellKind::Electrochemical, {0}},
                             Load{"1 Mohm resistor", sim::CellKind::Resistor, {0, 2, 4}}}) {
        for (int range : load.ranges) {
            SCOPED_TRACE(std::string(load.name) + ", range " + std::to_string(range));
            sim::SimulatorConfig c;
            c.clock = sim::ClockKind::Virtual;
            c.seed = 1;
            c.cell = load.cell;
            c.lock_dir = dir_ + "/locks";
            // A new instrument for each range, so nothing left from the range before can change
            // the reading.
            driver_ = std::make_shared<sim::SimulatedInstrument>(c);
            EXPECT_EQ(Run({"potential", "--range", std::to_string(range)}),
                      CalibrateExitImplausible);
            // Input 2 is the one the potential calibration reads, as its heading says. Asking the
            // driver for the range's name keeps the expected text in step with it.
            const std::string name = driver_->AdcRangeName(2, std::uint8_t(range));
            EXPECT_THAT(out_, HasSubstr("refused: On the " + name + " range the input reads "));
            EXPECT_THAT(out_, HasSubstr("saturated"));
            EXPECT_FALSE(std::filesystem::exists(dir_ + "/kvel.cal"));
        }
    }
}

TEST_F(SilentValues, ARunNamesTheCalibrationItMeasuresWith) {
    const std::vector<std::string> run = {"--program", "LEVEL(100,0.2);", "--period", "10",
                                          "--out",     "m.orx",           "--force"};
    // Runs the program and returns the last potential of the file it wrote, or 0 when the file has
    // no points, as back() needs at least one. The run's messages are left in err_ for the caller
    // to check.
    auto measured = [this](const std::vector<std::string>& words) {
        EXPECT_EQ(Run(words, "run"), RunExitOk) << err_;
        DataFileContents file;
        EXPECT_TRUE(ReadDataFile(dir_ + "/m.orx", file).ok());
        return file.Data.empty() ? 0.0 : file.Data.back().Potential;
    };
    // Taken while the directory has no kvel.cal, as the baseline for the run with the named file.
    const double uncalibrated = measured(run);
    EXPECT_THAT(err_, HasSubstr("orvanex run: no kvel.cal in \"" + dir_ +
                                "\": the instrument's default constants apply\n"));

    ASSERT_EQ(Run({"potential", "--range", "3", "--zero-only"}), CalibrateExitOk) << err_;
    measured(run);
    EXPECT_THAT(err_, HasSubstr("orvanex run: calibration: \"" + dir_ + "/kvel.cal\"\n"));

    // Another file, named: its constants, not those of kvel.cal here.
    std::filesystem::create_directory(dir_ + "/bench");
    CalibrationTable other;
    // The same zero on all ranges, so the expected shift does not depend on which range the run
    // measures on.
    other.PotentialZero.fill(0.01);
    std::string error;
    ASSERT_TRUE(SaveCalibration(other, dir_ + "/bench", error)) << error;
    std::vector<std::string> named = run;
    named.insert(named.end(), {"--calibration", "bench/kvel.cal"});
    // The zero is subtracted from the reading, so the potential comes out 0.01 below the baseline.
    // The constants of kvel.cal in the current directory would give another shift.
    EXPECT_NEAR(measured(named), uncalibrated - 0.01, 1e-9);
    EXPECT_THAT(err_, HasSubstr("orvanex run: calibration: \"" + dir_ + "/bench/kvel.cal\"\n"));

    // A file named that cannot be used refuses the run before it measures.
    { std::ofstream(dir_ + "/short.cal") << "short"; }
    // The runs above have already asked for the driver, so the count is compared with its value
    // here and not with 0.
    const int bound = bindings_;
    for (const auto& [file, reason] :
         {std::pair<std::string, std::string>{"missing.cal", "No such file or directory"},
          {"short.cal", "5 bytes instead of 384"},
          {"bench", "it is not a regular file"},
          {"", "--calibration names no file"}}) {
        std::vector<std::string> words = run;
        words.insert(words.end(), {"--calibration", file});
        EXPECT_EQ(Run(words, "run"), RunExitRefused) << file;
        EXPECT_THAT(err_, HasSubstr(reason)) << file;
        // An empty name has no path to quote, so its message is checked by the reason alone.
        if (!file.empty())
            EXPECT_THAT(err_, HasSubstr("orvanex run: --calibration: cannot use the calibration "
                                        "file \"" +
                                        dir_ + "/" + file + "\": " + reason + "\n"));
        EXPECT_THAT(err_, ::testing::Not(HasSubstr("measured")));
    }
    EXPECT_EQ(bindings_, bound) << "the instrument was not claimed";
}

TEST_F(DataLost, AStopSignalPutsTheInstrumentToRestAndLeavesTheFileAsItWas) {
    ASSERT_EQ(Run({"potential", "--range", "3", "--zero-only"}), CalibrateExitOk) << err_;
    const std::string before = ReadFile(dir_ + "/kvel.cal");
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        auto recording = std::make_shared<RecordingDriver>();
        // Called in the thousands, these would bury the few calls looked for below.
        recording->SetUnlogged({"AdcStartConversion", "AdcReadRaw", "AdcReadValue", "TimerDelay"});
        // The signal arrives in the middle of the first range's readings.
        int conversions = 0;
        recording->SetRawFunction([&conversions, signal](double) {
            // raise returns after the handler has run, so the stop is already requested while the
            // 1000th conversion is being answered. With no handler in place the signal would end
            // the test process.
            if (++conversions == 1000) std::raise(signal);
            return std::uint16_t(32768);
        });
        driver_ = recording;
        EXPECT_EQ(Run({"potential"}), CalibrateExitStopped);
        EXPECT_THAT(err_, HasSubstr(std::string("orvanex calibrate: stopped by ") +
                                    (signal == SIGINT    ? "Ctrl-C"
                                     : signal == SIGTERM ? "SIGTERM"
                                                         : "SIGHUP") +
                                    ": the instrument is at rest; kvel.cal was not changed"));
        // Not one more step after the one in hand.
        EXPECT_EQ(conversions, 2000);
        const std::vector<std::string> calls = recording->Calls();
        const auto standby = std::find(calls.begin(), calls.end(), "KvelStandby()");
        ASSERT_NE(standby, calls.end());
        // The search starts at the standby call, so the owner has to be released after it, not
        // before.
        EXPECT_NE(std::find(standby, calls.end(), "KvelSetOwner(\"\")"), calls.end());
        EXPECT_EQ(ReadFile(dir_ + "/kvel.cal"), before);
    }
}

// Calls the subcommand directly because Run captures the output in a stream of its own, and here
// that stream has to fail.
TEST_F(DataLost, AStandardOutputThatCannotBeWrittenIsToldApartFromTheFile) {
    std::vector<std::string> words = {"calibrate", "potential", "--range", "3", "--zero-only"};
    // The pointers refer to the text inside words, so words must stay alive and unchanged until
    // the call returns.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    // This device opens normally and fails writes with "no space left"; buffered text may meet
    // that error as late as the flush.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    SubcommandContext context([this] { return DriverBinding{driver_, {}}; });
    EXPECT_EQ(CalibrateSubcommand(int(argv.size()), argv.data(), context, full, err),
              CalibrateExitOutputLost);
    std::fclose(full);
    // Read before the close, because a tmpfile is deleted when it is closed.
    err_ = ReadAll(err);
    std::fclose(err);
    EXPECT_THAT(err_, HasSubstr("kvel.cal written in"));
    EXPECT_THAT(err_, HasSubstr("cannot write the standard output: No space left on device"));
    // The exit code tells of the lost output, yet the calibration itself was saved: range 3 has
    // its new zero.
    EXPECT_NE(Saved().PotentialZero[3], 0);
}

} // namespace
} // namespace orvanex
