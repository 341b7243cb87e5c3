/*
 * Registers two commands whose handlers each build a dialog on the window's devices and run it
 * modally, one writing its result back to the document's configuration.
 */
#include "app/device_dialogs.h"

#include "acquisition/adc_input_dialog.h"
#include "acquisition/module_test_dialog.h"
#include "app/ids.h"
#include "app/main_window.h"

namespace orvanex {

// The handlers capture the window, not this module, so the window must outlive them.
DeviceDialogsModule::DeviceDialogsModule(MainWindow& window) {
    window.Commands().Register(ids::CmdAdcModule, "ADC module",
                               [&window] { ChooseAdcInput(window); });
    window.Commands().Register(ids::CmdModuleInfo, "Module Info",
                               [&window] { ShowModuleTest(window); });
}

void ChooseAdcInput(MainWindow& window) {
    // A reference, so the assignment after OK reaches the document itself.
    std::uint8_t& input = window.Doc().Config.AdcInput;
    AdcInputDialog dialog(window.Devices(), input);
    if (window.Ui().RunModal(AdcInputResource, dialog) == DialogOk) input = dialog.Input();
}

void ShowModuleTest(MainWindow& window) {
    ModuleTestDialog dialog(window.Devices());
    window.Ui().RunModal(ModuleTestResource, dialog);
    // Reached however the dialog ends, since its result is ignored.
    window.RepaintNow();
}

} // namespace orvanex
