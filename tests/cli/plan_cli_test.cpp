// "orvanex plan": the plan of hand-computed programs as text and JSON, the
// units it reads from the method and the options, its refusals and its help.

#include "cli/plan.h"
#include "cli/subcommand.h"
#include "files/config_file.h"
#include "tests/app/window_fixture.h"
#include "tests/cli/cli_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvanex {
namespace {

using testing::Lines;

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// The numbers after `key` up to the next key or the end.
std::vector<double> NumbersOf(const std::string& json, const std::string& key) {
    std::vector<double> out;
    // The match needs the quoted key, a colon and one space, so the helper depends on how the
    // command lays out its JSON. A missing key gives an empty list, which the callers' size checks
    // then report.
    std::size_t at = json.find("\"" + key + "\": ");
    if (at == std::string::npos) return out;
    at += key.size() + 4;
    // A value ends where the next key of the outermost object starts: a newline, two spaces and a
    // quote. Entries nested deeper are indented further and do not end it. For the last key
    // nothing is found and the rest of the text is taken.
    const std::size_t end = json.find("\n  \"", at);
    const std::string part = json.substr(at, end == std::string::npos ? end : end - at);
    const char* p = part.c_str();
    // strtod is tried at each position, and a character that starts no number is stepped over.
    // Brackets and commas thus vanish and nested arrays come out flat: [[0, 1], [2, 3]] gives 0,
    // 1, 2, 3, and null gives no number.
    while (*p) {
        char* next = nullptr;
        const double v = std::strtod(p, &next);
        if (next != p) {
            out.push_back(v);
            p = next;
        } else {
            ++p;
        }
    }
    return out;
}

// Each test runs inside a directory of its own, because the command picks up orvanex.ini from the
// working directory. Without one it plans from the defaults.
class PlanCli : public ::testing::Test {
protected:
    void SetUp() override {
        // The working directory belongs to the whole process, so the old one is saved before the
        // change and put back in TearDown for the tests that follow.
        previous_ = std::filesystem::current_path();
        dir_ = testing::FreshDirectory(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::current_path(dir_);
    }
    void TearDown() override { std::filesystem::current_path(previous_); }
    // Runs the subcommand in this process with "plan" as the first argument and returns its exit
    // status. Both streams land in out_ and err_, which the next call overwrites, so a test checks
    // them before it plans again.
    int Plan(std::vector<std::string> words) {
        words.insert(words.begin(), "plan");
        const testing::Captured c = testing::Capture(
            std::move(words), [&](int argc, char** argv, std::FILE* out, std::FILE* err) {
                return PlanSubcommand(argc, argv, out, err);
            });
        out_ = c.out;
        err_ = c.err;
        return c.status;
    }

    std::filesystem::path previous_;
    std::string dir_;
    std::string out_, err_;
};

// Worked by hand: points are duration / period per step, the charge is the
// sum of current x period over them, the fitting period the shortest in
// 0.1 ms steps whose points stay within 16000.
TEST_F(PlanCli, TellsDurationChargePointsAndTheFittingPeriod) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> lines;
    };
    // Without axis options the numbers are in nA and mV. With "-5", "5 uA" the same statements are
    // read in uA: LEVEL(2,10) is then 20 uC, and six such steps of alternating sign give 0 on
    // balance and 120 uC absolute. In the last row 0.2 s is less than half a period of 0.5 s, so
    // no point is scheduled, and the status is still 0.
    const std::vector<Case> cases = {
        // 200 + 100 points; 100 nA for 2 s; 15000 points at 0.2 ms, 30000 at 0.1 ms.
        {{"--program", "LEVEL(100,2); OPEN(1);", "--period", "10"},
         {"Duration: 3 s", "Charge passed: 200 nC; absolute: 200 nC",
          "Points: 300 of 16000 at most; the shortest period that fits: 0.2 ms"}},
        // +100 nC and -100 nC: nothing passed on balance.
        {{"--program", "LEVEL(100,1); LEVEL(-50,2);", "--period", "10"},
         {"Duration: 3 s", "Charge passed: 0 C; absolute: 200 nC",
          "Points: 300 of 16000 at most; the shortest period that fits: 0.2 ms"}},
        // 20000 points are cut at 16000 (160 s); 200 s / 16000 = 12.5 ms.
        {{"--program", "LEVEL(-1,200);", "--period", "10", "--current", "-5", "5 uA"},
         {"Duration: 160 s (0:02:40)", "Charge passed: -160 uC; absolute: 160 uC",
          "Points: 20000, more than 16000: the run stops at 16000; a period of 12.5 ms fits"}},
        // Six steps of 100 points, each ending on its potential: 0.6 s at the
        // shortest; 10 s / 3.8 ms = 2632 points a step (15792), 3.7 ms 2703.
        {{"--program",
          "CYCLE(3); LEVEL(2,10); UNTIL(>0.8); LEVEL(-2,10); UNTIL(<-0.8); NEXT; "
          "WINDOW(-1.5,1.5);",
          "--period", "100", "--current", "-5", "5 uA", "--potential", "-2", "2 V"},
         {"Duration: 60 s (0:01:00)",
          "6 steps may end on their potential: the run lasts from 0.6 s to 60 s (0:01:00)",
          "Charge passed: 0 C; absolute: 120 uC",
          "Points: 600 of 16000 at most; the shortest period that fits: 3.8 ms", "Cycles: 1",
          "Safety window: -1.5 to 1.5 V"}},
        // Limits in mV on the default axis.
        {{"--program", "LEVEL(100,1); UNTIL(>250); WINDOW(-900,900);", "--period", "10"},
         {"Duration: 1 s", "1 step may end on its potential: the run lasts from 0.01 s to 1 s",
          "Charge passed: 100 nC; absolute: 100 nC",
          "Points: 100 of 16000 at most; the shortest period that fits: 0.1 ms",
          "Safety window: -900 to 900 mV"}},
        {{"--program", "LEVEL(100,0.2);", "--period", "500"},
         {"Duration: 0 s: the program schedules no point at this period"}},
    };
    for (const Case& c : cases) {
        // The trace shows the second word, the program text, so each row needs at least two words.
        SCOPED_TRACE(c.words[1]);
        ASSERT_EQ(Plan(c.words), 0) << err_;
        std::vector<std::string> lines;
        // Notes are left out here and have a test of their own. What remains is compared whole and
        // in order, so an extra or missing line fails too.
        for (const std::string& line : Lines(out_))
            if (line.rfind("Note: ", 0) != 0) lines.push_back(line);
        EXPECT_THAT(lines, ElementsAreArray(c.lines));
        EXPECT_EQ(err_, "");
    }
}

TEST_F(PlanCli, NotesSayWhatTheFormsDoAndWhatTheRulesSkip) {
    // UNTIL(0.5) lacks its comparison sign and BOGUS is unknown. Both are skipped with a note on
    // the standard output, and the plan still succeeds with status 0.
    ASSERT_EQ(Plan({"--program", "LEVEL(1,1); UNTIL(0.5); BOGUS(1);", "--period", "10"}), 0);
    EXPECT_THAT(out_, HasSubstr("\nNote: The statement \"UNTIL(0.5);\" is skipped: write "
                                "UNTIL(>E)"));
    EXPECT_THAT(out_, HasSubstr("\nNote: The statement \"BOGUS(1);\" is skipped"));
    // In JSON the same note moves into the warnings array without its "Note: " prefix, and the
    // quotes around the statement must be escaped.
    ASSERT_EQ(Plan({"--program", "LEVEL(1,1); UNTIL(0.5);", "--period", "10", "--json"}), 0);
    EXPECT_THAT(out_, HasSubstr("\"warnings\": [\n    \"The statement \\\"UNTIL(0.5);\\\" is "
                                "skipped"));
}

// The program and period of the method a run starts from, in its axis's unit.
TEST_F(PlanCli, StartsFromTheMethodOfTheConfiguration) {
    Document doc;
    ResetToDefaults(doc);
    MethodRecord& m = doc.Methods.Methods[0];
    // The lower limit carries no unit; the one written with the upper limit holds for the axis,
    // and so for the program's currents.
    m.CurrentMinText.Set("-5");
    m.CurrentMaxText.Set("5 uA");
    m.ProgramText.Set("LEVEL(2,1);");
    // The record holds seconds while --period takes milliseconds: 0.1 here is 100 ms, which gives
    // 10 points in the 1 s step.
    m.Period = 0.1;
    const std::vector<std::uint8_t> bytes = EncodeConfiguration(doc.Methods, doc.Config);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the command reads the file.
    std::ofstream(dir_ + "/orvanex.ini", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    ASSERT_EQ(Plan({}), 0) << err_;
    EXPECT_THAT(Lines(out_), ::testing::ElementsAre(
                                 "Duration: 1 s", "Charge passed: 2 uC; absolute: 2 uC",
                                 "Points: 10 of 16000 at most; the shortest period that fits: "
                                 "0.1 ms"));
    // The options change only what they give.
    ASSERT_EQ(Plan({"--period", "50"}), 0) << err_;
    // 1 s at 50 ms is 20 points. The charge stays at 2 uC, which shows that the program and the uA
    // axis still come from the method.
    EXPECT_THAT(out_, HasSubstr("Points: 20 of 16000"));
    EXPECT_THAT(out_, HasSubstr("Charge passed: 2 uC"));
}

TEST_F(PlanCli, JsonHoldsTheFiguresInSiUnitsAndTheCurve) {
    ASSERT_EQ(Plan({"--program", "LEVEL(100,2); UNTIL(>0.3); LINEAR(0,100,50); WINDOW(-400,400);",
                    "--period", "10", "--json"}),
              0)
        << err_;
    // rfind with position 0 can match only at the start, so this checks that the output opens with
    // these keys in this order.
    EXPECT_EQ(out_.rfind("{\n  \"program\": \"LEVEL(100,2); UNTIL(>0.3); LINEAR(0,100,50); "
                         "WINDOW(-400,400);\",\n  \"period\": ",
                         0),
              0u)
        << out_;
    EXPECT_THAT(out_, HasSubstr("\"current_unit\": \"nA\",\n  \"potential_unit\": \"mV\""));
    // Reads a key that must hold a single number. An empty list yields NAN, which fails the
    // comparison that follows instead of reading past the end.
    auto one = [&](const char* key) {
        const std::vector<double> v = NumbersOf(out_, key);
        EXPECT_EQ(v.size(), 1u) << key;
        return v.empty() ? NAN : v[0];
    };
    EXPECT_NEAR(one("duration"), 4, 1e-9);
    // The limited step may end after its first point, 0.01 s, and the ramp always takes its 2 s.
    EXPECT_NEAR(one("shortest_duration"), 2.01, 1e-9);
    EXPECT_EQ(one("limited_steps"), 1);
    // 200 points of 100 nA, then 1/200 ... 200/200 of 100 nA.
    EXPECT_NEAR(one("charge"), 2e-7 + 1e-9 * 201 / 2 * 1, 1e-15);
    // No current is negative, so both charges are the same: 200 nC from the level and 100.5 nC
    // from the ramp.
    EXPECT_NEAR(one("absolute_charge"), one("charge"), 1e-15);
    EXPECT_EQ(one("points"), 400);
    EXPECT_EQ(one("max_points"), 16000);
    EXPECT_THAT(out_, HasSubstr("\"cut\": false"));
    // 0.2 ms: 10000 + 10000 points; 0.3 ms: 6667 + 6667.
    EXPECT_NEAR(one("fitting_period"), 3e-4, 1e-12);
    EXPECT_EQ(one("cycles"), 0);
    // The program gives the window in mV, the JSON in volts: 400 becomes 0.4.
    const std::vector<double> window = NumbersOf(out_, "window");
    ASSERT_EQ(window.size(), 2u);
    EXPECT_NEAR(window[0], -0.4, 1e-12);
    EXPECT_NEAR(window[1], 0.4, 1e-12);
    const std::vector<double> curve = NumbersOf(out_, "curve");
    // Pairs of time in seconds and current in amperes. The jump from 100 nA to 0 at 2 s takes two
    // corners at the same time.
    const double corners[] = {0, 100e-9, 2, 100e-9, 2, 0, 4, 100e-9};
    ASSERT_EQ(curve.size(), std::size(corners)) << out_;
    // The tolerance is 1e-9 for currents, a hundredth of the 100 nA level, and grows with the
    // corner for times above 1 s.
    for (std::size_t k = 0; k < curve.size(); ++k)
        EXPECT_NEAR(curve[k], corners[k], 1e-9 * std::max(1.0, std::fabs(corners[k]))) << k;
    EXPECT_THAT(out_, HasSubstr("\"warnings\": [\n    \"The statement \\\"UNTIL(>0.3);\\\" ends "
                                "statement 1"));
    // The closing brackets of the last corner, the curve and the object: the curve is the last
    // key, and a single newline ends the output.
    EXPECT_EQ(out_.substr(out_.size() - 8), "]\n  ]\n}\n");

    // Nothing scheduled: no fitting period, no corners.
    ASSERT_EQ(Plan({"--program", "", "--period", "10", "--json"}), 0) << err_;
    EXPECT_THAT(out_, HasSubstr("\"fitting_period\": null"));
    EXPECT_THAT(out_, HasSubstr("\"window\": null"));
    EXPECT_THAT(out_, HasSubstr("\"warnings\": [],\n  \"curve\": []\n}\n"));
}

TEST_F(PlanCli, RefusesWhatARunRefusesWithItsMessages) {
    struct Row {
        std::vector<std::string> words;
        std::string message;
    };
    // 51 statements, each valid by itself, so the refusal comes from their number.
    std::string manyStatements;
    for (int i = 0; i < 51; ++i)
        manyStatements += "OPEN(1); ";
    // A value that cannot be used and an option that cannot be parsed end alike, with status 2.
    // The axis row fails for want of a unit: "5" where the tests above give "5 uA".
    const std::vector<Row> rows = {
        {{"--period", "0"}, "orvanex plan: Invalid value of period (\"0\" ms)\n"},
        {{"--current", "-5", "5"}, "orvanex plan: Invalid value of current axis"},
        {{"--program", manyStatements}, "orvanex plan: Potential program error"},
        {{"--method", "7"}, "orvanex plan: --method takes a method number from 1 to 1"},
        {{"--bogus"}, "orvanex plan: unknown option"},
        {{"--period"}, "orvanex plan: --period needs a value"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words[0]);
        EXPECT_EQ(Plan(row.words), 2);
        EXPECT_THAT(err_, HasSubstr(row.message));
        // A refusal leaves the standard output empty, so a reader in a pipeline gets no partial
        // plan.
        EXPECT_EQ(out_, "");
    }
}

TEST_F(PlanCli, HelpNamesEveryOptionWithinEightyColumnsAndIsListed) {
    ASSERT_EQ(Plan({"--help"}), 0);
    for (const char* option :
         {"--program TEXT", "--period MS", "--current MIN MAX", "--potential MIN MAX", "--method N",
          "--json", "Exit status:", "orvanex.ini", "current axis's", "potential axis's"})
        EXPECT_THAT(out_, HasSubstr(option));
    // 79 characters leave the last column of an 80-column terminal free, so no line wraps.
    for (const std::string& line : Lines(out_))
        EXPECT_LE(line.size(), 79u) << line;
    bool listed = false;
    for (const Subcommand& s : Subcommands())
        listed = listed || std::string(s.name) == "plan";
    EXPECT_TRUE(listed) << "orvanex --help lists it";
}

} // namespace
} // namespace orvanex
