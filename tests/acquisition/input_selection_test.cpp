// The input selection and the module test on the scripted host, against the
// dialog resources the program shows, with the recording driver: what each
// dialog asks the driver, in which order, and what it shows.

#include "acquisition/adc_input_dialog.h"
#include "acquisition/module_test_dialog.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scripted_framework.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvanex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> Items(const ScriptedDialog& d, int id) {
    return d.Find(id)->items;
}

TEST(AdcInputDialog, ListsTheInputsUnderTheModuleNameAndOffersTheCurrentOne) {
    ScriptedFramework ui(ScriptedFramework::SourceResourceDirectory());
    RecordingDriver driver;
    driver.SetModuleNames("Bench ADC", "d", "k", "t");
    AdcInputDialog dialog(driver, 2);
    std::string caption;
    int selected = -2;
    std::vector<std::string> items, callsAtSetUp;
    ui.OnDialog(AdcInputResource, [&](ScriptedDialog& d) {
        caption = d.Caption();
        items = Items(d, 101);
        selected = d.ListSelection(101);
        callsAtSetUp = driver.Calls();
        driver.ClearCalls();
        d.Select(101, 0);
        d.Press(1);
    });
    EXPECT_EQ(ui.RunModal(AdcInputResource, dialog), DialogOk);
    EXPECT_EQ(caption, "Bench ADC");
    EXPECT_THAT(items, ElementsAre("Input 0", "Input 1", "Input 2", "Input 3", "Input 4", "Input 5",
                                   "Input 6", "Input 7"));
    EXPECT_EQ(selected, 2); // the third item
    EXPECT_EQ(dialog.Input(), 0);
    // Names and bounds only: nothing is selected, claimed or reset, and OK
    // asks nothing more.
    EXPECT_THAT(callsAtSetUp, ElementsAre("AdcModuleName()", "AdcFirstInput()", "AdcLastInput()",
                                          "AdcInputName(0)", "AdcInputName(1)", "AdcInputName(2)",
                                          "AdcInputName(3)", "AdcInputName(4)", "AdcInputName(5)",
                                          "AdcInputName(6)", "AdcInputName(7)"));
    EXPECT_THAT(driver.Calls(), IsEmpty());
    EXPECT_THAT(ui.Faults(), IsEmpty());
}

// Item i stands for input first + i. An input the module does not list opens
// with no item selected, and OK then keeps it rather than making a number
// out of the absent selection; choosing an item still works.
TEST(AdcInputDialog, ItemsCountFromTheFirstInputAndAnInputNotOfferedIsKept) {
    struct Case {
        int first, last, current;
        int selectedAtOpen; // -1: none
        int choose;         // item chosen before OK, -1: none
        int inputAfterOk;
    } cases[] = {
        {0, 7, 2, 2, -1, 2},        {0, 7, 2, 2, 7, 7},  {3, 5, 4, 1, 2, 5},
        {0, 1, 2, -1, -1, 2},       {0, 1, 2, -1, 1, 1}, {3, 5, 2, -1, -1, 2},
        {5, 4, 2, -1, -1, 2},       // last below first: an empty list
        {250, 255, 255, 5, 0, 250}, // the last possible input, no wrap-around
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " current " << c.current
                                        << " choose " << c.choose);
        ScriptedFramework ui(ScriptedFramework::SourceResourceDirectory());
        RecordingDriver driver;
        driver.SetAdcInputs(std::uint8_t(c.first), std::uint8_t(c.last));
        AdcInputDialog dialog(driver, std::uint8_t(c.current));
        int count = -1, selected = -2;
        ui.OnDialog(AdcInputResource, [&](ScriptedDialog& d) {
            count = d.ListCount(101);
            selected = d.ListSelection(101);
            if (c.choose >= 0) d.Select(101, c.choose);
            d.Press(1);
        });
        EXPECT_EQ(ui.RunModal(AdcInputResource, dialog), DialogOk);
        EXPECT_EQ(count, c.last >= c.first ? c.last - c.first + 1 : 0);
        EXPECT_EQ(selected, c.selectedAtOpen);
        EXPECT_EQ(dialog.Input(), c.inputAfterOk);
        EXPECT_THAT(ui.Faults(), IsEmpty());
    }
}

struct ModuleTest : ::testing::Test {
    ScriptedFramework ui{ScriptedFramework::SourceResourceDirectory()};
    RecordingDriver driver;
    ModuleTestDialog dialog{driver};

    static std::vector<std::string> Fields(const ScriptedDialog& d) {
        std::vector<std::string> texts;
        for (int id = 101; id <= 108; ++id)
            texts.push_back(d.Text(id));
        return texts;
    }
};

TEST_F(ModuleTest, FieldsStayEmptyUntilTheFirstTickThenShowEveryModule) {
    driver.SetModuleNames("ADC one", "DAC two", "KVEL three", "Timers four");
    std::vector<std::string> before, after;
    std::vector<std::string> callsBefore, callsOfTick;
    int period = 0;
    ui.OnDialog(ModuleTestResource, [&](ScriptedDialog& d) {
        period = d.TimerPeriod(ModuleTestDialog::PollTimer);
        d.AdvanceTime(399);
        before = Fields(d);
        callsBefore = driver.Calls();
        d.AdvanceTime(1);
        after = Fields(d);
        callsOfTick = driver.Calls();
        d.Press(1);
        EXPECT_FALSE(d.TimerRunning(ModuleTestDialog::PollTimer));
    });
    EXPECT_EQ(ui.RunModal(ModuleTestResource, dialog), DialogOk);
    EXPECT_EQ(period, 400);
    EXPECT_EQ(before, std::vector<std::string>(8, ""));
    EXPECT_THAT(callsBefore, IsEmpty());
    EXPECT_THAT(after, ElementsAre("ADC one", "OK", "DAC two", "OK", "KVEL three", "OK",
                                   "Timers four", "OK"));
    // Module by module, its name before its readiness; no claim, no owner
    // question, no selection.
    EXPECT_THAT(callsOfTick, ElementsAre("AdcModuleName()", "AdcIsReady()", "DacModuleName()",
                                         "DacIsReady()", "KvelModuleName()", "KvelIsReady()",
                                         "TimerModuleName()", "TimerIsReady()"));
    EXPECT_THAT(ui.Faults(), IsEmpty());
}

TEST_F(ModuleTest, KeepsPollingSoAnUnpluggedModuleTurnsNotReadyAtTheNextTick) {
    std::vector<std::string> unplugged, between, replugged;
    ui.OnDialog(ModuleTestResource, [&](ScriptedDialog& d) {
        d.AdvanceTime(400);
        driver.SetReady(true, false, true, true); // DAC pulled out
        driver.SetModuleNames("Recording ADC", "", "Recording KVEL", "Recording timers");
        d.AdvanceTime(399);
        between = Fields(d); // not yet looked at again
        d.AdvanceTime(1);
        unplugged = Fields(d);
        driver.SetReady(true, true, true, false); // DAC back, timers gone
        driver.SetModuleNames("Recording ADC", "DAC again", "Recording KVEL", "Recording timers");
        d.AdvanceTime(400);
        replugged = Fields(d);
        d.Escape();
    });
    EXPECT_EQ(ui.RunModal(ModuleTestResource, dialog), DialogCancel);
    EXPECT_EQ(between[3], "OK");
    EXPECT_THAT(unplugged, ElementsAre("Recording ADC", "OK", "", "not ready", "Recording KVEL",
                                       "OK", "Recording timers", "OK"));
    EXPECT_THAT(replugged, ElementsAre("Recording ADC", "OK", "DAC again", "OK", "Recording KVEL",
                                       "OK", "Recording timers", "not ready"));
    EXPECT_EQ(driver.CallCount("AdcIsReady"), 3);
    EXPECT_EQ(driver.CallCount("AdcSetOwner") + driver.CallCount("TimerAllocate") +
                  driver.CallCount("AdcOwner"),
              0);
}

} // namespace
} // namespace orvanex
