#include "app/print_commands.h"

#include "app/ids.h"
#include "app/main_window.h"
#include "model/utf8.h"
#include "printing/page_setup.h"
#include "printing/report.h"

namespace orvanex {

PrintModule::PrintModule(MainWindow& window) : window_(window) {
    CommandTable& table = window.Commands();
    table.Register(ids::CmdPageSetup, "Page setup", [this] { PageSetupCommand(); });
    table.Register(ids::CmdPrint, "Print", [this] { PrintCommand(); });
    table.RegisterButton(ids::CmdPrint, "Print button", [this] { PrintButton(); });
}

bool PrintModule::Print(const PrintSetup& setup) {
    WindowFramework& ui = window_.Ui();
    PrintServices services{ui, &ui, [&ui](const MessageBoxRequest& r) { ui.ShowMessageBox(r); }};
    // The window repaints while the page spools, but takes no command: the
    // document stays as it was printed and the window is not closed under
    // the job.
    window_.SetBusy(true);
    const bool printed = PrintReport(services, window_.Doc(), setup);
    window_.SetBusy(false);
    return printed;
}

bool PrintModule::PrintNow() {
    return Print(window_.PrintSettings());
}

bool PrintModule::PrintButton() {
    WindowFramework& ui = window_.Ui();
    PrintSetup setup = window_.PrintSettings();
    // One copy, whatever the dialog last asked for.
    setup.copies = 1;
    if (!setup.printerName.empty() && !ui.QueryPrinter(setup.printerName).exists) {
        const std::string gone = setup.printerName;
        setup.printerName.clear();
        const std::string fallback = ui.DefaultPrinterName();
        // Without a default printer the job says so itself.
        if (!fallback.empty())
            ui.ShowMessageBox({"The printer \"" + TextForMessage(gone) +
                                   "\" chosen in the print dialog is no longer known to the "
                                   "system: the report goes to the default printer \"" +
                                   TextForMessage(fallback) + "\".",
                               "", MessageButtons::Ok, MessageIcon::Information});
    }
    return Print(setup);
}

void PrintModule::PrintCommand() {
    if (!window_.Ui().PrintDialog(window_.PrintSettings())) return;
    PrintNow();
}

void PrintModule::PageSetupCommand() {
    Document& doc = window_.Doc();
    EditPageLayout(window_.Ui(), doc.Config.Page, doc.Analysis.printResults);
}

} // namespace orvanex
