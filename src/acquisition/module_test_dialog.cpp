/*
 * Refreshes four rows of text from a timer: SetUp starts it, and each tick asks the driver again,
 * remembering nothing between ticks.
 */
#include "acquisition/module_test_dialog.h"

namespace orvanex {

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
    // Member pointers let one loop serve every row; a new row needs the following field number
    // free too, as 101 and 102 here.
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
