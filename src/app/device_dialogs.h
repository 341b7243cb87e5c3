#pragma once
// The Setup and Help commands that look at the instrument without opening
// it: the choice of the ADC input (601) and the module test (702).

namespace orvanex {

class MainWindow;

// The module: commands 601 and 702.
struct DeviceDialogsModule {
    explicit DeviceDialogsModule(MainWindow& window);
};

// Runs the input selection; only OK changes the Settings' AdcInput. Nothing
// is redrawn.
void ChooseAdcInput(MainWindow& window);
// Runs the module test, then redraws the window at once.
void ShowModuleTest(MainWindow& window);

} // namespace orvanex
