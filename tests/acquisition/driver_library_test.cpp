/*
 * Loads driver libraries at run time and checks both outcomes of LoadDriverLibrary: a usable
 * driver, or null with an error text that says why. Libraries that load are taken through a
 * measurement from claim to release, and are asked for faults and capabilities, which depend on
 * their revision. The others are refused for missing functions, a different interface version or a
 * missing file. The last test covers the driver that stands for having no instrument, which
 * DeviceLink must turn down with a message.
 */
#include "acquisition/device_access.h"
#include "acquisition/driver_library.h"
#include "acquisition/nothing_driver.h"
#include "platform/messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace orvanex {
namespace {

using ::testing::HasSubstr;

struct Messages : MessageService {
    std::vector<int> shown;
    void ShowMessage(int number) override { shown.push_back(number); }
};

// The temporary stream is destroyed at the end of its statement, so the file is written and closed
// before the path is returned.
std::string WriteConfig(const std::string& name, const std::string& text) {
    std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path) << text;
    return path;
}

// The simulator's library as built, and as a library of revision 0 (without
// the error channel and the capabilities) would be.
class DriverLibraryRevision : public ::testing::TestWithParam<const char*> {};

// The environment variable has to be set before the library is first used, because the simulator
// reads its configuration then and keeps it.
TEST_P(DriverLibraryRevision, SimulatorLibraryWorksThroughTheAbi) {
    // Of this process only: the revisions run side by side.
    std::string locks = ::testing::TempDir() + "/abi-locks-" + std::to_string(getpid());
    ::setenv("ORVANEX_SIMULATOR",
             WriteConfig("abi-" + std::to_string(getpid()) + ".conf",
                         "clock = virtual\ncell = resistor\nresistor_ohm = 100000\nnoise_uV = 0\n"
                         "adc_errors = off\noutput_errors = off\nlock_dir = " +
                             locks + "\n")
                 .c_str(),
             1);
    std::string error;
    auto d = LoadDriverLibrary(GetParam(), error);
    ASSERT_TRUE(d) << error;
    EXPECT_TRUE(d->AdcIsReady() && d->DacIsReady() && d->KvelIsReady() && d->TimerIsReady());
    EXPECT_EQ(d->KvelRangeName(2), "1 \u00b5A");
    EXPECT_EQ(d->AdcRangeNameFor(2, 0.5), "500 mV");
    EXPECT_TRUE(d->KvelHasElectrodes(4));

    Messages m;
    DeviceLink link(*d, m);
    ASSERT_TRUE(link.OpenDevices());
    EXPECT_EQ(d->AdcOwner(), "Orvanex");
    // Both ranges are fixed before the output is switched on: 1e-6 gives the later DAC value its
    // scale, and 0.5 V leaves ample room for the expected 25 mV.
    d->KvelSelectRangeFor(1e-6);
    d->AdcSelectInput(2, 0.5);
    d->DacSelectRange(2.0);
    d->KvelModeProgram();
    d->KvelSetElectrodes(4);
    d->KvelActivate();
    d->DacOutput(-0.25); // -250 nA on the 1 uA range
    d->TimerStart(link.TimerHandle());
    std::int64_t sum = 0;
    int n = 0;
    // Time passes only through conversions here, so a loop without AdcStartConversion would never
    // end. 0.01 s at 10 us each gives 1000 passes, with one either way allowed for rounding at the
    // limit.
    while (d->TimerElapsed(link.TimerHandle()) < 0.01) {
        d->AdcStartConversion();
        sum += d->AdcReadRaw();
        ++n;
    }
    EXPECT_NEAR(n, 1000, 1) << "10 us conversions on the virtual clock";
    // The mean is taken in double, so its fraction of a raw step is kept. -0.25 uA through 100
    // kOhm gives -25 mV, and with noise and errors off the result must lie within 50 uV of that.
    EXPECT_NEAR(d->AdcRawToValue(double(sum) / n), -0.25e-6 * 1e5, 50e-6);
    link.CloseDevices();
    EXPECT_EQ(d->AdcOwner(), "");
}
INSTANTIATE_TEST_SUITE_P(Revisions, DriverLibraryRevision,
                         ::testing::Values(SIMULATOR_DRIVER_LIBRARY, REVISION0_DRIVER_LIBRARY),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The names follow the order of the values above, so the two must be
                             // changed together. The paths themselves cannot serve, as test names
                             // do not allow slashes.
                             return std::string(info.index == 0 ? "Latest" : "Zero");
                         });

TEST(DriverLibrary, RevisionZeroReportsNoFaultsAndCapabilitiesFromItsQueries) {
    std::string error;
    auto old = LoadDriverLibrary(REVISION0_DRIVER_LIBRARY, error);
    ASSERT_TRUE(old) << error;
    // The same refused range is asked of both libraries: here the refusal is lost, while the
    // current revision below reports it with operation and text.
    old->KvelSelectRange(9);
    EXPECT_FALSE(old->TakeFault()) << "it has no error channel";
    const DriverCapabilities c = old->Capabilities();
    EXPECT_FALSE(c.reportsFaults);
    // Bits 2, 3 and 4, 4 + 8 + 16 = 28, are gathered by asking for each electrode. Timers and
    // conversion time have no such query, so they stay 0, which callers must read as unknown.
    EXPECT_EQ(c.electrodes, (1u << 2) | (1u << 3) | (1u << 4)) << "from KvelHasElectrodes";
    EXPECT_EQ(c.timers, 0) << "not stated";
    EXPECT_EQ(c.conversionSeconds, 0) << "not stated";

    auto current = LoadDriverLibrary(SIMULATOR_DRIVER_LIBRARY, error);
    ASSERT_TRUE(current) << error;
    EXPECT_TRUE(current->Capabilities().reportsFaults);
    current->KvelSelectRange(9);
    const DriverFault f = current->TakeFault();
    EXPECT_EQ(f.operation, "KvelSelectRange");
    EXPECT_EQ(f.text, "there is no range 9");
}

// Revision 0 also lacks these two functions and is accepted, so what counts is the revision a
// library states: one that claims more than it has is refused, not treated as older.
TEST(DriverLibrary, RevisionWithoutItsFunctionsIsRefused) {
    std::string error;
    EXPECT_FALSE(LoadDriverLibrary(FALSE_REVISION_DRIVER_LIBRARY, error));
    EXPECT_THAT(error,
                HasSubstr(std::string("The driver library ") + FALSE_REVISION_DRIVER_LIBRARY +
                          " was refused: it lacks the functions orvanex_DriverTakeFault, "
                          "orvanex_DriverCapabilities."));
}

TEST(DriverLibrary, IncompleteLibraryIsRefusedNamingWhatIsMissing) {
    std::string error;
    EXPECT_FALSE(LoadDriverLibrary(INCOMPLETE_DRIVER_LIBRARY, error));
    EXPECT_THAT(error, HasSubstr(std::string("The driver library ") + INCOMPLETE_DRIVER_LIBRARY +
                                 " was refused"));
    // The comma shows that the list goes on after its first name. AdcIsReady, which the library
    // does have, must not be in it.
    EXPECT_THAT(error, HasSubstr("it lacks the functions orvanex_AdcModuleName, "));
    EXPECT_THAT(error, HasSubstr("orvanex_DacOutput"));
    EXPECT_THAT(error, HasSubstr("orvanex_TimerElapsed"));
    EXPECT_THAT(error, ::testing::Not(HasSubstr("orvanex_AdcIsReady")));
}

TEST(DriverLibrary, OtherVersionIsRefused) {
    std::string error;
    EXPECT_FALSE(LoadDriverLibrary(WRONG_VERSION_DRIVER_LIBRARY, error));
    EXPECT_THAT(error,
                HasSubstr("speaks driver interface version 99, this program needs version 1"));
    // A file that cannot be opened fails before there is a version to compare, and gets its own
    // text in the same string.
    EXPECT_FALSE(LoadDriverLibrary("/no/such/driver.so", error));
    EXPECT_THAT(error, HasSubstr("The driver library /no/such/driver.so cannot be loaded"));
}

TEST(NothingDriver, IsNeverReadyAndListsNothing) {
    auto d = CreateNothingDriver();
    EXPECT_FALSE(d->AdcIsReady() || d->DacIsReady() || d->KvelIsReady() || d->TimerIsReady());
    // With the first number above the last, a loop from first to last runs zero times, so lists of
    // inputs and ranges come out empty without a special case.
    EXPECT_GT(d->AdcFirstInput(), d->AdcLastInput()) << "no inputs to list";
    EXPECT_GT(d->KvelFirstRange(), d->KvelLastRange());
    Messages m;
    DeviceLink link(*d, m);
    // The first readiness check already fails, so the user is told that the system is not ready,
    // not that another program holds it.
    EXPECT_FALSE(link.OpenDevices());
    EXPECT_THAT(m.shown, ::testing::ElementsAre(ids::MsgSystemNotReady));
}

} // namespace
} // namespace orvanex
