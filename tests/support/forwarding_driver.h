/*
 * Each override hands its arguments unchanged to the method of the same name on the wrapped driver
 * and returns what that one returns, with no state, lock or check of its own. Tests derive from
 * the class, put it between the code under test and a real or emulated driver, and override single
 * calls. An override sees the calls that come in through the wrapper; calls the wrapped driver
 * makes on itself do not pass here.
 */
#pragma once
// A driver that passes every call on to another one: a test's driver
// overrides only the calls it watches or holds.

#include "driver/driver.h"

#include <cstdint>
#include <string>

namespace orvanex::testing {

// An override that should still carry out the call has to pass it on itself, through the base
// version or inner_. A virtual method with a default body that is added to Driver needs a
// forwarder here as well, or the wrapper would run that default and the wrapped driver would not
// be asked.
class ForwardingDriver : public Driver {
public:
    // Keeps a reference and takes no ownership: the wrapped driver must outlive this object.
    explicit ForwardingDriver(Driver& inner) : inner_(inner) {}

    DriverFault TakeFault() override { return inner_.TakeFault(); }
    DriverCapabilities Capabilities() override { return inner_.Capabilities(); }
    bool AdcIsReady() override { return inner_.AdcIsReady(); }
    bool DacIsReady() override { return inner_.DacIsReady(); }
    bool KvelIsReady() override { return inner_.KvelIsReady(); }
    bool TimerIsReady() override { return inner_.TimerIsReady(); }
    std::string AdcModuleName() override { return inner_.AdcModuleName(); }
    std::string DacModuleName() override { return inner_.DacModuleName(); }
    std::string KvelModuleName() override { return inner_.KvelModuleName(); }
    std::string TimerModuleName() override { return inner_.TimerModuleName(); }
    std::string AdcOwner() override { return inner_.AdcOwner(); }
    std::string DacOwner() override { return inner_.DacOwner(); }
    std::string KvelOwner() override { return inner_.KvelOwner(); }
    void AdcSetOwner(const std::string& n) override { inner_.AdcSetOwner(n); }
    void DacSetOwner(const std::string& n) override { inner_.DacSetOwner(n); }
    void KvelSetOwner(const std::string& n) override { inner_.KvelSetOwner(n); }
    std::uint8_t AdcFirstInput() override { return inner_.AdcFirstInput(); }
    std::uint8_t AdcLastInput() override { return inner_.AdcLastInput(); }
    std::string AdcInputName(std::uint8_t i) override { return inner_.AdcInputName(i); }
    std::uint8_t AdcFirstRange() override { return inner_.AdcFirstRange(); }
    std::uint8_t AdcLastRange() override { return inner_.AdcLastRange(); }
    // Input and range have the same type, so swapping them would compile; the input comes first in
    // all the calls that take both.
    std::string AdcRangeName(std::uint8_t i, std::uint8_t r) override {
        return inner_.AdcRangeName(i, r);
    }
    std::string AdcRangeNameFor(std::uint8_t i, double fs) override {
        return inner_.AdcRangeNameFor(i, fs);
    }
    double AdcRangeFullScale(std::uint8_t i, std::uint8_t r) override {
        return inner_.AdcRangeFullScale(i, r);
    }
    void AdcSelectRange(std::uint8_t i, std::uint8_t r) override { inner_.AdcSelectRange(i, r); }
    void AdcSelectInput(std::uint8_t i, double fs) override { inner_.AdcSelectInput(i, fs); }
    std::uint8_t AdcCurrentInput() override { return inner_.AdcCurrentInput(); }
    std::uint8_t AdcCurrentRange() override { return inner_.AdcCurrentRange(); }
    void AdcPrepare() override { inner_.AdcPrepare(); }
    void AdcStartConversion() override { inner_.AdcStartConversion(); }
    std::uint16_t AdcReadRaw() override { return inner_.AdcReadRaw(); }
    // Not put together from AdcReadRaw and AdcRawToValue: a test that changes the raw reading in
    // an override leaves this value as it was, and has to override both.
    double AdcReadValue() override { return inner_.AdcReadValue(); }
    double AdcRawToValue(double raw) override { return inner_.AdcRawToValue(raw); }
    void DacSelectRange(double fs) override { inner_.DacSelectRange(fs); }
    std::string DacRangeNameFor(double fs) override { return inner_.DacRangeNameFor(fs); }
    std::uint8_t DacCurrentRange() override { return inner_.DacCurrentRange(); }
    void DacOutput(double v) override { inner_.DacOutput(v); }
    bool KvelHasElectrodes(std::uint8_t n) override { return inner_.KvelHasElectrodes(n); }
    void KvelSetElectrodes(std::uint8_t n) override { inner_.KvelSetElectrodes(n); }
    void KvelModeProgram() override { inner_.KvelModeProgram(); }
    void KvelModeClose() override { inner_.KvelModeClose(); }
    void KvelModeOpen() override { inner_.KvelModeOpen(); }
    void KvelActivate() override { inner_.KvelActivate(); }
    void KvelReset() override { inner_.KvelReset(); }
    void KvelStandby() override { inner_.KvelStandby(); }
    std::uint8_t KvelFirstRange() override { return inner_.KvelFirstRange(); }
    std::uint8_t KvelLastRange() override { return inner_.KvelLastRange(); }
    std::string KvelRangeName(std::uint8_t r) override { return inner_.KvelRangeName(r); }
    double KvelRangeFullScale(std::uint8_t r) override { return inner_.KvelRangeFullScale(r); }
    void KvelSelectRange(std::uint8_t r) override { inner_.KvelSelectRange(r); }
    // Selecting by full scale and selecting by index are forwarded separately. A test that watches
    // for range changes has to override both.
    void KvelSelectRangeFor(double fs) override { inner_.KvelSelectRangeFor(fs); }
    std::string KvelRangeNameFor(double fs) override { return inner_.KvelRangeNameFor(fs); }
    std::uint8_t KvelCurrentRange() override { return inner_.KvelCurrentRange(); }
    double KvelRangeFactor() override { return inner_.KvelRangeFactor(); }
    // The caller waits for as long as the wrapped driver does; a test that wants to hold or skip
    // the waiting overrides this.
    void TimerDelay(double ms) override { inner_.TimerDelay(ms); }
    // The handle is the wrapped driver's own and is not translated, so two wrappers around one
    // driver share its timers.
    std::uint8_t TimerAllocate() override { return inner_.TimerAllocate(); }
    void TimerSetOwner(std::uint8_t h, const std::string& n) override {
        inner_.TimerSetOwner(h, n);
    }
    void TimerSetSpan(std::uint8_t h, double s) override { inner_.TimerSetSpan(h, s); }
    void TimerClear(std::uint8_t h) override { inner_.TimerClear(h); }
    void TimerStart(std::uint8_t h) override { inner_.TimerStart(h); }
    double TimerElapsed(std::uint8_t h) override { return inner_.TimerElapsed(h); }

protected:
    // Protected so that a derived test driver can reach the wrapped one directly. Being a
    // reference, it cannot be pointed at another driver later.
    Driver& inner_;
};

} // namespace orvanex::testing
