#include "app/print_commands.h"

#include "app/ids.h"
#include "app/main_window.h"
#include "printing/page_setup.h"
#include "printing/report.h"

namespace orvanex {

PrintModule::PrintModule(MainWindow& window) : window_(window) {
    CommandTable& table = window.Commands();
    table.Register(ids::CmdPageSetup, "Page setup", [this] { PageSetupCommand(); });
    table.Register(ids::CmdPrint, "Print", [this] { PrintCommand(); });
    table.RegisterButton(ids::CmdPrint, "Print button", [this] { PrintNow(); });
}

bool PrintModule::PrintNow() {
    WindowFramework& ui = window_.Ui();
    PrintServices services{ui, &ui, [&ui](const MessageBoxRequest& r) { ui.ShowMessageBox(r); }};
    // The window repaints while the page spools, but takes no command: the
    // document stays as it was printed and the window is not closed under
    // the job.
    window_.SetBusy(true);
    const bool printed = PrintReport(services, window_.Doc(), window_.PrintSettings());
    window_.SetBusy(false);
    return printed;
}

void PrintModule::PrintCommand() {
    if (!window_.Ui().PrintDialog(window_.PrintSettings())) return;
    PrintNow();
}

void PrintModule::PageSetupCommand() {
    EditPageLayout(window_.Ui(), window_.Doc().Config.Page);
}

} // namespace orvanex
