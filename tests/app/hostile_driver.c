/*
 * A driver library that misbehaves on purpose, for the tests of runs that
 * hang. It behaves like a plain instrument (a 0.1 V reading, a 1 uA range,
 * a real clock) until ORVANEX_HOSTILE_AFTER seconds (default 0.3) after
 * TimerStart, and then does what ORVANEX_HOSTILE says:
 *   hang-read       AdcReadRaw never returns
 *   hang-timer      TimerElapsed never returns
 *   frozen-clock    TimerElapsed keeps giving the same time
 *   backward-clock  TimerElapsed runs back
 * When it begins to misbehave it creates the file ORVANEX_HOSTILE_MARK
 * names (if set), so a test acts on the misbehaviour, not after a guessed
 * time.
 */
#define _POSIX_C_SOURCE 200809L
#include "driver/driver_abi.h"

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Reads the monotonic clock, so setting the system's date during a run can't move the elapsed
   times. Seconds and nanoseconds are joined into one number: 2 s and 500000000 ns give 2.5. */
static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Negative until TimerStart has run. There is one start time for the whole library, because the
   timer functions ignore their handle. */
static double started = -1;

/* The environment is read again at every call. With the variable unset no mode matches, and the
   library stays a plain instrument. */
static int Is(const char* mode) {
    const char* m = getenv("ORVANEX_HOSTILE");
    return m && strcmp(m, mode) == 0;
}

/* atof gives 0 for text that isn't a number, and the misbehaviour then begins as soon as any time
   has passed. */
static double After(void) {
    const char* a = getenv("ORVANEX_HOSTILE_AFTER");
    return a ? atof(a) : 0.3;
}

/* Seconds since TimerStart, or -1 before. */
static double RunTime(void) {
    return started < 0 ? -1 : Now() - started;
}

/* Creates the mark file once per process. `marked` is set before the open, so a failed open isn't
   tried again. Without O_TRUNC a file that already exists keeps its contents. */
static void Misbehaving(void) {
    static int marked = 0;
    const char* mark = getenv("ORVANEX_HOSTILE_MARK");
    if (marked || !mark) return;
    marked = 1;
    const int fd = open(mark, O_WRONLY | O_CREAT, 0644);
    if (fd >= 0) close(fd);
}

/* The mark has to come first, since nothing after the loop is reached. pause() returns after a
   handled signal, and the loop then goes back to sleep, so such a signal doesn't end the hang and
   the wait burns no processor time. */
static void Forever(void) {
    Misbehaving();
    for (;;)
        pause();
}

/* Capacity 0 has to leave early, because capacity - 1 would wrap to a huge size. strncpy writes no
   terminator when the value fills the room, hence the explicit 0: "Input" into 4 bytes becomes
   "Inp". */
static void Text(char* text, size_t capacity, const char* value) {
    if (capacity == 0) return;
    strncpy(text, value, capacity - 1);
    text[capacity - 1] = 0;
}

/* Slot 0 is the ADC's, 1 the DAC's, 2 the KVEL's. Static storage starts zeroed, so an owner reads
   as empty text until it is set. */
static char owners[3][ORVANEX_DRIVER_TEXT_CAPACITY];

int orvanex_DriverAbiVersion(void) {
    return ORVANEX_DRIVER_ABI_VERSION;
}
int orvanex_AdcIsReady(void) {
    return 1;
}
int orvanex_DacIsReady(void) {
    return 1;
}
int orvanex_KvelIsReady(void) {
    return 1;
}
int orvanex_TimerIsReady(void) {
    return 1;
}
void orvanex_AdcModuleName(char* t, size_t c) {
    Text(t, c, "Hostile ADC");
}
void orvanex_DacModuleName(char* t, size_t c) {
    Text(t, c, "Hostile DAC");
}
void orvanex_KvelModuleName(char* t, size_t c) {
    Text(t, c, "Hostile KVEL");
}
void orvanex_TimerModuleName(char* t, size_t c) {
    Text(t, c, "Hostile timers");
}
void orvanex_AdcOwner(char* t, size_t c) {
    Text(t, c, owners[0]);
}
void orvanex_DacOwner(char* t, size_t c) {
    Text(t, c, owners[1]);
}
void orvanex_KvelOwner(char* t, size_t c) {
    Text(t, c, owners[2]);
}
void orvanex_AdcSetOwner(const char* n) {
    Text(owners[0], sizeof owners[0], n);
}
void orvanex_DacSetOwner(const char* n) {
    Text(owners[1], sizeof owners[1], n);
}
void orvanex_KvelSetOwner(const char* n) {
    Text(owners[2], sizeof owners[2], n);
}

unsigned char orvanex_AdcFirstInput(void) {
    return 0;
}
unsigned char orvanex_AdcLastInput(void) {
    return 7;
}
void orvanex_AdcInputName(unsigned char i, char* t, size_t c) {
    (void)i;
    Text(t, c, "Input");
}
unsigned char orvanex_AdcFirstRange(void) {
    return 0;
}
unsigned char orvanex_AdcLastRange(void) {
    return 0;
}
void orvanex_AdcRangeName(unsigned char i, unsigned char r, char* t, size_t c) {
    (void)i, (void)r;
    Text(t, c, "500 mV");
}
void orvanex_AdcRangeNameFor(unsigned char i, double s, char* t, size_t c) {
    (void)i, (void)s;
    Text(t, c, "500 mV");
}
double orvanex_AdcRangeFullScale(unsigned char i, unsigned char r) {
    (void)i, (void)r;
    return 0.5;
}
void orvanex_AdcSelectRange(unsigned char i, unsigned char r) {
    (void)i, (void)r;
}
void orvanex_AdcSelectInput(unsigned char i, double s) {
    (void)i, (void)s;
}
/* A constant, whatever input AdcSelectInput was given. */
unsigned char orvanex_AdcCurrentInput(void) {
    return 2;
}
unsigned char orvanex_AdcCurrentRange(void) {
    return 0;
}
void orvanex_AdcPrepare(void) {}
void orvanex_AdcStartConversion(void) {}
unsigned short orvanex_AdcReadRaw(void) {
    /* Before TimerStart RunTime() is -1, so with a delay of 0 or more the reads outside a timed
       run still return. */
    if (Is("hang-read") && RunTime() > After()) Forever();
    return 32768 + 6554; /* 0.1 V on the 0.5 V range */
}
double orvanex_AdcReadValue(void) {
    return 0.1;
}
/* Code 32768 is zero volts. The fixed reading 39322 gives 6554 * 0.5 / 32768, about 0.100006 V;
   code 0 gives -0.5 V. */
double orvanex_AdcRawToValue(double raw) {
    return (raw - 32768.0) * 0.5 / 32768.0;
}

void orvanex_DacSelectRange(double s) {
    (void)s;
}
void orvanex_DacRangeNameFor(double s, char* t, size_t c) {
    (void)s;
    Text(t, c, "2 V");
}
unsigned char orvanex_DacCurrentRange(void) {
    return 0;
}
void orvanex_DacOutput(double v) {
    (void)v;
}

int orvanex_KvelHasElectrodes(unsigned char n) {
    return n >= 2 && n <= 4;
}
void orvanex_KvelSetElectrodes(unsigned char n) {
    (void)n;
}
void orvanex_KvelModeProgram(void) {}
void orvanex_KvelModeClose(void) {}
void orvanex_KvelModeOpen(void) {}
void orvanex_KvelActivate(void) {}
void orvanex_KvelReset(void) {}
void orvanex_KvelStandby(void) {}
unsigned char orvanex_KvelFirstRange(void) {
    return 0;
}
unsigned char orvanex_KvelLastRange(void) {
    return 0;
}
void orvanex_KvelRangeName(unsigned char r, char* t, size_t c) {
    (void)r;
    Text(t, c, "1 uA");
}
double orvanex_KvelRangeFullScale(unsigned char r) {
    (void)r;
    return 1e-6;
}
void orvanex_KvelSelectRange(unsigned char r) {
    (void)r;
}
void orvanex_KvelSelectRangeFor(double s) {
    (void)s;
}
void orvanex_KvelRangeNameFor(double s, char* t, size_t c) {
    (void)s;
    Text(t, c, "1 uA");
}
unsigned char orvanex_KvelCurrentRange(void) {
    return 0;
}
double orvanex_KvelRangeFactor(void) {
    return 1e-6;
}

void orvanex_TimerDelay(double ms) {
    /* Milliseconds become microseconds, 2.5 ms being 2500. Zero, negative and NaN delays, and
       those of 10 s or more, return at once. */
    if (ms > 0 && ms < 1e4) usleep((useconds_t)(ms * 1000));
}
unsigned char orvanex_TimerAllocate(void) {
    return 1;
}
void orvanex_TimerSetOwner(unsigned char h, const char* n) {
    (void)h, (void)n;
}
void orvanex_TimerSetSpan(unsigned char h, double s) {
    (void)h, (void)s;
}
void orvanex_TimerClear(unsigned char h) {
    (void)h;
}
void orvanex_TimerStart(unsigned char h) {
    (void)h;
    /* A second start begins the well-behaved period anew, but the mark file isn't created again. */
    started = Now();
}
double orvanex_TimerElapsed(unsigned char h) {
    (void)h;
    const double t = RunTime();
    /* Keeps the -1 of a timer that wasn't started from reaching the caller as a time. */
    if (t < 0) return 0;
    if (t <= After()) return t;
    if (Is("hang-timer")) Forever();
    if (Is("frozen-clock") || Is("backward-clock")) Misbehaving();
    /* The frozen value is the threshold itself, 0.3 by default, not the last time given. */
    if (Is("frozen-clock")) return After();
    /* Mirrors the time at the threshold: with 0.3, a true 0.5 gives 0.1 and a true 0.7 gives -0.1. */
    if (Is("backward-clock")) return After() - (t - After());
    return t;
}
