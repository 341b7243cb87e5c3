// "orvanex run": options, the parameters dialog's checks, the exit codes,
// the files written, progress, and Ctrl-C / SIGTERM ending a run like Escape.

#include "cli/run.h"
#include "cli/subcommand.h"
#include "files/calibration_file.h"
#include "files/config_file.h"
#include "files/data_file.h"
#include "files/journal.h"
#include "files/text_export.h"
#include "model/current_program.h"
#include "model/units.h"
#include "simulator/simulated_instrument.h"
#include "tests/acquisition/scheduling_rights.h"
#include "tests/acquisition/simulated_run.h"
#include "tests/app/window_fixture.h"
#include "tests/cli/cli_capture.h"
#include "tests/support/recording_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace orvanex {
namespace {

using testing::ReadFile;

using ::testing::HasSubstr;
using ::testing::Not;

// Runs the "orvanex run" subcommand in-process and checks what a user would see: exit status,
// standard output, standard error and the files left behind. The fixture gives each test a fresh
// current directory and a driver, either a simulated 1 Mohm resistor or a recorder of calls, which
// a context hands over when the subcommand asks to bind it. A test sets the driver first, then
// runs the words, then reads the captured text and reopens the written files. Tests that act
// during a measurement use the real clock and a second thread; the others use virtual time or the
// recorder. Plain tests call the option parser, the progress line and the program warnings
// directly.
sim::SimulatorConfig Simulator(sim::ClockKind clock) {
    sim::SimulatorConfig c;
    c.clock = clock;
    // A fixed seed lets two instruments built from this configuration give the same readings,
    // which the calibration test needs in order to compare two runs point by point.
    c.seed = 5;
    c.cell = sim::CellKind::Resistor;
    // The process id keeps the lock directory of this test process apart from those of others
    // running at the same time, so one cannot find the other's instrument in use.
    c.lock_dir = ::testing::TempDir() + "/run-cli-locks-" + std::to_string(getpid());
    return c;
}

// The subcommand in a fresh current directory on a given instrument.
class RunCli : public ::testing::Test {
protected:
    // The old current directory is saved before the change so that TearDown can go back to it.
    // File names given without a directory, such as "m.orx", then land in dir_, as do the
    // configuration and calibration files a run looks for.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        dir_ = testing::FreshDirectory(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::current_path(dir_);
        Bind(std::make_shared<sim::SimulatedInstrument>(Simulator(sim::ClockKind::Virtual)));
    }
    void TearDown() override { std::filesystem::current_path(previous_); }
    // Takes effect at the next binding, since the context reads driver_ when it is asked and not
    // when it is made. Call it before Run.
    void Bind(std::shared_ptr<Driver> d) { driver_ = std::move(d); }
    // A context that binds driver_ when the subcommand asks for it.
    SubcommandContext Context() {
        // The lambda refers to the fixture, so a context must not outlive the test. Counting here
        // is what lets tests tell a refusal made before binding from one made after it.
        return SubcommandContext([this] {
            ++bindings_;
            return DriverBinding{driver_, {}};
        });
    }
    // Puts "run" in front as argv[0] and gives the run a context of its own. Both captured streams
    // replace those of the previous Run, so check out_ and err_ before running again.
    int Run(std::vector<std::string> words) {
        words.insert(words.begin(), "run");
        SubcommandContext context = Context();
        const testing::Captured c = testing::Capture(
            std::move(words), [&](int argc, char** argv, std::FILE* out, std::FILE* err) {
                return RunSubcommand(argc, argv, context, out, err);
            });
        out_ = c.out;
        err_ = c.err;
        return c.status;
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::filesystem::path previous_;
    std::string dir_;
    std::shared_ptr<Driver> driver_;
    // Run does not reset the count, so a check for 0 covers all the runs the test has made so far.
    int bindings_ = 0; // times a run bound the instrument
    std::string out_, err_;
};

TEST_F(RunCli, HelpDescribesEveryOption) {
    EXPECT_EQ(Run({"--help"}), RunExitOk);
    for (const char* option :
         {"--program TEXT", "--period MS", "--current MIN MAX", "--potential MIN MAX",
          "--description TEXT", "--out FILE.orx", "--txt FILE.txt", "-f, --force", "--stream",
          "Exit status", "Environment", "ORVANEX_SIMULATOR", "ORVANEX_DRIVER", "XDG_STATE_HOME",
          "XDG_RUNTIME_DIR", "TMPDIR", "COLUMNS"})
        EXPECT_THAT(out_, HasSubstr(option));
    // Every exit status the subcommand gives, each on a line of its own.
    for (int status : {RunExitOk, RunExitFileError, RunExitRefused, RunExitNoDevices,
                       RunExitInstrumentFault, RunExitStopped, RunExitStreamClosed})
        EXPECT_THAT(out_, HasSubstr("\n  " + std::to_string(status) + "  ")) << status;
    // It is the run's part of the manual page, which fits 80 columns.
    std::istringstream lines(out_);
    // getline drops the newline, so 79 characters is the visible width and leaves the last of 80
    // columns free.
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 79u) << line;
    bool listed = false;
    for (const Subcommand& s : Subcommands())
        listed = listed || std::string(s.name) == "run";
    EXPECT_TRUE(listed) << "orvanex --help lists it";
    EXPECT_EQ(bindings_, 0) << "the help binds no instrument";
}

// Each row is one bad command line with a piece of its message. The recording driver would list
// any call that reached the instrument, and bindings_ shows whether it was even asked for.
TEST_F(RunCli, RefusedValuesStopBeforeAnythingRuns) {
    auto recording = std::make_shared<RecordingDriver>();
    Bind(recording);
    struct Row {
        std::vector<std::string> words;
        std::string message;
    };
    const std::string longProgram(501, ' ');
    std::string manyStatements;
    // Nine characters times 51 gives 459, shorter than the 501 blanks above, so this row is about
    // the number of statements and not the length of the text.
    for (int i = 0; i < 51; ++i)
        manyStatements += "OPEN(1); "; // 459 characters
    // Several rows sit right at an edge. "1" to "1 mV" is an empty axis, as the first value takes
    // the unit of the second; 961 characters is one more than the 960 allowed; and a level of 0.2
    // s ends before a period of 500 ms has passed. "./sub/../a.orx" is the same file as "a.orx"
    // although no directory "sub" exists.
    const std::vector<Row> rows = {
        {{"--period", "0"}, "Invalid value of period"},
        {{"--period", "abc"}, "Invalid value of period"},
        {{"--period", "-5"}, "Invalid value of period"},
        {{"--current", "-5", "5"}, "Invalid value of current axis"},
        {{"--potential", "1", "1 mV"}, "Invalid value of potential axis"},
        {{"--program", longProgram}, "Potential program error"},
        {{"--program", manyStatements}, "Potential program error"},
        {{"--description", "\xe6\xb0\xb4"}, "the description has characters that cannot be stored"},
        {{"--description", std::string(961, 'x')}, "the description is longer than 960 characters"},
        {{"--program", "LEVEL(100,0.2);", "--period", "500"}, "the program schedules no point"},
        {{"--out", "/nonexistent-dir/a.orx"},
         "cannot write \"/nonexistent-dir/a.orx\": the directory"},
        {{"--out", "a.orx", "--txt", "a.orx"}, "name the same file"},
        {{"--out", "a.orx", "--txt", "./sub/../a.orx"}, "name the same file"},
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"--period"}, "--period needs a value"},
        {{"--current", "-5"}, "--current needs two values"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words[0]);
        EXPECT_EQ(Run(row.words), RunExitRefused);
        EXPECT_THAT(err_, HasSubstr(row.message));
        EXPECT_TRUE(out_.empty());
        std::istringstream lines(err_);
        // rfind with position 0 can match at the start alone, so this asks that each line of a
        // message carries the program's prefix, also when one refusal takes several lines.
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("orvanex run: ", 0), 0u) << line;
    }
    EXPECT_TRUE(recording->Calls().empty()) << "the instrument was not touched";
    EXPECT_EQ(bindings_, 0) << "nor bound";
    // Rows above name a.orx as output, so a refused run must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(Path("a.orx")));

    // Every refused value is reported, not only the first.
    EXPECT_EQ(Run({"--period", "0", "--current", "1", "x", "--potential", "2", "2 V"}),
              RunExitRefused);
    EXPECT_THAT(err_, HasSubstr("Invalid value of period"));
    EXPECT_THAT(err_, HasSubstr("Invalid value of current axis"));
    EXPECT_THAT(err_, HasSubstr("Invalid value of potential axis"));
}

// Calls ApplyRunArguments on a document directly, without an instrument, to see how the texts of
// the options become record fields.
TEST_F(RunCli, ValuesAreTakenWithTheDialogsRules) {
    Document doc;
    ResetToDefaults(doc);
    RunArguments args;
    args.periodMs = "1";
    args.currentMin = "-5";
    args.currentMax = "5 uA";
    args.program = "LEVEL(100,20);\nOPEN(1);";
    args.description = "Sample 42\nOperator: A. B.";
    RunSetup setup = ApplyRunArguments(doc, args);

    EXPECT_TRUE(setup.refused.empty());
    // One millisecond is turned into seconds and then rounded to the precision of the record, so
    // exact equality holds here where a comparison with plain 0.001 might not.
    EXPECT_EQ(doc.Current.Period, RoundToReal6(0.001)); // as the record stores it
    // The unit is written with the maximum alone and applies to the whole axis, including the "-5"
    // of the minimum.
    EXPECT_EQ(doc.CurrentAxis.UnitName, "uA");
    // Line ends are stored as carriage return and line feed, whichever way the option text had
    // them.
    EXPECT_EQ(doc.Current.ProgramText.str(), "LEVEL(100,20);\r\nOPEN(1);");
    // The program was compiled with the new axis: 100 now means 100 uA, which is 100e-6 A.
    // Compiling before the axis was applied would give a value in the old unit.
    EXPECT_DOUBLE_EQ(doc.Program.Points[1].Value, 100e-6) << "program values in the new axis unit";
    // The time axis follows the program, 20 s of LEVEL and 1 s of OPEN.
    EXPECT_EQ(doc.Current.TimeMaxText.str(), "21 s");
    // The user's text is put below a "Date & time: " line, which is still blank here and is filled
    // in by a run.
    EXPECT_EQ(doc.Current.Description.str(), "Date & time: \r\nSample 42\r\nOperator: A. B.");
    // 21 s at 1 ms would need 21000 points: the warning of the dialogs, made
    // against the time axis the run will set.
    EXPECT_THAT(setup.warnings, ::testing::ElementsAre("Too many points (max 16000)"));

    RunArguments currentOnly;
    currentOnly.currentMin = "-5";
    currentOnly.currentMax = "5 uA";
    Document other;
    ResetToDefaults(other);
    ApplyRunArguments(other, currentOnly);
    // No program was given, so the default one stays, but its -400 must be read again in uA. The
    // compiled points would otherwise keep the value of the former unit.
    EXPECT_DOUBLE_EQ(other.Program.Points[1].Value, -400e-6) << "recompiled after the axis changed";
    // Arguments with nothing set are valid and bring no warning for the document as it stands.
    EXPECT_TRUE(ApplyRunArguments(other, RunArguments{}).warnings.empty());
}

TEST_F(RunCli, ARunWritesTheDataFileAndTheTextExport) {
    EXPECT_EQ(
        Run({"--program", "LEVEL(100,1); OPEN(0.5); LEVEL(-100,1);", "--period=50", "--potential",
             "-1", "1 V", "--description", "Sample 42", "--out", "m.orx", "--txt", "m.txt"}),
        RunExitOk)
        << err_;
    DataFileContents file;
    ASSERT_TRUE(ReadDataFile(Path("m.orx"), file).ok());
    // The program lasts 1 + 0.5 + 1 = 2.5 s, and 2.5 s at 50 ms makes 50 points. The text of the
    // time axis shows the same length as a whole "3 s".
    EXPECT_EQ(file.Data.size(), 50u);
    EXPECT_NEAR(file.Record.Period, 0.05, 1e-12);
    EXPECT_EQ(file.Record.PotentialMaxText.str(), "1 V");
    EXPECT_EQ(file.Record.TimeMaxText.str(), "3 s");
    EXPECT_THAT(file.Record.Description.str(),
                ::testing::MatchesRegex("Date & time:  [0-9.]+  &  [0-9:]+\r\nSample 42"));
    // Points 0 to 19 belong to the first LEVEL. 100 nA through 1 Mohm is 0.1 V, and the 5 mV of
    // tolerance leaves room for an instrument without calibration.
    EXPECT_NEAR(file.Data[10].Potential, 100e-9 * 1e6, 5e-3) << "1 Mohm resistor, uncalibrated";
    // Points 20 to 29 are the OPEN part, so 25 lies well inside it, away from the switching at
    // either end.
    EXPECT_EQ(file.Data[25].Current, 0) << "open";
    const std::string text = ReadFile(Path("m.txt"));
    EXPECT_EQ(text.rfind("Orvanex\r\n", 0), 0u);
    EXPECT_TRUE(out_.empty());
    // Not a terminal: one final line and nothing else.
    EXPECT_THAT(err_,
                ::testing::MatchesRegex("orvanex run: no kvel.cal in \"[^\"]+\": the "
                                        "instrument's default constants apply\n"
                                        "orvanex run: 50 of 50 points measured in 0:0[0-9]\n"));
}

TEST_F(RunCli, ARunAtNormalPrioritySaysSoOnStandardError) {
    // Status and messages come back joined in one string, and the checks below read that string
    // and not err_. The data file is read from disk afterwards.
    const std::string child = testing::WithoutSchedulingRights([this] {
        const int status = Run({"--program", "LEVEL(100,0.5);", "--period=50", "--out", "m.orx"});
        return std::to_string(status) + "|" + err_;
    });
    EXPECT_THAT(child, ::testing::StartsWith("0|orvanex run: no kvel.cal in "));
    EXPECT_THAT(child, HasSubstr("apply\norvanex run: 10 of 10 points measured in"));
    // The expected text stops where the answer of the desktop's service begins, as that differs
    // between machines. The check after it takes up again at the nice value.
    const std::string line = "orvanex run: warning: The measurement ran at normal priority, as the "
                             "system did not grant the raised scheduling that keeps its sampling "
                             "on time (SCHED_RR 10: Operation not permitted; the desktop's "
                             "real-time service: ";
    EXPECT_THAT(child, HasSubstr(line));
    EXPECT_THAT(child, HasSubstr("; nice -20: Operation not permitted). While other programs"));
    // First and last place being equal means a single occurrence, given that the text was found at
    // all just above.
    EXPECT_EQ(child.find(line), child.rfind(line)) << "once";
    DataFileContents file;
    ASSERT_TRUE(ReadDataFile(Path("m.orx"), file).ok()) << "the run itself is unchanged";
    EXPECT_EQ(file.Data.size(), 10u);
}

TEST_F(RunCli, StartsFromTheConfigurationAndCalibrationOfTheCurrentDirectory) {
    {
        Document doc;
        ResetToDefaults(doc);
        doc.Methods.Methods[0].ProgramText.Set("LEVEL(100,1);");
        doc.Methods.Methods[0].Period = 0.05;
        const std::vector<std::uint8_t> bytes = EncodeConfiguration(doc.Methods, doc.Config);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the run reads it.
        std::ofstream(Path("orvanex.ini"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Neither program nor period is given, so both must come from orvanex.ini: 1 s at 0.05 s gives
    // the 20 points expected below.
    ASSERT_EQ(Run({"--out", "plain.orx"}), RunExitOk) << err_;
    DataFileContents plain;
    ASSERT_TRUE(ReadDataFile(Path("plain.orx"), plain).ok());
    EXPECT_EQ(plain.Record.ProgramText.str(), "LEVEL(100,1);");
    EXPECT_NEAR(plain.Record.Period, 0.05, 1e-12);
    ASSERT_EQ(plain.Data.size(), 20u);

    // A potential zero of 10 mV on every range, on the same instrument afresh.
    CalibrationTable cal;
    cal.PotentialZero.fill(0.01);
    std::string error;
    ASSERT_TRUE(SaveCalibration(cal, dir_, error)) << error;
    // A new instrument with the same seed starts its readings from the beginning. Going on with
    // the used one would bring other noise, and the difference of exactly 10 mV checked below
    // could not be held to 1e-9.
    Bind(std::make_shared<sim::SimulatedInstrument>(Simulator(sim::ClockKind::Virtual)));
    ASSERT_EQ(Run({"--out", "calibrated.orx"}), RunExitOk) << err_;
    DataFileContents calibrated;
    ASSERT_TRUE(ReadDataFile(Path("calibrated.orx"), calibrated).ok());
    ASSERT_EQ(calibrated.Data.size(), plain.Data.size());
    // The zero is subtracted: a point that read 0.100 V in the plain run must read 0.090 V here.
    for (std::size_t k = 0; k < plain.Data.size(); ++k)
        EXPECT_NEAR(calibrated.Data[k].Potential, plain.Data[k].Potential - 0.01, 1e-9) << k;
    // The calibration line must come first, in the place where a run without the file says that
    // default constants apply.
    EXPECT_EQ(err_.rfind("orvanex run: calibration: \"" + Path("kvel.cal") + "\"\n", 0), 0u)
        << err_;
}

TEST_F(RunCli, OnATerminalTheProgressLineIsRedrawnInPlace) {
    // The progress line is redrawn as time passes, so this run needs the real clock.
    Bind(std::make_shared<sim::SimulatedInstrument>(Simulator(sim::ClockKind::Real)));
    int master = -1, slave = -1;
    // The progress line takes its width from the terminal, so the size has to be set when the pair
    // is opened. At 80 columns there is room for the bar that the pattern below expects.
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 24;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    std::FILE* err = fdopen(slave, "w");
    ASSERT_NE(err, nullptr);
    std::FILE* out = std::tmpfile();
    std::vector<std::string> words = {"run",   "--program", "LEVEL(100,0.5);", "--period", "10",
                                      "--out", "p.orx"};
    // These pointers lead into the strings of words, which must stay unchanged until the run has
    // returned.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    SubcommandContext context = Context();
    // Nothing reads the master side until the run is over, so all of its output has to fit in the
    // terminal's buffer. The half second of program keeps it short.
    const int status = RunSubcommand(int(argv.size()), argv.data(), context, out, err);
    // Closing flushes what stdio still holds and closes the slave descriptor, which fdopen took
    // over. It must come before the reading, or the end of the output could be missing.
    std::fclose(err);
    std::fclose(out);
    // With the descriptor non-blocking, the loop below ends once the waiting output is used up
    // instead of waiting for more.
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::string screen;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
        screen.append(buffer, std::size_t(n));
    close(master);
    EXPECT_EQ(status, RunExitOk) << screen;
    EXPECT_THAT(screen, HasSubstr("/50 points"));
    EXPECT_THAT(screen, HasSubstr("elapsed"));
    EXPECT_THAT(screen, HasSubstr("left\033[K"));
    // Each redraw starts with a carriage return and ends with the sequence that erases the rest of
    // the line, so a shorter text leaves nothing of a longer one. The last one erases the bar
    // before the summary is written. The optional \r before \n is there because a terminal may
    // turn a newline into both.
    EXPECT_THAT(screen,
                ::testing::MatchesRegex(
                    "orvanex run: no kvel.cal in \"[^\"]+\": the instrument's default constants "
                    "apply\r?\n"
                    "(\r\\[[#.]+\\] +[0-9]+/50 points  0:0[0-9] elapsed  0:0[0-9] left\033\\[K)+"
                    "\r\033\\[Korvanex run: 50 of 50 points measured in 0:0[0-9]\r?\n"
                    // A busy machine may make points late, which is told after the run.
                    "(orvanex run: warning: [^\n]* measured late: [^\n]*\r?\n)?"));
}

TEST_F(RunCli, WithoutOutputFilesTheTextExportGoesToStandardOutput) {
    EXPECT_EQ(Run({"--program", "LEVEL(100,1);", "--period", "100"}), RunExitOk) << err_;
    EXPECT_EQ(bindings_, 1);
    EXPECT_EQ(out_.rfind("Orvanex\r\n", 0), 0u);
    EXPECT_THAT(out_, HasSubstr("Time\tCurrent\tVoltage\r\n"));
    // The units line is the last heading line before the points. The search below starts past its
    // leading line break, so it finds the break at its end, and the text after that is points
    // alone.
    const std::size_t units = out_.find("\r\n[s]");
    ASSERT_NE(units, std::string::npos);
    const std::string rows = out_.substr(out_.find("\r\n", units + 2) + 2);
    // 1 s at 100 ms makes 10 points.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 10) << "one line per point";
}

TEST_F(RunCli, AnInstrumentThatCannotBeClaimedExitsWithThree) {
    struct Row {
        const char* name;
        std::function<void(RecordingDriver&)> set;
        const char* message;
    };
    // Each row prepares the recorder so that claiming fails in another way: one part not ready, or
    // one part owned by another program.
    for (const Row& row :
         {Row{"not ready", [](RecordingDriver& d) { d.SetReady(true, true, false, true); },
              "System not ready"},
          Row{"in use", [](RecordingDriver& d) { d.SetOwners("", "other", ""); },
              "System is used by other program"}}) {
        SCOPED_TRACE(row.name);
        auto recording = std::make_shared<RecordingDriver>();
        row.set(*recording);
        Bind(recording);
        EXPECT_EQ(Run({"--out", "x.orx"}), RunExitNoDevices);
        EXPECT_THAT(err_, HasSubstr(row.message));
        EXPECT_FALSE(std::filesystem::exists(Path("x.orx")));
        // The refusal has to come before ownership is set, so that an instrument another program
        // holds is left as it was.
        EXPECT_EQ(recording->CallCount("KvelSetOwner"), 0);
    }
}

// The points in the journal of the run in hand (0 before it has one).
std::size_t MeasuredInJournal() {
    // Takes the largest count and not the sum, and passes over journals that cannot be read, such
    // as one that is just being written.
    std::size_t most = 0;
    for (const std::string& path : JournalFiles(JournalDirectory())) {
        JournalContents journal;
        if (ReadJournal(path, journal).ok()) most = std::max(most, journal.Data.size());
    }
    return most;
}

// Each signal gets its own run of 30 s, or 3000 points at 10 ms, which is ended early from a
// second thread.
TEST_F(RunCli, InterruptOrTerminateEndsTheRunAndKeepsThePoints) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        Bind(std::make_shared<sim::SimulatedInstrument>(Simulator(sim::ClockKind::Real)));
        // The wait gives up after 6000 steps of 5 ms, about 30 s, and sends the signal all the
        // same, so the thread ends in any case and the join below cannot hang.
        std::thread sender([signal] {
            // Once the run's journal holds some points: its progress, not a time.
            for (int k = 0; k < 6000 && MeasuredInJournal() < 6; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            kill(getpid(), signal);
        });
        // The -f is for the second pass, which finds the stopped.orx of the first one.
        const int status =
            Run({"--program", "LEVEL(100,30);", "--period", "10", "--out", "stopped.orx", "-f"});
        sender.join();
        EXPECT_EQ(status, RunExitStopped) << err_;
        EXPECT_THAT(err_, HasSubstr("orvanex run: stopped: "));
        DataFileContents file;
        ASSERT_TRUE(ReadDataFile(Path("stopped.orx"), file).ok());
        // The signal waits for 6 points in the journal, so more than 5 must be kept. Fewer than
        // 2000 of the 3000 shows that the run was cut short and did not go to its end.
        EXPECT_GT(file.Data.size(), 5u);
        EXPECT_LT(file.Data.size(), 2000u);
        // 100 nA through 1 Mohm is 0.1 V at each point. Points added without being measured, for
        // example as zeros, would fail here.
        for (std::size_t k = 0; k < file.Data.size(); ++k)
            ASSERT_NEAR(file.Data[k].Potential, 0.1, 5e-3)
                << "every kept point was measured: " << k;
    }
    // The handlers are put back afterwards.
    struct sigaction now {};
    // With a null new action the call changes nothing and reports the handler now in place.
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST_F(RunCli, AFileThatCannotBeWrittenAfterTheRunKeepsTheMeasurementElsewhere) {
    Bind(std::make_shared<sim::SimulatedInstrument>(Simulator(sim::ClockKind::Real)));
    // The directory must exist when the run starts, because a missing one is refused before
    // anything is measured. Here it has to vanish after that check.
    std::filesystem::create_directories(Path("gone"));
    std::thread remover([this] {
        // The run takes 0.6 s on the real clock, so removing the directory after 200 ms falls
        // between the check at the start and the writing at the end.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::filesystem::remove_all(Path("gone"));
    });
    const int status =
        Run({"--program", "LEVEL(100,0.6);", "--period", "20", "--out", "gone/m.orx"});
    remover.join();
    EXPECT_EQ(status, RunExitFileError);
    EXPECT_THAT(err_, HasSubstr("cannot write \"gone/m.orx\""));
    EXPECT_THAT(err_, HasSubstr("the measurement was kept in \"" + dir_ + "/orvanex-unsaved-"));
    int rescued = 0;
    // The rescued file has a name that is not known beforehand, so it is looked for by its prefix.
    // It must hold all 30 points (0.6 s at 20 ms), and there must be exactly one.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        if (entry.path().filename().string().rfind("orvanex-unsaved-", 0) != 0) continue;
        DataFileContents file;
        ASSERT_TRUE(ReadDataFile(entry.path().string(), file).ok());
        EXPECT_EQ(file.Data.size(), 30u);
        ++rescued;
    }
    EXPECT_EQ(rescued, 1);
}

// A data file of that name may hold another measurement: it is replaced
// only when --force says so, and one that appears while the run measures is
// left alone. The text export replaces its file, as export does.
TEST_F(RunCli, DataLostADataFileThatExistsIsReplacedOnlyWithForce) {
    const std::vector<std::string> program = {"--program", "LEVEL(100,0.5);", "--period", "50"};
    // Puts the common program in front of the words. It takes them by value, so the rows of the
    // table stay as they are.
    auto run = [&](std::vector<std::string> words) {
        words.insert(words.begin(), program.begin(), program.end());
        return Run(words);
    };
    // The link leads to a file that does not exist. A check that follows links would find nothing
    // there, so this makes sure that the link itself counts as existing.
    ASSERT_EQ(symlink("nowhere.orx", Path("link.orx").c_str()), 0);
    std::filesystem::create_directory(Path("dir.orx"));
    std::ofstream(Path("a.orx")) << "someone else's";
    struct Row {
        std::vector<std::string> words;
        std::string err;
    };
    for (const Row& row :
         {Row{{"--out", "a.orx"},
              "orvanex run: \"a.orx\" exists: give --force (-f) to replace it\n"},
          Row{{"--out", "link.orx"},
              "orvanex run: \"link.orx\" exists: give --force (-f) to replace it\n"},
          // Nothing could ever be written there: refused even with --force.
          Row{{"--out", "dir.orx", "--force"},
              "orvanex run: cannot write \"dir.orx\": it is a directory\n"}}) {
        SCOPED_TRACE(row.words[1]);
        EXPECT_EQ(run(row.words), RunExitRefused);
        EXPECT_EQ(err_, row.err);
        // The count covers all rows up to this one, so each refusal must have come before the
        // instrument was asked for.
        EXPECT_EQ(bindings_, 0) << "nothing measured";
    }
    EXPECT_EQ(ReadFile(Path("a.orx")), "someone else's");
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.orx")));

    // No data file is asked for here, and the old text export is replaced without --force.
    std::ofstream(Path("a.txt")) << "an old export";
    ASSERT_EQ(run({"--txt", "a.txt"}), RunExitOk) << err_;
    EXPECT_EQ(ReadFile(Path("a.txt")).rfind("Orvanex\r\n", 0), 0u);
    for (const char* force : {"--force", "-f"}) {
        SCOPED_TRACE(force);
        // Written anew for each spelling of the option, so that the second pass also replaces a
        // foreign file and not the result of the first.
        std::ofstream(Path("a.orx")) << "someone else's";
        ASSERT_EQ(run({"--out", "a.orx", force}), RunExitOk) << err_;
        DataFileContents file;
        ASSERT_TRUE(ReadDataFile(Path("a.orx"), file).ok());
        EXPECT_EQ(file.Data.size(), 10u);
    }

    // Made by someone else once the run measures (its journal is there).
    std::filesystem::remove(Path("a.orx"));
    Bind(std::make_shared<sim::SimulatedInstrument>(Simulator(sim::ClockKind::Real)));
    // A journal shows that the run has begun measuring, so the journals of the earlier runs must
    // be gone by now, or the file would be made too soon. The wait is bounded at 3000 steps of 5
    // ms, about 15 s.
    std::thread other([this] {
        for (int k = 0; k < 3000 && JournalFiles(JournalDirectory()).empty(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ofstream(Path("a.orx")) << "someone else's";
    });
    const int status = Run({"--program", "LEVEL(100,0.6);", "--period", "20", "--out", "a.orx"});
    other.join();
    EXPECT_EQ(status, RunExitFileError) << err_;
    EXPECT_EQ(ReadFile(Path("a.orx")), "someone else's");
    EXPECT_THAT(err_, HasSubstr("orvanex run: \"a.orx\" was made by another program while the run "
                                "measured: it is left as it is\n"));
    EXPECT_THAT(err_, HasSubstr("the measurement was kept in \"" + dir_ + "/orvanex-unsaved-"));
    EXPECT_THAT(err_, HasSubstr("keeps the measurement, all 30 points (orvanex recover)"));
    // This run's journal stays because the file asked for was not written. Being the only one, it
    // also shows that the successful runs above removed theirs.
    EXPECT_EQ(JournalFiles(JournalDirectory()).size(), 1u);
}

TEST(RunProgress, LineFitsTheTerminal) {
    // One column less than the terminal has, as a character in the last column could make the
    // terminal wrap the line and spoil the redrawing in place.
    EXPECT_EQ(ProgressLine(800, 1600, 8, 8.2, 80).size(), 79u);
    const std::string line = ProgressLine(800, 1600, 8, 8.2, 80);
    EXPECT_THAT(line,
                ::testing::MatchesRegex("\\[#+\\.+\\]  +800/1600 points  0:08 elapsed  0:08 left"));
    // At 800 of 1600 the filled and the empty cells must be equal, or differ by one when the bar
    // has an odd length.
    EXPECT_NEAR(double(std::count(line.begin(), line.end(), '#')),
                double(std::count(line.begin(), line.end(), '.')), 1)
        << "half done";
    EXPECT_EQ(ProgressLine(0, 10, 0, 1, 80).find('#'), std::string::npos);
    // The count is padded to the width of the total, so 3 takes as much room as 1600.
    EXPECT_EQ(ProgressLine(3, 1600, 0, 1, 80).size(), 79u)
        << "the bar keeps its length as the count grows";
    // At 30 columns the bar is left out and the line starts with the count's leading blanks. At 20
    // even the text is held to 19 characters.
    EXPECT_EQ(ProgressLine(1, 10, 0, 1, 30).front(), ' ') << "no room for a bar";
    EXPECT_LE(ProgressLine(1, 10, 0, 1, 20).size(), 19u);
    EXPECT_EQ(ClockText(0), "0:00");
    // The seconds are rounded before they are split, so 59.6 carries over to a full minute and
    // does not show as "0:60". In the line below, 3723 is 3600 + 2 * 60 + 3.
    EXPECT_EQ(ClockText(59.6), "1:00");
    EXPECT_EQ(ClockText(3723), "1:02:03");
}

// --- values that must not pass on silently, and the file's round trip ---------

void WriteConfigurationHere(const std::string& path, const std::function<void(Document&)>& edit) {
    Document doc;
    ResetToDefaults(doc);
    // The edit works on a complete default document, so a test states just the values it cares
    // about and the rest of the file stays valid.
    edit(doc);
    const std::vector<std::uint8_t> bytes = EncodeConfiguration(doc.Methods, doc.Config);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST_F(RunCli, SilentValuesPotentialsTheFileCannotHoldAreCountedOnceAndStoredAlikeInBothFiles) {
    auto recording = std::make_shared<RecordingDriver>();
    // An infinite factor for the range turns raw readings into potentials that the data file has
    // no form for.
    recording->SetAdcRanges(0, {INFINITY}, {"range"});
    recording->SetRawReadings({40000, 32768}); // infinite, or no number
    Bind(recording);
    ASSERT_EQ(
        Run({"--program", "LEVEL(100,2);", "--period", "500", "--out", "m.orx", "--txt", "m.txt"}),
        RunExitOk)
        << err_;
    // All 4 points of the run (2 s at 500 ms) are affected, and one warning with the count stands
    // for them all.
    EXPECT_THAT(err_, HasSubstr("orvanex run: warning: " + UnstorablePotentialsText(4) + "\n"));
    // The three lines are the one about the calibration, this warning and the summary of the
    // points.
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 3) << err_; // with the calibration's

    Document opened;
    ResetToDefaults(opened);
    ASSERT_TRUE(LoadDataFile(opened, Path("m.orx")).ok());
    ASSERT_EQ(opened.Data.size(), 4u);
    // An infinite potential is stored as the largest value the format has, and one that is no
    // number as 0.
    for (const MeasuredPoint& p : opened.Data)
        EXPECT_TRUE(p.Potential == Real6Max() || p.Potential == 0) << p.Potential;
    // The export made from the file reads as the one the run wrote.
    EXPECT_EQ(FormatTextExport(opened), ReadFile(Path("m.txt")));
    EXPECT_THAT(ReadFile(Path("m.txt")), Not(HasSubstr("nan")));
    EXPECT_THAT(ReadFile(Path("m.txt")), Not(HasSubstr("inf")));
}

TEST_F(RunCli, SilentValuesAnInstrumentWithoutASensibleOutputIsRefusedWithTwo) {
    auto recording = std::make_shared<RecordingDriver>();
    // With a range factor this small, the current of the program would need an output value far
    // beyond what an instrument can take.
    recording->SetKvelRanges(0, {1e-300}, {"tiny"});
    Bind(recording);
    EXPECT_EQ(Run({"--program", "LEVEL(100,1);", "--out", "m.orx"}), RunExitRefused);
    EXPECT_THAT(err_, HasSubstr("orvanex run: The run does not start: the point at 0 s would send "
                                "DacOutput the value"));
    EXPECT_THAT(err_, HasSubstr("KvelRangeFactor 1e-300"));
    EXPECT_FALSE(std::filesystem::exists(Path("m.orx")));
    // Zero is the one output value that may reach the instrument in a refused run. Making no
    // DacOutput call passes too.
    for (const std::string& call : recording->Calls())
        if (call.rfind("DacOutput", 0) == 0) EXPECT_EQ(call, "DacOutput(0)");
}

TEST_F(RunCli, SilentValuesTheConfigurationsValuesAreCheckedLikeTheOptions) {
    // An input the simulator does not offer: refused when the run starts.
    WriteConfigurationHere(Path("orvanex.ini"), [](Document& d) {
        d.Methods.Methods[0].ProgramText.Set("LEVEL(100,1);");
        // No option names this input, so the value gets past the command line and must be caught
        // by the checks at the start of the run.
        d.Config.AdcInput = 9;
    });
    EXPECT_EQ(Run({"--out", "m.orx"}), RunExitRefused);
    EXPECT_THAT(err_, HasSubstr("the ADC input 9 is not one the instrument offers"));
    EXPECT_FALSE(std::filesystem::exists(Path("m.orx")));

    // Periods the dialogs refuse are corrected at start, with the start-up message.
    for (double period : {3e-39, 1e-7, 5e-5}) {
        SCOPED_TRACE(period);
        WriteConfigurationHere(Path("orvanex.ini"), [period](Document& d) {
            d.Methods.Methods[0].ProgramText.Set("LEVEL(100,1);");
            d.Methods.Methods[0].Period = period;
        });
        Bind(std::make_shared<sim::SimulatedInstrument>(Simulator(sim::ClockKind::Virtual)));
        // The --force is needed from the second period on, when the m.orx of the pass before is
        // there.
        ASSERT_EQ(Run({"--out", "m.orx", "--force"}), RunExitOk) << err_;
        EXPECT_THAT(err_, HasSubstr("held values out of range: the period of method \"Standard\" "
                                    "became 0.01 s"));
        DataFileContents file;
        ASSERT_TRUE(ReadDataFile(Path("m.orx"), file).ok());
        // The period falls back to the default of a new method record, 0.01 s, so the 1 s program
        // gives 100 points.
        EXPECT_EQ(file.Record.Period, MethodRecord{}.Period);
        EXPECT_EQ(file.Data.size(), 100u);
    }
}

// Drives a MeasurementRun on a document without the subcommand, so the document as measured can be
// compared with the one read back from the file.
TEST(DataFile, ARunSavedAndOpenedAgainGivesTheSamePointsRecordAndExport) {
    const std::string dir = testing::FreshDirectory("DataFileRoundTrip");
    struct Case {
        const char* program;
        const char* periodMs;
    };
    // The cases give 5000, 2000 and 560 points. The period of 12.5 ms adds one that is not a whole
    // number of milliseconds.
    for (const Case& c : {Case{"Linear (-400,400,50);", "10"}, Case{"LEVEL(100,100);", "50"},
                          Case{"LINEAR(-400,400,7);", "12.5"}}) {
        SCOPED_TRACE(std::string(c.program) + " at " + c.periodMs + " ms");
        sim::SimulatedInstrument instrument(Simulator(sim::ClockKind::Virtual));
        Document measured;
        ResetToDefaults(measured);
        RunArguments args;
        args.program = c.program;
        args.periodMs = c.periodMs;
        ASSERT_TRUE(ApplyRunArguments(measured, args).refused.empty());
        testing::detail::Messages messages;
        testing::detail::QuietHost host;
        DeviceLink devices(instrument, messages);
        CalibrationTable calibration;
        MeasurementRun run(measured, devices, calibration, host);
        run.RunCommand();
        ASSERT_GT(measured.Data.size(), 100u);

        // The text is made before saving, so the comparison below would also notice if saving
        // changed the document.
        const std::string exported = FormatTextExport(measured);
        const std::string path = dir + "/m.orx";
        ASSERT_TRUE(SaveDataFile(measured, path).ok());
        Document opened;
        ResetToDefaults(opened);
        ASSERT_TRUE(LoadDataFile(opened, path).ok());

        EXPECT_EQ(FormatTextExport(opened), exported);
        EXPECT_EQ(opened.Current, measured.Current);
        // Comparing the bytes is stricter than ==, which takes 0.0 and -0.0 as equal.
        EXPECT_EQ(std::memcmp(&opened.Current.Period, &measured.Current.Period, sizeof(double)), 0);
        // This has to stop the test on a difference, as the memcmp below reads as many bytes from
        // both arrays as the measured one holds.
        ASSERT_EQ(opened.Data.size(), measured.Data.size());
        EXPECT_EQ(std::memcmp(opened.Data.data(), measured.Data.data(),
                              measured.Data.size() * sizeof(MeasuredPoint)),
                  0);
    }
}

// --- the command line's options and outputs -----------------------------------

TEST(RunOptions, EveryOptionIsReadOnceAndFaultsAreToldInTheProgramsWords) {
    RunArguments a;
    std::string error;
    // Mixes both spellings, "--name value" and "--name=value", and the options that take two
    // values.
    ASSERT_TRUE(
        ParseRunArguments({"--program", "LEVEL(1,2);", "--period=5", "--current", "-5", "5 uA",
                           "--potential", "-1", "1 V", "--electrodes", "3", "--method", "2",
                           "--description=-x", "--out", "m.orx", "--txt", "-", "--stream"},
                          a, error))
        << error;
    EXPECT_EQ(*a.program, "LEVEL(1,2);");
    EXPECT_EQ(*a.periodMs, "5");
    EXPECT_EQ(*a.currentMin + "|" + *a.currentMax, "-5|5 uA");
    EXPECT_EQ(*a.potentialMin + "|" + *a.potentialMax, "-1|1 V");
    EXPECT_EQ(*a.electrodes, "3");
    EXPECT_EQ(*a.method, "2");
    EXPECT_EQ(*a.description, "-x") << "a value written with = may start with a dash";
    EXPECT_EQ(*a.dataFile, "m.orx");
    EXPECT_EQ(*a.textFile, "-");
    EXPECT_TRUE(a.stream);
    EXPECT_FALSE(a.help);

    RunArguments empty;
    // An empty name is kept as a value that was given and differs from an absent option. The
    // parser accepts it, and the run refuses it later with "names no file".
    ASSERT_TRUE(ParseRunArguments({"--out", "", "--txt="}, empty, error)) << error;
    EXPECT_EQ(empty.dataFile, std::optional<std::string>(""));
    EXPECT_EQ(empty.textFile, std::optional<std::string>("")) << "--txt= is the empty name";

    struct Row {
        std::vector<std::string> words;
        const char* error;
    };
    // The "3" after "--current 1 2" shows that the option takes exactly two words, so a third is
    // read as the next option.
    for (const Row& row :
         {Row{{"--out", "a", "--out", "b"}, "--out is given more than once"},
          Row{{"--stream", "--stream"}, "--stream is given more than once"},
          Row{{"--current", "1", "2", "--current", "3", "4"}, "--current is given more than once"},
          Row{{"--stream=yes"}, "--stream takes no value"},
          Row{{"--current", "1", "2", "3"}, "unknown option \"3\""},
          Row{{"-"}, "unknown option \"-\""}, Row{{"--txt"}, "--txt needs a value"}}) {
        // A new object for each row, so that "given more than once" can come only from the words
        // of that row.
        RunArguments b;
        EXPECT_FALSE(ParseRunArguments(row.words, b, error)) << row.error;
        EXPECT_EQ(error, row.error);
    }
}

TEST_F(RunCli, EveryOutputIsCheckedBeforeTheInstrumentIsBound) {
    // Opening a FIFO for writing waits until there is a reader, so a run that simply tried to open
    // it would hang. It has to be recognised by its kind.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    // With ".orx" added, the name has 304 characters, more than the 255 bytes that common Linux
    // file systems allow for one part of a path.
    const std::string longName(300, 'n');
    struct Row {
        std::vector<std::string> words;
        std::string message;
    };
    for (const Row& row : {
             Row{{"--out", ""}, "--out names no file"},
             Row{{"--txt", ""}, "--txt names no file"},
             Row{{"--out", "-"}, "the data file is not written to standard output"},
             Row{{"--txt", "-", "--stream"}, "would both write to standard output"},
             Row{{"--txt", "fifo"}, "cannot write \"fifo\": it is not a regular file"},
             Row{{"--out", "/dev/full"}, "cannot write \"/dev/full\": it is not a regular file"},
             Row{{"--out", longName + ".orx"}, "a part of the name is longer than"},
             Row{{"--method", "2"}, "--method takes a method number from 1 to 1"},
             Row{{"--electrodes", "5"}, "Electrodes number error"},
         }) {
        // The remainder keeps the index inside the list: a row with a single word would show that
        // word twice.
        SCOPED_TRACE(row.words[0] + " " + row.words[1 % row.words.size()]);
        EXPECT_EQ(Run(row.words), RunExitRefused);
        EXPECT_THAT(err_, HasSubstr(row.message));
        EXPECT_TRUE(out_.empty());
    }
    EXPECT_EQ(bindings_, 0);
}

TEST_F(RunCli, TheTextExportAndTheStreamGoToStandardOutput) {
    ASSERT_EQ(
        Run({"--program", "LEVEL(100,1);", "--period", "100", "--txt", "-", "--out", "m.orx"}),
        RunExitOk)
        << err_;
    EXPECT_EQ(out_.rfind("Orvanex\r\n", 0), 0u);
    Document doc;
    ResetToDefaults(doc);
    ASSERT_TRUE(LoadDataFile(doc, Path("m.orx")).ok());
    // Standard output gets the very text that can be made from the saved data file, with no
    // progress or messages mixed in.
    EXPECT_EQ(out_, FormatTextExport(doc));

    ASSERT_EQ(Run({"--program", "LEVEL(100,1);", "--period", "100", "--stream", "--out", "s.orx"}),
              RunExitOk)
        << err_;
    DataFileContents file;
    ASSERT_TRUE(ReadDataFile(Path("s.orx"), file).ok());
    std::istringstream lines(out_);
    std::size_t k = 0;
    // Goes through the streamed lines and the stored points side by side. The check inside stops
    // the test before a surplus line could read past the last point.
    for (std::string line; std::getline(lines, line); ++k) {
        ASSERT_LT(k, file.Data.size());
        double t, i, u;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf\t%lf\t%lf", &t, &i, &u), 3) << line;
        // getline has taken off the newline, so it is added again for the comparison.
        EXPECT_EQ(StreamLine(file.Data[k]), line + "\n");
        // Full precision: the values the file holds.
        EXPECT_EQ(RoundToReal6(t), file.Data[k].Time);
        EXPECT_EQ(RoundToReal6(i), file.Data[k].Current);
        EXPECT_EQ(RoundToReal6(u), file.Data[k].Potential);
    }
    EXPECT_EQ(k, file.Data.size());
    // The loop alone would pass with no lines and no points at all, so the number is fixed too: 1
    // s at 100 ms.
    EXPECT_EQ(k, 10u);
}

TEST_F(RunCli, MethodAndElectrodesComeFromTheOptions) {
    WriteConfigurationHere(Path("orvanex.ini"), [](Document& d) {
        // The value is the index of the last method and not the number of methods: 1 makes
        // Methods[0] and Methods[1] available. The option counts from 1, so "--method 2" picks
        // Methods[1].
        d.Methods.MethodCount = 1;
        d.Methods.MethodNames[1].Set("Short");
        // Copying the first method fills in the fields that this test does not set.
        d.Methods.Methods[1] = d.Methods.Methods[0];
        d.Methods.Methods[1].ProgramText.Set("LEVEL(100,0.3);");
        d.Methods.Methods[1].Period = 0.1;
    });
    auto recording = std::make_shared<RecordingDriver>();
    Bind(recording);
    ASSERT_EQ(Run({"--method", "2", "--electrodes", "3", "--out", "m.orx"}), RunExitOk) << err_;
    DataFileContents file;
    ASSERT_TRUE(ReadDataFile(Path("m.orx"), file).ok());
    EXPECT_EQ(file.Record.ProgramText.str(), "LEVEL(100,0.3);");
    // Three points are 0.3 s at 0.1 s, which shows that the period came from the second method as
    // well as the program.
    EXPECT_EQ(file.Data.size(), 3u);
    const auto calls = recording->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "KvelSetElectrodes(3)"), calls.end());
}

TEST_F(RunCli, WhatTheProgramsRulesSkipOrReadAsZeroIsWarnedOnStandardError) {
    ASSERT_EQ(Run({"--program", "LEVEL(100,0.2);OPEN(0.1); LEVEL(100,0.2 s);", "--period", "100",
                   "--out", "m.orx"}),
              RunExitOk)
        << err_;
    // The "O" right after the semicolon is dropped, which leaves "PEN(0.1);", no known statement.
    // In the last statement "0.2 s" loses its blank, becomes "0.2S" and counts as a duration of 0.
    // Both are warnings, and the run still ends with success.
    EXPECT_THAT(err_, HasSubstr("orvanex run: warning: The statement \"OPEN(0.1);\" is skipped"));
    EXPECT_THAT(err_, HasSubstr("orvanex run: warning: In \"LEVEL(100,0.2 s);\", argument 2 of "
                                "LEVEL (\"0.2S\") is no number and is read as 0"));
    // The axis refusal says how to write the unit.
    EXPECT_EQ(Run({"--current", "-5",
                   "5 \xC2\xB5"
                   "A"}),
              RunExitRefused);
    // The literal is split before the "A" because a hex escape goes on for as long as hex digits
    // follow, and "A" is one.
    EXPECT_THAT(err_, HasSubstr("Invalid value of current axis (\"-5\" to \"5 \xC2\xB5"
                                "A\"; write uA)"));
}

TEST(ProgramWarnings, NameEachStatementSkippedAndEachArgumentReadAsZero) {
    struct Row {
        const char* program;
        std::vector<std::string> warnings;
    };
    // An empty list means that the program is read just as written. In the first row a blank and a
    // carriage return follow the semicolons, so the dropped character does no harm. The last row
    // differs from the one before it in wording, as no statement comes before the unfinished text.
    for (const Row& row : {
             Row{"LEVEL(100,2); OPEN(1);\r\nLINEAR(-4,4,5);", {}},
             Row{"", {}},
             Row{"LEVEL(100,2);OPEN(1);",
                 {"The statement \"OPEN(1);\" is skipped: the character after a \";\" is dropped "
                  "(write a blank after \";\")"}},
             Row{"LEVEL(100,2 s);",
                 {"In \"LEVEL(100,2 s);\", argument 2 of LEVEL (\"2S\") is no number and is read "
                  "as 0"}},
             Row{"LEVEL(100);",
                 {"In \"LEVEL(100);\", argument 2 of LEVEL is missing and is read as 0"}},
             Row{"STEP(1,2); OPEN(1)",
                 {"The statement \"STEP(1,2);\" is skipped: it is no LEVEL, LINEAR, CLOSE or OPEN "
                  "statement",
                  "The text \"OPEN(1)\" after the last statement is skipped: a statement ends "
                  "with \";\""}},
             Row{"OPEN(1)", {"The text \"OPEN(1)\" is skipped: a statement ends with \";\""}},
         }) {
        SCOPED_TRACE(row.program);
        EXPECT_EQ(ProgramWarnings(row.program), row.warnings);
    }
    // The warnings tell, the rules stay.
    EXPECT_EQ(CountProgramStatements("LEVEL(100,2);OPEN(1);"), 1);
}

TEST(UnitHint, SaysHowToWriteAUnitTheParserDoesNotRead) {
    // The micro sign comes in three forms here: U+00B5 in UTF-8, then the Greek letter mu, U+03BC,
    // in UTF-8, and last the single byte B5. All lead to the same hint.
    EXPECT_EQ(UnitHint(UnitFamily::Current, "5 \xC2\xB5"
                                            "A"),
              "write uA");
    EXPECT_EQ(UnitHint(UnitFamily::Current, "5 \xCE\xBC"
                                            "A"),
              "write uA");
    EXPECT_EQ(UnitHint(UnitFamily::Current, "5 \xB5"
                                            "A"),
              "write uA")
        << "the record's code page";
    // The case of the letters matters to the parser, so "mv" gets a hint although just one letter
    // differs.
    EXPECT_EQ(UnitHint(UnitFamily::Potential, "500 mv"), "write mV");
    // No hint for a unit that can be read, and none for a word that resembles no unit.
    EXPECT_EQ(UnitHint(UnitFamily::Current, "5 uA"), "");
    EXPECT_EQ(UnitHint(UnitFamily::Current, "5 parsecs"), "");
}

} // namespace
} // namespace orvanex
