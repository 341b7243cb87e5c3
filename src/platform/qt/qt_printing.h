#pragma once
// The system's printers on Qt over CUPS: the default destination, the state
// of a named queue, and print jobs. A page for a printer is drawn by Qt into
// a spool file in the printer's own page format and resolution, then sent to
// the queue here, piece by piece: the abort check runs between the pieces,
// a halted job is cancelled in the queue, and every refusal of the server
// comes back as the job's outcome (Qt's own submission would drop it).
// A PDF file is written by Qt directly. Needs a QGuiApplication.

#include "platform/printer_host.h"

namespace orvanex::qt {

class QtPrinters final : public PrinterHost {
public:
    std::string DefaultPrinterName() override;
    PrinterInfo QueryPrinter(const std::string& name) override;
    std::unique_ptr<PagedSurface> AcquirePrinterSurface(const PrintRequest& request) override;
};

} // namespace orvanex::qt
