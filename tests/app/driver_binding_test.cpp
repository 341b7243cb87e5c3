// Choosing the instrument from the environment, and the subcommands binding
// it only when they use it.

#include "acquisition/device_access.h"
#include "app/driver_binding.h"
#include "cli/subcommand.h"
#include "platform/messages.h"
#include "tests/support/recording_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace orvanex {
namespace {

using ::testing::HasSubstr;

// Checks how a driver gets picked: from environment variables, from a choice passed in as text, or
// from a function injected into SubcommandContext. Each way yields a driver together with a
// message, and a refused choice still yields a driver that can be called but reports not ready,
// with the reason in the message. The variables belong to the whole process, so they are set
// before the binding and unset again at the end of their use. The message sink keeps the numbers
// shown, so a failed device opening can be checked without a window.
struct Messages : MessageService {
    std::vector<int> shown;
    void ShowMessage(int number) override { shown.push_back(number); }
};

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before its path is handed to a reader.
std::string WriteConfig(const std::string& name, const std::string& text) {
    std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

TEST(DriverBinding, RefusedLibraryBindsNothingAndKeepsTheReason) {
    ::setenv("ORVANEX_DRIVER", INCOMPLETE_DRIVER_LIBRARY, 1);
    SubcommandContext context;
    // The first request for the instrument does the binding, so the variable is set before it and
    // the message is read after it.
    Driver& d = context.Instrument();
    EXPECT_THAT(context.BindingMessage(), HasSubstr("lacks the functions"));
    EXPECT_THAT(context.BindingMessage(), HasSubstr("No instrument is connected"));
    EXPECT_FALSE(d.AdcIsReady());
    EXPECT_GT(d.AdcFirstInput(), d.AdcLastInput()) << "no inputs to list";
    Messages m;
    DeviceLink link(d, m);
    EXPECT_FALSE(link.OpenDevices());
    EXPECT_THAT(m.shown, ::testing::ElementsAre(ids::MsgSystemNotReady));
    EXPECT_EQ(&context.Instrument(), &d) << "bound once";
    ::unsetenv("ORVANEX_DRIVER");
}

TEST(DriverBinding, BadSimulatorConfigurationBindsNothing) {
    ::unsetenv("ORVANEX_DRIVER");
    std::string path = WriteConfig("bad.conf", "clock = virtual\ncel = resistor\n");
    ::setenv("ORVANEX_SIMULATOR", path.c_str(), 1);
    DriverBinding b = BindDriverFromEnvironment();
    EXPECT_FALSE(b.driver->KvelIsReady());
    EXPECT_THAT(b.message, HasSubstr(path + ", line 2: unknown key \"cel\""));
    ::unsetenv("ORVANEX_SIMULATOR");
}

TEST(DriverBinding, DefaultIsTheSimulatorAndTestsCanInject) {
    ::unsetenv("ORVANEX_DRIVER");
    ::unsetenv("ORVANEX_SIMULATOR");
    DriverBinding b = BindDriverFromEnvironment();
    EXPECT_TRUE(b.driver->AdcIsReady());
    EXPECT_EQ(b.driver->KvelModuleName(), "Simulated galvanostat KVEL; load: electrochemical cell");
    EXPECT_EQ(b.message, "");

    auto recording = std::make_shared<RecordingDriver>();
    // The lambda copies the shared pointer, so the context drives the same object whose call list
    // the test reads afterwards.
    SubcommandContext context([recording] { return DriverBinding{recording, {}}; });
    context.Instrument().KvelReset();
    EXPECT_THAT(recording->Calls(), ::testing::ElementsAre("KvelReset()"));
}

TEST(DriverBinding, TheWindowsOwnChoiceComesAfterTheEnvironments) {
    ::unsetenv("ORVANEX_DRIVER");
    ::unsetenv("ORVANEX_INSTRUMENT");
    ::unsetenv("ORVANEX_SIMULATOR");
    const std::string simulator = "Simulated galvanostat KVEL; load: electrochemical cell";
    // Named in the settings: that unit (here one that cannot be reached).
    DriverBinding b = BindDriverForTheWindow("scpi+tcp://127.0.0.1:1?timeout=0.5");
    EXPECT_FALSE(b.driver->KvelIsReady());
    EXPECT_THAT(b.message, HasSubstr("The instrument scpi+tcp://127.0.0.1:1?timeout=0.5 cannot"));
    EXPECT_THAT(BindDriverForTheWindow("usb:thing").message, HasSubstr("cannot be used"));
    for (const char* none : {"", "simulator"}) {
        b = BindDriverForTheWindow(none);
        EXPECT_EQ(b.driver->KvelModuleName(), simulator) << none;
        EXPECT_EQ(b.message, "");
    }
    // The environment, and so --instrument, goes first.
    ::setenv("ORVANEX_INSTRUMENT", "simulator", 1);
    // The settings name an address here, so the simulator's module name can only come from the
    // variable.
    b = BindDriverForTheWindow("scpi+tcp://127.0.0.1:1");
    EXPECT_EQ(b.driver->KvelModuleName(), simulator);
    ::unsetenv("ORVANEX_INSTRUMENT");
    ::setenv("ORVANEX_DRIVER", INCOMPLETE_DRIVER_LIBRARY, 1);
    // A refused library does not fall through to the address in the settings: the message is about
    // the library.
    EXPECT_THAT(BindDriverForTheWindow("scpi+tcp://127.0.0.1:1").message,
                HasSubstr("lacks the functions"));
    ::unsetenv("ORVANEX_DRIVER");
}

TEST(DriverBinding, SubcommandsBindOnlyWhenTheyMeasure) {
    // Help texts, and the file subcommands whatever they are given: the
    // instrument is never bound, so no binding message can appear.
    const std::vector<std::vector<std::string>> calls = {{"export", "--help"},
                                                         {"export", "/no/such/file.orx", "x.txt"},
                                                         {"info", "--help"},
                                                         {"info", "/no/such/file.orx"},
                                                         {"run", "--help"}};
    // Each entry is copied because argv needs writable characters and the list is const.
    for (std::vector<std::string> words : calls) {
        SCOPED_TRACE(words[0] + " " + words[1]);
        const Subcommand* s = nullptr;
        for (const Subcommand& c : Subcommands())
            if (words[0] == c.name) s = &c;
        ASSERT_NE(s, nullptr);
        int bindings = 0;
        SubcommandContext context([&bindings] {
            ++bindings;
            return DriverBinding{std::make_shared<RecordingDriver>(), "bound"};
        });
        std::vector<char*> argv;
        // Taken by reference, since argv keeps pointers into these strings and a loop copy would
        // be gone before main runs.
        for (auto& w : words)
            argv.push_back(w.data());
        s->main(int(argv.size()), argv.data(), context);
        EXPECT_EQ(bindings, 0);
        EXPECT_FALSE(context.Bound());
    }
}

} // namespace
} // namespace orvanex
