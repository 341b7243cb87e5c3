/*
 * Drives DeviceLink through opening and closing, first against a RecordingDriver whose scripted
 * answers and call log show the exact order of steps, then against simulated instruments that
 * share claims through a lock directory. An open asks whether the devices are ready, then who owns
 * them, then allocates a timer, and only then claims anything, so a failure in an earlier stage
 * leaves nothing to undo. Tests script the driver, call the link, and compare the log, the message
 * numbers shown and the timer handle. One test holds RecordingDriver itself to the behaviour the
 * others rely on.
 */
#include "acquisition/device_access.h"
#include "platform/messages.h"
#include "simulator/simulated_instrument.h"
#include "tests/support/recording_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace orvanex {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

struct Messages : MessageService {
    std::vector<int> shown;
    void ShowMessage(int number) override { shown.push_back(number); }
};

// In the order of the calls, which is not the order of SetReady's arguments: there the DAC comes
// before Kvel.
const std::vector<std::string> ReadyChecks = {"AdcIsReady()", "KvelIsReady()", "DacIsReady()",
                                              "TimerIsReady()"};
const std::vector<std::string> OwnerChecks = {"AdcOwner()", "DacOwner()", "KvelOwner()"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(DeviceAccess, OpenChecksThenClaimsInOrder) {
    RecordingDriver d;
    d.SetTimerHandles({3});
    Messages m;
    DeviceLink link(d, m);
    ASSERT_TRUE(link.OpenDevices());
    EXPECT_EQ(link.TimerHandle(), 3);
    EXPECT_TRUE(m.shown.empty());
    // The whole log is compared, so one additional driver call during an open fails this test. The
    // timer is allocated before the first owner is set, because it is the last step that can turn
    // the open down.
    EXPECT_THAT(d.Calls(),
                ElementsAreArray(Join(
                    {ReadyChecks,
                     OwnerChecks,
                     {"TimerAllocate()", "KvelSetOwner(\"Orvanex\")", "AdcSetOwner(\"Orvanex\")",
                      "DacSetOwner(\"Orvanex\")", "TimerSetOwner(3, \"Orvanex\")"}})));
    d.ClearCalls();
    link.CloseDevices();
    // The output goes to zero and Kvel is reset while the devices are still claimed; releasing
    // them first would let another program in before the instrument is at rest.
    EXPECT_THAT(d.Calls(),
                ElementsAre("DacOutput(0)", "KvelReset()", "KvelSetOwner(\"\")",
                            "AdcSetOwner(\"\")", "DacSetOwner(\"\")", "TimerSetOwner(3, \"\")"));
    EXPECT_EQ(link.TimerHandle(), 3) << "kept after close";
}

// The driver's state at a second open, and what that open must do. Rows expect message 1 when a
// device is not ready, and message 2 when one is held or no timer is free.
struct FailureRow {
    const char* name;
    bool ready[4]; // adc, dac, kvel, timer
    const char* owners[3];
    // What TimerAllocate hands out at the second open, 0 meaning that no timer is free. Rows that
    // fail earlier never get as far as using it.
    std::uint8_t timer;
    int message;
    std::vector<std::string> calls;
    int handleAfter; // -1: unchanged from before
};

class OpenFailure : public ::testing::TestWithParam<FailureRow> {};

TEST_P(OpenFailure, ShowsOneMessageAndClaimsNothing) {
    const FailureRow& row = GetParam();
    RecordingDriver d;
    Messages m;
    DeviceLink link(d, m);
    d.SetTimerHandles({7}); // a first, successful open leaves handle 7
    ASSERT_TRUE(link.OpenDevices());
    link.CloseDevices();
    // Leaves only the calls of the second open in the log.
    d.ClearCalls();

    d.SetReady(row.ready[0], row.ready[1], row.ready[2], row.ready[3]);
    d.SetOwners(row.owners[0], row.owners[1], row.owners[2]);
    d.SetTimerHandles({}, row.timer);
    EXPECT_FALSE(link.OpenDevices());
    // The messages are not cleared after the first open, so this also shows that the successful
    // open was silent.
    EXPECT_THAT(m.shown, ElementsAre(row.message));
    EXPECT_THAT(d.Calls(), ElementsAreArray(row.calls));
    // A failure before allocation keeps the old handle, so -1 expects 7. In NoFreeTimer the
    // allocation was reached and its 0 has replaced the 7.
    EXPECT_EQ(link.TimerHandle(), row.handleAfter < 0 ? 7 : row.handleAfter);
}

// The expected calls end at the check that fails. With Kvel not ready, for example, the ADC
// answers yes, Kvel answers no, and neither the DAC nor the timers are asked.
INSTANTIATE_TEST_SUITE_P(
    EveryRow, OpenFailure,
    ::testing::Values(
        FailureRow{
            "NothingReady", {false, false, false, false}, {"", "", ""}, 1, 1, {"AdcIsReady()"}, -1},
        FailureRow{
            "TimersNotReady", {true, true, true, false}, {"", "", ""}, 1, 1, ReadyChecks, -1},
        FailureRow{"KvelNotReady",
                   {true, true, false, true},
                   {"", "", ""},
                   1,
                   1,
                   {"AdcIsReady()", "KvelIsReady()"},
                   -1},
        FailureRow{"AdcHeld",
                   {true, true, true, true},
                   {"Other", "", ""},
                   1,
                   2,
                   Join({ReadyChecks, {"AdcOwner()"}}),
                   -1},
        FailureRow{"DacHeld",
                   {true, true, true, true},
                   {"", "Other", ""},
                   1,
                   2,
                   Join({ReadyChecks, {"AdcOwner()", "DacOwner()"}}),
                   -1},
        FailureRow{"KvelHeld",
                   {true, true, true, true},
                   {"", "", "Other"},
                   1,
                   2,
                   Join({ReadyChecks, OwnerChecks}),
                   -1},
        FailureRow{"NoFreeTimer",
                   {true, true, true, true},
                   {"", "", ""},
                   0,
                   2,
                   Join({ReadyChecks, OwnerChecks, {"TimerAllocate()"}}),
                   0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceAccess, EveryOpenAllocatesItsOwnTimer) {
    RecordingDriver d;
    // Two different handles show that the second open takes a new timer instead of reusing the one
    // kept after the close.
    d.SetTimerHandles({2, 5});
    Messages m;
    DeviceLink link(d, m);
    ASSERT_TRUE(link.OpenDevices());
    EXPECT_EQ(link.TimerHandle(), 2);
    link.CloseDevices();
    ASSERT_TRUE(link.OpenDevices());
    EXPECT_EQ(link.TimerHandle(), 5);
    EXPECT_EQ(d.CallCount("TimerAllocate"), 2);
}

TEST(RecordingDriver, ScriptsReadingsAndAVirtualClock) {
    RecordingDriver d;
    d.SetRawReadings({100, 200});
    d.SetConversionTime(1e-3);
    // Unlogged calls still take effect and are still counted: AdcReadRaw reaches a count of 5
    // below without appearing in the log.
    d.SetUnlogged({"AdcStartConversion", "AdcReadRaw", "TimerElapsed"});
    d.AdcSelectInput(2, 0.5);
    d.TimerClear(1);
    d.TimerStart(1);
    long sum = 0;
    int n = 0;
    // Each conversion advances the clock by 1 ms, so the loop ends after the fifth. The 1e-12
    // keeps rounding in the summed time from letting in a sixth. The two readings repeat in turn:
    // 100 + 200 + 100 + 200 + 100 = 700.
    do {
        d.AdcStartConversion();
        sum += d.AdcReadRaw();
        ++n;
    } while (d.TimerElapsed(1) < 0.005 - 1e-12);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(sum, 700);
    EXPECT_EQ(d.CallCount("AdcReadRaw"), 5);
    EXPECT_THAT(d.Calls(), ElementsAre("AdcSelectInput(2, 0.5)", "TimerClear(1)", "TimerStart(1)"));
    EXPECT_EQ(d.AdcCurrentRange(), 3) << "500 mV range";
    // Raw 32768 is zero volts, and 16384 above it is half of the 0.5 V full scale, hence 0.25.
    EXPECT_DOUBLE_EQ(d.AdcRawToValue(32768 + 16384), 0.25);
    d.SetValueReadings({0.005, -0.001});
    d.AdcStartConversion();
    EXPECT_EQ(d.AdcReadValue(), 0.005);
    d.AdcStartConversion();
    EXPECT_EQ(d.AdcReadValue(), -0.001);
    // The quotient need not be exactly the double nearest 0.4; the log writes it in short form, so
    // expected strings can stay readable.
    d.DacOutput(4e-7 / 1e-6);
    EXPECT_EQ(d.Calls().back(), "DacOutput(0.4)");
}

// --- against the simulated instrument, whose claims hold across processes

class SharedInstrument : public ::testing::Test {
protected:
    // A new directory for each test keeps claims from leaking between tests or parallel runs.
    // mkdtemp writes the final name into the string's own buffer, so the pattern cannot be const.
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "/locks-XXXXXX";
        config_.lock_dir = ::mkdtemp(pattern.data());
        config_.clock = sim::ClockKind::Virtual;
    }
    void TearDown() override { std::filesystem::remove_all(config_.lock_dir); }
    sim::SimulatorConfig config_;
};

// Two instances with the same lock directory stand for two programs at one instrument.
TEST_F(SharedInstrument, SecondProgramIsToldTheInstrumentIsInUse) {
    sim::SimulatedInstrument first(config_), second(config_);
    Messages m1, m2;
    DeviceLink a(first, m1), b(second, m2);
    ASSERT_TRUE(a.OpenDevices());
    EXPECT_EQ(second.AdcOwner(), "Orvanex");
    EXPECT_FALSE(b.OpenDevices());
    EXPECT_THAT(m2.shown, ElementsAre(ids::MsgSystemUsedByOther));
    a.CloseDevices();
    EXPECT_EQ(second.AdcOwner(), "");
    EXPECT_TRUE(b.OpenDevices());
    b.CloseDevices();
}

TEST_F(SharedInstrument, TimersAreClaimedAcrossInstances) {
    config_.timers = 1;
    sim::SimulatedInstrument first(config_), second(config_);
    std::uint8_t h = first.TimerAllocate();
    ASSERT_EQ(h, 1);
    first.TimerSetOwner(h, "Orvanex");
    EXPECT_EQ(second.TimerAllocate(), 0);
    first.TimerSetOwner(h, "");
    EXPECT_EQ(second.TimerAllocate(), 1);
}

// The child is killed while it holds the instrument, so no destructor or CloseDevices runs in it
// and the claim has to lapse with the process.
TEST_F(SharedInstrument, ClaimOfAKilledProcessIsReleased) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        sim::SimulatedInstrument inst(config_);
        Messages m;
        DeviceLink link(inst, m, "Orvanex 2");
        char ok = link.OpenDevices() ? 'y' : 'n';
        // The byte tells the parent that the open is done. _exit leaves without running the test
        // program's own exit handling in the child.
        if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
        for (;;)
            ::pause(); // holds the instrument until killed
    }
    ::close(ready[1]);
    char ok = 0;
    // Blocks until the child has tried to open, so the owner is not read too early. As the parent
    // has closed its writing end, a child that dies first gives end of file here, not a hang.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 'y');

    sim::SimulatedInstrument inst(config_);
    Messages m;
    DeviceLink link(inst, m);
    EXPECT_EQ(inst.AdcOwner(), "Orvanex 2");
    EXPECT_FALSE(link.OpenDevices());
    EXPECT_THAT(m.shown, ElementsAre(ids::MsgSystemUsedByOther));

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    // kill only sends the signal; waiting makes sure the process is gone before the owner is read
    // again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(inst.AdcOwner(), "");
    EXPECT_TRUE(link.OpenDevices());
    EXPECT_THAT(m.shown, ElementsAre(ids::MsgSystemUsedByOther)) << "no further message";
    link.CloseDevices();
}

} // namespace
} // namespace orvanex
