// Commands 601 (ADC input) and 702 (module test) through the main window on
// the scripted host: what they change in the document, that they open no
// device, and which one redraws.

#include "acquisition/adc_input_dialog.h"
#include "acquisition/module_test_dialog.h"
#include "tests/app/window_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvanex {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Runs two menu commands on a started main window and judges them by three traces: the document's
// configuration, the count of window surfaces acquired and the driver's recorded calls. A dialog
// is played by a handler that must be registered before the command is sent, and the checks after
// the command rely on that handler having finished. The recorded calls are cleared once the window
// has started, so what the start itself did is not counted.
struct DeviceDialogsTest : ::testing::Test {
    testing::WindowFixture f;
    void SetUp() override {
        f.Start();
        f.driver.ClearCalls();
    }
    // Adds up the calls that concern ownership, timer allocation, input or range selection and
    // reset. Readiness polls such as TimerIsReady are left out, so a dialog may poll without
    // raising the sum.
    int Claims() const {
        return f.driver.CallCount("AdcOwner") + f.driver.CallCount("AdcSetOwner") +
               f.driver.CallCount("DacSetOwner") + f.driver.CallCount("KvelSetOwner") +
               f.driver.CallCount("TimerAllocate") + f.driver.CallCount("AdcSelectInput") +
               f.driver.CallCount("AdcSelectRange") + f.driver.CallCount("KvelReset");
    }
};

TEST_F(DeviceDialogsTest, AdcInputChangesOnlyOnOkAndNothingIsRedrawn) {
    EXPECT_EQ(f.ui.MenuItemText(601), "&ADC module");
    EXPECT_EQ(f.Doc().Config.AdcInput, 2); // the default
    const int claimsBefore = Claims();
    const int surfaces = f.ui.WindowSurfacesAcquired();

    f.ui.OnDialog(AdcInputResource, [](ScriptedDialog& d) {
        EXPECT_EQ(d.ListSelection(101), 2);
        d.Select(101, 0);
        d.Press(1);
    });
    f.ui.Command(601);
    EXPECT_EQ(f.Doc().Config.AdcInput, 0);

    f.ui.OnDialog(AdcInputResource, [](ScriptedDialog& d) {
        EXPECT_EQ(d.ListSelection(101), 0);
        d.Select(101, 6);
        d.Press(2);
    });
    f.ui.Command(601);
    EXPECT_EQ(f.Doc().Config.AdcInput, 0) << "Cancel keeps the input";

    // A module with two inputs does not list input 5: OK keeps it.
    f.Doc().Config.AdcInput = 5;
    // Only inputs 0 and 1 are listed now, so the stored 5 has no row and the selection is -1; OK
    // must not write that -1 into the document.
    f.driver.SetAdcInputs(0, 1);
    f.ui.OnDialog(AdcInputResource, [](ScriptedDialog& d) {
        EXPECT_EQ(d.ListSelection(101), -1);
        d.Press(1);
        EXPECT_EQ(d.Result(), DialogOk);
    });
    f.ui.Command(601);
    EXPECT_EQ(f.Doc().Config.AdcInput, 5);

    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), surfaces);
    EXPECT_EQ(Claims(), claimsBefore);
    EXPECT_THAT(f.ui.Faults(), IsEmpty());
}

TEST_F(DeviceDialogsTest, ModuleTestPollsWithoutClaimingAndTheWindowIsRedrawnAfterIt) {
    EXPECT_EQ(f.ui.MenuItemText(702), "&Module Info");
    f.ui.SetStatusText(902, "1.00 s"); // a read-out the redraw empties
    const int surfaces = f.ui.WindowSurfacesAcquired();
    std::string dacState;
    // No surface count is negative, so -1 fails the later comparison if the handler never runs.
    int surfacesWhileOpen = -1;
    f.ui.OnDialog(ModuleTestResource, [&](ScriptedDialog& d) {
        // Readiness changes while the dialog is already open, so the "not ready" read from 104 has
        // to come from a poll during the 800 ms.
        f.driver.SetReady(true, false, true, true);
        d.AdvanceTime(800);
        dacState = d.Text(104);
        surfacesWhileOpen = f.ui.WindowSurfacesAcquired();
        d.Press(1);
    });
    f.ui.Command(702);
    EXPECT_EQ(dacState, "not ready");
    EXPECT_EQ(surfacesWhileOpen, surfaces);
    EXPECT_EQ(f.ui.WindowSurfacesAcquired(), surfaces + 1);
    EXPECT_EQ(f.ui.StatusText(902), "");
    EXPECT_EQ(f.driver.CallCount("TimerIsReady"), 2); // two ticks
    EXPECT_EQ(Claims(), 0);
    EXPECT_THAT(f.ui.DialogsRun(), ElementsAre(ModuleTestResource));
    EXPECT_THAT(f.ui.Faults(), IsEmpty());
}

} // namespace
} // namespace orvanex
