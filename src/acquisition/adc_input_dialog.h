#pragma once
// The choice of the ADC input that measures the cell potential (ADC_INPUT).
// Like the module test it talks to the instrument without claiming it: it
// selects, claims or resets nothing.

#include "driver/driver.h"
#include "platform/dialog_host.h"

#include <cstdint>

namespace orvanex {

constexpr const char* AdcInputResource = "ADC_INPUT";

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

} // namespace orvanex
