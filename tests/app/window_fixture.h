#pragma once
// A main window on the scripted framework and the recording driver, started
// in an empty temporary directory (no configuration or calibration file).

#include "app/main_window.h"
#include "tests/support/recording_driver.h"
#include "tests/support/scripted_framework.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <cstdlib>
#include <memory>
#include <set>
#include <unistd.h>

namespace orvanex::testing {

inline std::string FreshDirectory(const std::string& name) {
    // One per test process: ctest runs test cases in parallel.
    std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

struct WindowFixture {
    ScriptedFramework ui{ScriptedFramework::SourceResourceDirectory()};
    RecordingDriver driver;
    std::string dir;
    std::unique_ptr<MainWindow> window;

    explicit WindowFixture(std::set<int> electrodes = {2, 3, 4}, std::string directory = {}) {
        dir = directory.empty() ? FreshDirectory("window") : directory;
        // Each window its own journals: one a test left is not offered to the next.
        ::setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
        driver.SetElectrodes(std::move(electrodes));
        window = std::make_unique<MainWindow>(ui, driver, StartupFiles{dir + "/orvanex.ini", dir});
        // Config write (107) goes to the start directory: keep it in the test's own.
        window->Doc().StartDirectory = dir;
        ui.Attach(window.get());
    }
    // Set-up, the first size of the window and its first paint.
    void Start(int width = 800, int height = 600) {
        window->SetUp();
        ui.Resize(width, height);
        ui.RunPostedTasks();
    }
    Document& Doc() { return window->Doc(); }
    // Unsaved points, as a run leaves them.
    void GiveUnsavedPoints() {
        Doc().Data = {{0, 0, 0.1}, {0.01, 1e-9, 0.2}};
        Doc().DataModified = true;
        Doc().Untitled = true;
        ui.SetCaption("Orvanex - [old.orx]");
        ui.SetStatusText(901, "x");
        ui.SetStatusText(902, "1.00 s");
        ui.SetStatusText(906, "slope");
    }
};

} // namespace orvanex::testing
