// The plan below the program in the parameters dialog: it follows what is
// typed into the program, the period and the axes, and changes nothing the
// dialog stores.

#include "app/parameters_dialog.h"
#include "model/current_program.h"
#include "tests/app/window_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanex {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::WindowFixture;

constexpr int PlanText = 112;

TEST(ParametersPlan, FollowsTheProgramThePeriodAndTheAxesAsTheyAreTyped) {
    WindowFixture f;
    f.Start();
    std::vector<std::string> seen;
    f.ui.OnDialog(ParametersResource, [&seen](ScriptedDialog& d) {
        EXPECT_EQ(d.Find(PlanText)->kind, ControlKind::Static);
        seen.push_back(d.Text(PlanText)); // the default program: 16 s at 10 ms
        d.Type(101, "LEVEL(100,2);\nOPEN(1);");
        seen.push_back(d.Text(PlanText));
        d.Type(106, "20");
        seen.push_back(d.Text(PlanText));
        d.Type(103, "5 uA"); // values in uA now
        seen.push_back(d.Text(PlanText));
        d.Type(101, "CYCLE(2);\nLEVEL(1,2);\nUNTIL(>300);\nNEXT;\nWINDOW(-400,400);");
        seen.push_back(d.Text(PlanText));
        d.Type(104, "-2");
        d.Type(105, "2 V"); // limits in V
        seen.push_back(d.Text(PlanText));
        d.Type(106, "x");
        seen.push_back(d.Text(PlanText));
        d.Press(2);
    });
    f.ui.Command(202);
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_EQ(seen[0], "Duration: 16 s\n"
                       "Charge passed: 4 nC; absolute: 3.2 uC\n"
                       "Points: 1600 of 16000 at most; the shortest period that fits: 1.0 ms");
    EXPECT_EQ(seen[1], "Duration: 3 s\n"
                       "Charge passed: 200 nC; absolute: 200 nC\n"
                       "Points: 300 of 16000 at most; the shortest period that fits: 0.2 ms");
    EXPECT_THAT(seen[2], HasSubstr("Points: 150 of 16000"));
    EXPECT_THAT(seen[3], HasSubstr("Charge passed: 200 uC; absolute: 200 uC"));
    EXPECT_EQ(seen[4], "Duration: 4 s\n"
                       "2 steps may end on their potential: the run lasts from 0.04 s to 4 s\n"
                       "Charge passed: 4 uC; absolute: 4 uC\n"
                       "Points: 200 of 16000 at most; the shortest period that fits: 0.3 ms\n"
                       "Cycles: 1\n"
                       "Safety window: -400 to 400 mV");
    EXPECT_THAT(seen[5], HasSubstr("Safety window: -400 to 400 V"));
    EXPECT_EQ(seen[6], "No plan: the period is no valid number of milliseconds.");
    EXPECT_TRUE(f.ui.Faults().empty()) << f.ui.Faults().front();
}

// Typed, planned and confirmed: the record holds what it held before the
// plan was shown.
TEST(ParametersPlan, ChangesNothingTheDialogStores) {
    WindowFixture f;
    f.Start();
    f.ui.OnDialog(ParametersResource, [](ScriptedDialog& d) {
        d.Type(101, "LEVEL(100,2);\nUNTIL(>200);");
        d.Type(106, "20");
        EXPECT_THAT(d.Text(PlanText), Not(HasSubstr("No plan")));
        d.Press(1);
    });
    f.ui.QueueAnswer(MessageAnswer::Yes); // the notes of the forms
    f.ui.Command(202);
    EXPECT_EQ(f.Doc().Current.ProgramText.str(), "LEVEL(100,2);\r\nUNTIL(>200);");
    EXPECT_EQ(f.Doc().Current.Period, RoundToReal6(0.02));
    EXPECT_TRUE(f.ui.Faults().empty()) << f.ui.Faults().front();
}

} // namespace
} // namespace orvanex
