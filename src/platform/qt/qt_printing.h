#pragma once
// The system's printers on Qt over CUPS: the default destination, the state
// of a named queue, and print jobs. A page for a printer is drawn by Qt as a
// PDF document in memory in the printer's own page format and resolution,
// written whole into a spool file in the temporary folder (a short write
// sends nothing: the disk is full), then sent to the queue here, piece by
// piece: the abort check runs between the pieces, a halted job is cancelled
// in the queue, and every refusal of the server comes back as the job's
// outcome (Qt's own submission would drop it). A PDF file is drawn the same
// way and handed to the caller, or written through a save file.
// Needs a QGuiApplication.

#include "platform/printer_host.h"

namespace orvanex::qt {

class QtPrinters final : public PrinterHost {
public:
    std::string DefaultPrinterName() override;
    PrinterInfo QueryPrinter(const std::string& name) override;
    std::unique_ptr<PagedSurface> AcquirePrinterSurface(const PrintRequest& request) override;
};

} // namespace orvanex::qt
