// The window on the emulated SCPI unit, bound as ORVANEX_INSTRUMENT names
// it: the module test shows the unit's *IDN?, and the Run command measures
// the resistor with the window's own run.

#include "acquisition/module_test_dialog.h"
#include "app/app_modules.h"
#include "app/driver_binding.h"
#include "app/run_command.h"
#include "tests/app/window_fixture.h"
#include "tests/support/scpi_emulator_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace orvanex {
namespace {

TEST(ScpiWindow, TheModuleTestShowsTheUnitAndARunMeasuresOnIt) {
    testing::ScpiEmulatorProcess emulator(
        {"--ohm", "1000", "--noise-uv", "0", "--reading-ms", "1"});
    ASSERT_TRUE(emulator.Started());
    ::setenv("ORVANEX_INSTRUMENT", emulator.TcpAddress().c_str(), 1);
    DriverBinding binding = BindDriverFromEnvironment();
    ::unsetenv("ORVANEX_INSTRUMENT");
    ASSERT_EQ(binding.message, "");

    const std::string dir = testing::FreshDirectory("scpi-window");
    ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    ScriptedFramework ui(ScriptedFramework::SourceResourceDirectory());
    MainWindow window(ui, *binding.driver, StartupFiles{dir + "/orvanex.ini", dir});
    window.Doc().StartDirectory = dir;
    MethodRecord& method = window.Doc().Methods.Methods[0];
    method.ProgramText.Set("LEVEL(100,1);");
    method.Period = 0.05;
    method.TimeMaxText.Set("1 s");
    method.CurrentMinText.Set("-200");
    method.CurrentMaxText.Set("200 uA");
    method.PotentialMinText.Set("-200");
    method.PotentialMaxText.Set("200 mV");
    ui.Attach(&window);
    window.SetUp();
    ui.Resize(800, 600);
    ui.RunPostedTasks();

    std::string kvel, kvelState;
    ui.OnDialog(ModuleTestResource, [&](ScriptedDialog& d) {
        d.AdvanceTime(500);
        kvel = d.Text(ModuleTestDialog::KvelName);
        kvelState = d.Text(ModuleTestDialog::KvelName + 1);
        d.Press(1);
    });
    ui.Command(702);
    EXPECT_NE(kvel.find("Orvanex,Emulated SMU,0,1.0"), std::string::npos) << kvel;
    EXPECT_EQ(kvelState, "OK");

    ui.PressKey("R");
    window.Modules().run.WaitForMeasurement();
    ui.RunPostedTasks();
    const Points& points = window.Doc().Data;
    ASSERT_EQ(points.size(), 20u);
    for (const MeasuredPoint& p : points)
        EXPECT_NEAR(p.Potential, 0.1, 1e-5) << p.Time;
    EXPECT_TRUE(ui.Faults().empty());
    ui.Attach(nullptr);
}

TEST(ScpiWindow, AUnitIsOneProgramsAtATime) {
    testing::ScpiEmulatorProcess emulator({"--ohm", "1000", "--reading-ms", "1"});
    ASSERT_TRUE(emulator.Started());
    const std::string address = emulator.TcpAddress() + "?timeout=1";
    {
        DriverBinding first = BindDriverForTheWindow(address);
        ASSERT_EQ(first.message, "");
        // Another binding (a second program) is refused before it says
        // anything to the unit, and names the holder.
        DriverBinding second = BindDriverForTheWindow(address);
        EXPECT_FALSE(second.driver->KvelIsReady());
        EXPECT_NE(second.message.find("cannot be used: it is in use by orvanex (process"),
                  std::string::npos)
            << second.message;
        EXPECT_TRUE(first.driver->KvelIsReady());
    }
    // Once the first has let go, the unit is free again.
    DriverBinding again = BindDriverForTheWindow(address);
    EXPECT_EQ(again.message, "");
}

} // namespace
} // namespace orvanex
