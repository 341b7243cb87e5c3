/*
 * Answers driver calls when no instrument is bound. Queries return fixed values and commands have
 * empty bodies, so nothing a caller sets can be read back later. Code written against Driver can
 * therefore run without testing for a null driver, but it has to cope with empty lists, zero
 * readings and a clock that stands still.
 */
#include "acquisition/nothing_driver.h"

namespace orvanex {
namespace {

class NothingDriver final : public Driver {
public:
    bool AdcIsReady() override { return false; }
    bool DacIsReady() override { return false; }
    bool KvelIsReady() override { return false; }
    bool TimerIsReady() override { return false; }
    std::string AdcModuleName() override { return "No ADC module"; }
    std::string DacModuleName() override { return "No DAC module"; }
    std::string KvelModuleName() override { return "No KVEL module"; }
    std::string TimerModuleName() override { return "No timer module"; }
    // Stays empty even after AdcSetOwner, which drops the name, so a claim cannot be confirmed by
    // reading the owner back.
    std::string AdcOwner() override { return {}; }
    std::string DacOwner() override { return {}; }
    std::string KvelOwner() override { return {}; }
    void AdcSetOwner(const std::string&) override {}
    void DacSetOwner(const std::string&) override {}
    void KvelSetOwner(const std::string&) override {}
    // First above last: the lists are empty.
    std::uint8_t AdcFirstInput() override { return 1; }
    std::uint8_t AdcLastInput() override { return 0; }
    std::string AdcInputName(std::uint8_t) override { return {}; }
    // Counting from 1 up to 0 runs a loop zero times, so PotentialCalibration::RangeNames returns
    // an empty list here.
    std::uint8_t AdcFirstRange() override { return 1; }
    std::uint8_t AdcLastRange() override { return 0; }
    std::string AdcRangeName(std::uint8_t, std::uint8_t) override { return {}; }
    std::string AdcRangeNameFor(std::uint8_t, double) override { return {}; }
    // A caller must test this before dividing by it, as PotentialCalibration::Execute does for its
    // offset.
    double AdcRangeFullScale(std::uint8_t, std::uint8_t) override { return 0; }
    void AdcSelectRange(std::uint8_t, std::uint8_t) override {}
    void AdcSelectInput(std::uint8_t, double) override {}
    std::uint8_t AdcCurrentInput() override { return 0; }
    std::uint8_t AdcCurrentRange() override { return 0; }
    void AdcPrepare() override {}
    void AdcStartConversion() override {}
    std::uint16_t AdcReadRaw() override { return 0; }
    double AdcReadValue() override { return 0; }
    double AdcRawToValue(double) override { return 0; }
    void DacSelectRange(double) override {}
    std::string DacRangeNameFor(double) override { return {}; }
    std::uint8_t DacCurrentRange() override { return 0; }
    void DacOutput(double) override {}
    bool KvelHasElectrodes(std::uint8_t) override { return false; }
    void KvelSetElectrodes(std::uint8_t) override {}
    void KvelModeProgram() override {}
    void KvelModeClose() override {}
    void KvelModeOpen() override {}
    void KvelActivate() override {}
    void KvelReset() override {}
    void KvelStandby() override {}
    std::uint8_t KvelFirstRange() override { return 1; }
    std::uint8_t KvelLastRange() override { return 0; }
    std::string KvelRangeName(std::uint8_t) override { return {}; }
    double KvelRangeFullScale(std::uint8_t) override { return 0; }
    void KvelSelectRange(std::uint8_t) override {}
    void KvelSelectRangeFor(double) override {}
    std::string KvelRangeNameFor(double) override { return {}; }
    std::uint8_t KvelCurrentRange() override { return 0; }
    // Stays at 1 because callers scale by this factor: a run requires a positive number, which 0
    // would not be.
    double KvelRangeFactor() override { return 1; }
    void TimerDelay(double) override {}
    // Each call hands out the same number, so two callers cannot tell their timers apart by it.
    std::uint8_t TimerAllocate() override { return 0; }
    void TimerSetOwner(std::uint8_t, const std::string&) override {}
    void TimerSetSpan(std::uint8_t, double) override {}
    void TimerClear(std::uint8_t) override {}
    void TimerStart(std::uint8_t) override {}
    // Time does not advance after TimerStart; a loop waiting here for a positive time needs
    // another way to end.
    double TimerElapsed(std::uint8_t) override { return 0; }
    DriverFault TakeFault() override { return {}; }
    DriverCapabilities Capabilities() override { return {}; }
};

} // namespace

std::unique_ptr<Driver> CreateNothingDriver() {
    // Each call makes a separate object owned by the caller; it holds no data, so instances behave
    // alike.
    return std::make_unique<NothingDriver>();
}

} // namespace orvanex
