/*
 * Stands in for the measuring hardware (ADC, DAC, KVEL and timers) with plain memory and a virtual
 * clock, so that callers can be checked by the calls they make. The Set... methods and FailNext
 * prepare what the operations will answer. An operation takes mutex_, passes its name and
 * formatted arguments to Log, then reads or changes the simulated state; TakeFault and
 * Capabilities bypass Log and are only counted. A DAC output and a KVEL range feed the next ADC
 * conversion when a load function is set, and the read methods return what that conversion
 * latched. Time moves only through conversions, delays and polls of elapsed time.
 */
#include "tests/support/recording_driver.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orvanex {

// Uses to_chars for the shortest text that reads back as the same double, independent of the
// locale, so expected call strings stay stable: 0.5 gives "0.5" and 1e-8 gives "1e-08".
std::string RecordingDriver::Format(double v) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("?");
}
// The quotes keep an empty string visible in a logged call; quotes inside the text are not
// escaped.
std::string RecordingDriver::Format(const std::string& s) {
    return "\"" + s + "\"";
}
// Goes through int so that a handle or range number 3 is logged as the digit 3, not as the
// character with code 3.
std::string RecordingDriver::Format(std::uint8_t v) {
    return std::to_string(int(v));
}

// Picks the first scale that covers fullScale, which is the smallest one only while scales is in
// ascending order. The result is an index into the table, not a range number; ADC and KVEL callers
// add first to it. With the constructor's ADC table, 0.3 gives index 3 (500 mV) and 20 gives index
// 7 (10 V).
int RecordingDriver::Ranges::For(double fullScale) const {
    if (scales.empty()) return 0;
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    if (!(fullScale > 0)) return 0;
    // The relative slack of 1e-12 keeps a request that rounding left a hair above a scale on that
    // scale instead of the next larger one.
    for (std::size_t i = 0; i < scales.size(); ++i)
        if (scales[i] >= fullScale * (1 - 1e-12)) return int(i);
    // Nothing covers the request, so the largest range is the nearest choice; infinity ends here
    // too.
    return int(scales.size()) - 1;
}

// Each names list runs parallel to its scales and both ascend: For relies on the order, and the
// name lookups use an index taken from scales.
RecordingDriver::RecordingDriver() {
    adc_.scales = {0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10};
    adc_.names = {"50 mV", "100 mV", "200 mV", "500 mV", "1 V", "2 V", "5 V", "10 V"};
    dac_.scales = {1.25, 2.5, 5, 10};
    dac_.names = {"1.25 V", "2.5 V", "5 V", "10 V"};
    kvel_.scales = {1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1};
    kvel_.names = {"10 nA",       "100 nA", "1 \u00b5A", "10 \u00b5A",
                   "100 \u00b5A", "1 mA",   "10 mA",     "100 mA"};
}

// Does not lock: the caller must already hold mutex_. It counts the call, turns a failure armed by
// FailNext into the pending fault, and appends text such as DacOutput(0.5). It returns normally
// even when a fault was raised, so the operation still carries out its effect.
void RecordingDriver::Log(const char* op, const std::string& args) {
    ++counts_[op];
    if (auto failing = failNext_.find(op); failing != failNext_.end()) {
        // The first fault is kept: it is the cause of those after it.
        if (!fault_) fault_ = {op, failing->second};
        // Erased even if an earlier fault was pending and this text was dropped, so one arming
        // affects one call only.
        failNext_.erase(failing);
    }
    // Comes after the counting and the fault, so an unlogged operation still shows up in CallCount
    // and can still fail.
    if (unlogged_.count(op)) return;
    calls_.push_back(std::string(op) + "(" + args + ")");
}

// Returns a copy, so the caller can inspect it while other threads keep adding calls.
std::vector<std::string> RecordingDriver::Calls() const {
    std::lock_guard l(mutex_);
    return calls_;
}
// Empties the call list only; the counts behind CallCount keep running.
void RecordingDriver::ClearCalls() {
    std::lock_guard l(mutex_);
    calls_.clear();
}
// Replaces the whole set, so passing an empty one logs everything again. Calls already recorded
// stay.
void RecordingDriver::SetUnlogged(std::set<std::string> operations) {
    std::lock_guard l(mutex_);
    unlogged_ = std::move(operations);
}
// Gives 0 for a name not called yet. TakeFault and Capabilities are counted under
// "DriverTakeFault" and "DriverCapabilities".
int RecordingDriver::CallCount(const std::string& operation) const {
    std::lock_guard l(mutex_);
    auto it = counts_.find(operation);
    return it == counts_.end() ? 0 : it->second;
}

void RecordingDriver::SetReady(bool adc, bool dac, bool kvel, bool timer) {
    std::lock_guard l(mutex_);
    ready_[0] = adc, ready_[1] = dac, ready_[2] = kvel, ready_[3] = timer;
}
void RecordingDriver::SetModuleNames(std::string adc, std::string dac, std::string kvel,
                                     std::string timer) {
    std::lock_guard l(mutex_);
    names_[0] = std::move(adc), names_[1] = std::move(dac), names_[2] = std::move(kvel),
    names_[3] = std::move(timer);
}
void RecordingDriver::SetOwners(std::string adc, std::string dac, std::string kvel) {
    std::lock_guard l(mutex_);
    adcOwner_ = std::move(adc), dacOwner_ = std::move(dac), kvelOwner_ = std::move(kvel);
}
// TimerAllocate hands out next from the front, then thereafter on every further call: {1, 2} and 0
// give 1, 2, 0, 0.
void RecordingDriver::SetTimerHandles(std::deque<std::uint8_t> next, std::uint8_t thereafter) {
    std::lock_guard l(mutex_);
    timerHandles_ = std::move(next);
    timerThereafter_ = thereafter;
}
void RecordingDriver::SetAdcInputs(std::uint8_t first, std::uint8_t last) {
    std::lock_guard l(mutex_);
    firstInput_ = first, lastInput_ = last;
}
// Replaces the table and selects its first range, since the old selection might not exist in the
// new one.
void RecordingDriver::SetAdcRanges(std::uint8_t first, std::vector<double> s,
                                   std::vector<std::string> n) {
    std::lock_guard l(mutex_);
    // Evens out the lists while s still has its size, before the move below: missing names become
    // empty and surplus ones are dropped, so an index valid for scales is valid for names.
    n.resize(s.size());
    adc_ = {first, std::move(s), std::move(n)};
    adcRange_ = first;
}
// Works as SetAdcRanges does, including the reset to the first range.
void RecordingDriver::SetKvelRanges(std::uint8_t first, std::vector<double> s,
                                    std::vector<std::string> n) {
    std::lock_guard l(mutex_);
    n.resize(s.size());
    kvel_ = {first, std::move(s), std::move(n)};
    kvelRange_ = first;
}
void RecordingDriver::SetElectrodes(std::set<int> supported) {
    std::lock_guard l(mutex_);
    electrodes_ = std::move(supported);
}
// The three sources of raw readings replace one another: this drops both functions, which would
// otherwise take precedence over the list.
void RecordingDriver::SetRawReadings(std::vector<std::uint16_t> counts) {
    std::lock_guard l(mutex_);
    // raws_ must never become empty, because AdcStartConversion indexes it and takes a remainder
    // by its size. The substitute 32768 reads as zero.
    raws_ = counts.empty() ? std::vector<std::uint16_t>{32768} : std::move(counts);
    rawIndex_ = 0;
    rawFn_ = nullptr;
    loadFn_ = nullptr;
}
// fn receives the virtual time in seconds. An empty fn brings back the list from SetRawReadings,
// which is kept along with its position.
void RecordingDriver::SetRawFunction(std::function<std::uint16_t(double)> fn) {
    std::lock_guard l(mutex_);
    rawFn_ = std::move(fn);
    loadFn_ = nullptr;
}
// volts maps the DAC value times the KVEL range scale to the voltage the ADC sees. It runs with
// mutex_ held, so it must not call back into this driver.
void RecordingDriver::SetLoadFunction(std::function<double(double)> volts) {
    std::lock_guard l(mutex_);
    loadFn_ = std::move(volts);
    rawFn_ = nullptr;
}
// These values override what AdcReadValue computes from the raw reading; an empty list ends the
// override. The first one is latched by the next conversion, not here.
void RecordingDriver::SetValueReadings(std::vector<double> values) {
    std::lock_guard l(mutex_);
    values_ = std::move(values);
    valueIndex_ = 0;
}
void RecordingDriver::SetConversionTime(double seconds) {
    std::lock_guard l(mutex_);
    conversionTime_ = seconds;
}
void RecordingDriver::SetElapsedStep(double seconds) {
    std::lock_guard l(mutex_);
    elapsedStep_ = seconds;
}
double RecordingDriver::VirtualTime() const {
    std::lock_guard l(mutex_);
    return now_;
}
// While this is off, faults are still recorded but TakeFault returns an empty one; a pending fault
// can be fetched after switching it on.
void RecordingDriver::SetReportsFaults(bool reports) {
    std::lock_guard l(mutex_);
    reportsFaults_ = reports;
}
// The operation is the method's name as passed to Log, such as "DacOutput". Arming the same one
// again before it is called replaces the text.
void RecordingDriver::FailNext(std::string operation, std::string text) {
    std::lock_guard l(mutex_);
    failNext_[std::move(operation)] = std::move(text);
}
// Only changes what Capabilities reports; TimerAllocate is not limited by it.
void RecordingDriver::SetTimerCount(std::uint8_t timers) {
    std::lock_guard l(mutex_);
    timerCount_ = timers;
}
// Reads the state without logging, so a check does not alter the recorded calls as AdcCurrentInput
// would.
std::uint8_t RecordingDriver::AdcSelectedInput() const {
    std::lock_guard l(mutex_);
    return adcInput_;
}
double RecordingDriver::LastDacOutput() const {
    std::lock_guard l(mutex_);
    return dacValue_;
}

// --- common
bool RecordingDriver::AdcIsReady() {
    std::lock_guard l(mutex_);
    Log("AdcIsReady");
    return ready_[0];
}
bool RecordingDriver::DacIsReady() {
    std::lock_guard l(mutex_);
    Log("DacIsReady");
    return ready_[1];
}
bool RecordingDriver::KvelIsReady() {
    std::lock_guard l(mutex_);
    Log("KvelIsReady");
    return ready_[2];
}
bool RecordingDriver::TimerIsReady() {
    std::lock_guard l(mutex_);
    Log("TimerIsReady");
    return ready_[3];
}
std::string RecordingDriver::AdcModuleName() {
    std::lock_guard l(mutex_);
    Log("AdcModuleName");
    return names_[0];
}
std::string RecordingDriver::DacModuleName() {
    std::lock_guard l(mutex_);
    Log("DacModuleName");
    return names_[1];
}
std::string RecordingDriver::KvelModuleName() {
    std::lock_guard l(mutex_);
    Log("KvelModuleName");
    return names_[2];
}
std::string RecordingDriver::TimerModuleName() {
    std::lock_guard l(mutex_);
    Log("TimerModuleName");
    return names_[3];
}
std::string RecordingDriver::AdcOwner() {
    std::lock_guard l(mutex_);
    Log("AdcOwner");
    return adcOwner_;
}
std::string RecordingDriver::DacOwner() {
    std::lock_guard l(mutex_);
    Log("DacOwner");
    return dacOwner_;
}
std::string RecordingDriver::KvelOwner() {
    std::lock_guard l(mutex_);
    Log("KvelOwner");
    return kvelOwner_;
}
void RecordingDriver::AdcSetOwner(const std::string& n) {
    std::lock_guard l(mutex_);
    Log("AdcSetOwner", Format(n));
    adcOwner_ = n;
}
void RecordingDriver::DacSetOwner(const std::string& n) {
    std::lock_guard l(mutex_);
    Log("DacSetOwner", Format(n));
    dacOwner_ = n;
}
void RecordingDriver::KvelSetOwner(const std::string& n) {
    std::lock_guard l(mutex_);
    Log("KvelSetOwner", Format(n));
    kvelOwner_ = n;
}

// --- ADC
std::uint8_t RecordingDriver::AdcFirstInput() {
    std::lock_guard l(mutex_);
    Log("AdcFirstInput");
    return firstInput_;
}
std::uint8_t RecordingDriver::AdcLastInput() {
    std::lock_guard l(mutex_);
    Log("AdcLastInput");
    return lastInput_;
}
std::string RecordingDriver::AdcInputName(std::uint8_t input) {
    std::lock_guard l(mutex_);
    Log("AdcInputName", Format(input));
    return "Input " + std::to_string(int(input));
}
std::uint8_t RecordingDriver::AdcFirstRange() {
    std::lock_guard l(mutex_);
    Log("AdcFirstRange");
    return adc_.first;
}
// The last number is inclusive: first 0 with eight scales gives 7.
std::uint8_t RecordingDriver::AdcLastRange() {
    std::lock_guard l(mutex_);
    Log("AdcLastRange");
    return std::uint8_t(adc_.first + int(adc_.scales.size()) - 1);
}
// The input is only logged; all inputs share one range table. An unknown range gives an empty
// name.
std::string RecordingDriver::AdcRangeName(std::uint8_t input, std::uint8_t range) {
    std::lock_guard l(mutex_);
    Log("AdcRangeName", Format(input) + ", " + Format(range));
    return adc_.Has(range) ? adc_.names[range - adc_.first] : std::string();
}
std::string RecordingDriver::AdcRangeNameFor(std::uint8_t input, double fs) {
    std::lock_guard l(mutex_);
    Log("AdcRangeNameFor", Format(input) + ", " + Format(fs));
    return adc_.scales.empty() ? std::string() : adc_.names[adc_.For(fs)];
}
double RecordingDriver::AdcRangeFullScale(std::uint8_t input, std::uint8_t range) {
    std::lock_guard l(mutex_);
    Log("AdcRangeFullScale", Format(input) + ", " + Format(range));
    return adc_.Has(range) ? adc_.scales[range - adc_.first] : 0.0;
}
// With an unknown range the input still changes, the previous range stays, and a fault is recorded
// unless one is pending. A failure injected through Log therefore wins over this one.
void RecordingDriver::AdcSelectRange(std::uint8_t input, std::uint8_t range) {
    std::lock_guard l(mutex_);
    Log("AdcSelectRange", Format(input) + ", " + Format(range));
    adcInput_ = input;
    if (adc_.Has(range))
        adcRange_ = range;
    else if (!fault_)
        fault_ = {"AdcSelectRange", "there is no range " + std::to_string(int(range))};
}
// Unlike AdcSelectRange this cannot miss the table: For clamps the request to an existing index,
// which first turns into a range number.
void RecordingDriver::AdcSelectInput(std::uint8_t input, double fs) {
    std::lock_guard l(mutex_);
    Log("AdcSelectInput", Format(input) + ", " + Format(fs));
    adcInput_ = input;
    adcRange_ = std::uint8_t(adc_.first + adc_.For(fs));
}
std::uint8_t RecordingDriver::AdcCurrentInput() {
    std::lock_guard l(mutex_);
    Log("AdcCurrentInput");
    return adcInput_;
}
std::uint8_t RecordingDriver::AdcCurrentRange() {
    std::lock_guard l(mutex_);
    Log("AdcCurrentRange");
    return adcRange_;
}
void RecordingDriver::AdcPrepare() {
    std::lock_guard l(mutex_);
    Log("AdcPrepare");
}
// Produces one reading and latches it, so repeated reads return the same result until the next
// conversion.
void RecordingDriver::AdcStartConversion() {
    std::lock_guard l(mutex_);
    Log("AdcStartConversion");
    // The clock moves first, so a raw function sees the time at the end of the conversion.
    now_ += conversionTime_;
    if (loadFn_) {
        // The scale of the KVEL range turns the DAC value into the load's input: 0.5 on the 1 mA
        // range gives 0.0005.
        const double factor = kvel_.Has(kvelRange_) ? kvel_.scales[kvelRange_ - kvel_.first] : 1.0;
        const double fs = adc_.Has(adcRange_) ? adc_.scales[adcRange_ - adc_.first] : 1.0;
        // Rounds to the nearest code around a midpoint of 32768: 0.5 V on the 1 V range gives
        // 16384 + 32768 = 49152.
        const double code = std::floor(loadFn_(dacValue_ * factor) / fs * 32768.0 + 0.5) + 32768.0;
        // Clamps before the cast, since converting an out-of-range double to an integer is
        // undefined. Full scale would be 65536 and becomes 65535; NaN and infinity become the
        // midpoint.
        lastRaw_ = std::uint16_t(std::clamp(std::isfinite(code) ? code : 32768.0, 0.0, 65535.0));
    } else if (rawFn_)
        lastRaw_ = rawFn_(now_);
    else {
        // Cycles through the list: {10, 20} gives 10, 20, 10.
        lastRaw_ = raws_[rawIndex_];
        rawIndex_ = (rawIndex_ + 1) % raws_.size();
    }
    // Advances independently of the raw source, so a raw reading and a value are both latched by
    // the same conversion.
    if (!values_.empty()) {
        lastValue_ = values_[valueIndex_];
        valueIndex_ = (valueIndex_ + 1) % values_.size();
    }
}
std::uint16_t RecordingDriver::AdcReadRaw() {
    std::lock_guard l(mutex_);
    Log("AdcReadRaw");
    return lastRaw_;
}
// Without set values, scales the latched code by the range selected now, not the one in force at
// the conversion: 49152 on the 1 V range gives 16384 / 32768 = 0.5.
double RecordingDriver::AdcReadValue() {
    std::lock_guard l(mutex_);
    Log("AdcReadValue");
    if (!values_.empty()) return lastValue_;
    double fs = adc_.Has(adcRange_) ? adc_.scales[adcRange_ - adc_.first] : 1.0;
    return (lastRaw_ - 32768.0) * fs / 32768.0;
}
// Takes a double, so an average of several codes can be converted too. Values from
// SetValueReadings play no part here.
double RecordingDriver::AdcRawToValue(double raw) {
    std::lock_guard l(mutex_);
    Log("AdcRawToValue", Format(raw));
    double fs = adc_.Has(adcRange_) ? adc_.scales[adcRange_ - adc_.first] : 1.0;
    return (raw - 32768.0) * fs / 32768.0;
}

// --- DAC
void RecordingDriver::DacSelectRange(double fs) {
    std::lock_guard l(mutex_);
    Log("DacSelectRange", Format(fs));
    dacRange_ = std::uint8_t(dac_.For(fs));
}
std::string RecordingDriver::DacRangeNameFor(double fs) {
    std::lock_guard l(mutex_);
    Log("DacRangeNameFor", Format(fs));
    return dac_.names[dac_.For(fs)];
}
std::uint8_t RecordingDriver::DacCurrentRange() {
    std::lock_guard l(mutex_);
    Log("DacCurrentRange");
    return dacRange_;
}
// The value is kept as given, without a check against the selected range, and drives the load
// function at the next conversion.
void RecordingDriver::DacOutput(double v) {
    std::lock_guard l(mutex_);
    Log("DacOutput", Format(v));
    dacValue_ = v;
}

// --- KVEL
bool RecordingDriver::KvelHasElectrodes(std::uint8_t n) {
    std::lock_guard l(mutex_);
    Log("KvelHasElectrodes", Format(n));
    return electrodes_.count(n) != 0;
}
// Accepts any number without consulting the supported set; callers ask KvelHasElectrodes for that.
void RecordingDriver::KvelSetElectrodes(std::uint8_t n) {
    std::lock_guard l(mutex_);
    Log("KvelSetElectrodes", Format(n));
    electrodesNow_ = n;
}
void RecordingDriver::KvelModeProgram() {
    std::lock_guard l(mutex_);
    Log("KvelModeProgram");
}
void RecordingDriver::KvelModeClose() {
    std::lock_guard l(mutex_);
    Log("KvelModeClose");
}
void RecordingDriver::KvelModeOpen() {
    std::lock_guard l(mutex_);
    Log("KvelModeOpen");
}
void RecordingDriver::KvelActivate() {
    std::lock_guard l(mutex_);
    Log("KvelActivate");
}
void RecordingDriver::KvelReset() {
    std::lock_guard l(mutex_);
    Log("KvelReset");
}
void RecordingDriver::KvelStandby() {
    std::lock_guard l(mutex_);
    Log("KvelStandby");
}
std::uint8_t RecordingDriver::KvelFirstRange() {
    std::lock_guard l(mutex_);
    Log("KvelFirstRange");
    return kvel_.first;
}
std::uint8_t RecordingDriver::KvelLastRange() {
    std::lock_guard l(mutex_);
    Log("KvelLastRange");
    return std::uint8_t(kvel_.first + int(kvel_.scales.size()) - 1);
}
std::string RecordingDriver::KvelRangeName(std::uint8_t r) {
    std::lock_guard l(mutex_);
    Log("KvelRangeName", Format(r));
    return kvel_.Has(r) ? kvel_.names[r - kvel_.first] : std::string();
}
double RecordingDriver::KvelRangeFullScale(std::uint8_t r) {
    std::lock_guard l(mutex_);
    Log("KvelRangeFullScale", Format(r));
    return kvel_.Has(r) ? kvel_.scales[r - kvel_.first] : 0.0;
}
// An unknown range leaves the current one in place and records a fault, unless one is already
// pending.
void RecordingDriver::KvelSelectRange(std::uint8_t r) {
    std::lock_guard l(mutex_);
    Log("KvelSelectRange", Format(r));
    if (kvel_.Has(r))
        kvelRange_ = r;
    else if (!fault_)
        fault_ = {"KvelSelectRange", "there is no range " + std::to_string(int(r))};
}
void RecordingDriver::KvelSelectRangeFor(double fs) {
    std::lock_guard l(mutex_);
    Log("KvelSelectRangeFor", Format(fs));
    kvelRange_ = std::uint8_t(kvel_.first + kvel_.For(fs));
}
std::string RecordingDriver::KvelRangeNameFor(double fs) {
    std::lock_guard l(mutex_);
    Log("KvelRangeNameFor", Format(fs));
    return kvel_.scales.empty() ? std::string() : kvel_.names[kvel_.For(fs)];
}
std::uint8_t RecordingDriver::KvelCurrentRange() {
    std::lock_guard l(mutex_);
    Log("KvelCurrentRange");
    return kvelRange_;
}
// The same factor that AdcStartConversion applies to the DAC value, with 1.0 when the selected
// range is not in the table.
double RecordingDriver::KvelRangeFactor() {
    std::lock_guard l(mutex_);
    Log("KvelRangeFactor");
    return kvel_.Has(kvelRange_) ? kvel_.scales[kvelRange_ - kvel_.first] : 1.0;
}

// --- TIMERS
void RecordingDriver::TimerDelay(double ms) {
    std::lock_guard l(mutex_);
    Log("TimerDelay", Format(ms));
    if (ms > 0 && std::isfinite(ms)) now_ += ms * 1e-3;
}
std::uint8_t RecordingDriver::TimerAllocate() {
    std::lock_guard l(mutex_);
    Log("TimerAllocate");
    if (timerHandles_.empty()) return timerThereafter_;
    std::uint8_t h = timerHandles_.front();
    timerHandles_.pop_front();
    return h;
}
void RecordingDriver::TimerSetOwner(std::uint8_t h, const std::string& n) {
    std::lock_guard l(mutex_);
    Log("TimerSetOwner", Format(h) + ", " + Format(n));
}
// The span is only logged and has no effect on TimerElapsed.
void RecordingDriver::TimerSetSpan(std::uint8_t h, double s) {
    std::lock_guard l(mutex_);
    Log("TimerSetSpan", Format(h) + ", " + Format(s));
}
// Leaves the timer stopped, so TimerElapsed gives 0 until TimerStart.
void RecordingDriver::TimerClear(std::uint8_t h) {
    std::lock_guard l(mutex_);
    Log("TimerClear", Format(h));
    timers_[h] = {now_, false};
}
// Takes the current virtual time as the new start, so starting a running timer begins again from
// zero.
void RecordingDriver::TimerStart(std::uint8_t h) {
    std::lock_guard l(mutex_);
    Log("TimerStart", Format(h));
    timers_[h] = {now_, true};
}
double RecordingDriver::TimerElapsed(std::uint8_t h) {
    std::lock_guard l(mutex_);
    Log("TimerElapsed", Format(h));
    // Moves the shared clock before measuring, so a loop that polls until a time has passed can
    // end: with a step of 0.001 the third poll after the start gives 0.003. Polling one timer also
    // ages the others.
    now_ += elapsedStep_;
    return timers_[h].running ? now_ - timers_[h].start : 0.0;
}

// Swaps the pending fault with an empty one, which both hands it over and makes room for the next.
// Counted but not logged, so polling for faults does not clutter the call list.
DriverFault RecordingDriver::TakeFault() {
    std::lock_guard l(mutex_);
    ++counts_["DriverTakeFault"];
    DriverFault fault;
    if (reportsFaults_) std::swap(fault, fault_);
    return fault;
}
DriverCapabilities RecordingDriver::Capabilities() {
    std::lock_guard l(mutex_);
    ++counts_["DriverCapabilities"];
    DriverCapabilities c;
    c.reportsFaults = reportsFaults_;
    // Packs the supported electrode counts into one bit each: {2, 3, 4} gives 4 + 8 + 16 = 28.
    // Numbers outside 0 to 7 have no bit in the byte and are left out.
    for (int n : electrodes_)
        if (n >= 0 && n < 8) c.electrodes |= std::uint8_t(1u << n);
    c.timers = timerCount_;
    // A negative or NaN conversion time is reported as 0.
    c.conversionSeconds = conversionTime_ > 0 ? conversionTime_ : 0;
    return c;
}

} // namespace orvanex
