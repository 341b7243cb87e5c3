// What the driver interface promises, held against every way the program
// reaches an instrument: the simulator in process, its driver library
// through the C ABI and the recording driver.

#include "tests/acquisition/driver_backends.h"
#include "tests/acquisition/simulated_run.h"

#include <gtest/gtest.h>

namespace orvanex {
namespace {

using testing::Backend;

// Runs every test once per backend, each time on an instrument newly opened from the same
// configuration, so no range, fault or claim carries over. The numbers the tests expect, such as
// three timers and 20 us conversions, come from SetUp and must change with it.
class DriverConformance : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        sim::SimulatorConfig c;
        c.clock = sim::ClockKind::Virtual;
        c.seed = 1;
        // A resistor is the one load that all the backends can stand for; the recording driver has
        // no cell model.
        c.cell = sim::CellKind::Resistor;
        c.noise_uV = 0;
        c.adc_errors = c.output_errors = false;
        c.electrodes[3] = false; // a gap, so that the capabilities show which
        c.timers = 3;
        c.conversion_us = 20;
        c.lock_dir = testing::PrivateLockDir("conformance-locks");
        instrument_ = GetParam().open(c);
    }
    Driver& d() { return instrument_->driver(); }

private:
    std::unique_ptr<testing::Instrument> instrument_;
};

TEST_P(DriverConformance, RangesAreListedAndSelectedAsNamed) {
    const std::uint8_t input = 2;
    ASSERT_LE(d().AdcFirstRange(), d().AdcLastRange());
    // Ranges end at 7 at the latest, which is what makes 8 and 9 certain to be refused in the
    // fault test below.
    ASSERT_LE(d().AdcLastRange(), 7);
    // Starting from 0 also requires the lowest full scale to be positive.
    double previous = 0;
    for (int r = d().AdcFirstRange(); r <= d().AdcLastRange(); ++r) {
        const auto range = std::uint8_t(r);
        const double fs = d().AdcRangeFullScale(input, range);
        EXPECT_GT(fs, previous) << "full scales rise, range " << r;
        previous = fs;
        EXPECT_FALSE(d().AdcRangeName(input, range).empty());
        EXPECT_EQ(d().AdcRangeNameFor(input, fs), d().AdcRangeName(input, range));
        // Asking for exactly the full scale must select that range and not the next one up, so the
        // upper limit belongs to the range.
        d().AdcSelectInput(input, fs);
        EXPECT_EQ(d().AdcCurrentInput(), input);
        EXPECT_EQ(d().AdcCurrentRange(), range);
    }
    ASSERT_LE(d().KvelFirstRange(), d().KvelLastRange());
    ASSERT_LE(d().KvelLastRange(), 7);
    previous = 0;
    for (int r = d().KvelFirstRange(); r <= d().KvelLastRange(); ++r) {
        const auto range = std::uint8_t(r);
        const double fs = d().KvelRangeFullScale(range);
        EXPECT_GT(fs, previous) << "full scales rise, range " << r;
        previous = fs;
        EXPECT_EQ(d().KvelRangeNameFor(fs), d().KvelRangeName(range));
        d().KvelSelectRangeFor(fs);
        EXPECT_EQ(d().KvelCurrentRange(), range);
        EXPECT_GT(d().KvelRangeFactor(), 0);
    }
    // A fault is kept until it is taken, so this one look covers all the calls above.
    EXPECT_FALSE(d().TakeFault()) << "nothing asked for was refused";
}

TEST_P(DriverConformance, CapabilitiesAgreeWithTheQueries) {
    const DriverCapabilities c = d().Capabilities();
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(c.OffersElectrodes(n), d().KvelHasElectrodes(std::uint8_t(n))) << n;
    // Bits 2 and 4 are set, 4 + 16 = 20; electrode 3 was switched off in SetUp.
    EXPECT_EQ(c.electrodes, (1u << 2) | (1u << 4));
    EXPECT_TRUE(c.reportsFaults);
    EXPECT_EQ(c.timers, 3);
    EXPECT_DOUBLE_EQ(c.conversionSeconds, 20e-6);
    const std::uint8_t h = d().TimerAllocate();
    // Handles count from 1, since 0 means that no timer was free.
    EXPECT_GE(h, 1);
    EXPECT_LE(h, c.timers);
}

TEST_P(DriverConformance, RefusedArgumentsAreFaultsAndChangeNothing) {
    EXPECT_FALSE(d().TakeFault()) << "a new instrument has no fault";
    // Valid ranges are selected first, so that a refused call has something to leave unchanged.
    d().KvelSelectRange(3);
    d().AdcSelectRange(2, 4);
    d().KvelSelectRange(8);
    d().AdcSelectRange(2, 9);
    EXPECT_EQ(d().KvelCurrentRange(), 3);
    EXPECT_EQ(d().AdcCurrentRange(), 4);
    const DriverFault first = d().TakeFault();
    EXPECT_EQ(first.operation, "KvelSelectRange") << "the first fault is the one kept";
    EXPECT_EQ(first.text, "there is no range 8");
    EXPECT_FALSE(d().TakeFault()) << "a fault is handed over once";
    // Taking the fault must make room for the next one, or later refusals would go unseen.
    d().AdcSelectRange(2, 9);
    EXPECT_EQ(d().TakeFault().operation, "AdcSelectRange");
}

TEST_P(DriverConformance, ClockCountsConversionsAndNeverRunsBack) {
    const std::uint8_t h = d().TimerAllocate();
    d().TimerSetOwner(h, "Conformance");
    d().TimerClear(h);
    d().TimerStart(h);
    double previous = 0;
    for (int i = 0; i < 100; ++i) {
        d().AdcStartConversion();
        d().AdcReadRaw();
        const double t = d().TimerElapsed(h);
        EXPECT_GE(t, previous);
        previous = t;
    }
    // 100 conversions of 20 us make 2 ms. The tolerance of 1 ns is far below one conversion, so a
    // single one too many or too few fails.
    EXPECT_NEAR(previous, 100 * 20e-6, 1e-9) << "the virtual clock advances by conversions";
    d().TimerSetOwner(h, "");
    EXPECT_FALSE(d().TakeFault());
}

TEST_P(DriverConformance, OwnersAreClaimedAndReleased) {
    d().KvelSetOwner("Conformance");
    EXPECT_EQ(d().KvelOwner(), "Conformance");
    d().KvelSetOwner("");
    EXPECT_EQ(d().KvelOwner(), "");
}

// The same library file can serve every test because the backend loads a copy of it for each
// instrument; otherwise the configuration of the first would stay in force.
INSTANTIATE_TEST_SUITE_P(Backends, DriverConformance,
                         ::testing::Values(testing::InProcessSimulator(),
                                           testing::SimulatorLibrary(SIMULATOR_DRIVER_LIBRARY),
                                           testing::RecordingBackend()),
                         testing::BackendName);

} // namespace
} // namespace orvanex
