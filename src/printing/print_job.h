#pragma once
// The print job of the report: finds the printer (the one the print dialog
// left, else the system's default), creates its surface, keeps the modeless
// "Report printing" window with its Cancel button on screen while the page
// spools, ends the page and the document and turns failures into messages.
//
// Calling order: construct (open), StartDocument, draw on Surface(),
// EndPage, EndDocument, destroy (close). Failures are reported once, at
// EndPage.

#include "platform/dialog_host.h"
#include "platform/printer_host.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvanex {

// How each outcome of a job reads as the spooler's result, in one place: its
// code (0 after a good start, negative when the job failed) and the message
// a failure shows.
struct SpoolerResult {
    PrintOutcome outcome;
    std::int16_t status;
    const char* text; // empty for the outcome that did not fail
};
inline constexpr SpoolerResult SpoolerResults[] = {
    {PrintOutcome::Done, 0, ""},
    {PrintOutcome::GeneralError, -1, "General Printer Error"},
    {PrintOutcome::Halted, -2, "Printing Halted"},                         // the Cancel button
    {PrintOutcome::CancelledInSpooler, -3, "Printing Terminated by User"}, // in the queue
    {PrintOutcome::DiskFull, -4, "No disk space for spooling"},
    {PrintOutcome::OutOfMemory, -5, "No memory space for spooling"},
};

// An outcome the table lacks reads as a general error.
constexpr const SpoolerResult& SpoolerResultOf(PrintOutcome outcome) {
    for (const SpoolerResult& r : SpoolerResults)
        if (r.outcome == outcome) return r;
    return SpoolerResults[1];
}

inline constexpr std::int16_t PrinterGeneralError =
    SpoolerResultOf(PrintOutcome::GeneralError).status;
inline constexpr std::int16_t PrinterHalted = SpoolerResultOf(PrintOutcome::Halted).status;
inline constexpr std::int16_t PrinterTerminatedByUser =
    SpoolerResultOf(PrintOutcome::CancelledInSpooler).status;
inline constexpr std::int16_t PrinterNoDiskSpace = SpoolerResultOf(PrintOutcome::DiskFull).status;
inline constexpr std::int16_t PrinterNoMemory = SpoolerResultOf(PrintOutcome::OutOfMemory).status;

// The message of a failed status; any negative value without one of its own
// reads "Printing Halted". Empty for a status that did not fail.
std::string PrinterStatusText(int status);
inline std::int16_t PrinterStatusOf(PrintOutcome outcome) {
    return SpoolerResultOf(outcome).status;
}

// The document name the report goes to the queue under.
inline constexpr const char* ReportDocumentName = "FIA report";

// What a job needs around it.
struct PrintServices {
    PrinterHost& printers;
    // Where the cancel window opens and whose events are handled while the
    // page spools; none (a script): no cancel window.
    DialogHost* dialogs = nullptr;
    // Shows a message (a message box owned by the main window, or a line on
    // the standard error of a script).
    std::function<void(const MessageBoxRequest&)> show;
};

// Why a job did not get as far as the spooler.
enum class PrintJobFault {
    None,
    NoDefaultPrinter,
    PrinterMissing,     // the named printer is not known to the system
    PrinterRefusesJobs, // its queue does not accept jobs
    CannotOpen,         // the printer (or the PDF file) could not be opened
};

class PrintJob {
public:
    // Opens the job for the printer of `setup` (no name: the default
    // printer), or for the PDF file `outputFile` when it is not empty. The
    // file is replaced atomically once the page is finished: a failed write
    // keeps the previous one.
    PrintJob(PrintServices services, PrintSetup setup, std::string outputFile = {});
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // The printer the job goes to (empty: none found, or a PDF file).
    const std::string& Device() const { return device_; }

    // Creates the surface, shows the cancel window and starts the document
    // `name`. Shows nothing: a failed start is reported at EndPage.
    void StartDocument(const std::string& name);
    // The page to draw on; nullptr when the printer could not be opened.
    Surface* Page() const { return surface_.get(); }
    // Ends the page: the document is spooled, and a failure is shown.
    void EndPage();
    // Ends the document: releases the surface of a good job and closes the
    // cancel window.
    void EndDocument();

    std::int16_t PrinterStatus() const { return PrinterStatusOf(outcome_); }
    PrintJobFault Fault() const { return fault_; }
    // True when the page reached the printer (or the file).
    bool Succeeded() const {
        return ended_ && outcome_ == PrintOutcome::Done && fault_ == PrintJobFault::None &&
               !writeFailed_;
    }
    // The PDF file could not be written whole (the previous file, if any,
    // is unchanged).
    bool WriteFailed() const { return writeFailed_; }
    bool CancelWindowOpen() const { return cancelWindow_ && cancelWindow_->IsOpen(); }
    // The abort check the device asks while it spools: handles the waiting
    // events (the cancel window and the main window among them) and answers
    // whether to go on.
    bool AbortCheck();

private:
    class CancelDialog : public Dialog {
    public:
        explicit CancelDialog(bool& userAbort) : userAbort_(userAbort) {}
        void SetUp(DialogControls& c) override;
        // Any command of the window (Cancel, Escape, Enter) halts the job.
        void OnCommand(DialogControls&, int, Notification) override { userAbort_ = true; }

    private:
        bool& userAbort_;
    };

    std::string FaultText() const;
    void Show(const std::string& text, MessageIcon icon);

    PrintServices services_;
    PrintSetup setup_;
    std::string outputFile_;
    std::string device_;
    std::unique_ptr<PagedSurface> surface_;
    bool userAbort_ = false;
    CancelDialog cancelDialog_{userAbort_};
    std::unique_ptr<ModelessDialog> cancelWindow_;
    PrintOutcome outcome_ = PrintOutcome::Done;
    PrintJobFault fault_ = PrintJobFault::None;
    std::vector<std::uint8_t> pdf_; // the finished PDF document, for the file
    bool writeFailed_ = false;
    bool stopped_ = false; // the queue holds jobs until it is started again
    bool ended_ = false;
};

} // namespace orvanex
