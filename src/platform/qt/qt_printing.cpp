#include "platform/qt/qt_printing.h"

#include "platform/qt/qt_surface.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace orvanex::qt {

namespace {

// Pieces the spool file is sent in; the abort check runs before each.
constexpr qint64 SpoolPiece = 4096;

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

// Where a failed write of the document leaves the job.
PrintOutcome OutcomeOfWriteError(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? PrintOutcome::DiskFull
                                                                : PrintOutcome::GeneralError;
}

// Writes all of `bytes` to `fd` and makes sure they reached the file;
// 0 or the errno of the failure.
int WriteWhole(int fd, const QByteArray& bytes) {
    const char* at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, std::size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        at += n;
        left -= n;
    }
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return errno;
    return 0;
}

// A page drawn by Qt into a PDF document in memory; the document is whole
// once the page has ended, and nothing of a failed write can reach a file
// or a queue unseen.
class PdfPageSurface : public PagedSurface {
public:
    PdfPageSurface() { buffer_.open(QIODevice::WriteOnly); }

    // Starts the page on a PDF writer with the layout and resolution given.
    bool Begin(const QPageLayout& layout, int dotsPerInch, const std::string& documentName) {
        auto writer = std::make_unique<QPdfWriter>(&buffer_);
        writer->setPageLayout(layout);
        writer->setResolution(dotsPerInch);
        if (!documentName.empty()) writer->setTitle(QString::fromStdString(documentName));
        writer->setCreator(QStringLiteral("Orvanex"));
        page_ = std::make_unique<QtSurface>(std::move(writer));
        return page_->IsActive();
    }

    bool NewPage() override { return !ended_ && page_->NewPage(); }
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

protected:
    // Ends the page; false when Qt could not finish the document.
    bool FinishDocument() {
        const bool ok = page_->End() && !bytes_.isEmpty();
        buffer_.close();
        return ok;
    }
    // False once the abort check asks to halt the job.
    bool JobMayContinue() { return !check_ || check_(); }

    QByteArray bytes_;
    QBuffer buffer_{&bytes_}; // outlives the writer that fills it
    std::unique_ptr<QtSurface> page_;
    std::function<bool()> check_;
    bool ended_ = false;
    PrintOutcome outcome_ = PrintOutcome::Done;
};

// A PDF file: the document goes to the caller's bytes, or is written here
// through a save file that replaces the target only when written whole.
class PdfFileSurface final : public PdfPageSurface {
public:
    explicit PdfFileSurface(PrintRequest request) : request_(std::move(request)) {}
    ~PdfFileSurface() override { End(); }

    bool End() override {
        if (ended_) return outcome_ == PrintOutcome::Done;
        ended_ = true;
        if (!FinishDocument()) {
            outcome_ = PrintOutcome::GeneralError;
            return false;
        }
        if (request_.pdfBytes) {
            request_.pdfBytes->assign(bytes_.begin(), bytes_.end());
            return true;
        }
        QSaveFile file(QString::fromStdString(request_.outputFile));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes_) != bytes_.size() ||
            !file.commit()) {
            outcome_ = file.error() == QFileDevice::ResourceError ? PrintOutcome::DiskFull
                                                                  : PrintOutcome::GeneralError;
            return false;
        }
        return true;
    }

private:
    PrintRequest request_;
};

// A printer job: Qt draws the page in the printer's own page format and
// resolution; End writes the document whole into the spool file and sends
// that to the queue. A spool file that cannot be written whole (the disk of
// the temporary folder full) sends nothing.
class SpooledPrinterSurface final : public PdfPageSurface {
public:
    SpooledPrinterSurface(std::unique_ptr<QTemporaryFile> spool, std::string printer,
                          PrintRequest request, QString mediaKey)
        : spool_(std::move(spool)), printer_(std::move(printer)), request_(std::move(request)),
          media_(std::move(mediaKey)) {}
    ~SpooledPrinterSurface() override { End(); }

    bool End() override {
        if (ended_) return outcome_ == PrintOutcome::Done;
        ended_ = true;
        if (!FinishDocument()) {
            outcome_ = PrintOutcome::GeneralError;
            return false;
        }
        if (const int error = WriteWhole(spool_->handle(), bytes_)) {
            outcome_ = OutcomeOfWriteError(error);
            return false;
        }
        // The document is on the disk now; the copy in memory can go.
        bytes_ = QByteArray();
        try {
            outcome_ = Spool();
        } catch (const std::bad_alloc&) {
            outcome_ = PrintOutcome::OutOfMemory;
        }
        return outcome_ == PrintOutcome::Done;
    }

private:
    PrintOutcome Spool() {
        QFile file(spool_->fileName());
        if (!file.open(QIODevice::ReadOnly)) return PrintOutcome::GeneralError;
        if (!JobMayContinue()) return PrintOutcome::Halted;

        const QByteArray media = media_.toUtf8();
        const std::string copies = std::to_string(std::max(1, request_.setup.copies));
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
        if (job == 0) {
            const PrintOutcome o = OutcomeOfServer();
            httpClose(http);
            return o;
        }
        http_status_t status =
            cupsStartDocument(http, printer_.c_str(), job, title, CUPS_FORMAT_PDF, 1);
        PrintOutcome outcome = PrintOutcome::Done;
        if (status != HTTP_STATUS_CONTINUE) outcome = OutcomeOfHttp(status);
        std::vector<char> piece(SpoolPiece);
        while (outcome == PrintOutcome::Done) {
            if (!JobMayContinue()) {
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
        cupsCancelJob2(CUPS_HTTP_DEFAULT, printer_.c_str(), job, 0);
        return outcome;
    }

    std::unique_ptr<QTemporaryFile> spool_;
    std::string printer_;
    PrintRequest request_;
    QString media_;
};

QPageLayout::Orientation OrientationOf(const PrintRequest& request) {
    return request.orientation == PageOrientation::Landscape ? QPageLayout::Landscape
                                                             : QPageLayout::Portrait;
}

std::unique_ptr<PagedSurface> PdfSurface(const PrintRequest& request) {
    if (!request.pdfBytes) {
        // Found now rather than after the page is drawn.
        const QFileInfo target(QString::fromStdString(request.outputFile));
        const QFileInfo dir(target.absolutePath());
        if (!dir.isDir() || !dir.isWritable() || target.isDir()) return nullptr;
    }
    // The page Qt gives a PDF file, printable to its edges: the origin is the
    // page's corner.
    QPrinter probe(QPrinter::HighResolution);
    probe.setOutputFormat(QPrinter::PdfFormat);
    probe.setFullPage(true);
    probe.setPageOrientation(OrientationOf(request));
    auto surface = std::make_unique<PdfFileSurface>(request);
    const int dpi = request.dotsPerInch > 0 ? request.dotsPerInch : probe.resolution();
    if (!surface->Begin(probe.pageLayout(), dpi, request.documentName)) return nullptr;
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
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(QString::fromStdString(name));
    if (printer.printerName() != QString::fromStdString(name)) return nullptr;
    printer.setPageOrientation(OrientationOf(request));
    // The spool file lies in the temporary folder; the page is written into
    // it whole once drawn.
    auto spool = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/orvanex-XXXXXX.spool");
    if (!spool->open()) return nullptr;
    const QString media = printer.pageLayout().pageSize().key();
    auto surface = std::make_unique<SpooledPrinterSurface>(std::move(spool), name, request, media);
    if (!surface->Begin(printer.pageLayout(), printer.resolution(), request.documentName))
        return nullptr;
    return surface;
}

} // namespace orvanex::qt
