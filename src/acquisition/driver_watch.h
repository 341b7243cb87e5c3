#pragma once
// Which driver call is in hand, for a watcher on another thread that tells
// an instrument that stopped answering from one that is merely slow.
//
// WatchedDriver passes every call on and marks it in a DriverCallWatch: the
// call's name while it runs, and a count of calls begun. The marks are two
// relaxed stores, cheap enough for the sampling loop's conversions.
// DriverHangWatch, on the watcher's thread, adds up how long one call has
// been in hand from the time that passed between its looks.

#include "driver/driver.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace orvanex {

class DriverCallWatch {
public:
    // One thread at a time calls these (the thread that calls the driver).
    void Enter(const char* call) {
        call_.store(call, std::memory_order_relaxed);
        begun_.store(begun_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void Leave() { call_.store(nullptr, std::memory_order_relaxed); }

    // Any thread: the call in hand (null between calls) and the calls begun.
    const char* Call() const { return call_.load(std::memory_order_relaxed); }
    std::uint64_t Begun() const { return begun_.load(std::memory_order_relaxed); }

private:
    std::atomic<const char*> call_{nullptr};
    std::atomic<std::uint64_t> begun_{0};
};

// How long the call in hand has not returned, as seen by one watcher.
class DriverHangWatch {
public:
    // Looks once. `sinceLastLook`: the seconds the watcher waited since its
    // last look; time this program itself did not run (stopped, suspended)
    // is the caller's to leave out, the instrument cannot be blamed for it.
    // Returns the seconds the same call has been in hand (0 between calls).
    double Look(const DriverCallWatch& watch, double sinceLastLook);
    // The call of the last look that found one in hand.
    const char* Call() const { return call_ ? call_ : ""; }
    double Waited() const { return waited_; }

private:
    std::uint64_t begun_ = ~std::uint64_t(0);
    const char* call_ = nullptr;
    double waited_ = 0;
};

// "The instrument did not answer AdcReadRaw for 5.1 s".
std::string DriverHangText(const char* call, double seconds);

class WatchedDriver final : public Driver {
public:
    WatchedDriver(Driver& inner, DriverCallWatch& watch) : d_(inner), w_(watch) {}

    bool AdcIsReady() override;
    bool DacIsReady() override;
    bool KvelIsReady() override;
    bool TimerIsReady() override;
    std::string AdcModuleName() override;
    std::string DacModuleName() override;
    std::string KvelModuleName() override;
    std::string TimerModuleName() override;
    std::string AdcOwner() override;
    std::string DacOwner() override;
    std::string KvelOwner() override;
    void AdcSetOwner(const std::string& name) override;
    void DacSetOwner(const std::string& name) override;
    void KvelSetOwner(const std::string& name) override;

    std::uint8_t AdcFirstInput() override;
    std::uint8_t AdcLastInput() override;
    std::string AdcInputName(std::uint8_t input) override;
    std::uint8_t AdcFirstRange() override;
    std::uint8_t AdcLastRange() override;
    std::string AdcRangeName(std::uint8_t input, std::uint8_t range) override;
    std::string AdcRangeNameFor(std::uint8_t input, double fullScale) override;
    double AdcRangeFullScale(std::uint8_t input, std::uint8_t range) override;
    void AdcSelectRange(std::uint8_t input, std::uint8_t range) override;
    void AdcSelectInput(std::uint8_t input, double fullScale) override;
    std::uint8_t AdcCurrentInput() override;
    std::uint8_t AdcCurrentRange() override;
    void AdcPrepare() override;
    void AdcStartConversion() override;
    std::uint16_t AdcReadRaw() override;
    double AdcReadValue() override;
    double AdcRawToValue(double raw) override;

    void DacSelectRange(double fullScale) override;
    std::string DacRangeNameFor(double fullScale) override;
    std::uint8_t DacCurrentRange() override;
    void DacOutput(double value) override;

    bool KvelHasElectrodes(std::uint8_t n) override;
    void KvelSetElectrodes(std::uint8_t n) override;
    void KvelModeProgram() override;
    void KvelModeClose() override;
    void KvelModeOpen() override;
    void KvelActivate() override;
    void KvelReset() override;
    void KvelStandby() override;
    std::uint8_t KvelFirstRange() override;
    std::uint8_t KvelLastRange() override;
    std::string KvelRangeName(std::uint8_t range) override;
    double KvelRangeFullScale(std::uint8_t range) override;
    void KvelSelectRange(std::uint8_t range) override;
    void KvelSelectRangeFor(double fullScale) override;
    std::string KvelRangeNameFor(double fullScale) override;
    std::uint8_t KvelCurrentRange() override;
    double KvelRangeFactor() override;

    void TimerDelay(double milliseconds) override;
    std::uint8_t TimerAllocate() override;
    void TimerSetOwner(std::uint8_t handle, const std::string& name) override;
    void TimerSetSpan(std::uint8_t handle, double seconds) override;
    void TimerClear(std::uint8_t handle) override;
    void TimerStart(std::uint8_t handle) override;
    double TimerElapsed(std::uint8_t handle) override;

    DriverFault TakeFault() override;
    DriverCapabilities Capabilities() override;

private:
    Driver& d_;
    DriverCallWatch& w_;
};

} // namespace orvanex
