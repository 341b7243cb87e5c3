// The simulated instrument as an external driver library: every operation of
// driver_abi.h, those of its latest revision too, forwarded to one instrument
// per process, configured from ORVANEX_SIMULATOR when first used.
//
// Built with ORVANEX_SIMULATOR_REVISION (and ORVANEX_SIMULATOR_REVISION_1_FUNCTIONS
// 0) it is a library of an earlier revision, or one that claims a revision
// without its functions: the loader's tests need both.

#include "driver/driver_abi.h"
#include "simulator/simulated_instrument.h"

#include <cstddef>
#include <cstring>
#include <mutex>

#ifndef ORVANEX_SIMULATOR_REVISION
// A build may define another revision than the header's; the number decides which of the exports
// after the timer functions are compiled.
#define ORVANEX_SIMULATOR_REVISION ORVANEX_DRIVER_ABI_REVISION
#endif
#ifndef ORVANEX_SIMULATOR_REVISION_1_FUNCTIONS
// An expression, evaluated where the #if further down tests it. With revision 1 it yields 1 and
// the fault and capability functions are built. Defining it as 0 leaves orvanex_DriverAbiRevision
// answering 1 without them; revision 0 with this default drops all three.
#define ORVANEX_SIMULATOR_REVISION_1_FUNCTIONS (ORVANEX_SIMULATOR_REVISION >= 1)
#endif

namespace {

using orvanex::sim::SimulatedInstrument;
using orvanex::sim::SimulatorConfig;

// Written while Instance() builds the instrument and left empty when the configuration was
// accepted. Name() reads it, so its value means something only after the first call of Instance().
std::string refusal;

// The static initialiser runs once, at the first operation that needs the instrument, and
// concurrent first callers wait for it. The environment is therefore read at that moment, and
// changing ORVANEX_SIMULATOR later has no effect in this process.
SimulatedInstrument& Instance() {
    static SimulatedInstrument* instance = [] {
        SimulatorConfig config;
        std::string error;
        if (!orvanex::sim::SimulatorConfigFromEnvironment(config, error)) {
            // Without a usable configuration the modules report themselves
            // absent and their names carry the reason.
            refusal = error;
            // Drops whatever the failed parse may have left in config, so that the defaults plus
            // the four unplugged modules are what the instrument gets.
            config = SimulatorConfig{};
            config.unplugged_adc = config.unplugged_dac = config.unplugged_kvel =
                config.unplugged_timers = true;
        }
        // Never deleted: the instrument's destructor does not run at exit, so a call made late in
        // the shutdown of the process still finds a live object.
        return new SimulatedInstrument(config);
    }();
    return *instance;
}

// Carries each text result over the C boundary into the caller's buffer. The text is cut to fit
// and always terminated, and no length is returned, so the caller cannot tell a cut text from a
// whole one. A null buffer or a capacity of 0 writes nothing; a capacity of 1 gives an empty
// string.
void CopyText(const std::string& text, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    // One byte is kept for the terminator; the early return above keeps capacity - 1 from
    // wrapping. Example: "10 µA" is 6 bytes, with µ in bytes 3 and 4. Capacity 5 gives n = 4,
    // which points at the second byte of µ, so the loop steps back to 3 and "10 " is copied.
    size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    // Never cut a UTF-8 sequence in two.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Puts the reason for a rejected configuration in place of a module's name. Callers pass
// Instance().XModuleName() as the argument, which is evaluated before the body, so refusal is
// already set when it is tested, even if this is the first call into the library.
std::string Name(const std::string& name) {
    return refusal.empty() ? name : "Not available: " + refusal;
}
// A null pointer from C becomes an empty owner name; constructing a std::string from null would be
// undefined behaviour.
std::string In(const char* s) {
    return s ? std::string(s) : std::string();
}

} // namespace

extern "C" {

// Answers from the header's constant without touching Instance(), so asking for the version
// neither reads the configuration nor creates the instrument.
int orvanex_DriverAbiVersion(void) {
    return ORVANEX_DRIVER_ABI_VERSION;
}

int orvanex_AdcIsReady(void) {
    return Instance().AdcIsReady();
}
int orvanex_DacIsReady(void) {
    return Instance().DacIsReady();
}
int orvanex_KvelIsReady(void) {
    return Instance().KvelIsReady();
}
int orvanex_TimerIsReady(void) {
    return Instance().TimerIsReady();
}
void orvanex_AdcModuleName(char* t, size_t c) {
    CopyText(Name(Instance().AdcModuleName()), t, c);
}
void orvanex_DacModuleName(char* t, size_t c) {
    CopyText(Name(Instance().DacModuleName()), t, c);
}
void orvanex_KvelModuleName(char* t, size_t c) {
    CopyText(Name(Instance().KvelModuleName()), t, c);
}
void orvanex_TimerModuleName(char* t, size_t c) {
    CopyText(Name(Instance().TimerModuleName()), t, c);
}
void orvanex_AdcOwner(char* t, size_t c) {
    CopyText(Instance().AdcOwner(), t, c);
}
void orvanex_DacOwner(char* t, size_t c) {
    CopyText(Instance().DacOwner(), t, c);
}
void orvanex_KvelOwner(char* t, size_t c) {
    CopyText(Instance().KvelOwner(), t, c);
}
void orvanex_AdcSetOwner(const char* n) {
    Instance().AdcSetOwner(In(n));
}
void orvanex_DacSetOwner(const char* n) {
    Instance().DacSetOwner(In(n));
}
void orvanex_KvelSetOwner(const char* n) {
    Instance().KvelSetOwner(In(n));
}

unsigned char orvanex_AdcFirstInput(void) {
    return Instance().AdcFirstInput();
}
unsigned char orvanex_AdcLastInput(void) {
    return Instance().AdcLastInput();
}
void orvanex_AdcInputName(unsigned char i, char* t, size_t c) {
    CopyText(Instance().AdcInputName(i), t, c);
}
unsigned char orvanex_AdcFirstRange(void) {
    return Instance().AdcFirstRange();
}
unsigned char orvanex_AdcLastRange(void) {
    return Instance().AdcLastRange();
}
void orvanex_AdcRangeName(unsigned char i, unsigned char r, char* t, size_t c) {
    CopyText(Instance().AdcRangeName(i, r), t, c);
}
void orvanex_AdcRangeNameFor(unsigned char i, double fs, char* t, size_t c) {
    CopyText(Instance().AdcRangeNameFor(i, fs), t, c);
}
double orvanex_AdcRangeFullScale(unsigned char i, unsigned char r) {
    return Instance().AdcRangeFullScale(i, r);
}
void orvanex_AdcSelectRange(unsigned char i, unsigned char r) {
    Instance().AdcSelectRange(i, r);
}
void orvanex_AdcSelectInput(unsigned char i, double fs) {
    Instance().AdcSelectInput(i, fs);
}
unsigned char orvanex_AdcCurrentInput(void) {
    return Instance().AdcCurrentInput();
}
unsigned char orvanex_AdcCurrentRange(void) {
    return Instance().AdcCurrentRange();
}
void orvanex_AdcPrepare(void) {
    Instance().AdcPrepare();
}
// One conversion is this call followed by orvanex_AdcReadRaw. Nothing here pairs the two, so the
// caller keeps the order.
void orvanex_AdcStartConversion(void) {
    Instance().AdcStartConversion();
}
unsigned short orvanex_AdcReadRaw(void) {
    return Instance().AdcReadRaw();
}
double orvanex_AdcReadValue(void) {
    return Instance().AdcReadValue();
}
// Takes a double, not the 16-bit reading, so that a mean of several raw readings can be converted
// without rounding it first: raw values 100 and 101 go in as 100.5.
double orvanex_AdcRawToValue(double raw) {
    return Instance().AdcRawToValue(raw);
}

void orvanex_DacSelectRange(double fs) {
    Instance().DacSelectRange(fs);
}
void orvanex_DacRangeNameFor(double fs, char* t, size_t c) {
    CopyText(Instance().DacRangeNameFor(fs), t, c);
}
unsigned char orvanex_DacCurrentRange(void) {
    return Instance().DacCurrentRange();
}
void orvanex_DacOutput(double v) {
    Instance().DacOutput(v);
}

int orvanex_KvelHasElectrodes(unsigned char n) {
    return Instance().KvelHasElectrodes(n);
}
void orvanex_KvelSetElectrodes(unsigned char n) {
    Instance().KvelSetElectrodes(n);
}
void orvanex_KvelModeProgram(void) {
    Instance().KvelModeProgram();
}
void orvanex_KvelModeClose(void) {
    Instance().KvelModeClose();
}
void orvanex_KvelModeOpen(void) {
    Instance().KvelModeOpen();
}
void orvanex_KvelActivate(void) {
    Instance().KvelActivate();
}
void orvanex_KvelReset(void) {
    Instance().KvelReset();
}
void orvanex_KvelStandby(void) {
    Instance().KvelStandby();
}
unsigned char orvanex_KvelFirstRange(void) {
    return Instance().KvelFirstRange();
}
unsigned char orvanex_KvelLastRange(void) {
    return Instance().KvelLastRange();
}
void orvanex_KvelRangeName(unsigned char r, char* t, size_t c) {
    CopyText(Instance().KvelRangeName(r), t, c);
}
double orvanex_KvelRangeFullScale(unsigned char r) {
    return Instance().KvelRangeFullScale(r);
}
void orvanex_KvelSelectRange(unsigned char r) {
    Instance().KvelSelectRange(r);
}
void orvanex_KvelSelectRangeFor(double fs) {
    Instance().KvelSelectRangeFor(fs);
}
void orvanex_KvelRangeNameFor(double fs, char* t, size_t c) {
    CopyText(Instance().KvelRangeNameFor(fs), t, c);
}
unsigned char orvanex_KvelCurrentRange(void) {
    return Instance().KvelCurrentRange();
}
// Links a cell current to the DAC: a run passes current / factor to orvanex_DacOutput.
double orvanex_KvelRangeFactor(void) {
    return Instance().KvelRangeFactor();
}

void orvanex_TimerDelay(double ms) {
    Instance().TimerDelay(ms);
}
unsigned char orvanex_TimerAllocate(void) {
    return Instance().TimerAllocate();
}
void orvanex_TimerSetOwner(unsigned char h, const char* n) {
    Instance().TimerSetOwner(h, In(n));
}
void orvanex_TimerSetSpan(unsigned char h, double s) {
    Instance().TimerSetSpan(h, s);
}
void orvanex_TimerClear(unsigned char h) {
    Instance().TimerClear(h);
}
void orvanex_TimerStart(unsigned char h) {
    Instance().TimerStart(h);
}
// In seconds, unlike the milliseconds of orvanex_TimerDelay: a run with 10 ms points compares it
// with k * 0.01.
double orvanex_TimerElapsed(unsigned char h) {
    return Instance().TimerElapsed(h);
}

#if ORVANEX_SIMULATOR_REVISION >= 1
// Reports the number this library was built with, which need not be the header's.
int orvanex_DriverAbiRevision(void) {
    return ORVANEX_SIMULATOR_REVISION;
}
#endif
#if ORVANEX_SIMULATOR_REVISION_1_FUNCTIONS
// The fault is taken once into a local, so both texts and the result describe the same one. Either
// buffer may be null without changing the result, which is 1 for a fault and 0 for none.
int orvanex_DriverTakeFault(char* op, size_t opCapacity, char* t, size_t c) {
    const orvanex::DriverFault fault = Instance().TakeFault();
    CopyText(fault.operation, op, opCapacity);
    CopyText(fault.text, t, c);
    return fault ? 1 : 0;
}
// The caller sets caps->size before the call; it is read here and not changed. Fields that do not
// fit keep the values the caller gave them, so preset defaults survive.
void orvanex_DriverCapabilities(struct orvanex_driver_capabilities* caps) {
    if (!caps) return;
    const orvanex::DriverCapabilities c = Instance().Capabilities();
    // Only the fields within the caller's structure.
    const size_t size = caps->size;
    // A field counts only if it lies wholly inside: one of 4 bytes at offset 8 needs a size of at
    // least 12. This lets a caller built with a shorter structure call safely past its end checks,
    // without writes beyond its memory.
    auto fits = [size](size_t offset, size_t bytes) { return offset + bytes <= size; };
    if (fits(offsetof(orvanex_driver_capabilities, reportsFaults), sizeof caps->reportsFaults))
        caps->reportsFaults = c.reportsFaults ? 1 : 0;
    if (fits(offsetof(orvanex_driver_capabilities, electrodes), sizeof caps->electrodes))
        caps->electrodes = c.electrodes;
    if (fits(offsetof(orvanex_driver_capabilities, timers), sizeof caps->timers))
        caps->timers = c.timers;
    if (fits(offsetof(orvanex_driver_capabilities, conversionSeconds),
             sizeof caps->conversionSeconds))
        caps->conversionSeconds = c.conversionSeconds;
}
#endif

// No driver operation: what a meter across the cell shows now, so that the
// library can be checked against the cells' closed forms as the in-process
// instrument is.
ORVANEX_DRIVER_EXPORT double orvanex_SimulatorCellPotential(void) {
    // Outside the revision conditions above, so libraries built for an earlier revision export it
    // too.
    return Instance().CellPotentialNow();
}

} // extern "C"
