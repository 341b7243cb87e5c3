#pragma once
// The instrument as the program sees it: the operations of the four driver
// libraries (ADC, DAC, KVEL, TIMERS) under their role names. Only the
// interface: which implementation is used is decided by the application
// (src/app/driver_binding.h), which hands it on as a Driver&.
//
// Types: bytes are std::uint8_t (input numbers, range indices, electrode
// counts, timer handles), reals are double, texts are UTF-8 of at most 255
// bytes. Range indices a driver reports lie in 0..7. TimerDelay takes
// milliseconds, TimerElapsed gives seconds.
//
// The operations return what they always returned; a driver that knows why
// one of them failed keeps that as its fault, which TakeFault hands over.

#include <cstdint>
#include <string>

namespace orvanex {

// The ends of AdcReadRaw's counts: an input at or beyond the full scale of
// the selected range reads one of them.
constexpr std::uint16_t AdcLowestCount = 0;
constexpr std::uint16_t AdcHighestCount = 65535;

// A fault the driver reported itself: which operation failed and why.
struct DriverFault {
    std::string operation; // role name, "KvelSelectRange"
    std::string text;      // the driver's reason, "there is no range 9"

    explicit operator bool() const { return !operation.empty() || !text.empty(); }
};

// What the instrument offers beyond what its range and input queries list.
struct DriverCapabilities {
    // TakeFault can report anything at all; a driver without the error
    // channel never does, and its faults can only be told from its answers.
    bool reportsFaults = false;
    // Bit n set: KvelHasElectrodes(n) (n in 0..7).
    std::uint8_t electrodes = 0;
    // Timers the program may allocate; 0 when the driver does not say.
    std::uint8_t timers = 0;
    // Seconds one conversion takes; 0 when the driver does not say.
    double conversionSeconds = 0;
    // The input's full scale is the source's voltage compliance (a
    // source-measure unit): a reading there means the current set was not
    // driven through the cell.
    bool fullScaleIsCompliance = false;

    bool OffersElectrodes(int n) const { return n >= 0 && n < 8 && (electrodes >> n) & 1; }
};

class Driver;
// The capabilities any driver's queries show, for a driver that states no more.
DriverCapabilities CapabilitiesFromQueries(Driver& d);

class Driver {
public:
    virtual ~Driver() = default;

    // --- common to the four libraries
    virtual bool AdcIsReady() = 0;
    virtual bool DacIsReady() = 0;
    virtual bool KvelIsReady() = 0;
    virtual bool TimerIsReady() = 0;
    virtual std::string AdcModuleName() = 0;
    virtual std::string DacModuleName() = 0;
    virtual std::string KvelModuleName() = 0;
    virtual std::string TimerModuleName() = 0;
    // Empty when no program holds the module.
    virtual std::string AdcOwner() = 0;
    virtual std::string DacOwner() = 0;
    virtual std::string KvelOwner() = 0;
    // A non-empty name claims the module, the empty text releases it.
    virtual void AdcSetOwner(const std::string& name) = 0;
    virtual void DacSetOwner(const std::string& name) = 0;
    virtual void KvelSetOwner(const std::string& name) = 0;

    // --- ADC
    virtual std::uint8_t AdcFirstInput() = 0;
    virtual std::uint8_t AdcLastInput() = 0;
    virtual std::string AdcInputName(std::uint8_t input) = 0;
    virtual std::uint8_t AdcFirstRange() = 0;
    virtual std::uint8_t AdcLastRange() = 0;
    virtual std::string AdcRangeName(std::uint8_t input, std::uint8_t range) = 0;
    virtual std::string AdcRangeNameFor(std::uint8_t input, double fullScale) = 0;
    virtual double AdcRangeFullScale(std::uint8_t input, std::uint8_t range) = 0;
    virtual void AdcSelectRange(std::uint8_t input, std::uint8_t range) = 0;
    virtual void AdcSelectInput(std::uint8_t input, double fullScale) = 0;
    virtual std::uint8_t AdcCurrentInput() = 0;
    virtual std::uint8_t AdcCurrentRange() = 0;
    virtual void AdcPrepare() = 0;
    virtual void AdcStartConversion() = 0;
    virtual std::uint16_t AdcReadRaw() = 0;
    virtual double AdcReadValue() = 0;
    // Accepts fractional counts (averages of conversions).
    virtual double AdcRawToValue(double raw) = 0;

    // --- DAC
    virtual void DacSelectRange(double fullScale) = 0;
    virtual std::string DacRangeNameFor(double fullScale) = 0;
    virtual std::uint8_t DacCurrentRange() = 0;
    virtual void DacOutput(double value) = 0;

    // --- KVEL
    virtual bool KvelHasElectrodes(std::uint8_t n) = 0;
    virtual void KvelSetElectrodes(std::uint8_t n) = 0;
    virtual void KvelModeProgram() = 0;
    virtual void KvelModeClose() = 0;
    virtual void KvelModeOpen() = 0;
    virtual void KvelActivate() = 0;
    virtual void KvelReset() = 0;
    virtual void KvelStandby() = 0;
    virtual std::uint8_t KvelFirstRange() = 0;
    virtual std::uint8_t KvelLastRange() = 0;
    virtual std::string KvelRangeName(std::uint8_t range) = 0;
    virtual double KvelRangeFullScale(std::uint8_t range) = 0;
    virtual void KvelSelectRange(std::uint8_t range) = 0;
    virtual void KvelSelectRangeFor(double fullScale) = 0;
    virtual std::string KvelRangeNameFor(double fullScale) = 0;
    virtual std::uint8_t KvelCurrentRange() = 0;
    // Amperes per nominal DAC unit of the selected range.
    virtual double KvelRangeFactor() = 0;

    // --- TIMERS
    virtual void TimerDelay(double milliseconds) = 0;
    // 0 when no timer is free.
    virtual std::uint8_t TimerAllocate() = 0;
    virtual void TimerSetOwner(std::uint8_t handle, const std::string& name) = 0;
    virtual void TimerSetSpan(std::uint8_t handle, double seconds) = 0;
    virtual void TimerClear(std::uint8_t handle) = 0;
    virtual void TimerStart(std::uint8_t handle) = 0;
    // Seconds since TimerStart; never decreases.
    virtual double TimerElapsed(std::uint8_t handle) = 0;

    // --- the error channel and what the instrument offers
    // The fault of the first operation that failed since the last call, and
    // forgets it (and any later one); none when nothing failed.
    virtual DriverFault TakeFault() = 0;
    virtual DriverCapabilities Capabilities() = 0;
};

inline DriverCapabilities CapabilitiesFromQueries(Driver& d) {
    DriverCapabilities c;
    for (int n = 0; n < 8; ++n)
        if (d.KvelHasElectrodes(std::uint8_t(n))) c.electrodes |= std::uint8_t(1u << n);
    return c;
}

} // namespace orvanex
