/*
 * Carries out print requests either into a PDF file or through a CUPS queue. For a file, QPrinter
 * writes the PDF itself as the surface is drawn on. For a queue, AcquirePrinterSurface finds the
 * destination and hands back a surface whose pages are drawn into a temporary spool file; its End
 * closes the page, then Spool creates a job and streams the file to the server. The abort check
 * has to be set before End, and Outcome is worth reading only after it. Destroying the surface
 * also calls End, so a job that was never ended is sent then.
 */
#include "platform/qt/qt_printing.h"

#include "platform/qt/qt_surface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPrinter>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace orvanex::qt {

namespace {

// Pieces the spool file is sent in; the abort check runs before each.
constexpr qint64 SpoolPiece = 4096;

// Below this much free space where the spool file lies, a failed write is
// taken for a full disk.
constexpr qint64 LowDiskSpace = 1 << 20;

// Owns the one destination that cupsGetNamedDest returns, or null when there is none. Copying is
// deleted because two owners would free the same destination.
class CupsDest {
public:
    explicit CupsDest(const char* name)
        : dest_(cupsGetNamedDest(CUPS_HTTP_DEFAULT, name, nullptr)) {}
    ~CupsDest() {
        if (dest_) cupsFreeDests(1, dest_);
    }
    CupsDest(const CupsDest&) = delete;
    CupsDest& operator=(const CupsDest&) = delete;
    cups_dest_t* get() const { return dest_; }
    // The returned text belongs to the destination, so it may be used only while this object
    // lives. Null means that the option is not set or that there is no destination.
    const char* Option(const char* name) const {
        return dest_ ? cupsGetOption(name, dest_->num_options, dest_->options) : nullptr;
    }

private:
    cups_dest_t* dest_;
};

// Asked only after a failed step, so whatever is not a cancelled job counts as a general error and
// never as Done.
PrintOutcome OutcomeOfServer() {
    switch (cupsLastError()) {
    case IPP_STATUS_ERROR_JOB_CANCELED:
        return PrintOutcome::CancelledInSpooler;
    default:
        return PrintOutcome::GeneralError;
    }
}

PrintOutcome OutcomeOfHttp(http_status_t status) {
    if (status == HTTP_STATUS_REQUEST_TOO_LARGE) return PrintOutcome::DiskFull;
    return OutcomeOfServer();
}

// A printer job: Qt draws into the spool file; End sends it to the queue.
class SpooledPrinterSurface final : public PagedSurface {
public:
    SpooledPrinterSurface(std::unique_ptr<QTemporaryFile> spool, std::unique_ptr<QtSurface> page,
                          std::string printer, PrintRequest request, QString mediaKey)
        : spool_(std::move(spool)), page_(std::move(page)), printer_(std::move(printer)),
          request_(std::move(request)), media_(std::move(mediaKey)) {}
    ~SpooledPrinterSurface() override { End(); }

    bool NewPage() override { return !ended_ && page_->NewPage(); }
    bool End() override {
        if (ended_) return outcome_ == PrintOutcome::Done;
        // Set before the work starts, so that a failed or halted job is not sent again by a second
        // call or by the destructor; a second call gets the stored outcome.
        ended_ = true;
        if (!page_->End()) {
            // The painter does not say why it failed, so the free space is looked at: with 500,000
            // bytes left, less than the 1,048,576 of LowDiskSpace, the failure is reported as
            // DiskFull.
            const QStorageInfo storage(QFileInfo(spool_->fileName()).absolutePath());
            outcome_ = storage.isValid() && storage.bytesAvailable() < LowDiskSpace
                           ? PrintOutcome::DiskFull
                           : PrintOutcome::GeneralError;
            return false;
        }
        // End also runs from the destructor, where an escaping exception would terminate the
        // process, so running out of memory in Spool becomes an outcome.
        try {
            outcome_ = Spool();
        } catch (const std::bad_alloc&) {
            outcome_ = PrintOutcome::OutOfMemory;
        }
        return outcome_ == PrintOutcome::Done;
    }
    PixelSize PageSize() const override { return page_->PageSize(); }
    void SetAbortCheck(std::function<bool()> check) override { check_ = std::move(check); }
    PrintOutcome Outcome() const override { return outcome_; }

    // Drawing and measuring pass straight to the page, so sizes are in the printer's pixels.
    // Nothing reaches the queue until End.
    void SelectPen(const Pen& pen) override { page_->SelectPen(pen); }
    void SelectBrush(const Brush& brush) override { page_->SelectBrush(brush); }
    void SelectFont(const FontSpec& font) override { page_->SelectFont(font); }
    void SetBackgroundColour(Colour colour) override { page_->SetBackgroundColour(colour); }
    void SetBackgroundMode(BackgroundMode mode) override { page_->SetBackgroundMode(mode); }
    void SetTextColour(Colour colour) override { page_->SetTextColour(colour); }
    void SetDrawMode(DrawMode mode) override { page_->SetDrawMode(mode); }
    void SetClipRect(const PixelRect& rect) override { page_->SetClipRect(rect); }
    void ClearClip() override { page_->ClearClip(); }
    void MoveTo(int x, int y) override { page_->MoveTo(x, y); }
    void LineTo(int x, int y) override { page_->LineTo(x, y); }
    void Rectangle(const PixelRect& rect) override { page_->Rectangle(rect); }
    void FillRect(const PixelRect& rect, const Brush& brush) override {
        page_->FillRect(rect, brush);
    }
    void InvertRect(const PixelRect& rect) override { page_->InvertRect(rect); }
    void DrawText(const PixelRect& rect, std::string_view text, const TextFormat& format) override {
        page_->DrawText(rect, text, format);
    }
    PixelSize TextExtent(std::string_view text) override { return page_->TextExtent(text); }
    int LineHeight() override { return page_->LineHeight(); }
    int AverageCharWidth() override { return page_->AverageCharWidth(); }
    Resolution DeviceResolution() const override { return page_->DeviceResolution(); }
    void BeginBatch() override { page_->BeginBatch(); }
    void EndBatch() override { page_->EndBatch(); }

private:
    // The check returns true to go on and false to halt; without a check the job is never halted
    // from here.
    bool GoOn() { return !check_ || check_(); }

    PrintOutcome Spool() {
        QFile file(spool_->fileName());
        if (!file.open(QIODevice::ReadOnly)) return PrintOutcome::GeneralError;
        if (!GoOn()) return PrintOutcome::Halted;

        const QByteArray media = media_.toUtf8();
        const std::string copies = std::to_string(std::max(1, request_.setup.copies));
        // Holds bare pointers into media and copies, so both strings must live until cupsAddOption
        // has copied the values. A copy count of 0 or less is sent as 1.
        std::vector<std::pair<const char*, const char*>> wanted;
        if (!media.isEmpty()) wanted.emplace_back("media", media.constData());
        wanted.emplace_back("copies", copies.c_str());
        if (request_.orientation == PageOrientation::Landscape)
            wanted.emplace_back("landscape", "");
        cups_option_t* options = nullptr;
        int optionCount = 0;
        for (const auto& [name, value] : wanted)
            optionCount = cupsAddOption(name, value, optionCount, &options);

        // A connection of its own: closing it in the middle of the document
        // leaves the server nothing to print.
        http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(),
                                    1, 30000, nullptr);
        if (!http) {
            cupsFreeOptions(optionCount, options);
            return PrintOutcome::GeneralError;
        }
        const char* title = request_.documentName.c_str();
        const int job = cupsCreateJob(http, printer_.c_str(), title, optionCount, options);
        cupsFreeOptions(optionCount, options);
        // Job number 0 means that no job was created, so there is nothing to cancel. The error is
        // read before the connection is closed.
        if (job == 0) {
            const PrintOutcome o = OutcomeOfServer();
            httpClose(http);
            return o;
        }
        // CONTINUE is the sign that document data may be sent; any other status, here or after a
        // write, ends the transfer.
        http_status_t status =
            cupsStartDocument(http, printer_.c_str(), job, title, CUPS_FORMAT_PDF, 1);
        PrintOutcome outcome = PrintOutcome::Done;
        if (status != HTTP_STATUS_CONTINUE) outcome = OutcomeOfHttp(status);
        std::vector<char> piece(SpoolPiece);
        // A 10,000-byte file goes out as 4096, 4096 and 1808 bytes; the fourth read gives 0 and
        // leaves the loop with Done. The check runs before each of these four reads. A read error
        // leaves the loop with GeneralError.
        while (outcome == PrintOutcome::Done) {
            if (!GoOn()) {
                outcome = PrintOutcome::Halted;
                break;
            }
            const qint64 n = file.read(piece.data(), SpoolPiece);
            if (n < 0) outcome = PrintOutcome::GeneralError;
            if (n <= 0) break;
            status = cupsWriteRequestData(http, piece.data(), std::size_t(n));
            if (status != HTTP_STATUS_CONTINUE) outcome = OutcomeOfHttp(status);
        }
        if (outcome == PrintOutcome::Done) {
            if (cupsFinishDocument(http, printer_.c_str()) != IPP_STATUS_OK)
                outcome = OutcomeOfServer();
            httpClose(http);
            return outcome;
        }
        // Halted or refused half-way: the unfinished request is dropped with
        // its connection, and the job is taken out of the queue.
        httpClose(http);
        // The job's own connection is closed by now, so the cancel goes over the default one. Its
        // result is not looked at: the caller gets the reason why the transfer stopped.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, printer_.c_str(), job, 0);
        return outcome;
    }

    std::unique_ptr<QTemporaryFile> spool_; // outlives the page that writes it
    std::unique_ptr<QtSurface> page_;
    std::string printer_;
    PrintRequest request_;
    QString media_;
    std::function<bool()> check_;
    bool ended_ = false;
    PrintOutcome outcome_ = PrintOutcome::Done;
};

std::unique_ptr<PagedSurface> PdfSurface(const PrintRequest& request) {
    // All settings are made before the printer moves into the surface, whose constructor begins
    // the painter; QPrinter does not take changes such as the resolution while it is printing.
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(request.outputFile));
    if (request.dotsPerInch > 0) printer->setResolution(request.dotsPerInch);
    // A PDF page is printable to its edges: the origin is the page's corner.
    printer->setFullPage(true);
    printer->setCopyCount(std::max(1, request.setup.copies));
    printer->setPageOrientation(request.orientation == PageOrientation::Landscape
                                    ? QPageLayout::Landscape
                                    : QPageLayout::Portrait);
    if (!request.documentName.empty())
        printer->setDocName(QString::fromStdString(request.documentName));
    // The painter starts here: a file that cannot be written refuses it.
    auto surface = std::make_unique<QtSurface>(std::move(printer));
    if (!surface->IsActive()) return nullptr;
    return surface;
}

} // namespace

std::string QtPrinters::DefaultPrinterName() {
    const CupsDest dest(nullptr);
    return dest.get() && dest.get()->name ? std::string(dest.get()->name) : std::string();
}

PrinterInfo QtPrinters::QueryPrinter(const std::string& name) {
    PrinterInfo info;
    if (name.empty()) return info;
    const CupsDest dest(name.c_str());
    if (!dest.get()) return info;
    info.exists = true;
    const char* state = dest.Option("printer-state");
    // CUPS gives the state as text, where "5" is IPP's stopped state. A missing state counts as
    // not stopped, and a missing accepting option as accepting.
    info.stopped = state && std::strcmp(state, "5") == 0;
    const char* accepting = dest.Option("printer-is-accepting-jobs");
    info.acceptingJobs = !accepting || std::strcmp(accepting, "false") != 0;
    return info;
}

std::unique_ptr<PagedSurface> QtPrinters::AcquirePrinterSurface(const PrintRequest& request) {
    if (!request.outputFile.empty()) return PdfSurface(request);

    const std::string name =
        request.setup.printerName.empty() ? DefaultPrinterName() : request.setup.printerName;
    if (name.empty() || !QueryPrinter(name).exists) return nullptr;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPrinterName(QString::fromStdString(name));
    // QPrinter keeps its former name when it does not know the one given, so this catches a queue
    // that CUPS has but Qt does not.
    if (printer->printerName() != QString::fromStdString(name)) return nullptr;
    printer->setPageOrientation(request.orientation == PageOrientation::Landscape
                                    ? QPageLayout::Landscape
                                    : QPageLayout::Portrait);
    if (!request.documentName.empty())
        printer->setDocName(QString::fromStdString(request.documentName));
    // Qt writes the page into the spool file (a name without ".pdf" keeps the
    // printer's own format settings) instead of sending it on by itself.
    auto spool = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/orvanex-XXXXXX.spool");
    // The unique name is made only when the file is opened, so open() must come before fileName().
    if (!spool->open()) return nullptr;
    printer->setOutputFileName(spool->fileName());
    // Read before the printer is moved into the page. A key such as "A4" later becomes the job's
    // media option, so that the queue is asked for the paper the page was laid out for.
    const QString media = printer->pageLayout().pageSize().key();
    auto page = std::make_unique<QtSurface>(std::move(printer));
    if (!page->IsActive()) return nullptr;
    return std::make_unique<SpooledPrinterSurface>(std::move(spool), std::move(page), name, request,
                                                   media);
}

} // namespace orvanex::qt
