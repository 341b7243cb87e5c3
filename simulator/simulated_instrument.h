#pragma once
// The simulated galvanostat: an ADC with eight inputs and eight ranges, a
// DAC, the KVEL device with eight current decades and the cell switching,
// and the timers, all behind the driver interface. The cell (or the
// reference resistor) is a model from cells.h; its time is the instrument's
// clock, real or virtual.

#include "driver/driver.h"
#include "simulator/cells.h"
#include "simulator/instrument_lock.h"
#include "simulator/simulator_config.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace orvanex::sim {

// Per-range imperfections of the simulated converter and current output.
struct RangeErrors {
    std::array<double, 8> offset{}; // ADC: fraction of full scale; output: nominal units
    std::array<double, 8> gain{};   // relative: 0.002 = 0.2 % too high
};
RangeErrors AdcErrorTable();
RangeErrors OutputErrorTable();

class SimulatedInstrument final : public Driver {
public:
    explicit SimulatedInstrument(const SimulatorConfig& config = {});
    ~SimulatedInstrument() override;

    const SimulatorConfig& Config() const { return config_; }
    // Connects the configured cell or the reference resistor.
    void SetLoad(LoadKind load);
    // The instrument's clock in seconds (virtual or since construction).
    double Now();
    // Potential that the ADC would see now, before errors and noise.
    double CellPotentialNow();
    // Current flowing through the load now.
    double CellCurrentNow();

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

    // Refused arguments (an input, range, electrode count or timer handle
    // the instrument does not have) are its faults; the call changes nothing.
    DriverFault TakeFault() override;
    DriverCapabilities Capabilities() override;

private:
    enum class Mode { Program, Close, Open };
    struct Timer {
        std::unique_ptr<InstrumentLock> lock;
        double span = 0;
        double start = 0;
        bool running = false;
    };

    double NowLocked();
    double Noise();
    // Hum, 1/f noise and drift at the input at time t: 0 unless configured.
    double LabNoise(double t);
    void SetUpLabNoise(std::uint64_t seed);
    double PinkNormal() { return pinkSource_.Next(); }
    void ApplySource(); // the source as the device state now defines it
    // Brings the loads up to date with the source changes not yet handed to
    // them; every use of a load comes after it.
    void SettleSources();
    CellModel& Load();
    // The load connected now, as the identification texts name it.
    std::string LoadText();
    Timer* TimerFor(std::uint8_t handle);
    // The timer of `handle`, or null with the fault of `operation` kept.
    Timer* TimerFor(const char* operation, std::uint8_t handle);
    // Keeps the fault unless an earlier one is still untaken. Under the lock.
    void Fail(const char* operation, std::string text);
    static int RangeFor(const double* scales, int count, double fullScale);

    SimulatorConfig config_;
    std::mutex mutex_;
    // clock
    double virtualNow_ = 0;
    std::chrono::steady_clock::time_point origin_;
    // Standard normal numbers: xoshiro256** feeding the polar method, the
    // second of each pair kept for the next call.
    struct NormalSource {
        std::uint64_t state[4];
        double spare = 0;
        bool haveSpare = false;
        void Seed(std::uint64_t& seed);
        double Next();
    };
    // noise
    NormalSource white_;
    RangeErrors adcErrors_, outputErrors_;
    // ADC
    int adcInput_ = 2;
    int adcRange_ = 5;
    double conversionTime_ = 0;
    double conversionAt_ = 0;
    bool conversionPending_ = false;
    std::uint16_t lastRaw_ = 32768;
    // DAC
    int dacRange_ = 1;
    double dacValue_ = 0; // after quantisation, in nominal units
    // KVEL
    int kvelRange_ = 4;
    Mode selected_ = Mode::Close;
    Mode active_ = Mode::Close;
    bool connected_ = false;
    int electrodes_ = 2;
    LoadKind load_ = LoadKind::Cell;
    std::unique_ptr<CellModel> cell_;
    std::unique_ptr<CellModel> reference_;
    // Source changes are handed to the load when it is next used, in the
    // order made, with their own times: the electrochemical cell re-solves
    // up to the instant of a change, and so that work falls into the next
    // conversion (in real time, inside its conversion time) instead of the
    // call that changes the output. A handful of changes come together at
    // most (mode, electrodes, output); more settle the earlier ones first.
    struct PendingSource {
        CellModel* load = nullptr;
        double t = 0;
        Source source;
    };
    std::array<PendingSource, 4> pending_;
    int pendingCount_ = 0;
    // ownership
    std::unique_ptr<InstrumentLock> adcLock_, dacLock_, kvelLock_;
    std::vector<Timer> timers_;
    DriverFault fault_;
    // The lab's noise, on a stream of its own so that the white noise stays
    // the same with or without it. The 1/f noise is a sum of relaxations
    // (Ornstein-Uhlenbeck processes) half a decade apart, each brought to
    // the time of a conversion with its exact transition.
    bool lab_ = false;
    double humAmplitude_ = 0, humOmega_ = 0, humPhase_ = 0, drift_ = 0;
    struct Relaxation {
        double tau, sigma, value, at;
        double dt = -1, decay = 0, spread = 0; // of the last update's interval
    };
    std::vector<Relaxation> pink_;
    NormalSource pinkSource_; // a stream of its own: the white one stays as it was
};

} // namespace orvanex::sim
