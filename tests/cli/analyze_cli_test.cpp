// "orvanex analyze": a data file of a Sand transition and a current
// interrupt read as text and JSON, Sand's estimates, the slope of a window,
// its refusals and its help.

#include "cli/analyze.h"
#include "cli/subcommand.h"
#include "files/data_file.h"
#include "model/current_program.h"
#include "tests/cli/cli_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace orvanex {
namespace {

using ::testing::HasSubstr;

// Runs the analyze subcommand in this process on a made-up data file and checks its exit status
// and both output streams. SetUp builds a record and its schedule, computes the potentials from a
// formula with known answers and writes the file; TearDown deletes it. Analyze puts the words
// after the subcommand name and leaves the captured text in out_ and err_, which the next call
// overwrites, so a test has to check them before it calls again.
class AnalyzeCli : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = ::testing::TempDir() + "analyze-" + std::to_string(getpid()) + ".orx";
        // 2 uA for 3 s on a couple whose transition comes at 2 s, behind
        // 1 kOhm, then the circuit open for 1 s.
        MethodRecord r;
        r.ProgramText.Set("LEVEL(2,3); OPEN(1);");
        r.CurrentMinText.Set("-5");
        r.CurrentMaxText.Set("5 uA");
        r.PotentialMinText.Set("-2");
        r.PotentialMaxText.Set("2 V");
        r.Period = 0.01;
        Points p;
        BuildSchedule(r.ProgramText.str(), r.Period, 1e-6, p);
        for (MeasuredPoint& q : p) {
            // Half a period later than the point, so a point at time 0 gets 0.005 s and the
            // logarithm below stays finite.
            const double t = q.Time + 0.005;
            // Later spans are tested first because the logarithm has no value from 2 s on, where
            // its divisor reaches 0. At t = 0.5 s, a quarter of the transition time, the ratio is
            // 1 and the potential is 0.2 V.
            const double faradaic =
                t >= 3 ? 0.1
                : t >= 2
                    ? 1.9
                    : 0.2 + 0.025693 * std::log(std::sqrt(t) / (std::sqrt(2.0) - std::sqrt(t)));
            // The 1 kOhm adds 2 mV at 2 uA and nothing once the circuit is open.
            q.Potential = faradaic + q.Current * 1e3;
        }
        ASSERT_TRUE(WriteDataFile(file_, r, p).ok());
    }
    void TearDown() override { std::remove(file_.c_str()); }

    int Analyze(std::vector<std::string> words) {
        words.insert(words.begin(), "analyze");
        const testing::Captured c = testing::Capture(
            std::move(words), [&](int argc, char** argv, std::FILE* out, std::FILE* err) {
                return AnalyzeSubcommand(argc, argv, out, err);
            });
        out_ = c.out;
        err_ = c.err;
        return c.status;
    }

    std::string file_, out_, err_;
};

TEST_F(AnalyzeCli, TellsTransitionsDropsSandAndTheSlope) {
    ASSERT_EQ(
        Analyze({file_, "--from", "0.5", "--to", "1", "--n", "1", "--area", "0.01", "--conc", "1"}),
        0)
        << err_;
    EXPECT_EQ(err_, "");
    EXPECT_THAT(out_, HasSubstr("statement 1, 2 uA from 0 s: tau 1.99"));
    EXPECT_THAT(out_, HasSubstr(", D "));
    EXPECT_THAT(out_, HasSubstr("at 3 s, 2 uA to 0 A: "));
    EXPECT_THAT(out_, HasSubstr("(3 points before, 4 after)"));
    EXPECT_THAT(out_, HasSubstr("Slope from 0.5 s to 1 s: "));
    // Both ends of the window count: 0.5 s at 0.01 s a point is 50 steps, hence 51 points.
    EXPECT_THAT(out_, HasSubstr(", N 51"));

    // With --diffusion in place of --conc the concentration is what gets solved for, and without
    // --from and --to there is no slope to print.
    ASSERT_EQ(Analyze({"--json", file_, "--n", "1", "--area", "0.01", "--diffusion", "1e-5"}), 0);
    EXPECT_THAT(out_, HasSubstr("\"found\":true,\"tau\":1.99"));
    EXPECT_THAT(out_, HasSubstr("\"concentration\":"));
    EXPECT_THAT(out_, HasSubstr("\"points_before\":3,\"points_after\":4"));
    EXPECT_THAT(out_, ::testing::Not(HasSubstr("\"slope\"")));
    // The drop at the interrupt is 2 uA x 1 kOhm plus the faradaic jump the
    // fixture makes there; the resistance is their sum over the current's.
    const std::size_t at = out_.find("\"resistance\":");
    ASSERT_NE(at, std::string::npos);
    // The 13 skips the key, its quotes and its colon. The expected value is 1000 + 1.8 / 2e-6 =
    // 901000 ohm, the 1.8 V being the formula's fall from 1.9 to 0.1 V at 3 s.
    EXPECT_NEAR(std::strtod(out_.c_str() + at + 13, nullptr), 1e3 + 1.8 / 2e-6, 1);
}

TEST_F(AnalyzeCli, RefusesBadInputWithStatusTwo) {
    const struct {
        std::vector<std::string> words;
        const char* message;
    } rows[] = {
        {{}, "usage: orvanex analyze"},
        {{"--from", "1"}, "--from and --to go together"},
        {{"--from", "2", "--to", "1"}, "--from must be before --to"},
        {{"--from", "x", "--to", "1"}, "--from needs a number of seconds, not \"x\""},
        {{"--n", "1", "--area", "0.01"}, "needs --n and --area with one of --conc and --diffusion"},
        {{"--n", "1", "--area", "0.01", "--conc", "1", "--diffusion", "1e-5"}, "one of --conc"},
        {{"--n", "0", "--area", "0.01", "--conc", "1"}, "--n needs a positive number, not \"0\""},
        {{"--n", "1", "--area", "-1", "--conc", "1"}, "--area needs a positive number"},
        {{"--bogus"}, "--bogus"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> words = row.words;
        // The file name is added so that the option is what gets refused; the empty row stays
        // empty to reach the usage line.
        if (!words.empty()) words.push_back(file_);
        SCOPED_TRACE(::testing::PrintToString(words));
        EXPECT_EQ(Analyze(words), 2);
        EXPECT_THAT(err_, HasSubstr("orvanex analyze: "));
        EXPECT_THAT(err_, HasSubstr(row.message));
        EXPECT_EQ(out_, "");
    }
    // A file that cannot be opened gives 1, apart from the 2 of bad usage.
    EXPECT_EQ(Analyze({"/no/such/file.orx"}), 1);
    EXPECT_THAT(err_, HasSubstr("orvanex analyze: "));
}

TEST_F(AnalyzeCli, HelpFitsEightyColumnsAndIsListed) {
    ASSERT_EQ(Analyze({"--help"}), 0);
    for (const char* option : {"--json", "--from S", "--to S", "--n N", "--area CM2", "--conc MM",
                               "--diffusion CM2S", "Exit status:"})
        EXPECT_THAT(out_, HasSubstr(option));
    std::istringstream lines(out_);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 79u) << line;
    bool listed = false;
    for (const Subcommand& s : Subcommands())
        listed = listed || std::string(s.name) == "analyze";
    EXPECT_TRUE(listed);
}

} // namespace
} // namespace orvanex
