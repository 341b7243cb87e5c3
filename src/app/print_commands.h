#pragma once
// The File menu's printing: page setup (105), Print (106, key F5: the print
// dialog first) and the Print button (106: at once). The printer confirmed in
// the print dialog, with its copies, receives the job and is kept for the
// next print; the button prints on that kept printer, else on the default.

namespace orvanex {

class MainWindow;

class PrintModule {
public:
    explicit PrintModule(MainWindow& window);

    // The report on the kept printer (else the default); true when printed.
    // While a report spools, the window's commands wait.
    bool PrintNow();
    // The print dialog on the kept settings; prints only when confirmed.
    void PrintCommand();
    void PageSetupCommand();

private:
    MainWindow& window_;
};

} // namespace orvanex
