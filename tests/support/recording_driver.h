#pragma once
// A driver for tests: logs every call with its arguments as a text line
// ("AdcSelectInput(2, 0.5)", "KvelSetOwner(\"Orvanex\")", "KvelReset()";
// reals in their shortest exact form) and answers from a script: readiness,
// owners, timer allocation, range tables, readings and a virtual clock.
// Safe to call from a run's thread while a test reads the log. The error
// channel's two queries are counted (as "DriverTakeFault" and
// "DriverCapabilities") but never logged: the log is the instrument's
// operations in their order.

#include "driver/driver.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace orvanex {

class RecordingDriver final : public Driver {
public:
    RecordingDriver();

    // --- the log
    std::vector<std::string> Calls() const;
    void ClearCalls();
    // Operations (by name, "AdcReadRaw") counted but kept out of the log,
    // for loops of many conversions.
    void SetUnlogged(std::set<std::string> operations);
    // Calls of an operation since construction, logged or not.
    int CallCount(const std::string& operation) const;

    // --- the script
    void SetReady(bool adc, bool dac, bool kvel, bool timer);
    void SetModuleNames(std::string adc, std::string dac, std::string kvel, std::string timer);
    // Owner texts as another program would leave them ("" = free). A claim
    // by the program itself replaces them, a release empties them.
    void SetOwners(std::string adc, std::string dac, std::string kvel);
    // Handles returned by the next TimerAllocate calls, in order; once used
    // up, every call returns `thereafter` (0 = no timer free).
    void SetTimerHandles(std::deque<std::uint8_t> next, std::uint8_t thereafter = 1);
    void SetAdcInputs(std::uint8_t first, std::uint8_t last);
    // Full scales (V) and names of ADC ranges first..first+n-1.
    void SetAdcRanges(std::uint8_t first, std::vector<double> fullScales,
                      std::vector<std::string> names);
    void SetKvelRanges(std::uint8_t first, std::vector<double> fullScales,
                       std::vector<std::string> names);
    void SetElectrodes(std::set<int> supported);
    // Raw counts returned by successive conversions, cycled.
    void SetRawReadings(std::vector<std::uint16_t> counts);
    // Or computed from the virtual time of the conversion (seconds).
    void SetRawFunction(std::function<std::uint16_t(double)> fn);
    // Or a load on the output: the potential (V) it shows for the current
    // the DAC value and the KVEL range make (A), converted on the selected
    // ADC range as a 16-bit converter would.
    void SetLoadFunction(std::function<double(double)> volts);
    // Values returned by AdcReadValue for successive conversions, cycled
    // (without them AdcReadValue converts the raw count).
    void SetValueReadings(std::vector<double> values);
    // Virtual time each conversion takes, and that each TimerElapsed call
    // adds (to let loops that only poll the clock end).
    void SetConversionTime(double seconds);
    void SetElapsedStep(double seconds);
    double VirtualTime() const;
    // The error channel: off, the driver reports no faults and says so in
    // its capabilities, like a library of the first revision.
    void SetReportsFaults(bool reports);
    // The next call of `operation` (a role name) fails with `text`: it still
    // does what it does, and TakeFault then reports it.
    void FailNext(std::string operation, std::string text);
    void SetTimerCount(std::uint8_t timers);

    // State for assertions.
    std::uint8_t AdcSelectedInput() const;
    double LastDacOutput() const;

    // --- Driver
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

    // The text form of arguments in the log.
    static std::string Format(double v);
    static std::string Format(const std::string& s);
    static std::string Format(std::uint8_t v);

private:
    struct Ranges {
        std::uint8_t first = 0;
        std::vector<double> scales;
        std::vector<std::string> names;
        int For(double fullScale) const; // index into scales
        bool Has(int range) const { return range >= first && range < first + int(scales.size()); }
    };
    void Log(const char* op, const std::string& args = {});

    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::set<std::string> unlogged_;
    std::map<std::string, int> counts_;
    bool reportsFaults_ = false;
    std::map<std::string, std::string> failNext_;
    DriverFault fault_;
    std::uint8_t timerCount_ = 0;

    bool ready_[4] = {true, true, true, true};
    std::string names_[4] = {"Recording ADC", "Recording DAC", "Recording KVEL",
                             "Recording timers"};
    std::string adcOwner_, dacOwner_, kvelOwner_;
    std::deque<std::uint8_t> timerHandles_;
    std::uint8_t timerThereafter_ = 1;
    std::uint8_t firstInput_ = 0, lastInput_ = 7;
    Ranges adc_, dac_, kvel_;
    std::set<int> electrodes_{2, 3, 4};
    std::vector<std::uint16_t> raws_{32768};
    std::size_t rawIndex_ = 0;
    std::function<std::uint16_t(double)> rawFn_;
    std::function<double(double)> loadFn_;
    std::vector<double> values_;
    std::size_t valueIndex_ = 0;
    double lastValue_ = 0;
    double conversionTime_ = 1e-4;
    double elapsedStep_ = 0;

    double now_ = 0;
    struct TimerState {
        double start = 0;
        bool running = false;
    };
    TimerState timers_[256];
    std::uint8_t adcInput_ = 0, adcRange_ = 0, dacRange_ = 0, kvelRange_ = 0, electrodesNow_ = 2;
    double dacValue_ = 0;
    std::uint16_t lastRaw_ = 32768;
};

} // namespace orvanex
