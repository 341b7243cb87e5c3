#pragma once
// A SCPI source-measure unit as the galvanostat, behind the driver
// interface: the current source is the KVEL device (its current ranges the
// unit's), the level the DAC, the voltage measurement the ADC (one input,
// ranges on the program's scale; the unit's own sense range and voltage
// compliance follow the one selected), the timers the computer's clock.
// Open circuit is the output off, closed circuit a zero-current source.
//
// Every setting is followed by a read of the unit's error queue, so an
// error the unit reports becomes the driver's fault; so does a lost
// connection, an answer that is no number and one that does not come
// within the address's timeout (after which the connection is closed).

#include "acquisition/scpi/address.h"
#include "acquisition/scpi/dialect.h"
#include "acquisition/scpi/transport.h"
#include "driver/driver.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace orvanex::scpi {

// The input the unit's voltage measurement is offered as: the program's
// default input, so a run needs no other setting.
constexpr std::uint8_t SenseInput = 2;

class ScpiInstrument final : public Driver {
public:
    // Connects, asks *IDN?, chooses the dialect (the address's, else the
    // one that knows the answer) and sets the unit up with its output off.
    // Null with `error` when any of it fails.
    // `extra`: dialects of a file, looked at before the built-in ones.
    static std::unique_ptr<ScpiInstrument> Connect(const Address& address, std::string& error,
                                                   const std::vector<Dialect>& extra = {});
    ~ScpiInstrument() override;

    const std::string& Identity() const { return identity_; }
    const Dialect& UsedDialect() const { return dialect_; }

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

private:
    enum class Mode { Program, Close, Open };
    ScpiInstrument(std::unique_ptr<Transport> link, Dialect dialect, std::string identity,
                   double nplc);

    // Under the lock. False, with the fault of `operation` kept, when the
    // command could not be sent or the unit reported an error after it.
    bool Set(const char* operation, const std::string& command);
    bool Query(const char* operation, const std::string& command, std::string& answer);
    bool CheckErrors(const char* operation, const std::string& after);
    void Fail(const char* operation, std::string text);
    // Sends what the source should be now: output, level.
    void ApplyOutput(const char* operation);
    // The unit's sense range and compliance for the ADC range selected.
    void ApplySense(const char* operation);
    static int RangeFor(const std::vector<double>& scales, double fullScale);
    DriverFault TakeFaultUnlocked();

    std::mutex mutex_;
    std::unique_ptr<Transport> link_;
    Dialect dialect_;
    std::string identity_;
    double nplc_;
    std::vector<double> adcScales_;
    DriverFault fault_;
    // ADC
    int adcRange_ = 0;
    bool pending_ = false;
    std::uint16_t lastRaw_ = 32768;
    // source
    int currentRange_ = 0;
    double dacValue_ = 0;
    Mode selected_ = Mode::Close, active_ = Mode::Close;
    bool connected_ = false;
    int electrodes_ = 2;
    // what the unit was last told
    bool outputOn_ = false;
    double levelSent_ = 0;
    // owners and the one timer
    std::string adcOwner_, dacOwner_, kvelOwner_, timerOwner_;
    std::chrono::steady_clock::time_point timerStart_;
    bool timerRunning_ = false;
};

} // namespace orvanex::scpi
