/*
 * Fills a list with the ADC's inputs and turns the chosen list position back into an input number;
 * the first input's number, saved at set-up, links the two.
 */
#include "acquisition/adc_input_dialog.h"

namespace orvanex {

void AdcInputDialog::SetUp(DialogControls& controls) {
    controls.SetCaption(driver_.AdcModuleName());
    first_ = driver_.AdcFirstInput();
    const int last = driver_.AdcLastInput();
    controls.ClearList(InputList);
    // Counted in int: a module whose last input is 255 must not wrap around.
    for (int input = first_; input <= last; ++input)
        controls.AddListItem(InputList, driver_.AdcInputName(std::uint8_t(input)));
    // With first input 1 and current input 3 this is item 2.
    const int item = int(input_) - int(first_);
    controls.SetListSelection(InputList,
                              item >= 0 && item < controls.ListCount(InputList) ? item : -1);
}

bool AdcInputDialog::Ok(DialogControls& controls) {
    const int item = controls.ListSelection(InputList);
    if (item >= 0 && item < controls.ListCount(InputList)) input_ = std::uint8_t(first_ + item);
    return true;
}

} // namespace orvanex
