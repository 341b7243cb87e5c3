#pragma once
// The two dialogs that talk to the instrument without claiming it: the
// choice of the ADC input that measures the cell potential (ADC_INPUT) and
// the module test (DEVICE_TEST_0), which keeps polling the four modules for
// their identification and readiness while it is open. Neither selects,
// claims or resets anything.

#include "driver/driver.h"
#include "platform/dialog_host.h"

#include <cstdint>

namespace orvanex {

constexpr const char* AdcInputResource = "ADC_INPUT";
constexpr const char* ModuleTestResource = "DEVICE_TEST_0";

// Lists the ADC's inputs under the module's name and offers `current`. The
// choice is handed out by Input() and meant to be taken only after OK.
class AdcInputDialog : public Dialog {
public:
    static constexpr int InputList = 101;

    AdcInputDialog(Driver& driver, std::uint8_t current) : driver_(driver), input_(current) {}

    void SetUp(DialogControls& controls) override;
    // With no item selected (the input the dialog was given is not one the
    // module lists) OK accepts and keeps that input: no selection is ever
    // turned into an input number.
    bool Ok(DialogControls& controls) override;

    std::uint8_t Input() const { return input_; }

private:
    Driver& driver_;
    std::uint8_t input_;
    std::uint8_t first_ = 0; // the input of list item 0, as listed at set-up
};

// Shows each module's identification and "OK" or "not ready", refreshed
// every 400 ms; the fields stay empty until the first tick.
class ModuleTestDialog : public Dialog {
public:
    static constexpr int PollTimer = 1;
    static constexpr int PollMilliseconds = 400;
    // Name fields; each module's state field is the next number.
    static constexpr int AdcName = 101;
    static constexpr int DacName = 103;
    static constexpr int KvelName = 105;
    static constexpr int TimerName = 107;

    explicit ModuleTestDialog(Driver& driver) : driver_(driver) {}

    void SetUp(DialogControls& controls) override;
    void OnTimer(DialogControls& controls, int timerId) override;

private:
    Driver& driver_;
};

} // namespace orvanex
