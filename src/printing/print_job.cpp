/*
 * Carries one report from printer lookup to the queue or a PDF file. StartDocument records a
 * problem in fault_ instead of showing it, and EndPage shows it later; what happens while spooling
 * arrives in outcome_, and a failed file write in writeFailed_. Succeeded needs all three clear
 * and the page ended. While the device spools, it calls AbortCheck, which lets the cancel window
 * set userAbort_.
 */
#include "printing/print_job.h"

#include "files/file_io.h"
#include "model/utf8.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace orvanex {

// Status 0 finds the empty text of Done, -4 its own message, an unlisted -9 "Printing Halted" and
// an unlisted 7 nothing.
std::string PrinterStatusText(int status) {
    for (const SpoolerResult& r : SpoolerResults)
        if (r.status == status) return r.text;
    return status < 0 ? SpoolerResultOf(PrintOutcome::Halted).text : "";
}

void PrintJob::CancelDialog::SetUp(DialogControls& c) {
    // The flag is the job's own, held by reference, so a press is seen by AbortCheck at once.
    userAbort_ = false;
    c.SetFocus(102);
}

PrintJob::PrintJob(PrintServices services, PrintSetup setup, std::string outputFile)
    : services_(std::move(services)), setup_(std::move(setup)), outputFile_(std::move(outputFile)) {
    // The parameters have been moved from, so the members are read here. For a PDF file device_
    // stays empty.
    if (outputFile_.empty())
        device_ = setup_.printerName.empty() ? services_.printers.DefaultPrinterName()
                                             : setup_.printerName;
}

// The surface is released by hand because it is declared before userAbort_ and cancelWindow_: left
// to the members' own destruction it would outlive what its abort check uses.
PrintJob::~PrintJob() {
    // A failed job's surface goes with the job.
    surface_.reset();
    cancelWindow_.reset();
}

void PrintJob::StartDocument(const std::string& name) {
    outcome_ = PrintOutcome::Done;
    fault_ = PrintJobFault::None;
    // Printer checks only; a PDF file skips them. Each failure returns before a surface exists, so
    // Page() gives nullptr and the caller draws nothing.
    if (outputFile_.empty()) {
        if (device_.empty()) {
            fault_ = PrintJobFault::NoDefaultPrinter;
            return;
        }
        const PrinterInfo info = services_.printers.QueryPrinter(device_);
        if (!info.exists) {
            fault_ = PrintJobFault::PrinterMissing;
            return;
        }
        if (!info.acceptingJobs) {
            fault_ = PrintJobFault::PrinterRefusesJobs;
            return;
        }
        // Not a fault: the queue still takes the job, and EndPage tells the user that it waits.
        stopped_ = info.stopped;
    }
    PrintRequest request;
    request.setup = setup_;
    request.setup.printerName = device_;
    request.outputFile = outputFile_;
    // The document is collected in memory, and EndPage writes the file only after the page has
    // ended well.
    if (!outputFile_.empty()) request.pdfBytes = &pdf_;
    request.documentName = name;
    surface_ = services_.printers.AcquirePrinterSurface(request);
    if (!surface_) {
        fault_ = PrintJobFault::CannotOpen;
        return;
    }
    if (services_.dialogs)
        cancelWindow_ = services_.dialogs->OpenModeless("PIABORT", cancelDialog_);
    // Without a cancel window nobody could set the flag, so no check is installed.
    if (cancelWindow_) surface_->SetAbortCheck([this] { return AbortCheck(); });
}

bool PrintJob::AbortCheck() {
    // Handling events may run the cancel dialog's OnCommand, so the flag is read again for the
    // answer. Once it is set, no more events are handled here.
    if (!userAbort_ && services_.dialogs) services_.dialogs->ProcessPendingEvents();
    return !userAbort_;
}

void PrintJob::EndPage() {
    if (fault_ != PrintJobFault::None) {
        Show(FaultText(), MessageIcon::Stop);
        return;
    }
    if (outcome_ == PrintOutcome::Done && surface_) {
        surface_->End();
        outcome_ = surface_->Outcome();
    }
    // Set for a failed outcome too; Succeeded tests the outcome separately. After a fault it stays
    // false.
    ended_ = true;
    if (outcome_ != PrintOutcome::Done) {
        Show(SpoolerResultOf(outcome_).text, MessageIcon::Stop);
        return;
    }
    if (!outputFile_.empty()) {
        // Too little space is reported as ENOSPC without starting the write. The access call tells
        // the message whether a file of that name already exists.
        const FileResult written =
            TooLittleSpaceFor(outputFile_, pdf_.size())
                ? FileResult::Failure(CannotWriteMessage(outputFile_, SystemReason(ENOSPC),
                                                         ::access(outputFile_.c_str(), F_OK) == 0))
                : WriteFileAtomically(outputFile_, pdf_);
        pdf_.clear();
        if (!written.ok()) {
            // outcome_ stays Done, so PrinterStatus still gives 0; this flag is what makes
            // Succeeded false.
            writeFailed_ = true;
            Show(written.message, MessageIcon::Stop);
            return;
        }
    }
    if (stopped_)
        Show("The printer \"" + TextForMessage(device_) +
                 "\" is stopped: the report waits in its queue until the printer is started "
                 "again.",
             MessageIcon::Information);
}

void PrintJob::EndDocument() {
    // A failed job keeps its surface until the destructor. A failed PDF write does not count as
    // failed here, since outcome_ is still Done.
    if (outcome_ == PrintOutcome::Done && fault_ == PrintJobFault::None) surface_.reset();
    if (cancelWindow_) {
        cancelWindow_->Close();
        cancelWindow_.reset();
    }
}

std::string PrintJob::FaultText() const {
    switch (fault_) {
    case PrintJobFault::None:
        return {};
    case PrintJobFault::NoDefaultPrinter:
        return "No default printer is set up: the report was not printed.";
    case PrintJobFault::PrinterMissing:
        return "The printer \"" + TextForMessage(device_) +
               "\" is not known to the system: the report was not "
               "printed.";
    case PrintJobFault::PrinterRefusesJobs:
        return "The printer \"" + TextForMessage(device_) +
               "\" does not accept jobs: the report was not printed.";
    case PrintJobFault::CannotOpen:
        return outputFile_.empty() ? "The printer \"" + TextForMessage(device_) +
                                         "\" cannot be opened: the report was not printed."
                                   : "The file \"" + TextForMessage(outputFile_) +
                                         "\" cannot be written: the report was not "
                                         "printed.";
    }
    return {};
}

void PrintJob::Show(const std::string& text, MessageIcon icon) {
    // Calling an empty std::function would throw, so a job without a message handler stays silent.
    if (services_.show) services_.show({text, "", MessageButtons::Ok, icon});
}

} // namespace orvanex
