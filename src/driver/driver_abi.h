#ifndef ORVANEX_DRIVER_ABI_H
#define ORVANEX_DRIVER_ABI_H
/*
 * The C interface of an external driver library.
 *
 * A library is named by the environment variable ORVANEX_DRIVER and loaded
 * once at start-up. It exports, with C linkage, orvanex_DriverAbiVersion and
 * one function per driver operation, named "orvanex_" followed by the
 * operation's role name (orvanex_AdcReadRaw, orvanex_DacOutput, ...). The
 * program refuses a library whose version differs from
 * ORVANEX_DRIVER_ABI_VERSION or that lacks any of the version's functions.
 *
 * The version changes only when a change breaks existing libraries. Later
 * additions are revisions of the version: a library that exports
 * orvanex_DriverAbiRevision returning r exports every function of the
 * revisions up to r (the program refuses it otherwise); a library without it
 * is of revision 0 and still works, with what the additions give left out
 * (no faults reported, capabilities taken from its queries). A revision
 * beyond the program's own is welcome: the program uses what it knows.
 *
 * Conventions:
 * - Booleans are int (0 false, anything else true).
 * - Bytes (input numbers, range indices 0..7, electrode counts, timer
 *   handles) are unsigned char; counts are unsigned short; reals are double.
 * - Texts (UTF-8) are written by the library into a caller's buffer of
 *   `capacity` bytes (the program passes ORVANEX_DRIVER_TEXT_CAPACITY), zero
 *   terminated and cut to fit. Texts passed in are zero terminated.
 * - TimerDelay takes milliseconds, TimerElapsed returns seconds.
 * - Functions may be called from any one thread at a time; none calls back.
 *
 * Version history: 1 = the operation set below.
 * Revisions of version 1: 0 = the operations; 1 = the error channel
 * (orvanex_DriverTakeFault) and orvanex_DriverCapabilities.
 */

#include <stddef.h>

#define ORVANEX_DRIVER_ABI_VERSION 1
#define ORVANEX_DRIVER_ABI_REVISION 1
#define ORVANEX_DRIVER_TEXT_CAPACITY 256

#if defined(_WIN32)
#define ORVANEX_DRIVER_EXPORT __declspec(dllexport)
#else
#define ORVANEX_DRIVER_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

ORVANEX_DRIVER_EXPORT int orvanex_DriverAbiVersion(void);

/* Common */
ORVANEX_DRIVER_EXPORT int orvanex_AdcIsReady(void);
ORVANEX_DRIVER_EXPORT int orvanex_DacIsReady(void);
ORVANEX_DRIVER_EXPORT int orvanex_KvelIsReady(void);
ORVANEX_DRIVER_EXPORT int orvanex_TimerIsReady(void);
ORVANEX_DRIVER_EXPORT void orvanex_AdcModuleName(char* text, size_t capacity);
ORVANEX_DRIVER_EXPORT void orvanex_DacModuleName(char* text, size_t capacity);
ORVANEX_DRIVER_EXPORT void orvanex_KvelModuleName(char* text, size_t capacity);
ORVANEX_DRIVER_EXPORT void orvanex_TimerModuleName(char* text, size_t capacity);
ORVANEX_DRIVER_EXPORT void orvanex_AdcOwner(char* text, size_t capacity);
ORVANEX_DRIVER_EXPORT void orvanex_DacOwner(char* text, size_t capacity);
ORVANEX_DRIVER_EXPORT void orvanex_KvelOwner(char* text, size_t capacity);
ORVANEX_DRIVER_EXPORT void orvanex_AdcSetOwner(const char* name);
ORVANEX_DRIVER_EXPORT void orvanex_DacSetOwner(const char* name);
ORVANEX_DRIVER_EXPORT void orvanex_KvelSetOwner(const char* name);

/* ADC */
ORVANEX_DRIVER_EXPORT unsigned char orvanex_AdcFirstInput(void);
ORVANEX_DRIVER_EXPORT unsigned char orvanex_AdcLastInput(void);
ORVANEX_DRIVER_EXPORT void orvanex_AdcInputName(unsigned char input, char* text, size_t capacity);
ORVANEX_DRIVER_EXPORT unsigned char orvanex_AdcFirstRange(void);
ORVANEX_DRIVER_EXPORT unsigned char orvanex_AdcLastRange(void);
ORVANEX_DRIVER_EXPORT void orvanex_AdcRangeName(unsigned char input, unsigned char range,
                                                char* text, size_t capacity);
ORVANEX_DRIVER_EXPORT void orvanex_AdcRangeNameFor(unsigned char input, double fullScale,
                                                   char* text, size_t capacity);
ORVANEX_DRIVER_EXPORT double orvanex_AdcRangeFullScale(unsigned char input, unsigned char range);
ORVANEX_DRIVER_EXPORT void orvanex_AdcSelectRange(unsigned char input, unsigned char range);
ORVANEX_DRIVER_EXPORT void orvanex_AdcSelectInput(unsigned char input, double fullScale);
ORVANEX_DRIVER_EXPORT unsigned char orvanex_AdcCurrentInput(void);
ORVANEX_DRIVER_EXPORT unsigned char orvanex_AdcCurrentRange(void);
ORVANEX_DRIVER_EXPORT void orvanex_AdcPrepare(void);
ORVANEX_DRIVER_EXPORT void orvanex_AdcStartConversion(void);
ORVANEX_DRIVER_EXPORT unsigned short orvanex_AdcReadRaw(void);
ORVANEX_DRIVER_EXPORT double orvanex_AdcReadValue(void);
ORVANEX_DRIVER_EXPORT double orvanex_AdcRawToValue(double raw);

/* DAC */
ORVANEX_DRIVER_EXPORT void orvanex_DacSelectRange(double fullScale);
ORVANEX_DRIVER_EXPORT void orvanex_DacRangeNameFor(double fullScale, char* text, size_t capacity);
ORVANEX_DRIVER_EXPORT unsigned char orvanex_DacCurrentRange(void);
ORVANEX_DRIVER_EXPORT void orvanex_DacOutput(double value);

/* KVEL */
ORVANEX_DRIVER_EXPORT int orvanex_KvelHasElectrodes(unsigned char n);
ORVANEX_DRIVER_EXPORT void orvanex_KvelSetElectrodes(unsigned char n);
ORVANEX_DRIVER_EXPORT void orvanex_KvelModeProgram(void);
ORVANEX_DRIVER_EXPORT void orvanex_KvelModeClose(void);
ORVANEX_DRIVER_EXPORT void orvanex_KvelModeOpen(void);
ORVANEX_DRIVER_EXPORT void orvanex_KvelActivate(void);
ORVANEX_DRIVER_EXPORT void orvanex_KvelReset(void);
ORVANEX_DRIVER_EXPORT void orvanex_KvelStandby(void);
ORVANEX_DRIVER_EXPORT unsigned char orvanex_KvelFirstRange(void);
ORVANEX_DRIVER_EXPORT unsigned char orvanex_KvelLastRange(void);
ORVANEX_DRIVER_EXPORT void orvanex_KvelRangeName(unsigned char range, char* text, size_t capacity);
ORVANEX_DRIVER_EXPORT double orvanex_KvelRangeFullScale(unsigned char range);
ORVANEX_DRIVER_EXPORT void orvanex_KvelSelectRange(unsigned char range);
ORVANEX_DRIVER_EXPORT void orvanex_KvelSelectRangeFor(double fullScale);
ORVANEX_DRIVER_EXPORT void orvanex_KvelRangeNameFor(double fullScale, char* text, size_t capacity);
ORVANEX_DRIVER_EXPORT unsigned char orvanex_KvelCurrentRange(void);
ORVANEX_DRIVER_EXPORT double orvanex_KvelRangeFactor(void);

/* TIMERS */
ORVANEX_DRIVER_EXPORT void orvanex_TimerDelay(double milliseconds);
ORVANEX_DRIVER_EXPORT unsigned char orvanex_TimerAllocate(void);
ORVANEX_DRIVER_EXPORT void orvanex_TimerSetOwner(unsigned char handle, const char* name);
ORVANEX_DRIVER_EXPORT void orvanex_TimerSetSpan(unsigned char handle, double seconds);
ORVANEX_DRIVER_EXPORT void orvanex_TimerClear(unsigned char handle);
ORVANEX_DRIVER_EXPORT void orvanex_TimerStart(unsigned char handle);
ORVANEX_DRIVER_EXPORT double orvanex_TimerElapsed(unsigned char handle);

/* Revision 1 */
ORVANEX_DRIVER_EXPORT int orvanex_DriverAbiRevision(void);
/*
 * The fault of the first operation that failed since the last call, which
 * the call forgets (with any later one): nonzero when there was one, then
 * the operation's role name and the reason are written like any text.
 * Zero, and both texts left empty, when nothing failed.
 */
ORVANEX_DRIVER_EXPORT int orvanex_DriverTakeFault(char* operation, size_t operationCapacity,
                                                  char* text, size_t capacity);
/*
 * What the instrument offers. The program sets `size` to the size of the
 * structure it knows and zeroes the rest; the library fills the fields that
 * lie within `size` and leaves the others, so either side may be newer.
 * Fields a library does not know stay 0, read as "not stated".
 */
struct orvanex_driver_capabilities {
    size_t size;
    int reportsFaults;        /* orvanex_DriverTakeFault can report a fault */
    unsigned char electrodes; /* bit n: orvanex_KvelHasElectrodes(n) */
    unsigned char timers;     /* timers that can be allocated */
    double conversionSeconds; /* the time one conversion takes */
};
ORVANEX_DRIVER_EXPORT void orvanex_DriverCapabilities(struct orvanex_driver_capabilities* caps);

#ifdef __cplusplus
}
#endif

/*
 * Every operation of the interface, for code that walks the whole set (the
 * loader checks each symbol, the simulator library exports each). Laid out
 * by hand: the formatter finds no stable layout for it.
 */
/* clang-format off */
#define ORVANEX_DRIVER_OPERATIONS(X) \
    X(AdcIsReady) X(DacIsReady) X(KvelIsReady) X(TimerIsReady) X(AdcModuleName) X(DacModuleName) \
    X(KvelModuleName) X(TimerModuleName) X(AdcOwner) X(DacOwner) X(KvelOwner) X(AdcSetOwner) \
    X(DacSetOwner) X(KvelSetOwner) X(AdcFirstInput) X(AdcLastInput) X(AdcInputName) \
    X(AdcFirstRange) X(AdcLastRange) X(AdcRangeName) X(AdcRangeNameFor) X(AdcRangeFullScale) \
    X(AdcSelectRange) X(AdcSelectInput) X(AdcCurrentInput) X(AdcCurrentRange) X(AdcPrepare) \
    X(AdcStartConversion) X(AdcReadRaw) X(AdcReadValue) X(AdcRawToValue) X(DacSelectRange) \
    X(DacRangeNameFor) X(DacCurrentRange) X(DacOutput) X(KvelHasElectrodes) X(KvelSetElectrodes) \
    X(KvelModeProgram) X(KvelModeClose) X(KvelModeOpen) X(KvelActivate) X(KvelReset) \
    X(KvelStandby) X(KvelFirstRange) X(KvelLastRange) X(KvelRangeName) X(KvelRangeFullScale) \
    X(KvelSelectRange) X(KvelSelectRangeFor) X(KvelRangeNameFor) X(KvelCurrentRange) \
    X(KvelRangeFactor) X(TimerDelay) X(TimerAllocate) X(TimerSetOwner) X(TimerSetSpan) \
    X(TimerClear) X(TimerStart) X(TimerElapsed)
/* The additions of revision 1 (besides orvanex_DriverAbiRevision itself). */
#define ORVANEX_DRIVER_REVISION_1(X) X(DriverTakeFault) X(DriverCapabilities)
/* clang-format on */

#endif
