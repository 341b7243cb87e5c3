/*
 * Simulates an ADC, a DAC, a galvanostat and timers around a computed cell or a reference
 * resistor. The DAC voltage times the galvanostat range gives a current, which ApplySource queues
 * with its time; AdcReadRaw delivers the queue to the load, takes the potential at the end of the
 * conversion, adds noise and range errors and rounds to a 16-bit code. Current flows only after
 * program mode is selected and KvelActivate has connected the load, and a new code needs
 * AdcStartConversion before each read. Time is either real or a virtual count, and one mutex
 * guards the changing state.
 */
#include "simulator/simulated_instrument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <thread>

namespace orvanex::sim {
namespace {

constexpr int AdcInputs = 8;
// Full scales in volts, ascending because RangeFor takes the first one large enough. Scales and
// names share their index, so they must be changed together.
constexpr double AdcScales[8] = {0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10};
constexpr const char* AdcNames[8] = {"50 mV", "100 mV", "200 mV", "500 mV",
                                     "1 V",   "2 V",    "5 V",    "10 V"};
constexpr double DacScales[4] = {1.25, 2.5, 5, 10};
constexpr const char* DacNames[4] = {"1.25 V", "2.5 V", "5 V", "10 V"};
// Amperes that one volt of the DAC stands for in each range, before the output errors are applied.
constexpr double KvelScales[8] = {1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1};
constexpr const char* KvelNames[8] = {"10 nA",       "100 nA", "1 \u00b5A", "10 \u00b5A",
                                      "100 \u00b5A", "1 mA",   "10 mA",     "100 mA"};

// Advances the caller's `x` on each call, so repeated calls spread one 64-bit seed over as many
// different words as a generator needs.
std::uint64_t SplitMix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A resistance with its SI prefix: 10000 gives "10 kΩ".
std::string OhmText(double ohms) {
    static constexpr const char* prefixes[] = {"", "k", "M", "G", "T"};
    int group = 0;
    // The threshold lies a hair below 1000, so a value that rounding left just under it reads "1
    // k" and not "1000 ". 2200000 is divided twice and gives 2.2 with M; beyond T the number just
    // grows.
    while (group < 4 && std::fabs(ohms) >= 1000 * (1 - 1e-9)) {
        ohms /= 1000;
        ++group;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.4g %s\u03a9", ohms, prefixes[group]);
    return text;
}

// `k` must lie between 1 and 63: with 0 the right shift would be by 64 bits, which the language
// leaves undefined.
std::uint64_t Rotl(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
}

} // namespace

// One entry per ADC range in each list. The values are fixed, so a correction determined in one
// run still fits the next; AdcReadRaw takes the offset as a fraction of full scale.
RangeErrors AdcErrorTable() {
    return {{0.0021, -0.0013, 0.0009, -0.0006, 0.0004, -0.0003, 0.0002, 0.0001},
            {0.0032, -0.0025, 0.0018, -0.0041, 0.0027, -0.0015, 0.0036, -0.0022}};
}

// Indexed by the galvanostat range, not by that of the DAC: ApplySource applies them to the DAC
// voltage before scaling it to a current.
RangeErrors OutputErrorTable() {
    return {{0.004, -0.003, 0.0025, -0.002, 0.0015, -0.001, 0.0012, -0.0008},
            {-0.006, 0.0045, -0.0035, 0.005, -0.004, 0.003, -0.0025, 0.002}};
}

SimulatedInstrument::SimulatedInstrument(const SimulatorConfig& config) : config_(config) {
    origin_ = std::chrono::steady_clock::now();
    // random_device delivers 32 bits at a time, so two draws fill the 64-bit seed.
    std::uint64_t seed =
        config_.seed ? *config_.seed
                     : (std::uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
    // Seed advances `seed`, and SetUpLabNoise below continues from what is left. Swapping the two
    // would change the noise that a fixed seed produces.
    white_.Seed(seed);
    if (config_.adc_errors) adcErrors_ = AdcErrorTable();
    if (config_.output_errors) outputErrors_ = OutputErrorTable();
    // Must be known before SetUpLabNoise, which derives the density of the white noise from it.
    conversionTime_ = config_.conversion_us * 1e-6;
    SetUpLabNoise(seed);
    adcInput_ = config_.adc_cell_input;
    // The smallest electrode count on offer is the starting one: with 3 and 4 offered it is 3.
    // KvelReset chooses in the same way.
    for (int n = 2; n <= 4; ++n)
        if (config_.electrodes[n]) {
            electrodes_ = n;
            break;
        }
    load_ = config_.load;
    cell_ = MakeCell(config_);
    reference_ = std::make_unique<ResistorCell>(config_.reference_ohm);
    std::string dir = config_.lock_dir.empty() ? DefaultLockDirectory() : config_.lock_dir;
    adcLock_ = std::make_unique<InstrumentLock>(dir, "adc");
    dacLock_ = std::make_unique<InstrumentLock>(dir, "dac");
    kvelLock_ = std::make_unique<InstrumentLock>(dir, "kvel");
    timers_.resize(std::size_t(config_.timers));
    // Lock names count from 1 like the timer handles, so handle 1 is "timer1" in every process
    // that uses the same directory.
    for (std::size_t i = 0; i < timers_.size(); ++i)
        timers_[i].lock = std::make_unique<InstrumentLock>(dir, "timer" + std::to_string(i + 1));
}

SimulatedInstrument::~SimulatedInstrument() = default;

// The caller holds mutex_. The virtual clock stands still between calls; only AdcStartConversion
// and TimerDelay move it on.
double SimulatedInstrument::NowLocked() {
    if (config_.clock == ClockKind::Virtual) return virtualNow_;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
}

double SimulatedInstrument::Now() {
    std::lock_guard lock(mutex_);
    return NowLocked();
}

void SimulatedInstrument::NormalSource::Seed(std::uint64_t& seed) {
    for (auto& word : state)
        word = SplitMix(seed);
    // A spare left from before would otherwise come out as the first number after reseeding.
    haveSpare = false;
}

// The polar method: a random point in the unit circle gives two independent normal numbers, one
// returned now and one kept for the next call.
double SimulatedInstrument::NormalSource::Next() {
    if (haveSpare) {
        haveSpare = false;
        return spare;
    }
    auto next = [this] {
        std::uint64_t result = Rotl(state[1] * 5, 7) * 9;
        std::uint64_t t = state[1] << 17;
        state[2] ^= state[0];
        state[3] ^= state[1];
        state[1] ^= state[2];
        state[0] ^= state[3];
        state[2] ^= t;
        state[3] = Rotl(state[3], 45);
        // The top 53 bits fill a double exactly: first a number from 0 up to but not including 1,
        // then stretched to the interval from -1 to 1.
        return double(result >> 11) * 0x1.0p-53 * 2 - 1;
    };
    double u, v, s;
    // Points outside the circle would spoil the distribution, and s = 0 would put an infinite
    // logarithm into the next step. About 79 % of the points are accepted.
    do {
        u = next();
        v = next();
        s = u * u + v * v;
    } while (s >= 1 || s == 0);
    double m = std::sqrt(-2 * std::log(s) / s);
    spare = v * m;
    haveSpare = true;
    return u * m;
}

double SimulatedInstrument::Noise() {
    // Without noise no number is drawn. The negated comparison also catches NaN.
    if (!(config_.noise_uV > 0)) return 0;
    return white_.Next() * config_.noise_uV * 1e-6;
}

void SimulatedInstrument::SetUpLabNoise(std::uint64_t seed) {
    // The 1/f noise has a generator of its own, so switching it on leaves the white noise sequence
    // of a given seed unchanged.
    std::uint64_t pinkSeed = seed ^ 0x6C61622D6E6F6973ull;
    pinkSource_.Seed(pinkSeed);
    humAmplitude_ = config_.hum_uV * 1e-6;
    humOmega_ = 2 * std::numbers::pi * config_.hum_Hz;
    humPhase_ = config_.hum_phase_deg * std::numbers::pi / 180;
    drift_ = config_.drift_uV_s * 1e-6;
    const double sigma = config_.noise_uV * 1e-6, corner = config_.noise_corner_Hz;
    if (corner > 0 && sigma > 0) {
        // One-sided density of the white noise, 2 sigma^2 T; the 1/f noise
        // h/f meets it at the corner. Relaxations of variance v, a factor r
        // apart, sum to v / (f ln r): v = h ln r. From 1 mHz (slower changes
        // are drift) to a decade above the corner, at most to the Nyquist
        // frequency of the conversions.
        const double white = 2 * sigma * sigma * conversionTime_;
        const double ratio = std::sqrt(10.0);
        const double variance = white * corner * std::log(ratio);
        // With a corner of 10 Hz and conversions of 10 us, the limit is the smaller of 100 Hz and
        // 50 kHz. From 1 mHz in half-decade steps that makes 11 relaxations; the tolerance in the
        // loop keeps rounding from losing the last.
        const double top = std::min(10 * corner, 0.5 / conversionTime_);
        for (double f = 1e-3; f <= top * (1 + 1e-9); f *= ratio)
            pink_.push_back({1 / (2 * std::numbers::pi * f), std::sqrt(variance), 0.0, 0.0});
        for (Relaxation& r : pink_)
            r.value = r.sigma * PinkNormal(); // stationary from the start
    }
    // Lets AdcReadRaw skip LabNoise altogether when hum, drift and 1/f noise are all absent.
    lab_ = humAmplitude_ > 0 || drift_ != 0 || !pink_.empty();
}

double SimulatedInstrument::LabNoise(double t) {
    // Proportional to the time since the start, not to the number of conversions: 2 uV/s amounts
    // to 120 uV after a minute.
    double v = drift_ * t;
    if (humAmplitude_ > 0) v += humAmplitude_ * std::sin(humOmega_ * t + humPhase_);
    for (Relaxation& r : pink_) {
        // A slow relaxation moves little within a sixteenth of its time
        // constant: it is brought up to date only that often.
        double dt = t - r.at;
        // A relaxation with a time constant of 1.6 s gets a new value after 0.1 s at the earliest;
        // until then its old one is added.
        if (dt >= r.tau / 16) {
            if (dt != r.dt) { // on the virtual clock nearly always the same
                r.dt = dt;
                // Exact for any step length: the old value keeps the share `decay`, and the fresh
                // noise supplies just the variance lost, so the total stays at sigma squared
                // however irregular the conversions are.
                r.decay = std::exp(-dt / r.tau);
                r.spread = r.sigma * std::sqrt(1 - r.decay * r.decay);
            }
            r.value = r.value * r.decay + r.spread * PinkNormal();
            r.at = t;
        }
        v += r.value;
    }
    return v;
}

CellModel& SimulatedInstrument::Load() {
    return load_ == LoadKind::Reference ? *reference_ : *cell_;
}

// Gathers all settings that shape the source and queues them with the present time; the caller
// holds mutex_. Each setter that touches one of them ends here. The load is not computed yet, so
// that setters stay quick.
void SimulatedInstrument::ApplySource() {
    Source s;
    s.compliance = config_.compliance_V;
    // Both the close and the open mode, as well as a disconnected load, leave the source undriven.
    s.driving = connected_ && active_ == Mode::Program;
    if (s.driving) {
        // 0.5 V on range 5 (1 mA) gives 0.5 mA, apart from the gain and offset errors of that
        // range.
        int r = kvelRange_;
        s.current =
            (dacValue_ * (1 + outputErrors_.gain[r]) + outputErrors_.offset[r]) * KvelScales[r];
    }
    bool echem = load_ == LoadKind::Cell && config_.cell == CellKind::Electrochemical;
    double counter = echem ? config_.echem_counter_ohm : 0.0;
    // Two electrodes measure across both leads, three across one, four across none. With leads of
    // 10 ohm and a counter resistance of 50 ohm the measured series part is 70, 10 or 0 ohm, while
    // the current always passes 70.
    int leadsMeasured = electrodes_ == 2 ? 2 : electrodes_ == 3 ? 1 : 0;
    s.seriesMeasured = config_.lead_ohm * leadsMeasured + (electrodes_ == 2 ? counter : 0.0);
    s.seriesTotal = 2 * config_.lead_ohm + counter;
    // The queue has a fixed size; when it is full the waiting changes are delivered first, in
    // order, so none is lost.
    if (pendingCount_ == int(pending_.size())) SettleSources();
    pending_[std::size_t(pendingCount_++)] = PendingSource{&Load(), NowLocked(), s};
}

// Hands the queued changes to their loads in the order and with the times at which they were made.
// It has to run before a load is asked for its potential, switched or reset, or the load would
// answer from an outdated source.
void SimulatedInstrument::SettleSources() {
    for (int i = 0; i < pendingCount_; ++i) {
        const PendingSource& p = pending_[std::size_t(i)];
        p.load->SetSource(p.t, p.source);
    }
    pendingCount_ = 0;
}

void SimulatedInstrument::SetLoad(LoadKind load) {
    std::lock_guard lock(mutex_);
    if (load == load_) return;
    // The old load must first receive its waiting changes, which are earlier than the
    // disconnection that follows. Only then does load_ change, since Load() still has to mean the
    // old one here.
    SettleSources();
    Load().SetSource(NowLocked(), Source{});
    load_ = load;
    ApplySource();
}

// The potential of the load itself, without noise, range errors or rounding, and without using up
// a conversion.
double SimulatedInstrument::CellPotentialNow() {
    std::lock_guard lock(mutex_);
    SettleSources();
    return connected_ ? Load().Potential(NowLocked()) : 0.0;
}

double SimulatedInstrument::CellCurrentNow() {
    std::lock_guard lock(mutex_);
    SettleSources();
    // Current() takes no time, so the load is first brought to the present by asking for its
    // potential; the result is not needed.
    Load().Potential(NowLocked());
    return Load().Current();
}

// Picks the smallest range that holds `fullScale`: 0.3 V on the ADC gives index 3 (500 mV). Zero,
// a negative value and NaN give the first range, and a value beyond the largest gives the last.
int SimulatedInstrument::RangeFor(const double* scales, int count, double fullScale) {
    if (!(fullScale > 0)) return 0;
    for (int i = 0; i < count; ++i)
        if (scales[i] >= fullScale * (1 - 1e-12)) return i;
    return count - 1;
}

// Takes mutex_ itself, so it must be called without it, as the module name methods do. The lock
// covers only load_; the configuration is not changed after construction.
std::string SimulatedInstrument::LoadText() {
    LoadKind load;
    {
        std::lock_guard lock(mutex_);
        load = load_;
    }
    if (load == LoadKind::Reference) return OhmText(config_.reference_ohm) + " reference resistor";
    switch (config_.cell) {
    case CellKind::Resistor:
        return OhmText(config_.resistor_ohm) + " resistor cell";
    case CellKind::Randles:
        return "Randles dummy cell";
    case CellKind::Electrochemical:
        break;
    }
    return "electrochemical cell";
}

// --- common
bool SimulatedInstrument::AdcIsReady() {
    return !config_.unplugged_adc;
}
bool SimulatedInstrument::DacIsReady() {
    return !config_.unplugged_dac;
}
bool SimulatedInstrument::KvelIsReady() {
    return !config_.unplugged_kvel;
}
bool SimulatedInstrument::TimerIsReady() {
    return !config_.unplugged_timers;
}
std::string SimulatedInstrument::AdcModuleName() {
    return "Simulated ADC, 16 bit, 8 inputs; load: " + LoadText();
}
std::string SimulatedInstrument::DacModuleName() {
    return "Simulated DAC, 16 bit";
}
std::string SimulatedInstrument::KvelModuleName() {
    return "Simulated galvanostat KVEL; load: " + LoadText();
}
std::string SimulatedInstrument::TimerModuleName() {
    return "Simulated timers";
}

// The file lock keeps other processes out, but the lock object itself has unprotected state;
// mutex_ orders the threads of this process around it, here and in the setters.
std::string SimulatedInstrument::AdcOwner() {
    std::lock_guard lock(mutex_);
    return adcLock_->Owner();
}
std::string SimulatedInstrument::DacOwner() {
    std::lock_guard lock(mutex_);
    return dacLock_->Owner();
}
std::string SimulatedInstrument::KvelOwner() {
    std::lock_guard lock(mutex_);
    return kvelLock_->Owner();
}
void SimulatedInstrument::AdcSetOwner(const std::string& name) {
    std::lock_guard lock(mutex_);
    adcLock_->SetOwner(name);
}
void SimulatedInstrument::DacSetOwner(const std::string& name) {
    std::lock_guard lock(mutex_);
    dacLock_->SetOwner(name);
}
void SimulatedInstrument::KvelSetOwner(const std::string& name) {
    std::lock_guard lock(mutex_);
    kvelLock_->SetOwner(name);
}

// --- ADC
std::uint8_t SimulatedInstrument::AdcFirstInput() {
    return 0;
}
std::uint8_t SimulatedInstrument::AdcLastInput() {
    return AdcInputs - 1;
}

std::string SimulatedInstrument::AdcInputName(std::uint8_t input) {
    if (input >= AdcInputs) return {};
    // Short enough for the 20 characters the dialogs show.
    std::string name = "Input " + std::to_string(input);
    if (input == config_.adc_cell_input) name += " (cell)";
    return name;
}

std::uint8_t SimulatedInstrument::AdcFirstRange() {
    return 0;
}
std::uint8_t SimulatedInstrument::AdcLastRange() {
    return 7;
}

std::string SimulatedInstrument::AdcRangeName(std::uint8_t input, std::uint8_t range) {
    if (input >= AdcInputs || range > 7) return {};
    return AdcNames[range];
}

std::string SimulatedInstrument::AdcRangeNameFor(std::uint8_t input, double fullScale) {
    if (input >= AdcInputs) return {};
    return AdcNames[RangeFor(AdcScales, 8, fullScale)];
}

double SimulatedInstrument::AdcRangeFullScale(std::uint8_t input, std::uint8_t range) {
    if (input >= AdcInputs || range > 7) return 0;
    return AdcScales[range];
}

// Input and range are checked one by one: with a valid input and a wrong range the input is still
// switched, the range stays, and a fault is recorded.
void SimulatedInstrument::AdcSelectRange(std::uint8_t input, std::uint8_t range) {
    std::lock_guard lock(mutex_);
    if (input < AdcInputs)
        adcInput_ = input;
    else
        Fail("AdcSelectRange", "there is no input " + std::to_string(input));
    if (range <= 7)
        adcRange_ = range;
    else
        Fail("AdcSelectRange", "there is no range " + std::to_string(range));
}

void SimulatedInstrument::AdcSelectInput(std::uint8_t input, double fullScale) {
    std::lock_guard lock(mutex_);
    if (input < AdcInputs)
        adcInput_ = input;
    else
        Fail("AdcSelectInput", "there is no input " + std::to_string(input));
    // The range follows `fullScale` even when the input was refused.
    adcRange_ = RangeFor(AdcScales, 8, fullScale);
}

std::uint8_t SimulatedInstrument::AdcCurrentInput() {
    std::lock_guard lock(mutex_);
    return std::uint8_t(adcInput_);
}
std::uint8_t SimulatedInstrument::AdcCurrentRange() {
    std::lock_guard lock(mutex_);
    return std::uint8_t(adcRange_);
}

void SimulatedInstrument::AdcPrepare() {
    std::lock_guard lock(mutex_);
    // Discards a conversion already started: without a new start, AdcReadRaw then returns the
    // previous code.
    conversionPending_ = false;
}

void SimulatedInstrument::AdcStartConversion() {
    std::lock_guard lock(mutex_);
    if (config_.clock == ClockKind::Virtual) {
        // The virtual clock jumps to the end of the conversion at once. On the real clock only the
        // end is noted, and AdcReadRaw waits for it.
        virtualNow_ += conversionTime_;
        conversionAt_ = virtualNow_;
    } else {
        conversionAt_ = NowLocked() + conversionTime_;
    }
    conversionPending_ = true;
}

std::uint16_t SimulatedInstrument::AdcReadRaw() {
    std::lock_guard lock(mutex_);
    // Each start yields one new code. Reading again repeats the last one without drawing new
    // noise.
    if (!conversionPending_) return lastRaw_;
    conversionPending_ = false;
    // The cell is computed while the conversion runs, so the model's cost
    // (with that of the source changes since the last conversion) hides
    // inside the conversion time instead of adding to it.
    SettleSources();
    double v = 0;
    // Other inputs, or a disconnected load, contribute 0 V, but noise and range errors are still
    // added.
    if (connected_ && adcInput_ == config_.adc_cell_input) v = Load().Potential(conversionAt_);
    v += Noise();
    if (lab_) [[unlikely]]
        v += LabNoise(conversionAt_);
    const double fs = AdcScales[adcRange_];
    v = v * (1 + adcErrors_.gain[adcRange_]) + adcErrors_.offset[adcRange_] * fs;
    // Zero volts is the code 32768. On the 1 V range 0.25 V gives 8192 + 32768 = 40960, and +1 V
    // would be 65536, which the clamp below limits to 65535.
    double code = std::floor(v / fs * 32768.0 + 0.5) + 32768.0;
    // A value that is not finite becomes mid-scale, because converting it to an integer would be
    // undefined.
    lastRaw_ = std::uint16_t(std::clamp(std::isfinite(code) ? code : 32768.0, 0.0, 65535.0));
    // Waits out the rest of the conversion by spinning, with mutex_ held, so other calls into the
    // instrument wait as well.
    if (config_.clock == ClockKind::Real)
        while (NowLocked() < conversionAt_) {
        }
    return lastRaw_;
}

double SimulatedInstrument::AdcReadValue() {
    return AdcRawToValue(AdcReadRaw());
}

// Uses the range selected now, so a code must be converted before another range is chosen. `raw`
// is a double so that averaged codes work too: 40960 on the 1 V range gives 0.25 V.
double SimulatedInstrument::AdcRawToValue(double raw) {
    std::lock_guard lock(mutex_);
    return (raw - 32768.0) * AdcScales[adcRange_] / 32768.0;
}

// --- DAC
void SimulatedInstrument::DacSelectRange(double fullScale) {
    std::lock_guard lock(mutex_);
    dacRange_ = RangeFor(DacScales, 4, fullScale);
    // The output keeps its voltage as far as the new range allows. The positive end is one code
    // short of full scale: 5 V becomes about 2.49992 V on the 2.5 V range.
    dacValue_ = std::clamp(dacValue_, -DacScales[dacRange_], DacScales[dacRange_] * 32767 / 32768);
    ApplySource();
}

std::string SimulatedInstrument::DacRangeNameFor(double fullScale) {
    return DacNames[RangeFor(DacScales, 4, fullScale)];
}

std::uint8_t SimulatedInstrument::DacCurrentRange() {
    std::lock_guard lock(mutex_);
    return std::uint8_t(dacRange_);
}

void SimulatedInstrument::DacOutput(double value) {
    std::lock_guard lock(mutex_);
    const double fs = DacScales[dacRange_];
    double code = std::isfinite(value) ? std::round(value / fs * 32768.0) : 0.0;
    code = std::clamp(code, -32768.0, 32767.0);
    // Keeps the voltage the rounded code stands for, not the one requested: 1 V on the 2.5 V range
    // is 13107.2, thus code 13107 and 0.999985 V.
    dacValue_ = code * fs / 32768.0;
    ApplySource();
}

// --- KVEL
bool SimulatedInstrument::KvelHasElectrodes(std::uint8_t n) {
    // The bounds are tested first, because `n` serves as the index into the configuration.
    return n >= 2 && n <= 4 && config_.electrodes[n];
}

void SimulatedInstrument::KvelSetElectrodes(std::uint8_t n) {
    std::lock_guard lock(mutex_);
    if (n < 2 || n > 4 || !config_.electrodes[n]) {
        Fail("KvelSetElectrodes",
             "the connection with " + std::to_string(n) + " electrodes is not offered");
        return;
    }
    electrodes_ = n;
    ApplySource();
}

void SimulatedInstrument::KvelModeProgram() {
    std::lock_guard lock(mutex_);
    // The choice is remembered in selected_ and becomes active at once only when the load is
    // connected; otherwise it waits for KvelActivate. The two other modes work alike.
    selected_ = Mode::Program;
    if (connected_) {
        active_ = selected_;
        ApplySource();
    }
}

void SimulatedInstrument::KvelModeClose() {
    std::lock_guard lock(mutex_);
    selected_ = Mode::Close;
    if (connected_) {
        active_ = selected_;
        ApplySource();
    }
}

void SimulatedInstrument::KvelModeOpen() {
    std::lock_guard lock(mutex_);
    selected_ = Mode::Open;
    if (connected_) {
        active_ = selected_;
        ApplySource();
    }
}

void SimulatedInstrument::KvelActivate() {
    std::lock_guard lock(mutex_);
    active_ = selected_;
    connected_ = true;
    ApplySource();
}

// Disconnects and returns both loads to their start, but leaves the DAC voltage and the current
// range as they are; these count again once program mode is activated.
void SimulatedInstrument::KvelReset() {
    std::lock_guard lock(mutex_);
    connected_ = false;
    selected_ = active_ = Mode::Close;
    for (int n = 2; n <= 4; ++n)
        if (config_.electrodes[n]) {
            electrodes_ = n;
            break;
        }
    // Changes still in the queue are older than the reset; delivered after it they would disturb
    // the fresh loads with past times.
    SettleSources();
    double now = NowLocked();
    cell_->SetSource(now, Source{});
    reference_->SetSource(now, Source{});
    cell_->Reset(now);
    reference_->Reset(now);
    ApplySource();
}

// Keeps the selected mode, so KvelActivate alone resumes it.
void SimulatedInstrument::KvelStandby() {
    std::lock_guard lock(mutex_);
    connected_ = false;
    ApplySource();
}

std::uint8_t SimulatedInstrument::KvelFirstRange() {
    return 0;
}
std::uint8_t SimulatedInstrument::KvelLastRange() {
    return 7;
}

std::string SimulatedInstrument::KvelRangeName(std::uint8_t range) {
    return range <= 7 ? KvelNames[range] : std::string();
}

double SimulatedInstrument::KvelRangeFullScale(std::uint8_t range) {
    return range <= 7 ? KvelScales[range] : 0.0;
}

void SimulatedInstrument::KvelSelectRange(std::uint8_t range) {
    std::lock_guard lock(mutex_);
    if (range > 7) {
        Fail("KvelSelectRange", "there is no range " + std::to_string(range));
        return;
    }
    kvelRange_ = range;
    ApplySource();
}

void SimulatedInstrument::KvelSelectRangeFor(double fullScale) {
    std::lock_guard lock(mutex_);
    kvelRange_ = RangeFor(KvelScales, 8, fullScale);
    ApplySource();
}

std::string SimulatedInstrument::KvelRangeNameFor(double fullScale) {
    return KvelNames[RangeFor(KvelScales, 8, fullScale)];
}

std::uint8_t SimulatedInstrument::KvelCurrentRange() {
    std::lock_guard lock(mutex_);
    return std::uint8_t(kvelRange_);
}

// The nominal amperes per volt of the DAC; the simulated output errors are not included, so the
// actual current can differ from it.
double SimulatedInstrument::KvelRangeFactor() {
    std::lock_guard lock(mutex_);
    return KvelScales[kvelRange_];
}

// --- TIMERS
SimulatedInstrument::Timer* SimulatedInstrument::TimerFor(std::uint8_t handle) {
    // Handles start at 1; 0 is what TimerAllocate returns when no timer is free.
    if (handle == 0 || handle > timers_.size()) return nullptr;
    return &timers_[handle - 1];
}

SimulatedInstrument::Timer* SimulatedInstrument::TimerFor(const char* operation,
                                                          std::uint8_t handle) {
    Timer* t = TimerFor(handle);
    if (!t) Fail(operation, "there is no timer " + std::to_string(handle));
    return t;
}

void SimulatedInstrument::Fail(const char* operation, std::string text) {
    // Only the first fault is kept until TakeFault collects it, since later ones are often its
    // consequences. The caller holds mutex_.
    if (!fault_) fault_ = {operation, std::move(text)};
}

DriverFault SimulatedInstrument::TakeFault() {
    std::lock_guard lock(mutex_);
    DriverFault fault;
    // Swapping with an empty fault both returns the stored one and makes room for the next.
    std::swap(fault, fault_);
    return fault;
}

DriverCapabilities SimulatedInstrument::Capabilities() {
    DriverCapabilities c;
    c.reportsFaults = true;
    // Bit n stands for n electrodes: with 2 and 4 on offer the mask is 4 + 16 = 20.
    for (int n = 2; n <= 4; ++n)
        if (config_.electrodes[n]) c.electrodes |= std::uint8_t(1u << n);
    c.timers = std::uint8_t(std::min<std::size_t>(timers_.size(), 255));
    c.conversionSeconds = conversionTime_;
    return c;
}

void SimulatedInstrument::TimerDelay(double milliseconds) {
    std::unique_lock lock(mutex_);
    if (!(milliseconds > 0) || !std::isfinite(milliseconds)) return;
    if (config_.clock == ClockKind::Virtual) {
        virtualNow_ += milliseconds * 1e-3;
        return;
    }
    double until = NowLocked() + milliseconds * 1e-3;
    // Released before the wait, so other threads can use the instrument meanwhile. That is why the
    // lambda reads the steady clock itself: NowLocked is meant for holders of the mutex.
    lock.unlock();
    auto now = [this] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
    };
    // Sleep for the bulk, spin for the last millisecond.
    if (milliseconds > 2)
        std::this_thread::sleep_for(std::chrono::duration<double>((milliseconds - 1) * 1e-3));
    while (now() < until) {
    }
}

// Finds a timer that no process holds but does not reserve it: it becomes the caller's only when
// TimerSetOwner claims the lock.
std::uint8_t SimulatedInstrument::TimerAllocate() {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < timers_.size(); ++i)
        if (!timers_[i].lock->Held()) return std::uint8_t(i + 1);
    return 0;
}

void SimulatedInstrument::TimerSetOwner(std::uint8_t handle, const std::string& name) {
    std::lock_guard lock(mutex_);
    if (Timer* t = TimerFor("TimerSetOwner", handle)) t->lock->SetOwner(name);
}

void SimulatedInstrument::TimerSetSpan(std::uint8_t handle, double seconds) {
    std::lock_guard lock(mutex_);
    if (Timer* t = TimerFor("TimerSetSpan", handle)) t->span = seconds;
}

void SimulatedInstrument::TimerClear(std::uint8_t handle) {
    std::lock_guard lock(mutex_);
    if (Timer* t = TimerFor("TimerClear", handle)) {
        // A cleared timer stands still and reads 0 until TimerStart, which always counts from zero
        // again.
        t->running = false;
        t->start = NowLocked();
    }
}

void SimulatedInstrument::TimerStart(std::uint8_t handle) {
    std::lock_guard lock(mutex_);
    if (Timer* t = TimerFor("TimerStart", handle)) {
        t->running = true;
        t->start = NowLocked();
    }
}

double SimulatedInstrument::TimerElapsed(std::uint8_t handle) {
    std::lock_guard lock(mutex_);
    Timer* t = TimerFor("TimerElapsed", handle);
    if (!t || !t->running) return 0;
    return std::max(0.0, NowLocked() - t->start);
}

} // namespace orvanex::sim
