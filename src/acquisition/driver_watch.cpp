/*
 * Measures how long one driver call has been running, words the message about it, and wraps a
 * driver so that its calls can be watched. Each WatchedDriver method puts a Mark on the stack and
 * forwards its arguments unchanged to the inner driver. The Mark enters the call's name in the
 * shared DriverCallWatch and clears it when the method ends. DriverHangWatch::Look, run on another
 * thread, reads that record and adds up time for as long as the count of calls stays the same. The
 * wrapper itself neither interrupts a call nor sets a time limit.
 */
#include "acquisition/driver_watch.h"

#include <cstdio>

namespace orvanex {

// With looks 1 s apart at one long call, the results are 0, 1, 2 and so on. Time before the first
// look that sees the call is not counted, so the sum runs behind the true duration by up to one
// interval.
double DriverHangWatch::Look(const DriverCallWatch& watch, double sinceLastLook) {
    const std::uint64_t begun = watch.Begun();
    const char* call = watch.Call();
    // The count tells two calls of the same name apart: AdcReadRaw called over and over has an
    // unchanged name but a new count. begun_ starts with all bits set, so the first look lands
    // here too.
    if (!call || begun != begun_) {
        // Another call since the last look (or none in hand): it starts now.
        begun_ = begun;
        waited_ = 0;
        // Between calls the old name is kept, so Call() still names the last one seen.
        if (call) call_ = call;
        return 0;
    }
    call_ = call;
    // A zero, negative or NaN interval adds nothing, so the sum does not shrink while the same
    // call is in hand.
    if (sinceLastLook > 0) waited_ += sinceLastLook;
    return waited_;
}

// `call` must not be null, as it goes to %s; DriverHangWatch::Call() meets this by giving an empty
// text when it has no name. Three significant digits turn 12.34 into "12.3".
std::string DriverHangText(const char* call, double seconds) {
    // snprintf cuts a text that is too long at the buffer's end and still terminates it.
    char text[160];
    std::snprintf(text, sizeof text, "The instrument did not answer %s for %.3g s", call, seconds);
    return text;
}

namespace {
// Marks one call for as long as it runs.
class Mark {
public:
    // Only the pointer is stored, and another thread may read the name later, so it has to be a
    // string that outlives the call, such as the literals used below.
    Mark(DriverCallWatch& watch, const char* call) : watch_(watch) { watch_.Enter(call); }
    // Runs after the return value has been built, and also when the driver call throws, so no name
    // stays behind for a call that is over.
    ~Mark() { watch_.Leave(); }
    // A copy would call Leave a second time and could clear the name while a call is still
    // running.
    Mark(const Mark&) = delete;
    Mark& operator=(const Mark&) = delete;

private:
    DriverCallWatch& watch_;
};
} // namespace

// The pattern of all the methods below. The Mark needs a name of its own: an unnamed temporary
// would be destroyed at the end of its statement, before the driver is called.
bool WatchedDriver::AdcIsReady() {
    const Mark mark(w_, "AdcIsReady");
    return d_.AdcIsReady();
}

bool WatchedDriver::DacIsReady() {
    const Mark mark(w_, "DacIsReady");
    return d_.DacIsReady();
}

bool WatchedDriver::KvelIsReady() {
    const Mark mark(w_, "KvelIsReady");
    return d_.KvelIsReady();
}

bool WatchedDriver::TimerIsReady() {
    const Mark mark(w_, "TimerIsReady");
    return d_.TimerIsReady();
}

// The text is complete before the mark ends, so the time spent copying it counts as part of the
// call.
std::string WatchedDriver::AdcModuleName() {
    const Mark mark(w_, "AdcModuleName");
    return d_.AdcModuleName();
}

std::string WatchedDriver::DacModuleName() {
    const Mark mark(w_, "DacModuleName");
    return d_.DacModuleName();
}

std::string WatchedDriver::KvelModuleName() {
    const Mark mark(w_, "KvelModuleName");
    return d_.KvelModuleName();
}

std::string WatchedDriver::TimerModuleName() {
    const Mark mark(w_, "TimerModuleName");
    return d_.TimerModuleName();
}

std::string WatchedDriver::AdcOwner() {
    const Mark mark(w_, "AdcOwner");
    return d_.AdcOwner();
}

std::string WatchedDriver::DacOwner() {
    const Mark mark(w_, "DacOwner");
    return d_.DacOwner();
}

std::string WatchedDriver::KvelOwner() {
    const Mark mark(w_, "KvelOwner");
    return d_.KvelOwner();
}

void WatchedDriver::AdcSetOwner(const std::string& name) {
    const Mark mark(w_, "AdcSetOwner");
    d_.AdcSetOwner(name);
}

void WatchedDriver::DacSetOwner(const std::string& name) {
    const Mark mark(w_, "DacSetOwner");
    d_.DacSetOwner(name);
}

void WatchedDriver::KvelSetOwner(const std::string& name) {
    const Mark mark(w_, "KvelSetOwner");
    d_.KvelSetOwner(name);
}

std::uint8_t WatchedDriver::AdcFirstInput() {
    const Mark mark(w_, "AdcFirstInput");
    return d_.AdcFirstInput();
}

std::uint8_t WatchedDriver::AdcLastInput() {
    const Mark mark(w_, "AdcLastInput");
    return d_.AdcLastInput();
}

std::string WatchedDriver::AdcInputName(std::uint8_t input) {
    const Mark mark(w_, "AdcInputName");
    return d_.AdcInputName(input);
}

std::uint8_t WatchedDriver::AdcFirstRange() {
    const Mark mark(w_, "AdcFirstRange");
    return d_.AdcFirstRange();
}

std::uint8_t WatchedDriver::AdcLastRange() {
    const Mark mark(w_, "AdcLastRange");
    return d_.AdcLastRange();
}

std::string WatchedDriver::AdcRangeName(std::uint8_t input, std::uint8_t range) {
    const Mark mark(w_, "AdcRangeName");
    return d_.AdcRangeName(input, range);
}

std::string WatchedDriver::AdcRangeNameFor(std::uint8_t input, double fullScale) {
    const Mark mark(w_, "AdcRangeNameFor");
    return d_.AdcRangeNameFor(input, fullScale);
}

double WatchedDriver::AdcRangeFullScale(std::uint8_t input, std::uint8_t range) {
    const Mark mark(w_, "AdcRangeFullScale");
    return d_.AdcRangeFullScale(input, range);
}

void WatchedDriver::AdcSelectRange(std::uint8_t input, std::uint8_t range) {
    const Mark mark(w_, "AdcSelectRange");
    d_.AdcSelectRange(input, range);
}

// A run selects the input both in its check of the instrument and in PrepareRun, there ahead of
// AdcPrepare.
void WatchedDriver::AdcSelectInput(std::uint8_t input, double fullScale) {
    const Mark mark(w_, "AdcSelectInput");
    d_.AdcSelectInput(input, fullScale);
}

std::uint8_t WatchedDriver::AdcCurrentInput() {
    const Mark mark(w_, "AdcCurrentInput");
    return d_.AdcCurrentInput();
}

std::uint8_t WatchedDriver::AdcCurrentRange() {
    const Mark mark(w_, "AdcCurrentRange");
    return d_.AdcCurrentRange();
}

void WatchedDriver::AdcPrepare() {
    const Mark mark(w_, "AdcPrepare");
    d_.AdcPrepare();
}

// MeasurementRun::Convert makes this call, AdcReadRaw and TimerElapsed for each conversion, so
// whatever is added to the marking is paid three times per conversion. A lock or an allocation
// there would lower the sampling rate.
void WatchedDriver::AdcStartConversion() {
    const Mark mark(w_, "AdcStartConversion");
    d_.AdcStartConversion();
}

std::uint16_t WatchedDriver::AdcReadRaw() {
    const Mark mark(w_, "AdcReadRaw");
    return d_.AdcReadRaw();
}

double WatchedDriver::AdcReadValue() {
    const Mark mark(w_, "AdcReadValue");
    return d_.AdcReadValue();
}

// A run passes the mean of a window's counts, which is why the raw value is a double: counts of
// 100 and 101 arrive as 100.5.
double WatchedDriver::AdcRawToValue(double raw) {
    const Mark mark(w_, "AdcRawToValue");
    return d_.AdcRawToValue(raw);
}

void WatchedDriver::DacSelectRange(double fullScale) {
    const Mark mark(w_, "DacSelectRange");
    d_.DacSelectRange(fullScale);
}

std::string WatchedDriver::DacRangeNameFor(double fullScale) {
    const Mark mark(w_, "DacRangeNameFor");
    return d_.DacRangeNameFor(fullScale);
}

std::uint8_t WatchedDriver::DacCurrentRange() {
    const Mark mark(w_, "DacCurrentRange");
    return d_.DacCurrentRange();
}

// The value goes through unchecked; MeasurementRun::SetOutput tests it against the allowed
// magnitude beforehand.
void WatchedDriver::DacOutput(double value) {
    const Mark mark(w_, "DacOutput");
    d_.DacOutput(value);
}

bool WatchedDriver::KvelHasElectrodes(std::uint8_t n) {
    const Mark mark(w_, "KvelHasElectrodes");
    return d_.KvelHasElectrodes(n);
}

void WatchedDriver::KvelSetElectrodes(std::uint8_t n) {
    const Mark mark(w_, "KvelSetElectrodes");
    d_.KvelSetElectrodes(n);
}

void WatchedDriver::KvelModeProgram() {
    const Mark mark(w_, "KvelModeProgram");
    d_.KvelModeProgram();
}

void WatchedDriver::KvelModeClose() {
    const Mark mark(w_, "KvelModeClose");
    d_.KvelModeClose();
}

// The run also comes here when a potential leaves the safety window, to open the circuit before
// any other work on that point.
void WatchedDriver::KvelModeOpen() {
    const Mark mark(w_, "KvelModeOpen");
    d_.KvelModeOpen();
}

// PrepareRun sends output 0, resets and sets the close mode before this call. The wrapper does not
// enforce that order.
void WatchedDriver::KvelActivate() {
    const Mark mark(w_, "KvelActivate");
    d_.KvelActivate();
}

void WatchedDriver::KvelReset() {
    const Mark mark(w_, "KvelReset");
    d_.KvelReset();
}

void WatchedDriver::KvelStandby() {
    const Mark mark(w_, "KvelStandby");
    d_.KvelStandby();
}

std::uint8_t WatchedDriver::KvelFirstRange() {
    const Mark mark(w_, "KvelFirstRange");
    return d_.KvelFirstRange();
}

std::uint8_t WatchedDriver::KvelLastRange() {
    const Mark mark(w_, "KvelLastRange");
    return d_.KvelLastRange();
}

std::string WatchedDriver::KvelRangeName(std::uint8_t range) {
    const Mark mark(w_, "KvelRangeName");
    return d_.KvelRangeName(range);
}

double WatchedDriver::KvelRangeFullScale(std::uint8_t range) {
    const Mark mark(w_, "KvelRangeFullScale");
    return d_.KvelRangeFullScale(range);
}

void WatchedDriver::KvelSelectRange(std::uint8_t range) {
    const Mark mark(w_, "KvelSelectRange");
    d_.KvelSelectRange(range);
}

// KvelRangeFactor and KvelCurrentRange are read after this selection, so a caller that selects
// another range has to read them again.
void WatchedDriver::KvelSelectRangeFor(double fullScale) {
    const Mark mark(w_, "KvelSelectRangeFor");
    d_.KvelSelectRangeFor(fullScale);
}

std::string WatchedDriver::KvelRangeNameFor(double fullScale) {
    const Mark mark(w_, "KvelRangeNameFor");
    return d_.KvelRangeNameFor(fullScale);
}

std::uint8_t WatchedDriver::KvelCurrentRange() {
    const Mark mark(w_, "KvelCurrentRange");
    return d_.KvelCurrentRange();
}

double WatchedDriver::KvelRangeFactor() {
    const Mark mark(w_, "KvelRangeFactor");
    return d_.KvelRangeFactor();
}

// The whole delay counts as one call in hand, so a watcher's limit has to be longer than the
// longest delay asked for.
void WatchedDriver::TimerDelay(double milliseconds) {
    const Mark mark(w_, "TimerDelay");
    d_.TimerDelay(milliseconds);
}

// The handle is passed back as the inner driver gave it, and the other timer methods hand it on
// without translation.
std::uint8_t WatchedDriver::TimerAllocate() {
    const Mark mark(w_, "TimerAllocate");
    return d_.TimerAllocate();
}

void WatchedDriver::TimerSetOwner(std::uint8_t handle, const std::string& name) {
    const Mark mark(w_, "TimerSetOwner");
    d_.TimerSetOwner(handle, name);
}

void WatchedDriver::TimerSetSpan(std::uint8_t handle, double seconds) {
    const Mark mark(w_, "TimerSetSpan");
    d_.TimerSetSpan(handle, seconds);
}

void WatchedDriver::TimerClear(std::uint8_t handle) {
    const Mark mark(w_, "TimerClear");
    d_.TimerClear(handle);
}

void WatchedDriver::TimerStart(std::uint8_t handle) {
    const Mark mark(w_, "TimerStart");
    d_.TimerStart(handle);
}

// Each reading is a new call, so a clock that answers but stands still does not look like a hang
// here. Convert catches that case with StalledClockLimit, 12 s for a period of 1 s.
double WatchedDriver::TimerElapsed(std::uint8_t handle) {
    const Mark mark(w_, "TimerElapsed");
    return d_.TimerElapsed(handle);
}

// Marked under the name of the C function without its prefix, not under the name of this method;
// Capabilities does the same.
DriverFault WatchedDriver::TakeFault() {
    const Mark mark(w_, "DriverTakeFault");
    return d_.TakeFault();
}

// LibraryDriver answers this with queries on itself, which bypass this wrapper and carry no marks
// of their own. A hang in one of them is therefore reported as DriverCapabilities.
DriverCapabilities WatchedDriver::Capabilities() {
    const Mark mark(w_, "DriverCapabilities");
    return d_.Capabilities();
}

} // namespace orvanex
