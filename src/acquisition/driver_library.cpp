/*
 * Opens a shared library with dlopen, looks up the C functions of the driver interface by name and
 * hands them to the program as a Driver object. LoadDriverLibrary checks the interface version
 * before it looks for the operations, fills a table of function pointers and gives up if a
 * required one is absent. The object built on that table turns C++ calls into C calls: names go
 * out as char pointers, texts come back through fixed buffers and int answers become bool.
 * Pointers added by revision 1 may stay null, so TakeFault and Capabilities test theirs before
 * use.
 */
#include "acquisition/driver_library.h"

#include "driver/driver_abi.h"

#include <cmath>
#include <dlfcn.h>
#include <vector>

namespace orvanex {
namespace {

// --- a driver library reached through the C ABI
struct LibraryFunctions {
// The pointer types are taken from the declarations in the ABI header, so a signature changed
// there changes here too. decltype does not evaluate its operand, so the program links without any
// definition of these functions.
#define ORVANEX_POINTER(name) decltype(&::orvanex_##name) name = nullptr;
    ORVANEX_DRIVER_OPERATIONS(ORVANEX_POINTER)
    // Null for a library of an earlier revision.
    ORVANEX_DRIVER_REVISION_1(ORVANEX_POINTER)
#undef ORVANEX_POINTER
};

// Apart from DriverTakeFault and DriverCapabilities, the pointers are called without a null test.
// That holds because LoadDriverLibrary builds this object only after each required function was
// found.
class LibraryDriver final : public Driver {
public:
    // The library stays loaded for the rest of the process: its code may
    // still be on some thread's stack when the driver object is gone.
    explicit LibraryDriver(const LibraryFunctions& f) : f_(f) {}

    // The C interface answers with an int: any nonzero value counts as ready, not just 1.
    bool AdcIsReady() override { return f_.AdcIsReady() != 0; }
    bool DacIsReady() override { return f_.DacIsReady() != 0; }
    bool KvelIsReady() override { return f_.KvelIsReady() != 0; }
    bool TimerIsReady() override { return f_.TimerIsReady() != 0; }
    std::string AdcModuleName() override { return Text(f_.AdcModuleName); }
    std::string DacModuleName() override { return Text(f_.DacModuleName); }
    std::string KvelModuleName() override { return Text(f_.KvelModuleName); }
    std::string TimerModuleName() override { return Text(f_.TimerModuleName); }
    std::string AdcOwner() override { return Text(f_.AdcOwner); }
    std::string DacOwner() override { return Text(f_.DacOwner); }
    std::string KvelOwner() override { return Text(f_.KvelOwner); }
    // The library receives a pointer into n itself, valid only while n lives unchanged, so a
    // library that keeps the name needs its own copy.
    void AdcSetOwner(const std::string& n) override { f_.AdcSetOwner(n.c_str()); }
    void DacSetOwner(const std::string& n) override { f_.DacSetOwner(n.c_str()); }
    void KvelSetOwner(const std::string& n) override { f_.KvelSetOwner(n.c_str()); }
    std::uint8_t AdcFirstInput() override { return f_.AdcFirstInput(); }
    std::uint8_t AdcLastInput() override { return f_.AdcLastInput(); }
    // The buffer starts zeroed, so a library that writes nothing yields an empty name. Text() does
    // the same for functions without further arguments; those that take an index or a full scale
    // repeat the pattern in place.
    std::string AdcInputName(std::uint8_t i) override {
        char buf[ORVANEX_DRIVER_TEXT_CAPACITY] = {};
        f_.AdcInputName(i, buf, sizeof buf);
        return Terminated(buf);
    }
    std::uint8_t AdcFirstRange() override { return f_.AdcFirstRange(); }
    std::uint8_t AdcLastRange() override { return f_.AdcLastRange(); }
    std::string AdcRangeName(std::uint8_t i, std::uint8_t r) override {
        char buf[ORVANEX_DRIVER_TEXT_CAPACITY] = {};
        f_.AdcRangeName(i, r, buf, sizeof buf);
        return Terminated(buf);
    }
    std::string AdcRangeNameFor(std::uint8_t i, double fs) override {
        char buf[ORVANEX_DRIVER_TEXT_CAPACITY] = {};
        f_.AdcRangeNameFor(i, fs, buf, sizeof buf);
        return Terminated(buf);
    }
    double AdcRangeFullScale(std::uint8_t i, std::uint8_t r) override {
        return f_.AdcRangeFullScale(i, r);
    }
    void AdcSelectRange(std::uint8_t i, std::uint8_t r) override { f_.AdcSelectRange(i, r); }
    void AdcSelectInput(std::uint8_t i, double fs) override { f_.AdcSelectInput(i, fs); }
    std::uint8_t AdcCurrentInput() override { return f_.AdcCurrentInput(); }
    std::uint8_t AdcCurrentRange() override { return f_.AdcCurrentRange(); }
    void AdcPrepare() override { f_.AdcPrepare(); }
    void AdcStartConversion() override { f_.AdcStartConversion(); }
    std::uint16_t AdcReadRaw() override { return f_.AdcReadRaw(); }
    double AdcReadValue() override { return f_.AdcReadValue(); }
    double AdcRawToValue(double raw) override { return f_.AdcRawToValue(raw); }
    void DacSelectRange(double fs) override { f_.DacSelectRange(fs); }
    std::string DacRangeNameFor(double fs) override {
        char buf[ORVANEX_DRIVER_TEXT_CAPACITY] = {};
        f_.DacRangeNameFor(fs, buf, sizeof buf);
        return Terminated(buf);
    }
    std::uint8_t DacCurrentRange() override { return f_.DacCurrentRange(); }
    void DacOutput(double v) override { f_.DacOutput(v); }
    bool KvelHasElectrodes(std::uint8_t n) override { return f_.KvelHasElectrodes(n) != 0; }
    void KvelSetElectrodes(std::uint8_t n) override { f_.KvelSetElectrodes(n); }
    void KvelModeProgram() override { f_.KvelModeProgram(); }
    void KvelModeClose() override { f_.KvelModeClose(); }
    void KvelModeOpen() override { f_.KvelModeOpen(); }
    void KvelActivate() override { f_.KvelActivate(); }
    void KvelReset() override { f_.KvelReset(); }
    void KvelStandby() override { f_.KvelStandby(); }
    std::uint8_t KvelFirstRange() override { return f_.KvelFirstRange(); }
    std::uint8_t KvelLastRange() override { return f_.KvelLastRange(); }
    std::string KvelRangeName(std::uint8_t r) override {
        char buf[ORVANEX_DRIVER_TEXT_CAPACITY] = {};
        f_.KvelRangeName(r, buf, sizeof buf);
        return Terminated(buf);
    }
    double KvelRangeFullScale(std::uint8_t r) override { return f_.KvelRangeFullScale(r); }
    void KvelSelectRange(std::uint8_t r) override { f_.KvelSelectRange(r); }
    void KvelSelectRangeFor(double fs) override { f_.KvelSelectRangeFor(fs); }
    std::string KvelRangeNameFor(double fs) override {
        char buf[ORVANEX_DRIVER_TEXT_CAPACITY] = {};
        f_.KvelRangeNameFor(fs, buf, sizeof buf);
        return Terminated(buf);
    }
    std::uint8_t KvelCurrentRange() override { return f_.KvelCurrentRange(); }
    double KvelRangeFactor() override { return f_.KvelRangeFactor(); }
    void TimerDelay(double ms) override { f_.TimerDelay(ms); }
    std::uint8_t TimerAllocate() override { return f_.TimerAllocate(); }
    void TimerSetOwner(std::uint8_t h, const std::string& n) override {
        f_.TimerSetOwner(h, n.c_str());
    }
    void TimerSetSpan(std::uint8_t h, double s) override { f_.TimerSetSpan(h, s); }
    void TimerClear(std::uint8_t h) override { f_.TimerClear(h); }
    void TimerStart(std::uint8_t h) override { f_.TimerStart(h); }
    double TimerElapsed(std::uint8_t h) override { return f_.TimerElapsed(h); }

    DriverFault TakeFault() override {
        // A library of revision 0 has no error channel and so has no fault to tell.
        if (!f_.DriverTakeFault) return {};
        char operation[ORVANEX_DRIVER_TEXT_CAPACITY] = {};
        char text[ORVANEX_DRIVER_TEXT_CAPACITY] = {};
        // A return of 0 means no fault is pending; whatever was written to the buffers is then
        // ignored.
        if (f_.DriverTakeFault(operation, sizeof operation, text, sizeof text) == 0) return {};
        DriverFault fault{Terminated(operation), Terminated(text)};
        // A fault is told even when the library names neither part of it.
        if (!fault) fault.text = "no reason given";
        return fault;
    }
    // Starts from what the ordinary queries give and lets the library's own statement replace
    // single fields. Fields not assigned below keep the queried value.
    DriverCapabilities Capabilities() override {
        DriverCapabilities c = CapabilitiesFromQueries(*this);
        if (!f_.DriverCapabilities) return c;
        orvanex_driver_capabilities stated{};
        // The size tells the library how large a structure this program was built with. The rest
        // is zeroed first, so a field the library leaves alone reads as 0: no fault reports, no
        // timers, and the queried electrodes and conversion time kept.
        stated.size = sizeof stated;
        f_.DriverCapabilities(&stated);
        c.reportsFaults = stated.reportsFaults != 0;
        // No electrode count at all is not stated: the queries answer for it.
        if (stated.electrodes != 0) c.electrodes = stated.electrodes;
        // Taken as stated, 0 included, unlike the electrode count above.
        c.timers = stated.timers;
        // Zero, a negative number, NaN or infinity is no usable conversion time; the value from
        // the queries then stays.
        if (std::isfinite(stated.conversionSeconds) && stated.conversionSeconds > 0)
            c.conversionSeconds = stated.conversionSeconds;
        return c;
    }

private:
    // A library that forgets the terminator must not make us read on.
    static std::string Terminated(char* buf) {
        // Overwrites the last byte whatever it holds, so a text that fills the whole buffer loses
        // its last character.
        buf[ORVANEX_DRIVER_TEXT_CAPACITY - 1] = '\0';
        return std::string(buf);
    }
    static std::string Text(void (*fn)(char*, size_t)) {
        char buf[ORVANEX_DRIVER_TEXT_CAPACITY] = {};
        fn(buf, sizeof buf);
        return Terminated(buf);
    }
    // A copy of the table: the pointers stay valid because the library is not closed once a driver
    // was made.
    LibraryFunctions f_;
};

} // namespace

// `error` is written on each return: the reason along with nullptr, or an empty text along with a
// driver.
std::unique_ptr<Driver> LoadDriverLibrary(const std::string& path, std::string& error) {
    // RTLD_NOW binds all undefined symbols here, so an incomplete library fails at loading and not
    // at some later call in a run. RTLD_LOCAL keeps its symbols from being used to resolve those
    // of libraries loaded afterwards.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Read once into a variable, since dlerror clears its message and a second call would give
        // null.
        const char* why = ::dlerror();
        error = "The driver library " + path +
                " cannot be loaded: " + (why ? why : "unknown reason") + ".";
        return nullptr;
    }
    // Shared exit for each refusal after a successful dlopen: it words the error, closes the
    // library and gives the nullptr to return. No pointer looked up through the handle may be
    // called afterwards.
    auto refuse = [&](const std::string& what) {
        error = "The driver library " + path + " was refused: " + what + ".";
        ::dlclose(handle);
        return nullptr;
    };
    // This has to come first: dlsym finds a function by name alone and knows nothing of its
    // signature, so only a matching version makes the casts below meaningful.
    auto version = reinterpret_cast<int (*)()>(::dlsym(handle, "orvanex_DriverAbiVersion"));
    if (!version) return refuse("it does not export orvanex_DriverAbiVersion");
    int v = version();
    if (v != ORVANEX_DRIVER_ABI_VERSION)
        return refuse("it speaks driver interface version " + std::to_string(v) +
                      ", this program needs version " + std::to_string(ORVANEX_DRIVER_ABI_VERSION));
    // The pointers start as null, which is how revision 1 functions remain for a library that does
    // not announce them.
    LibraryFunctions f;
    std::vector<std::string> missing;
// Looks up one function and notes its exported name if it is absent, without stopping, so that one
// refusal can list them all. For AdcIsReady it fills f.AdcIsReady from the symbol
// orvanex_AdcIsReady.
#define ORVANEX_RESOLVE(name)                                                                      \
    f.name = reinterpret_cast<decltype(f.name)>(::dlsym(handle, "orvanex_" #name));                \
    if (!f.name) missing.push_back("orvanex_" #name);
    ORVANEX_DRIVER_OPERATIONS(ORVANEX_RESOLVE)
    // Without orvanex_DriverAbiRevision a library is of revision 0: it loads,
    // and the additions are left out.
    auto revision = reinterpret_cast<int (*)()>(::dlsym(handle, "orvanex_DriverAbiRevision"));
    // Once a library claims revision 1 or higher, the additions are required as well: one that is
    // absent lands in `missing` and the library is refused.
    if (revision && revision() >= 1) {
        ORVANEX_DRIVER_REVISION_1(ORVANEX_RESOLVE)
    }
#undef ORVANEX_RESOLVE
    if (!missing.empty()) {
        std::string list;
        // Two absent functions give "it lacks the functions orvanex_AdcIsReady,
        // orvanex_DacIsReady"; the comma goes before each name but the first.
        for (std::size_t i = 0; i < missing.size(); ++i)
            list += (i ? ", " : "") + missing[i];
        return refuse(std::string(missing.size() == 1 ? "it lacks the function "
                                                      : "it lacks the functions ") +
                      list);
    }
    // Removes the text an earlier failed attempt may have left in the caller's string.
    error.clear();
    return std::make_unique<LibraryDriver>(f);
}

} // namespace orvanex
