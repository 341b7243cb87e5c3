#pragma once
// A driver that passes every call on to another one, and holds a run's
// sampling thread before the output of a point until the test lets that
// point through. A test then looks at the window at given points of the run,
// however slowly the machine lets its threads go, instead of guessing how far
// a run gets in a given time.

#include "driver/driver.h"

#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orvanex::testing {

class GatedDriver final : public Driver {
public:
    // The thread that constructs it is the window's; only other threads wait.
    // `measured` tells how many points the run has published.
    GatedDriver(Driver& inner, std::function<int()> measured)
        : d(inner), measured_(std::move(measured)), owner_(std::this_thread::get_id()) {}

    // An output while `points` points or more are published waits.
    void Allow(int points) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            allowed_ = points;
        }
        changed_.notify_all();
    }
    // Nothing waits any more.
    void Open() { Allow(INT_MAX); }
    // Whether the sampling thread waits at the gate now.
    bool Waiting() {
        std::lock_guard<std::mutex> lock(mutex_);
        return waiting_;
    }

    DriverFault TakeFault() override { return d.TakeFault(); }
    DriverCapabilities Capabilities() override { return d.Capabilities(); }
    bool AdcIsReady() override { return d.AdcIsReady(); }
    bool DacIsReady() override { return d.DacIsReady(); }
    bool KvelIsReady() override { return d.KvelIsReady(); }
    bool TimerIsReady() override { return d.TimerIsReady(); }
    std::string AdcModuleName() override { return d.AdcModuleName(); }
    std::string DacModuleName() override { return d.DacModuleName(); }
    std::string KvelModuleName() override { return d.KvelModuleName(); }
    std::string TimerModuleName() override { return d.TimerModuleName(); }
    std::string AdcOwner() override { return d.AdcOwner(); }
    std::string DacOwner() override { return d.DacOwner(); }
    std::string KvelOwner() override { return d.KvelOwner(); }
    void AdcSetOwner(const std::string& n) override { d.AdcSetOwner(n); }
    void DacSetOwner(const std::string& n) override { d.DacSetOwner(n); }
    void KvelSetOwner(const std::string& n) override { d.KvelSetOwner(n); }
    std::uint8_t AdcFirstInput() override { return d.AdcFirstInput(); }
    std::uint8_t AdcLastInput() override { return d.AdcLastInput(); }
    std::string AdcInputName(std::uint8_t i) override { return d.AdcInputName(i); }
    std::uint8_t AdcFirstRange() override { return d.AdcFirstRange(); }
    std::uint8_t AdcLastRange() override { return d.AdcLastRange(); }
    std::string AdcRangeName(std::uint8_t i, std::uint8_t r) override {
        return d.AdcRangeName(i, r);
    }
    std::string AdcRangeNameFor(std::uint8_t i, double fs) override {
        return d.AdcRangeNameFor(i, fs);
    }
    double AdcRangeFullScale(std::uint8_t i, std::uint8_t r) override {
        return d.AdcRangeFullScale(i, r);
    }
    void AdcSelectRange(std::uint8_t i, std::uint8_t r) override { d.AdcSelectRange(i, r); }
    void AdcSelectInput(std::uint8_t i, double fs) override { d.AdcSelectInput(i, fs); }
    std::uint8_t AdcCurrentInput() override { return d.AdcCurrentInput(); }
    std::uint8_t AdcCurrentRange() override { return d.AdcCurrentRange(); }
    void AdcPrepare() override { d.AdcPrepare(); }
    void AdcStartConversion() override { d.AdcStartConversion(); }
    std::uint16_t AdcReadRaw() override { return d.AdcReadRaw(); }
    double AdcReadValue() override { return d.AdcReadValue(); }
    double AdcRawToValue(double raw) override { return d.AdcRawToValue(raw); }
    void DacSelectRange(double fs) override { d.DacSelectRange(fs); }
    std::string DacRangeNameFor(double fs) override { return d.DacRangeNameFor(fs); }
    std::uint8_t DacCurrentRange() override { return d.DacCurrentRange(); }
    void DacOutput(double v) override {
        if (std::this_thread::get_id() != owner_) {
            std::unique_lock<std::mutex> lock(mutex_);
            // Only this thread publishes points: the count holds while it waits.
            const int measured = measured_();
            waiting_ = measured >= allowed_;
            changed_.wait(lock, [&] { return measured < allowed_; });
            waiting_ = false;
        }
        d.DacOutput(v);
    }
    bool KvelHasElectrodes(std::uint8_t n) override { return d.KvelHasElectrodes(n); }
    void KvelSetElectrodes(std::uint8_t n) override { d.KvelSetElectrodes(n); }
    void KvelModeProgram() override { d.KvelModeProgram(); }
    void KvelModeClose() override { d.KvelModeClose(); }
    void KvelModeOpen() override { d.KvelModeOpen(); }
    void KvelActivate() override { d.KvelActivate(); }
    void KvelReset() override { d.KvelReset(); }
    void KvelStandby() override { d.KvelStandby(); }
    std::uint8_t KvelFirstRange() override { return d.KvelFirstRange(); }
    std::uint8_t KvelLastRange() override { return d.KvelLastRange(); }
    std::string KvelRangeName(std::uint8_t r) override { return d.KvelRangeName(r); }
    double KvelRangeFullScale(std::uint8_t r) override { return d.KvelRangeFullScale(r); }
    void KvelSelectRange(std::uint8_t r) override { d.KvelSelectRange(r); }
    void KvelSelectRangeFor(double fs) override { d.KvelSelectRangeFor(fs); }
    std::string KvelRangeNameFor(double fs) override { return d.KvelRangeNameFor(fs); }
    std::uint8_t KvelCurrentRange() override { return d.KvelCurrentRange(); }
    double KvelRangeFactor() override { return d.KvelRangeFactor(); }
    void TimerDelay(double ms) override { d.TimerDelay(ms); }
    std::uint8_t TimerAllocate() override { return d.TimerAllocate(); }
    void TimerSetOwner(std::uint8_t h, const std::string& n) override { d.TimerSetOwner(h, n); }
    void TimerSetSpan(std::uint8_t h, double s) override { d.TimerSetSpan(h, s); }
    void TimerClear(std::uint8_t h) override { d.TimerClear(h); }
    void TimerStart(std::uint8_t h) override { d.TimerStart(h); }
    double TimerElapsed(std::uint8_t h) override { return d.TimerElapsed(h); }

private:
    Driver& d;
    const std::function<int()> measured_;
    const std::thread::id owner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int allowed_ = INT_MAX;
    bool waiting_ = false;
};

} // namespace orvanex::testing
