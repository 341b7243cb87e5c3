#pragma once
// The File menu's printing: page setup (105), Print (106, key F5: the print
// dialog first) and the Print button (106: at once). The printer confirmed in
// the print dialog, with its copies, receives the job and is kept for the
// next dialog; the button prints one copy on that printer while the system
// knows it, else on the default printer, saying so.

#include "platform/common_dialogs.h"

namespace orvanex {

class MainWindow;

class PrintModule {
public:
    explicit PrintModule(MainWindow& window);

    // The report as the print dialog left the settings; true when printed.
    // While a report spools, the window's commands wait.
    bool PrintNow();
    // The Print button: one copy on the printer last chosen in the dialog
    // while it exists, else on the default printer; true when printed.
    bool PrintButton();
    // The print dialog on the kept settings; prints only when confirmed.
    void PrintCommand();
    void PageSetupCommand();

private:
    bool Print(const PrintSetup& setup);

    MainWindow& window_;
};

} // namespace orvanex
