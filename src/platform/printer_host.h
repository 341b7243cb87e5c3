#pragma once
// The printers of the system: which one is the default, what state a named
// one is in, and print jobs on them (or into a PDF file). The window
// framework offers it, and so does a printer host without a window for the
// command line.

#include "platform/common_dialogs.h"
#include "platform/surface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvanex {

enum class PageOrientation { Portrait, Landscape };

// Where a print job goes and how.
struct PrintRequest {
    // The printer and the copies, as the print dialog left them.
    PrintSetup setup{};
    // Not empty: the pages go to a PDF file of this path instead of a printer.
    std::string outputFile;
    PageOrientation orientation = PageOrientation::Portrait;
    std::string documentName; // the job's name in the printer's queue
    // Dots per inch of a PDF file's pages; 0 the device's own.
    int dotsPerInch = 0;
    // With outputFile: not null, the finished PDF document is put here when
    // the surface is ended, for the caller to write the file (so that a
    // failed write is seen and an existing file survives it); null, the
    // host writes the file itself.
    std::vector<std::uint8_t>* pdfBytes = nullptr;
};

struct PrinterInfo {
    bool exists = false;
    bool stopped = false;       // jobs wait in the queue until it is started again
    bool acceptingJobs = false; // false: the queue refuses new jobs
    bool operator==(const PrinterInfo&) const = default;
};

class PrinterHost {
public:
    virtual ~PrinterHost() = default;
    // The system's default printer; empty when none is set up (or the print
    // service cannot be reached).
    virtual std::string DefaultPrinterName() = 0;
    virtual PrinterInfo QueryPrinter(const std::string& name) = 0;
    // A print job, on its first page; nullptr when the printer (or the file)
    // cannot be opened. The job is complete once the surface is ended or
    // destroyed. On the user-interface thread.
    virtual std::unique_ptr<PagedSurface> AcquirePrinterSurface(const PrintRequest& request) = 0;
};

} // namespace orvanex
