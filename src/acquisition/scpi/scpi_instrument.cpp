/*
 * Drives a source-measure unit over a text link as an ADC, a DAC and a current source, and adds a
 * timer on the computer's clock. Connect opens the link, picks the dialect and sets the unit up
 * with its output off. Setters change the wanted state; ApplySense and ApplyOutput turn it into
 * commands that go through Set, which reads the unit's error queue after each one. The first
 * failure is kept as a fault until TakeFault collects it. mutex_ guards the link and the changing
 * state; the helpers that use them expect it held and do not take it.
 */
#include "acquisition/scpi/scpi_instrument.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace orvanex::scpi {
namespace {

constexpr double ProgramAdcScales[8] = {0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10};
// The driver interface's texts are at most 255 bytes.
constexpr std::size_t TextLimit = 255;
// Errors read after one command at most: a unit that keeps answering errors
// is not read forever.
constexpr int ErrorReadsAfterCommand = 16;

// A cut at 255 bytes may split a character, so trailing continuation bytes go first and then their
// lead byte. A complete multi-byte character at the very end goes too.
std::string Cut(std::string text) {
    if (text.size() > TextLimit) {
        text.resize(TextLimit);
        // Not within a UTF-8 sequence.
        while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
            text.pop_back();
        if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    }
    return text;
}

// Takes the largest prefix that keeps the number at 1 or more: 0.05 V gives "50 mV" and 1e-8 A
// gives "10 nA". The tolerance allows for rounding just below a step. Anything under 1 n is
// written without a prefix.
std::string ScaleText(double v, const char* unit) {
    static constexpr struct {
        double factor;
        const char* prefix;
    } prefixes[] = {{1, ""}, {1e-3, "m"}, {1e-6, "\u00b5"}, {1e-9, "n"}};
    for (const auto& p : prefixes)
        if (std::fabs(v) >= p.factor * (1 - 1e-9)) {
            char text[32];
            std::snprintf(text, sizeof text, "%g %s%s", v / p.factor, p.prefix, unit);
            return text;
        }
    char text[32];
    std::snprintf(text, sizeof text, "%g %s", v, unit);
    return text;
}

// The number an answer starts with ("-1.234E-01", "+0,\"No error\"").
bool LeadingNumber(const std::string& text, double& value, bool whole) {
    const char* begin = text.c_str();
    while (*begin == ' ')
        ++begin;
    char* end = nullptr;
    errno = 0;
    value = whole ? double(std::strtol(begin, &end, 10)) : std::strtod(begin, &end);
    if (end == begin || errno != 0) return false;
    while (*end == ' ')
        ++end;
    // A whole number may be followed by a comma and text, as error answers are; a measurement must
    // end the line, so "1.2,3.4" is refused.
    return whole ? (*end == ',' || *end == 0) : *end == 0;
}

} // namespace

std::unique_ptr<ScpiInstrument> ScpiInstrument::Connect(const Address& address, std::string& error,
                                                        const std::vector<Dialect>& extra) {
    std::unique_ptr<Transport> link =
        address.kind == Address::Kind::Tcp
            ? OpenTcp(address.host, address.port, address.line, error)
            : OpenSerial(address.path, address.serial, address.line, error);
    if (!link) return nullptr;
    const Dialect* named = nullptr;
    if (!address.dialect.empty() && !(named = DialectNamed(address.dialect, extra))) {
        std::string known;
        for (const std::vector<Dialect>* list : {&extra, &Dialects()})
            for (const Dialect& d : *list)
                known += (known.empty() ? "" : ", ") + d.name;
        error = "there is no SCPI dialect \"" + address.dialect + "\" (known: " + known + ")";
        return nullptr;
    }
    const std::string& identify = named ? named->identify : Dialects().front().identify;
    std::string identity;
    // The first answer names the unit and so the dialect.
    if (!link->WriteLine(identify, error) || !link->ReadLine(identity, error)) {
        error = identify + " had no answer: " + error;
        return nullptr;
    }
    // A named dialect is taken whatever the unit answered; otherwise the answer must hold a known
    // identity. The constructor receives a copy, so `extra` need not outlive this call.
    const Dialect* dialect = named ? named : DialectFor(identity, extra);
    if (!dialect) {
        error = "the unit \"" + identity +
                "\" is not one a known SCPI dialect serves; name one with ?dialect=common "
                "when it speaks that";
        return nullptr;
    }
    const double nplc = address.nplc ? *address.nplc : dialect->nplc;
    std::unique_ptr<ScpiInstrument> unit(
        new ScpiInstrument(std::move(link), *dialect, Cut(identity), nplc));
    {
        std::lock_guard lock(unit->mutex_);
        const Dialect& d = unit->dialect_;
        const char* op = "Connect";
        // The chain stops at the first step that fails. The smallest current range is set to match
        // currentRange_ = 0 in the constructor. clearStatus is written straight to the link, so
        // its failure lands in `error`, whereas Set records a fault.
        bool ok = unit->Set(op, d.reset) && unit->link_->WriteLine(d.clearStatus, error) &&
                  unit->Set(op, d.outputOff) && unit->Set(op, d.sourceCurrent) &&
                  unit->Set(op, WithValue(d.currentRange, d.currentRanges[0])) &&
                  unit->Set(op, WithValue(d.currentLevel, 0)) && unit->Set(op, d.senseVoltage) &&
                  unit->Set(op, WithValue(d.integration, nplc)) && unit->Set(op, d.twoWire);
        if (ok) unit->ApplySense(op);
        // Prefers the recorded fault, which also covers ApplySense, and falls back to `error` for
        // a failed clearStatus. On return the lock is released before `unit` is destroyed, which
        // matters because the destructor locks mutex_ again.
        if (DriverFault f = unit->TakeFaultUnlocked(); f || !ok) {
            error =
                "the unit \"" + unit->identity_ + "\" could not be set up: " + (f ? f.text : error);
            return nullptr;
        }
    }
    return unit;
}

// adcScales_ keeps the program's scales up to the unit's largest voltage range. With 20 V all
// eight fit and the start is index 5, the 2 V scale; with 0.2 V three fit and the start is index
// 2. One scale is always kept, because adcRange_ indexes the list without a check.
ScpiInstrument::ScpiInstrument(std::unique_ptr<Transport> link, Dialect dialect,
                               std::string identity, double nplc)
    : link_(std::move(link)), dialect_(std::move(dialect)), identity_(std::move(identity)),
      nplc_(nplc) {
    if (dialect_.currentRanges.size() > 8) dialect_.currentRanges.resize(8);
    const double largest = dialect_.voltageRanges.empty() ? 0 : dialect_.voltageRanges.back();
    for (double s : ProgramAdcScales)
        if (s <= largest * (1 + 1e-12)) adcScales_.push_back(s);
    if (adcScales_.empty()) adcScales_.push_back(ProgramAdcScales[0]);
    adcRange_ = std::min<int>(5, int(adcScales_.size()) - 1);
    currentRange_ = 0;
    timerStart_ = std::chrono::steady_clock::now();
}

ScpiInstrument::~ScpiInstrument() {
    // Nothing stays driven by a program that is gone.
    std::lock_guard lock(mutex_);
    // Only written: no fault could be collected from an object that is going away, so the error
    // queue is not read.
    if (link_->Open()) {
        std::string error;
        link_->WriteLine(dialect_.outputOff, error);
    }
}

// Gives the first scale that is large enough, which relies on ascending order: for {0.2, 2, 20} a
// request of 0.5 gives 1, and 50 gives 2, the largest there is. Zero, negative and NaN requests
// give 0. `scales` must not be empty, or the result is -1.
int ScpiInstrument::RangeFor(const std::vector<double>& scales, double fullScale) {
    if (!(fullScale > 0)) return 0;
    for (std::size_t i = 0; i < scales.size(); ++i)
        if (scales[i] >= fullScale * (1 - 1e-12)) return int(i);
    return int(scales.size()) - 1;
}

// Later faults are dropped until the first is taken, so the report names where the trouble began.
void ScpiInstrument::Fail(const char* operation, std::string text) {
    if (!fault_) fault_ = {operation, Cut(std::move(text))};
}

DriverFault ScpiInstrument::TakeFaultUnlocked() {
    DriverFault fault;
    std::swap(fault, fault_);
    return fault;
}

bool ScpiInstrument::Query(const char* operation, const std::string& command, std::string& answer) {
    std::string error;
    if (!link_->WriteLine(command, error) || !link_->ReadLine(answer, error)) {
        Fail(operation, link_->Name() + ": " + error + " (" + command + ")");
        return false;
    }
    return true;
}

// Reads the queue until the unit answers 0. With one error waiting, the first answer records the
// fault and the second, 0, ends the loop with false. An error left in the queue would be blamed on
// the next command. Sixteen errors in a row also end in false.
bool ScpiInstrument::CheckErrors(const char* operation, const std::string& after) {
    bool clean = true;
    for (int i = 0; i < ErrorReadsAfterCommand; ++i) {
        std::string answer;
        if (!Query(operation, dialect_.nextError, answer)) return false;
        double code = 0;
        if (!LeadingNumber(answer, code, true)) {
            Fail(operation, link_->Name() + ": the answer to " + dialect_.nextError +
                                " is no error number: \"" + answer + "\"");
            return false;
        }
        if (code == 0) return clean;
        Fail(operation, "the unit reports " + answer + " after \"" + after + "\"");
        clean = false;
    }
    return false;
}

// True only when the command was written and the unit then reported no error; ApplyOutput relies
// on this to record what the unit has accepted.
bool ScpiInstrument::Set(const char* operation, const std::string& command) {
    std::string error;
    if (!link_->WriteLine(command, error)) {
        Fail(operation, link_->Name() + ": " + error + " (" + command + ")");
        return false;
    }
    return CheckErrors(operation, command);
}

// Picks the smallest unit range that holds the program's scale and limits the voltage to the scale
// itself. With unit ranges 0.2, 2 and 20 V, the 0.5 V scale gives range 2 and compliance 0.5. The
// compliance is sent only once the range was accepted.
void ScpiInstrument::ApplySense(const char* operation) {
    const double scale = adcScales_[std::size_t(adcRange_)];
    const int unitRange = RangeFor(dialect_.voltageRanges, scale);
    if (Set(operation, WithValue(dialect_.voltageRange, dialect_.voltageRanges[unitRange])))
        Set(operation, WithValue(dialect_.voltageCompliance, scale));
}

// Derives output and level from connected_, active_ and dacValue_ and sends only what differs from
// outputOn_ and levelSent_. A dacValue_ of 0.5 on the 1e-3 A range gives 5e-4 A. Close means on
// with level 0; Open or disconnected means off, also with level 0. The records change only after
// Set succeeds, so a refused command is tried again on the next call.
void ScpiInstrument::ApplyOutput(const char* operation) {
    const bool on = connected_ && active_ != Mode::Open;
    const double level =
        on && active_ == Mode::Program ? dacValue_ * dialect_.currentRanges[currentRange_] : 0.0;
    // The level first: switching on drives what was set.
    if (level != levelSent_ && Set(operation, WithValue(dialect_.currentLevel, level)))
        levelSent_ = level;
    if (on != outputOn_ && Set(operation, on ? dialect_.outputOn : dialect_.outputOff))
        outputOn_ = on;
}

// --- common
bool ScpiInstrument::AdcIsReady() {
    std::lock_guard lock(mutex_);
    return link_->Open();
}
bool ScpiInstrument::DacIsReady() {
    return AdcIsReady();
}
bool ScpiInstrument::KvelIsReady() {
    return AdcIsReady();
}
bool ScpiInstrument::TimerIsReady() {
    return true;
}
std::string ScpiInstrument::AdcModuleName() {
    return Cut("Voltage measurement of " + identity_);
}
std::string ScpiInstrument::DacModuleName() {
    return Cut("Current level of " + identity_);
}
std::string ScpiInstrument::KvelModuleName() {
    std::lock_guard lock(mutex_);
    return Cut("SCPI source-measure unit " + identity_ + " (" + link_->Name() + ", dialect " +
               dialect_.name + ")");
}
std::string ScpiInstrument::TimerModuleName() {
    return "Computer's clock";
}
std::string ScpiInstrument::AdcOwner() {
    std::lock_guard lock(mutex_);
    return adcOwner_;
}
std::string ScpiInstrument::DacOwner() {
    std::lock_guard lock(mutex_);
    return dacOwner_;
}
std::string ScpiInstrument::KvelOwner() {
    std::lock_guard lock(mutex_);
    return kvelOwner_;
}
void ScpiInstrument::AdcSetOwner(const std::string& name) {
    std::lock_guard lock(mutex_);
    adcOwner_ = name;
}
void ScpiInstrument::DacSetOwner(const std::string& name) {
    std::lock_guard lock(mutex_);
    dacOwner_ = name;
}
void ScpiInstrument::KvelSetOwner(const std::string& name) {
    std::lock_guard lock(mutex_);
    kvelOwner_ = name;
}

// --- ADC
std::uint8_t ScpiInstrument::AdcFirstInput() {
    return SenseInput;
}
std::uint8_t ScpiInstrument::AdcLastInput() {
    return SenseInput;
}
std::string ScpiInstrument::AdcInputName(std::uint8_t input) {
    return input == SenseInput ? "Sense voltage" : std::string();
}
std::uint8_t ScpiInstrument::AdcFirstRange() {
    return 0;
}
std::uint8_t ScpiInstrument::AdcLastRange() {
    return std::uint8_t(adcScales_.size() - 1);
}
std::string ScpiInstrument::AdcRangeName(std::uint8_t input, std::uint8_t range) {
    if (input != SenseInput || range >= adcScales_.size()) return {};
    return ScaleText(adcScales_[range], "V");
}
std::string ScpiInstrument::AdcRangeNameFor(std::uint8_t input, double fullScale) {
    if (input != SenseInput) return {};
    return ScaleText(adcScales_[std::size_t(RangeFor(adcScales_, fullScale))], "V");
}
double ScpiInstrument::AdcRangeFullScale(std::uint8_t input, std::uint8_t range) {
    if (input != SenseInput || range >= adcScales_.size()) return 0;
    return adcScales_[range];
}
void ScpiInstrument::AdcSelectRange(std::uint8_t input, std::uint8_t range) {
    std::lock_guard lock(mutex_);
    if (input != SenseInput)
        Fail("AdcSelectRange", "the unit measures on input " + std::to_string(SenseInput) +
                                   " only, not on input " + std::to_string(input));
    if (range >= adcScales_.size()) {
        Fail("AdcSelectRange", "there is no range " + std::to_string(range));
        return;
    }
    adcRange_ = range;
    ApplySense("AdcSelectRange");
}
void ScpiInstrument::AdcSelectInput(std::uint8_t input, double fullScale) {
    std::lock_guard lock(mutex_);
    if (input != SenseInput)
        Fail("AdcSelectInput", "the unit measures on input " + std::to_string(SenseInput) +
                                   " only, not on input " + std::to_string(input));
    adcRange_ = RangeFor(adcScales_, fullScale);
    ApplySense("AdcSelectInput");
}
std::uint8_t ScpiInstrument::AdcCurrentInput() {
    return SenseInput;
}
std::uint8_t ScpiInstrument::AdcCurrentRange() {
    std::lock_guard lock(mutex_);
    return std::uint8_t(adcRange_);
}
void ScpiInstrument::AdcPrepare() {
    std::lock_guard lock(mutex_);
    pending_ = false;
}
// Sends the read command and leaves the answer on the link; while one is pending, another start
// does nothing. AdcReadRaw must collect it before a setter sends a command, because CheckErrors
// would otherwise take the voltage for the answer to its own question.
void ScpiInstrument::AdcStartConversion() {
    std::lock_guard lock(mutex_);
    std::string error;
    if (pending_) return;
    if (!link_->WriteLine(dialect_.read, error)) {
        Fail("AdcStartConversion", link_->Name() + ": " + error + " (" + dialect_.read + ")");
        return;
    }
    pending_ = true;
}
// Turns a voltage into a 16-bit code with 32768 as zero: 0.5 V on the 2 V scale gives floor(8192 +
// 0.5) + 32768 = 40960. With no conversion pending, or after a failure, the last good code comes
// back, and a failure also records a fault.
std::uint16_t ScpiInstrument::AdcReadRaw() {
    std::lock_guard lock(mutex_);
    if (!pending_) return lastRaw_;
    // Cleared before the read, so a failed one does not block the next start.
    pending_ = false;
    std::string answer, error;
    if (!link_->ReadLine(answer, error)) {
        Fail("AdcReadRaw", link_->Name() + ": " + error + " (" + dialect_.read + ")");
        return lastRaw_;
    }
    double v = 0;
    if (!LeadingNumber(answer, v, false) || !std::isfinite(v)) {
        Fail("AdcReadRaw", link_->Name() + ": the answer to " + dialect_.read +
                               " is not a voltage: \"" + answer + "\"");
        return lastRaw_;
    }
    const double fs = adcScales_[std::size_t(adcRange_)];
    // The compliance is the full scale: a reading held there is at the scale's end.
    double code = std::floor(v / fs * 32768.0 + 0.5) + 32768.0;
    // A positive full-scale reading would work out as 65536, one more than 16 bits hold, so both
    // ends are set outright.
    if (std::fabs(v) >= fs * (1 - 1e-9)) code = v < 0 ? 0.0 : 65535.0;
    lastRaw_ = std::uint16_t(std::clamp(code, 0.0, 65535.0));
    return lastRaw_;
}
double ScpiInstrument::AdcReadValue() {
    AdcStartConversion();
    return AdcRawToValue(AdcReadRaw());
}
// The inverse of the scaling in AdcReadRaw: 40960 on the 2 V scale gives 8192 * 2 / 32768 = 0.5 V.
// It uses the scale selected now, so a code has to be converted before the range changes.
double ScpiInstrument::AdcRawToValue(double raw) {
    std::lock_guard lock(mutex_);
    return (raw - 32768.0) * adcScales_[std::size_t(adcRange_)] / 32768.0;
}

// --- DAC: the level in units of the current range's full scale.
void ScpiInstrument::DacSelectRange(double) {}
std::string ScpiInstrument::DacRangeNameFor(double) {
    return "current level";
}
std::uint8_t ScpiInstrument::DacCurrentRange() {
    return 0;
}
// The value is a fraction of the current range's full scale; NaN and infinity become 0. Unless the
// source is connected and in Program mode, it is only stored and the level sent stays 0.
void ScpiInstrument::DacOutput(double value) {
    std::lock_guard lock(mutex_);
    dacValue_ = std::isfinite(value) ? value : 0.0;
    ApplyOutput("DacOutput");
}

// --- KVEL
bool ScpiInstrument::KvelHasElectrodes(std::uint8_t n) {
    return n == 2 || n == 4;
}
void ScpiInstrument::KvelSetElectrodes(std::uint8_t n) {
    std::lock_guard lock(mutex_);
    if (n != 2 && n != 4) {
        Fail("KvelSetElectrodes", "the unit connects 2 or 4 electrodes (two- or four-wire "
                                  "sensing), not " +
                                      std::to_string(n));
        return;
    }
    if (n != electrodes_ && Set("KvelSetElectrodes", n == 4 ? dialect_.fourWire : dialect_.twoWire))
        electrodes_ = n;
}
// The mode is only noted in selected_ until KvelActivate connects the source; once connected, it
// takes effect at once. The other two mode methods work the same way.
void ScpiInstrument::KvelModeProgram() {
    std::lock_guard lock(mutex_);
    selected_ = Mode::Program;
    if (connected_) active_ = selected_;
    ApplyOutput("KvelModeProgram");
}
void ScpiInstrument::KvelModeClose() {
    std::lock_guard lock(mutex_);
    selected_ = Mode::Close;
    if (connected_) active_ = selected_;
    ApplyOutput("KvelModeClose");
}
void ScpiInstrument::KvelModeOpen() {
    std::lock_guard lock(mutex_);
    selected_ = Mode::Open;
    if (connected_) active_ = selected_;
    ApplyOutput("KvelModeOpen");
}
void ScpiInstrument::KvelActivate() {
    std::lock_guard lock(mutex_);
    active_ = selected_;
    connected_ = true;
    ApplyOutput("KvelActivate");
}
// ApplyOutput runs first: with connected_ false it brings the level to 0 and switches the output
// off before the wiring goes back to two-wire.
void ScpiInstrument::KvelReset() {
    std::lock_guard lock(mutex_);
    connected_ = false;
    selected_ = active_ = Mode::Close;
    dacValue_ = 0;
    ApplyOutput("KvelReset");
    if (electrodes_ != 2 && Set("KvelReset", dialect_.twoWire)) electrodes_ = 2;
}
// Keeps the mode and dacValue_, so KvelActivate can bring the same level back; KvelReset drops
// both.
void ScpiInstrument::KvelStandby() {
    std::lock_guard lock(mutex_);
    connected_ = false;
    ApplyOutput("KvelStandby");
}
std::uint8_t ScpiInstrument::KvelFirstRange() {
    return 0;
}
std::uint8_t ScpiInstrument::KvelLastRange() {
    return std::uint8_t(dialect_.currentRanges.size() - 1);
}
std::string ScpiInstrument::KvelRangeName(std::uint8_t range) {
    if (range >= dialect_.currentRanges.size()) return {};
    return ScaleText(dialect_.currentRanges[range], "A");
}
double ScpiInstrument::KvelRangeFullScale(std::uint8_t range) {
    return range < dialect_.currentRanges.size() ? dialect_.currentRanges[range] : 0.0;
}
void ScpiInstrument::KvelSelectRange(std::uint8_t range) {
    std::lock_guard lock(mutex_);
    if (range >= dialect_.currentRanges.size()) {
        Fail("KvelSelectRange", "the unit has no current range " + std::to_string(range));
        return;
    }
    if (range == currentRange_) return;
    // The level stays in the range's units: zero it while the range changes.
    currentRange_ = range;
    if (Set("KvelSelectRange", WithValue(dialect_.currentRange, dialect_.currentRanges[range])))
        ApplyOutput("KvelSelectRange");
}
void ScpiInstrument::KvelSelectRangeFor(double fullScale) {
    const int r = RangeFor(dialect_.currentRanges, fullScale);
    KvelSelectRange(std::uint8_t(r));
}
std::string ScpiInstrument::KvelRangeNameFor(double fullScale) {
    return ScaleText(
        dialect_.currentRanges[std::size_t(RangeFor(dialect_.currentRanges, fullScale))], "A");
}
std::uint8_t ScpiInstrument::KvelCurrentRange() {
    std::lock_guard lock(mutex_);
    return std::uint8_t(currentRange_);
}
// Amperes per unit of the DAC value: on the 1e-3 A range, 0.5 stands for 5e-4 A.
double ScpiInstrument::KvelRangeFactor() {
    std::lock_guard lock(mutex_);
    return dialect_.currentRanges[std::size_t(currentRange_)];
}

// --- TIMERS: one, on this computer's clock.
void ScpiInstrument::TimerDelay(double milliseconds) {
    // The negated test makes NaN return at once too. mutex_ is not taken, so other threads can use
    // the unit during the sleep.
    if (!(milliseconds > 0) || !std::isfinite(milliseconds)) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(milliseconds * 1e-3));
}
// Gives handle 1 while the timer has no owner, else 0. Nothing is reserved here: the timer counts
// as taken once TimerSetOwner stores a name, and an empty name frees it.
std::uint8_t ScpiInstrument::TimerAllocate() {
    std::lock_guard lock(mutex_);
    return timerOwner_.empty() ? 1 : 0;
}
void ScpiInstrument::TimerSetOwner(std::uint8_t handle, const std::string& name) {
    std::lock_guard lock(mutex_);
    if (handle != 1) {
        Fail("TimerSetOwner", "there is no timer " + std::to_string(handle));
        return;
    }
    timerOwner_ = name;
}
void ScpiInstrument::TimerSetSpan(std::uint8_t handle, double) {
    std::lock_guard lock(mutex_);
    if (handle != 1) Fail("TimerSetSpan", "there is no timer " + std::to_string(handle));
}
void ScpiInstrument::TimerClear(std::uint8_t handle) {
    std::lock_guard lock(mutex_);
    if (handle != 1) {
        Fail("TimerClear", "there is no timer " + std::to_string(handle));
        return;
    }
    timerRunning_ = false;
}
void ScpiInstrument::TimerStart(std::uint8_t handle) {
    std::lock_guard lock(mutex_);
    if (handle != 1) {
        Fail("TimerStart", "there is no timer " + std::to_string(handle));
        return;
    }
    timerRunning_ = true;
    timerStart_ = std::chrono::steady_clock::now();
}
// Seconds since the last TimerStart; a cleared or unknown timer reads 0 and records no fault.
double ScpiInstrument::TimerElapsed(std::uint8_t handle) {
    std::lock_guard lock(mutex_);
    if (handle != 1 || !timerRunning_) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - timerStart_).count();
}

DriverFault ScpiInstrument::TakeFault() {
    std::lock_guard lock(mutex_);
    return TakeFaultUnlocked();
}

DriverCapabilities ScpiInstrument::Capabilities() {
    DriverCapabilities c;
    c.reportsFaults = true;
    // Bit n stands for n electrodes, so 2 and 4 give 4 + 16 = 20, the same counts
    // KvelHasElectrodes accepts.
    c.electrodes = std::uint8_t((1u << 2) | (1u << 4));
    c.timers = 1;
    // At the usual 50 Hz line.
    c.conversionSeconds = nplc_ / 50;
    // The compliance follows the sense range the potential axis selects.
    c.fullScaleIsCompliance = true;
    return c;
}

} // namespace orvanex::scpi
