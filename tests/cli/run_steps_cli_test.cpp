// "orvanex run" with steps that end on a potential, cycles and a safety
// window: the ends on standard error, the cycle column of --stream and the
// exports, "step_ends" and "cycles" of info --json, and the safety stop's
// message and exit status. On the simulated 1 MOhm resistor: -450 nA reads
// about -450 mV, 100 nA about 100 mV.

#include "cli/files.h"
#include "cli/run.h"
#include "cli/subcommand.h"
#include "files/data_file.h"
#include "simulator/simulated_instrument.h"
#include "tests/app/window_fixture.h"
#include "tests/cli/cli_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace orvanex {
namespace {

using testing::Lines;

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs the run subcommand on a simulated resistor and checks how ended steps, cycle numbers and
// safety stops are reported. Each test works in its own fresh directory, writes a data file there,
// and reads it back through the export and info subcommands or ReadDataFile. What the stream, the
// exports, the JSON and standard error say about the same points is then compared. The helpers
// leave each call's output in two shared members, so output needed later has to be copied before
// the next call.
std::vector<std::string> Fields(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = line.find(separator, start);
        // For the last field at is npos, and substr cuts the huge count to the end of the line. An
        // empty line gives one empty field, and a trailing separator gives an empty last one.
        fields.push_back(line.substr(start, at - start));
        if (at == std::string::npos) return fields;
        start = at + 1;
    }
}

class RunSteps : public ::testing::Test {
protected:
    // The old working directory is saved before the change, since it belongs to the whole process
    // and TearDown has to put it back. The tests then pass bare file names such as "m.orx" to the
    // subcommands.
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        dir_ = testing::FreshDirectory(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::current_path(dir_);
        sim::SimulatorConfig c;
        c.clock = sim::ClockKind::Virtual;
        c.seed = 5;
        c.cell = sim::CellKind::Resistor;
        // The process id keeps test processes that run at the same time on separate lock
        // directories.
        c.lock_dir = ::testing::TempDir() + "/run-steps-locks-" + std::to_string(getpid());
        driver_ = std::make_shared<sim::SimulatedInstrument>(c);
    }
    void TearDown() override { std::filesystem::current_path(previous_); }

    // A subcommand's status, with out_ and err_ what it wrote.
    int Call(int (*subcommand)(int, char**, std::FILE*, std::FILE*),
             std::vector<std::string> words) {
        const testing::Captured c = testing::Capture(
            std::move(words), [&](int argc, char** argv, std::FILE* out, std::FILE* err) {
                return subcommand(argc, argv, out, err);
            });
        out_ = c.out;
        err_ = c.err;
        return c.status;
    }
    // Separate from Call because RunSubcommand also takes a context. The context hands out the
    // fixture's driver, so a test that runs several programs uses the same simulated instrument
    // throughout.
    int Run(std::vector<std::string> words) {
        words.insert(words.begin(), "run");
        SubcommandContext context([this] { return DriverBinding{driver_, {}}; });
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
    // Overwritten by each Run and Call.
    std::string out_, err_;
};

// Two passes of two: the first step of each inner pass ends at its first
// point, the second runs its 3 points.
constexpr const char* Nested =
    "CYCLE(2); CYCLE(2); LEVEL(-450,0.5); UNTIL(<-400); LEVEL(100,0.3); NEXT; NEXT;";
// Outer pass, then inner pass, in the order they run. Each inner pass gives 1 + 3 = 4 points, so
// point k belongs to entry k / 4: point 5 to "1.2", point 12 to "2.2".
const char* const NestedCycles[] = {"1.1", "1.2", "2.1", "2.2"};

TEST_F(RunSteps, CyclesAreNumberedAlikeInTheStreamTheExportsAndTheJson) {
    ASSERT_EQ(Run({"--program", Nested, "--period", "100", "--stream", "--out", "m.orx", "--txt",
                   "m.txt"}),
              RunExitOk)
        << err_;
    // Each end on standard error, in the axes' units; the count follows the ends.
    for (const char* cycle : NestedCycles)
        EXPECT_THAT(err_, ContainsRegex(std::string("orvanex run: statement 1 \\(cycle ") + cycle +
                                        "\\) ended at [0-9.]+ s at -4[0-9.]+ mV\n"));
    // Pass 1.2 starts after the 4 points of pass 1.1, at 4 x 100 ms. The CYCLE lines are not
    // counted as statements: the LEVEL after two of them is still statement 1.
    EXPECT_THAT(err_, HasSubstr("statement 1 (cycle 1.2) ended at 0.4 s at"));
    // Without the UNTIL the first step would have 0.5 s / 100 ms = 5 points and the whole program
    // 4 x (5 + 3) = 32. Ending each first step at one point leaves 16.
    EXPECT_THAT(err_, HasSubstr("16 of 16 points measured"));
    EXPECT_THAT(err_, Not(HasSubstr("stopped")));

    // Copied here because the export below replaces out_, and the CSV rows are compared with these
    // lines.
    const std::vector<std::string> stream = Lines(out_);
    ASSERT_EQ(stream.size(), 16u);
    for (std::size_t k = 0; k < stream.size(); ++k) {
        const std::vector<std::string> f = Fields(stream[k], '\t');
        ASSERT_EQ(f.size(), 4u) << stream[k];
        EXPECT_EQ(f[3], NestedCycles[k / 4]) << k;
    }

    ASSERT_EQ(Call(ExportSubcommand, {"export", "--csv", "m.orx", "-"}), 0) << err_;
    std::vector<std::string> csv;
    for (const std::string& line : Lines(out_))
        if (line.rfind("#", 0) != 0) csv.push_back(line);
    // The column names and 16 points, once the "#" lines are left out.
    ASSERT_EQ(csv.size(), 17u);
    EXPECT_EQ(csv[0], "time_s,current_A,potential_V,cycle");
    for (std::size_t k = 0; k < 16; ++k) {
        const std::vector<std::string> f = Fields(csv[k + 1], ',');
        ASSERT_EQ(f.size(), 4u);
        EXPECT_EQ(f[3], NestedCycles[k / 4]) << k;
        // The stream and the file hold the same values.
        EXPECT_EQ(std::stod(f[0]), std::stod(Fields(stream[k], '\t')[0]));
    }

    // Read in binary so that the carriage returns checked below are not translated away.
    std::ifstream txt(Path("m.txt"), std::ios::binary);
    std::stringstream text;
    text << txt.rdbuf();
    std::vector<std::string> rows = Lines(text.str());
    const auto header = std::find(rows.begin(), rows.end(), "Time\tCurrent\tVoltage\tCycle\r");
    ASSERT_NE(header, rows.end());
    // Drops whatever precedes the column names, so rows[0] holds the names, rows[1] the units and
    // rows[2 + k] point k.
    rows.erase(rows.begin(), header);
    ASSERT_EQ(rows.size(), 2u + 16);
    EXPECT_EQ(rows[1], "[s]\t[nA]\t[mV]\t[-]\r");
    EXPECT_EQ(rows[2 + 5].substr(rows[2 + 5].size() - 5), "\t1.2\r");

    ASSERT_EQ(Call(InfoSubcommand, {"info", "--json", "m.orx"}), 0) << err_;
    // The JSON gives the potential in volts, where standard error gives it in millivolts. The
    // opening bracket in the pattern pins this entry as the first of the list.
    EXPECT_THAT(out_, ContainsRegex("\"step_ends\": \\[\n    \\{\"point\": 0, \"time\": 0, "
                                    "\"potential\": -0\\.4[0-9]+, \"statement\": 1, "
                                    "\"cycle\": \"1\\.1\"\\},\n"));
    // The closing bracket right after the entry pins it as the last. Point 12 is due at 12 x 0.1 =
    // 1.2 s, and the pattern leaves room for further digits.
    EXPECT_THAT(out_,
                ContainsRegex("\\{\"point\": 12, \"time\": 1\\.2[0-9]*, \"potential\": "
                              "-0\\.4[0-9]+, \"statement\": 1, \"cycle\": \"2\\.2\"\\}\n  \\]"));
    EXPECT_THAT(out_, HasSubstr("\"cycles\": [\n"
                                "    {\"cycle\": \"1.1\", \"first_point\": 0, \"points\": 4},\n"
                                "    {\"cycle\": \"1.2\", \"first_point\": 4, \"points\": 4},\n"
                                "    {\"cycle\": \"2.1\", \"first_point\": 8, \"points\": 4},\n"
                                "    {\"cycle\": \"2.2\", \"first_point\": 12, \"points\": 4}\n"
                                "  ]"));
}

TEST_F(RunSteps, AnEndWithoutCyclesAddsNoColumnButItsEndToTheJson) {
    ASSERT_EQ(Run({"--program", "LEVEL(-450,0.5); UNTIL(<-400); LEVEL(100,0.3);", "--period", "100",
                   "--stream", "--out", "e.orx"}),
              RunExitOk)
        << err_;
    EXPECT_THAT(err_, ContainsRegex("orvanex run: statement 1 ended at 0 s at -4[0-9.]+ mV\n"));
    EXPECT_THAT(err_, HasSubstr("4 of 4 points measured"));
    const std::vector<std::string> stream = Lines(out_);
    ASSERT_EQ(stream.size(), 4u);
    DataFileContents file;
    ASSERT_TRUE(ReadDataFile(Path("e.orx"), file).ok());
    // StreamLine is given the point alone, with no cycle, so equality also shows that the streamed
    // line has no fourth column.
    for (std::size_t k = 0; k < stream.size(); ++k)
        EXPECT_EQ(stream[k] + "\n", StreamLine(file.Data[k]));

    ASSERT_EQ(Call(ExportSubcommand, {"export", "--csv", "e.orx", "-"}), 0) << err_;
    // The line breaks on both sides make this the whole header line, so a ",cycle" at its end
    // would fail.
    EXPECT_THAT(out_, HasSubstr("\ntime_s,current_A,potential_V\n"));
    ASSERT_EQ(Call(InfoSubcommand, {"info", "--json", "e.orx"}), 0) << err_;
    EXPECT_THAT(out_, HasSubstr("\"step_ends\": [\n    {\"point\": 0, \"time\": 0,"));
    EXPECT_THAT(out_, Not(HasSubstr("\"cycles\"")));

    // Without the forms: neither.
    ASSERT_EQ(
        Run({"--program", "LEVEL(-450,0.5); LEVEL(100,0.3);", "--period", "100", "--out", "p.orx"}),
        RunExitOk)
        << err_;
    EXPECT_THAT(err_, Not(HasSubstr("ended at")));
    ASSERT_EQ(Call(InfoSubcommand, {"info", "--json", "p.orx"}), 0) << err_;
    EXPECT_THAT(out_, Not(HasSubstr("step_ends")));
}

TEST_F(RunSteps, ThePointOutsideTheSafetyWindowEndsTheRunAndIsNamed) {
    // The window comes from the option alone, from the program alone, and from both. In the last
    // case the message has to name the option's -300 to 300 mV, not the program's -100 to 100.
    for (const char* program :
         {"LEVEL(100,0.5); LEVEL(-450,0.5);", "WINDOW(-300,300); LEVEL(100,0.5); LEVEL(-450,0.5);",
          "WINDOW(-100,100); LEVEL(100,0.5); LEVEL(-450,0.5);"}) {
        SCOPED_TRACE(program);
        // Removed so that the file read back below can only come from this pass.
        std::filesystem::remove(Path("w.orx"));
        std::vector<std::string> words = {"--program", program, "--period",
                                          "100",       "--out", "w.orx"};
        // The option replaces the program's window.
        if (std::string(program).find("WINDOW(-300") == std::string::npos)
            words.insert(words.end(), {"--safety", "-300", "300"});
        ASSERT_EQ(Run(words), RunExitSafetyWindow) << err_;
        EXPECT_THAT(err_, HasSubstr("orvanex run: stopped: 6 of 10 points measured"));
        // Points count from 0: the 100 nA step takes points 0 to 4, and point 5, the first at -450
        // nA, is the sixth measured. It is outside the window, yet kept.
        EXPECT_THAT(err_, ContainsRegex("orvanex run: Point 5 at 0.5 s measured -4[0-9.]+ mV, "
                                        "outside the safety window -300 mV to 300 mV: the run "
                                        "was ended there with the circuit open. The 6 points "
                                        "measured are kept.\n"));
        DataFileContents file;
        // The run ends with a failure status, but its data file is still written and readable.
        ASSERT_TRUE(ReadDataFile(Path("w.orx"), file).ok());
        EXPECT_EQ(file.Data.size(), 6u);
    }

    // Limits in reverse order, a limit that is no number, and equal limits. Each is refused with
    // both values quoted as they were typed.
    for (const std::vector<std::string>& values :
         {std::vector<std::string>{"5", "1"}, {"-300", "x"}, {"1", "1"}}) {
        EXPECT_EQ(Run({"--program", "LEVEL(100,0.5);", "--safety", values[0], values[1]}),
                  RunExitRefused);
        EXPECT_THAT(err_, HasSubstr("orvanex run: --safety takes two numbers in the potential "
                                    "axis's unit (mV), MIN below MAX, not \"" +
                                    values[0] + "\" \"" + values[1] + "\""));
    }
}

} // namespace
} // namespace orvanex
