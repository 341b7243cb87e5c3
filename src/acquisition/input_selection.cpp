/*
 * Fills two dialogs from the driver. The input dialog maps list positions to input numbers through
 * the first input noted at set-up, so SetUp must run before Ok. The test dialog starts a timer at
 * set-up and, on each tick, asks the four modules again for name and readiness.
 */
#include "acquisition/input_selection.h"

namespace orvanex {

void AdcInputDialog::SetUp(DialogControls& controls) {
    controls.SetCaption(driver_.AdcModuleName());
    first_ = driver_.AdcFirstInput();
    const int last = driver_.AdcLastInput();
    controls.ClearList(InputList);
    // Counted in int: a module whose last input is 255 must not wrap around.
    for (int input = first_; input <= last; ++input)
        controls.AddListItem(InputList, driver_.AdcInputName(std::uint8_t(input)));
    // Computed in int so that an input below the first goes negative: with first input 1, input 3
    // is item 2, while input 0 gives -1 and selects nothing.
    const int item = int(input_) - int(first_);
    controls.SetListSelection(InputList,
                              item >= 0 && item < controls.ListCount(InputList) ? item : -1);
}

bool AdcInputDialog::Ok(DialogControls& controls) {
    const int item = controls.ListSelection(InputList);
    if (item >= 0 && item < controls.ListCount(InputList)) input_ = std::uint8_t(first_ + item);
    return true;
}

void ModuleTestDialog::SetUp(DialogControls& controls) {
    controls.SetTimer(PollTimer, PollMilliseconds);
}

void ModuleTestDialog::OnTimer(DialogControls& controls, int timerId) {
    if (timerId != PollTimer) return;
    struct Row {
        int nameField;
        std::string (Driver::*name)();
        bool (Driver::*ready)();
    };
    // Pairs each name field with the driver methods that fill it, so one loop serves the four
    // modules.
    static constexpr Row rows[] = {
        {AdcName, &Driver::AdcModuleName, &Driver::AdcIsReady},
        {DacName, &Driver::DacModuleName, &Driver::DacIsReady},
        {KvelName, &Driver::KvelModuleName, &Driver::KvelIsReady},
        {TimerName, &Driver::TimerModuleName, &Driver::TimerIsReady},
    };
    for (const Row& row : rows) {
        controls.SetText(row.nameField, (driver_.*row.name)());
        controls.SetText(row.nameField + 1, (driver_.*row.ready)() ? "OK" : "not ready");
    }
}

} // namespace orvanex
