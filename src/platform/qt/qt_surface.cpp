/*
 * Draws lines, rectangles and text with Qt, either on a paint device or into a window's back
 * buffer. On a device one painter stays open from construction to End, and joined lines gather
 * until a flush draws them as one polyline. On a back buffer thin lines and fills go straight into
 * the 32-bit pixels, while text and wide lines open a painter on the image; both happen under the
 * buffer's mutex. Settle then closes the painter, frees the mutex and reports the change, or waits
 * for the end of a batch. Text widths and glyphs come from caches shared between surfaces.
 */
#include "platform/qt/qt_surface.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHash>
#include <QPagedPaintDevice>
#include <QPaintDevice>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace orvanex {

namespace {

QColor ToQColor(Colour c) {
    return QColor(RedOf(c), GreenOf(c), BlueOf(c));
}

Colour FromQColor(const QColor& c) {
    return MakeColour(c.red(), c.green(), c.blue());
}

// Swaps edges given the wrong way round, so the width and height worked out afterwards are not
// negative.
PixelRect Normalised(const PixelRect& r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

// Right and bottom are exclusive, so the size is a plain difference: {0, 0, 10, 5} covers columns
// 0 to 9 and rows 0 to 4.
QRect ToQRect(const PixelRect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Rectangles that do not meet give an empty one at a's corner instead of one with crossed edges:
// {0, 0, 10, 10} with {20, 0, 30, 10} would have left 20 and right 10, and becomes {0, 0, 0, 0}.
// FillPixels would otherwise turn crossed edges back into an area.
PixelRect Intersection(const PixelRect& a, const PixelRect& b) {
    PixelRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    if (r.IsEmpty()) return {a.left, a.top, a.left, a.top};
    return r;
}

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Lines of a multi-line text: breaks at CR LF or a lone LF; a lone CR is
// dropped.
QStringList SplitLines(const QString& text) {
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != u'\r') {
            line.push_back(c);
        }
    }
    // The last line is added even when empty, so an empty text has one line and "a\r\nb\n" has
    // three: "a", "b" and "". DrawText counts them all when it centres the text.
    lines.push_back(line);
    return lines;
}

// The x offsets and pieces of one line with tabs expanded to `tabWidth`.
struct Piece {
    // Counted from the start of the line; DrawText adds the line's own x once the alignment is
    // known.
    int x;
    QString text;
};

// The advance of a text in a font on a device, remembered: every paint
// measures the same labels, and shaping them is most of a paint's cost.
// Shared by the threads that draw (the window's, a run's).
class AdvanceCache {
public:
    int Advance(const QFontMetrics& fm, const QString& key, const QString& text) {
        QString k;
        k.reserve(key.size() + text.size() + 1);
        k += key;
        // The separator keeps key and text apart: without it key "ab" with text "c" would share an
        // entry with key "a" and text "bc".
        k += QChar(0x1F);
        k += text;
        {
            std::lock_guard lock(mutex_);
            if (auto it = advances_.constFind(k); it != advances_.constEnd()) return *it;
        }
        // Measured with the mutex free, so a slow shaping does not hold up the other thread. Two
        // threads may measure the same text at once; the second insert then only replaces the
        // entry with an equal one.
        const int advance = fm.horizontalAdvance(text);
        std::lock_guard lock(mutex_);
        // A full cache is emptied as a whole; no order of use is kept, and the labels still in use
        // are measured again at the next paint.
        if (advances_.size() >= Capacity) advances_.clear();
        advances_.insert(k, advance);
        return advance;
    }

private:
    static constexpr qsizetype Capacity = 4096;
    std::mutex mutex_;
    QHash<QString, int> advances_;
};

AdvanceCache& Advances() {
    static AdvanceCache cache;
    return cache;
}

// The glyphs of a line of text laid out once in a font on a device, drawn
// again from then on without shaping it anew (the same glyphs, at the same
// places, as drawText puts there). One per thread: glyph runs hold the
// thread's own font engines.
class GlyphCache {
public:
    // Returns a list by value, so the caller's runs outlive a clearing of the cache by a later
    // call. The key must name the same font and device as the other arguments, since a hit looks
    // at neither.
    QList<QGlyphRun> Runs(const QFont& font, QPaintDevice* device, const QString& key,
                          const QString& text) {
        QString k;
        k.reserve(key.size() + text.size() + 1);
        k += key;
        k += QChar(0x1F);
        k += text;
        if (auto it = runs_.constFind(k); it != runs_.constEnd()) return *it;
        QTextLayout layout(text, font, device);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        // With the line at the layout's origin the glyph positions already include the ascent.
        // That is why DrawText places these runs at the top of the line but gives drawText the
        // baseline.
        if (line.isValid()) line.setPosition(QPointF(0, 0));
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs_.size() >= Capacity) runs_.clear();
        runs_.insert(k, runs);
        return runs;
    }

private:
    static constexpr qsizetype Capacity = 1024;
    QHash<QString, QList<QGlyphRun>> runs_;
};

GlyphCache& Glyphs() {
    // The thread's own copy needs no mutex, unlike the cache of advances.
    thread_local GlyphCache cache;
    return cache;
}

// What tells a font's metrics apart on a device: the font and the device's
// logical resolution and density.
QString MetricsKey(const QFont& font, const QPaintDevice* device) {
    // The resolution and density are part of the key because the same font has other advances on a
    // page than on the screen. Without a device the font alone makes the key.
    QString key = font.key();
    if (device)
        key += QStringLiteral("@%1,%2,%3")
                   .arg(device->logicalDpiX())
                   .arg(device->logicalDpiY())
                   .arg(device->devicePixelRatioF());
    return key;
}

// Splits a line at its tabs into pieces with their offsets and returns the whole width, which
// DrawText needs before it can align the line. With no tab width the line stays one piece, tabs
// included.
int LayOutLine(const QString& line, const QFontMetrics& fm, const QString& key, int tabWidth,
               std::vector<Piece>& pieces) {
    pieces.clear();
    if (tabWidth <= 0) {
        pieces.push_back({0, line});
        return Advances().Advance(fm, key, line);
    }
    int x = 0;
    const QStringList parts = line.split(u'\t');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // Moves on to the next tab stop, at least one unit further. With stops 40 apart, text
        // ending at 25 continues at 40 and text ending exactly at 40 continues at 80.
        if (i > 0) x = (x / tabWidth + 1) * tabWidth;
        // An empty part, from a leading tab or two tabs in a row, needs no piece; its tab has
        // still moved x.
        if (!parts[i].isEmpty()) pieces.push_back({x, parts[i]});
        x += Advances().Advance(fm, key, parts[i]);
    }
    return x;
}

} // namespace

SystemColours QtSystemColours() {
    SystemColours s;
    // The palette belongs to the GUI application. Without one, or with a plain core application,
    // the cast gives null and the default colours are returned.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return s;
    const QPalette palette = QGuiApplication::palette();
    s.buttonFace = FromQColor(palette.color(QPalette::Active, QPalette::Button));
    s.window = FromQColor(palette.color(QPalette::Active, QPalette::Base));
    s.windowText = FromQColor(palette.color(QPalette::Active, QPalette::Text));
    return s;
}

// ---------------------------------------------------------------------------
// QtSurface

QtSurface::QtSurface(QPaintDevice& device) : device_(&device) {
    // A device that refuses the painter leaves it inactive, which IsActive reports; Open does not
    // try again.
    if (painter_.begin(&device)) ApplyState();
}

QtSurface::QtSurface(std::unique_ptr<QPaintDevice> device)
    : ownedDevice_(std::move(device)), device_(ownedDevice_.get()) {
    if (device_ && painter_.begin(device_)) ApplyState();
}

// Takes no lock and opens no painter yet; the first drawing call does both through Lock and Open.
QtSurface::QtSurface(BackBuffer& buffer) : buffer_(&buffer) {}

QtSurface::~QtSurface() {
    // The painter has to end before its device goes away, also when the caller never called End.
    End();
}

bool QtSurface::IsActive() const {
    if (ended_) return false;
    // A back buffer counts as active until End, even between calls, when no painter is open on it.
    if (buffer_) return true;
    return painter_.isActive();
}

bool QtSurface::NewPage() {
    if (!device_ || ended_ || !painter_.isActive()) return false;
    // The gathered lines belong to the page being left; flushed later they would land on the new
    // one.
    FlushLines();
    auto* paged = dynamic_cast<QPagedPaintDevice*>(device_);
    return paged && paged->newPage();
}

PixelSize QtSurface::PageSize() const {
    if (buffer_) return buffer_->Size();
    if (device_) return {device_->width(), device_->height()};
    return {};
}

bool QtSurface::End() {
    if (ended_) return true;
    bool ok = true;
    if (buffer_) {
        // A batch still open would make Settle return at once and keep the mutex, so its depth is
        // dropped first.
        batchDepth_ = 0;
        Settle();
    } else {
        FlushLines();
        ok = painter_.isActive() && painter_.end();
    }
    ended_ = true;
    return ok;
}

// Takes the buffer's mutex unless this surface holds it already, and keeps it after returning;
// Suspend gives it back. The result tells whether there is an image to draw on, so callers reach
// the pixels only after true.
bool QtSurface::Lock() {
    if (ended_ || !buffer_) return false;
    if (!lock_.owns_lock()) lock_ = std::unique_lock(buffer_->mutex_);
    // Another surface of this thread with its painter open must let go.
    if (buffer_->active_ && buffer_->active_ != this) buffer_->active_->Suspend();
    return !buffer_->image_.isNull();
}

// Makes the painter ready for use. On a back buffer it begins one on the image and enters this
// surface as the active one, so that another surface's Lock can find it and suspend it.
bool QtSurface::Open() {
    if (ended_) return false;
    if (painter_.isActive()) return true;
    if (!buffer_) return false; // a device surface has one painter, begun at construction
    if (!Lock() || !painter_.begin(&buffer_->image_)) return false;
    buffer_->active_ = this;
    // A painter that has just begun has Qt's defaults, so the pen, brush, clip and modes chosen
    // meanwhile are set again.
    ApplyState();
    return true;
}

// Closes a drawing step on a back buffer. Inside a batch it does nothing, so the painter and mutex
// are kept from call to call and the whole batch leads to one Changed.
void QtSurface::Settle() {
    if (!buffer_ || batchDepth_ > 0) return;
    Suspend();
    if (dirty_) {
        dirty_ = false;
        // Called after Suspend has given up this surface's lock, and with dirty_ already cleared.
        buffer_->Changed();
    }
}

// Lets go of the image in a fixed order: gathered lines need the painter still open, and the
// painter must end before another thread can get the mutex. dirty_ is left set, so a surface
// suspended by another one still reports its drawing at its next Settle.
void QtSurface::Suspend() {
    FlushLines();
    // Once the mutex is free the image may be replaced, so the pixel pointer must not be used
    // again before PrepareRaster.
    rasterReady_ = false;
    if (painter_.isActive()) painter_.end();
    if (buffer_ && buffer_->active_ == this) buffer_->active_ = nullptr;
    if (lock_.owns_lock()) lock_.unlock();
}

// Collects what the pixel routines need: pointer, row length, clip and line style. The mutex must
// be held. The values hold until the buffer's generation changes or a setter clears rasterReady_;
// a new setting that affects lines or the clip must clear it too.
void QtSurface::PrepareRaster() {
    QImage& image = buffer_->image_;
    bits_ = reinterpret_cast<std::uint32_t*>(image.bits());
    // Counted in pixels, not bytes, as it is added to a 32-bit pointer: a row of 400 bytes gives
    // 100.
    stride_ = image.bytesPerLine() / 4;
    ratio_ = buffer_->ratio_;
    // The width of a one-unit line in whole device pixels, at least one: a ratio of 1.25 gives 1,
    // and 1.5 or 2 gives 2.
    thick_ = std::max(1, int(std::lround(ratio_)));
    rasterClip_ = {0, 0, image.width(), image.height()};
    // DeviceRect scales by ratio_, which therefore has to be set above.
    if (clipped_) rasterClip_ = Intersection(rasterClip_, DeviceRect(clip_));
    lineStyle_ =
        MakeRasterStyle(pen_.style, pen_.colour, background_, drawMode_ == DrawMode::Invert,
                        backgroundMode_ == BackgroundMode::Opaque, thick_);
    rasterGeneration_ = buffer_->generation_;
    rasterReady_ = true;
}

// True means the line is dealt with, also when there is no image; false asks the caller to draw it
// with the painter, as for wide pens and far points. The eighth of the limit leaves room for
// scaling: up to a ratio of 8 the device coordinates stay within RasterLimit.
bool QtSurface::RasterLine(const QPoint& a, const QPoint& b) {
    if (!buffer_ || pen_.width > 1) return false;
    if (std::max({std::abs(a.x()), std::abs(a.y()), std::abs(b.x()), std::abs(b.y())}) >
        RasterLimit / 8)
        return false;
    if (!Lock()) return true; // nothing to draw on yet
    if (!rasterReady_ || rasterGeneration_ != buffer_->generation_) PrepareRaster();
    if (!rasterClip_.IsEmpty()) {
        if (ratio_ == 1)
            SetLinePixels(bits_, stride_, rasterClip_, {a.x(), a.y()}, {b.x(), b.y()}, lineStyle_);
        else
            ScaledLine(a, b);
    }
    dirty_ = true;
    return true;
}

void QtSurface::ScaledLine(const QPoint& a, const QPoint& b) {
    // Along the main axis a line leaves out its end unit: going forward it
    // starts at the first device pixel of its first unit, going back at the
    // last, so that it covers whole units either way.
    const int dx = b.x() - a.x(), dy = b.y() - a.y();
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const bool back = xMajor ? dx < 0 : dy < 0;
    // At a ratio of 2 a line from x 0 to 3 runs from device pixel 0 to 6 and covers 0 to 5. Back
    // from 3 to 0 it runs from 7 to 1 and covers 7 to 2, which is units 3, 2 and 1 without the end
    // unit 0.
    const int shift = back ? thick_ - 1 : 0;
    auto at = [&](const QPoint& p) {
        return PixelPoint{int(std::lround(p.x() * ratio_)) + (xMajor ? shift : 0),
                          int(std::lround(p.y() * ratio_)) + (xMajor ? 0 : shift)};
    };
    SetThickLinePixels(bits_, stride_, rasterClip_, at(a), at(b), lineStyle_, thick_);
}

// Rounds to a device pixel, not a unit: at a ratio of 2, x 10.3 becomes 20.6 and lands on pixel
// 21, where unit 10 would land on 20.
PixelPoint QtSurface::DeviceOf(const QPointF& p) const {
    auto one = [this](double v) {
        const double d = v * ratio_;
        // Written as a negation so that a value that is not a number is caught here as well and
        // never reaches lround.
        if (!(d > -RasterLimit)) return -RasterLimit;
        if (d > RasterLimit) return RasterLimit;
        return int(std::lround(d));
    };
    return {one(p.x()), one(p.y())};
}

PixelRect QtSurface::DeviceRect(const PixelRect& r) const {
    if (ratio_ == 1) return r;
    // Each edge is rounded by itself, so neighbours still meet: at a ratio of 1.5 the spans 0 to 1
    // and 1 to 3 become 0 to 2 and 2 to 5, with no gap or overlap.
    auto d = [this](int v) { return int(std::lround(v * ratio_)); };
    return {d(r.left), d(r.top), d(r.right), d(r.bottom)};
}

// Qt leaves out the pixel at the far end of a line's main axis (right or
// bottom), whichever end that is; lines here leave out their end point, as
// the layouts expect. Lines running left or up are mended accordingly.
void QtSurface::DrawSegment(const QPoint& a, const QPoint& b) {
    if (a == b) return;
    const int dx = b.x() - a.x(), dy = b.y() - a.y();
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const bool backwards = xMajor ? dx < 0 : dy < 0;
    if (!backwards) {
        painter_.drawLine(a, b);
    } else if (dx == 0 || dy == 0) {
        // The same pixels as the reversed line moved by one: exact.
        const QPoint step = dy == 0 ? QPoint(1, 0) : QPoint(0, 1);
        // From x 5 to 2 this draws 3 to 6; Qt leaves out 6, and pixels 3, 4 and 5 remain: the
        // start is in, the end is out.
        painter_.drawLine(b + step, a + step);
    } else if (drawMode_ == DrawMode::Invert) {
        // Qt drew b but not a: toggling both gives a's line without b.
        painter_.drawLine(a, b);
        painter_.drawPoint(a);
        painter_.drawPoint(b);
    } else {
        painter_.drawLine(a, b);
        painter_.drawPoint(a);
    }
}

// Draws the gathered chain with the painter's present settings. Setters that change how lines look
// call it before they store the new value, or lines already asked for would take on the new look.
void QtSurface::FlushLines() {
    const int n = pendingCount_;
    pendingCount_ = 0;
    if (n < 2 || !painter_.isActive()) return;
    if (n == 2 || drawMode_ == DrawMode::Invert) {
        // Inverted chains go segment by segment so that every pixel is
        // touched exactly once per segment.
        for (int i = 1; i < n; ++i)
            DrawSegment(pending_[i - 1], pending_[i]);
        return;
    }
    painter_.drawPolyline(pending_.get(), n);
    const int dx = pending_[1].x() - pending_[0].x(), dy = pending_[1].y() - pending_[0].y();
    // When the first segment runs left or up, its start is the end Qt leaves out. The later joints
    // are covered by the neighbouring segments, so one point completes the chain.
    if (std::abs(dx) >= std::abs(dy) ? dx < 0 : dy < 0) painter_.drawPoint(pending_[0]);
}

void QtSurface::ApplyPen() {
    if (pen_.style == PenStyle::Invisible) {
        painter_.setPen(Qt::NoPen);
        return;
    }
    QPen pen(ToQColor(pen_.colour));
    // A one-unit line is a unit wide on a device of more pixels per unit
    // (the painter scales a pen of width 1, not a cosmetic one).
    const bool scaled = painter_.device() && painter_.device()->devicePixelRatioF() != 1;
    pen.setWidth(pen_.width <= 1 ? (scaled ? 1 : 0) : pen_.width);
    // Flat caps leave out the end pixel of every line.
    pen.setCapStyle(Qt::FlatCap);
    // A wide line of many short segments (a data line) keeps its width at
    // sharp turns without spikes.
    pen.setJoinStyle(pen_.geometric && pen_.width > 1 ? Qt::RoundJoin : Qt::MiterJoin);
    // Styles apply to one-pixel pens and geometric ones (Qt counts a dash
    // pattern in pen widths); other wide pens draw solid.
    if (pen_.width <= 1 || pen_.geometric) {
        const std::vector<int> dashes = DashPattern(pen_.style);
        if (!dashes.empty()) pen.setDashPattern(QList<qreal>(dashes.begin(), dashes.end()));
    }
    painter_.setPen(pen);
}

// Sets the painter up from the stored members. Font and text colour are missing on purpose:
// DrawText sets them for itself between save and restore.
void QtSurface::ApplyState() {
    painter_.setRenderHint(QPainter::Antialiasing, false);
    ApplyPen();
    if (brush_.hollow)
        painter_.setBrush(Qt::NoBrush);
    else
        painter_.setBrush(ToQColor(brush_.colour));
    painter_.setBackground(ToQColor(background_));
    painter_.setBackgroundMode(backgroundMode_ == BackgroundMode::Opaque ? Qt::OpaqueMode
                                                                         : Qt::TransparentMode);
    // The inverting mode takes its result from the pixel already there, whatever the pen's colour,
    // so drawing the same thing twice restores the picture.
    painter_.setCompositionMode(drawMode_ == DrawMode::Invert
                                    ? QPainter::RasterOp_NotDestination
                                    : QPainter::CompositionMode_SourceOver);
    if (clipped_)
        painter_.setClipRect(ToQRect(clip_));
    else
        painter_.setClipping(false);
}

void QtSurface::SelectPen(const Pen& pen) {
    // Choosing the same pen again keeps the gathered chain and the prepared line style.
    if (pen == pen_) return;
    FlushLines();
    rasterReady_ = false;
    pen_ = pen;
    if (painter_.isActive()) ApplyPen();
}

// Gathered lines and the raster line style do not use the brush, so nothing needs flushing or
// preparing anew here.
void QtSurface::SelectBrush(const Brush& brush) {
    brush_ = brush;
    if (!painter_.isActive()) return;
    if (brush_.hollow)
        painter_.setBrush(Qt::NoBrush);
    else
        painter_.setBrush(ToQColor(brush_.colour));
}

// Only notes the choice; the font is resolved at the first measuring or drawing, so fonts selected
// and never used cost nothing.
void QtSurface::SelectFont(const FontSpec& font) {
    if (font == fontSpec_ && fontResolved_) return;
    fontSpec_ = font;
    fontResolved_ = false;
    metricsKey_.clear();
}

// A negative height is a character height in pixels, a positive one a cell height, and zero keeps
// the size of the application's font. Likewise an empty face or a weight of zero keeps the
// application's.
QFont QtSurface::ResolveFont() const {
    QFont f = QGuiApplication::font();
    if (fontSpec_.IsDefault()) return f;
    if (!fontSpec_.face.empty()) f.setFamilies({QString::fromStdString(fontSpec_.face)});
    // A height beyond any page is taken as the largest one (Qt's own
    // metrics overflow from 32768 pixels on).
    const int height = std::clamp(fontSpec_.height, -LargestFontPixels, LargestFontPixels);
    if (height < 0) {
        f.setPixelSize(-height);
    } else if (height > 0) {
        // A cell height: start from it as the character height and shrink
        // by the face's ratio of cell to character height.
        f.setPixelSize(height);
        const long long cell = QFontMetrics(f).height();
        // Scales by height over cell, rounded to nearest: a height of 20 whose cell measures 24
        // gives (400 + 12) / 24 = 17 pixels. A cell of zero would divide by zero, so the first
        // size then stays.
        if (cell > 0)
            f.setPixelSize(int(std::clamp((1LL * height * height + cell / 2) / cell, 1LL,
                                          (long long)LargestFontPixels)));
    }
    if (fontSpec_.weight > 0) f.setWeight(QFont::Weight(std::clamp(fontSpec_.weight, 100, 900)));
    f.setItalic(fontSpec_.italic);
    f.setUnderline(fontSpec_.underline);
    f.setStrikeOut(fontSpec_.strikeOut);
    return f;
}

// Keeps the key for the last device asked about, since building it makes strings. SelectFont
// invalidates it by clearing both the key and fontResolved_.
const QString& QtSurface::KeyOf(const QPaintDevice* device) {
    if (!fontResolved_ || keyDevice_ != device || metricsKey_.isEmpty()) {
        metricsKey_ = MetricsKey(CurrentFont(), device);
        keyDevice_ = device;
    }
    return metricsKey_;
}

QFont& QtSurface::CurrentFont() {
    if (!fontResolved_) {
        font_ = ResolveFont();
        fontResolved_ = true;
    }
    return font_;
}

void QtSurface::SetBackgroundColour(Colour colour) {
    if (colour == background_) return;
    // In opaque mode the gaps of a dashed line are painted in the background colour, so lines
    // drawn so far need the old one.
    FlushLines();
    rasterReady_ = false;
    background_ = colour;
    if (painter_.isActive()) painter_.setBackground(ToQColor(colour));
}

void QtSurface::SetBackgroundMode(BackgroundMode mode) {
    if (mode == backgroundMode_) return;
    FlushLines();
    rasterReady_ = false;
    backgroundMode_ = mode;
    if (painter_.isActive())
        painter_.setBackgroundMode(mode == BackgroundMode::Opaque ? Qt::OpaqueMode
                                                                  : Qt::TransparentMode);
}

void QtSurface::SetTextColour(Colour colour) {
    // Read by DrawText alone, so gathered lines are not affected.
    textColour_ = colour;
}

void QtSurface::SetDrawMode(DrawMode mode) {
    if (mode == drawMode_) return;
    // FlushLines itself looks at drawMode_ to choose between a polyline and single segments, so it
    // must run before the mode changes.
    FlushLines();
    rasterReady_ = false;
    drawMode_ = mode;
    if (painter_.isActive())
        painter_.setCompositionMode(mode == DrawMode::Invert
                                        ? QPainter::RasterOp_NotDestination
                                        : QPainter::CompositionMode_SourceOver);
}

// Replaces the former clip instead of narrowing it. The rectangle is kept in units; PrepareRaster
// turns it into device pixels.
void QtSurface::SetClipRect(const PixelRect& rect) {
    FlushLines();
    rasterReady_ = false;
    clipped_ = true;
    clip_ = Normalised(rect);
    if (painter_.isActive()) painter_.setClipRect(ToQRect(clip_));
}

void QtSurface::ClearClip() {
    FlushLines();
    rasterReady_ = false;
    clipped_ = false;
    if (painter_.isActive()) painter_.setClipping(false);
}

void QtSurface::MoveTo(int x, int y) {
    // A move breaks the chain: the next LineTo must begin a new one at the new position.
    FlushLines();
    position_ = QPoint(x, y);
    fineValid_ = false;
}

double QtSurface::DevicePixelRatio() const {
    if (buffer_) return buffer_->Ratio();
    return device_ ? device_->devicePixelRatioF() : 1;
}

void QtSurface::MoveToFine(double x, double y) {
    MoveTo(RoundUnit(x), RoundUnit(y));
    // Set after MoveTo, which clears fineValid_.
    finePosition_ = QPointF(x, y);
    fineValid_ = true;
}

void QtSurface::LineToFine(double x, double y) {
    // Starting from the exact end of the previous line, not its rounded one, keeps rounding errors
    // from adding up along a chain.
    const QPointF from = fineValid_ ? finePosition_ : QPointF(position_);
    const QPointF to(x, y);
    if (!buffer_ || pen_.width > 1 || pen_.style == PenStyle::Invisible || ended_) {
        // Only the back buffer's one-unit lines go between units.
        LineTo(RoundUnit(x), RoundUnit(y));
        // LineTo has just cleared the fine position; it is set again so that a following fine line
        // still starts at the exact point.
        finePosition_ = to;
        fineValid_ = true;
        return;
    }
    position_ = QPoint(RoundUnit(x), RoundUnit(y));
    finePosition_ = to;
    fineValid_ = true;
    if (!Lock()) return;
    if (!rasterReady_ || rasterGeneration_ != buffer_->generation_) PrepareRaster();
    if (!rasterClip_.IsEmpty()) {
        if (ratio_ == 1)
            SetLinePixels(bits_, stride_, rasterClip_, {RoundUnit(from.x()), RoundUnit(from.y())},
                          {position_.x(), position_.y()}, lineStyle_);
        else
            SetThickLinePixels(bits_, stride_, rasterClip_, DeviceOf(from), DeviceOf(to),
                               lineStyle_, thick_);
    }
    dirty_ = true;
    Settle();
}

// Takes one of three ways: straight into prepared pixels within a batch, through RasterLine or the
// painter on a back buffer, or into the gathered chain on a device. The position moves on even
// when an invisible pen draws nothing.
void QtSurface::LineTo(int x, int y) {
    const QPoint from = position_, to(x, y);
    position_ = to;
    fineValid_ = false;
    // The data line inside a batch: the lock is held and nothing changed.
    if (rasterReady_ && batchDepth_ > 0 && rasterGeneration_ == buffer_->generation_ &&
        pen_.width <= 1 && pen_.style != PenStyle::Invisible && std::abs(x) <= RasterLimit &&
        std::abs(y) <= RasterLimit && std::abs(from.x()) <= RasterLimit &&
        std::abs(from.y()) <= RasterLimit) {
        // dirty_ needs no setting here: whatever prepared the raster data has set it, and Settle
        // clears it only after Suspend has dropped that data.
        if (ratio_ == 1)
            SetLinePixels(bits_, stride_, rasterClip_, {from.x(), from.y()}, {x, y}, lineStyle_);
        else if (std::max({std::abs(x), std::abs(y), std::abs(from.x()), std::abs(from.y())}) <=
                 RasterLimit / 8)
            ScaledLine(from, to);
        return;
    }
    if (pen_.style == PenStyle::Invisible || ended_) return;
    if (buffer_) {
        if (!RasterLine(from, to) && Open()) {
            DrawSegment(from, to);
            dirty_ = true;
        }
        Settle();
        return;
    }
    if (!Open()) return;
    // A full chain is drawn and emptied, and the next line then stores its start point anew, so
    // the line goes on without a gap.
    if (pendingCount_ == PendingCapacity) FlushLines();
    if (!pending_) pending_ = std::make_unique<QPoint[]>(PendingCapacity);
    if (pendingCount_ == 0) pending_[pendingCount_++] = from;
    pending_[pendingCount_++] = to;
}

// Needs the mutex held and the raster data prepared, as LockForPixels leaves them. The rectangle
// comes in units and is scaled and clipped here.
void QtSurface::FillPixels(const PixelRect& rect, Colour colour, bool invert) {
    const PixelRect r = Intersection(DeviceRect(Normalised(rect)), rasterClip_);
    if (r.IsEmpty()) return;
    if (invert) {
        for (int y = r.top; y < r.bottom; ++y) {
            std::uint32_t* row = bits_ + y * stride_;
            // Flips the three colour bytes and leaves the top one alone: 0xFF0000FF becomes
            // 0xFFFFFF00, and a second pass brings it back.
            for (int x = r.left; x < r.right; ++x)
                row[x] ^= 0x00FFFFFFu;
        }
        return;
    }
    // One row pixel by pixel, the others copied from it (the library's copy
    // is far faster than a loop of stores).
    std::uint32_t* first = bits_ + r.top * stride_ + r.left;
    std::fill(first, first + r.Width(), PixelValue(colour));
    const std::size_t bytes = std::size_t(r.Width()) * sizeof(std::uint32_t);
    for (int y = r.top + 1; y < r.bottom; ++y)
        std::memcpy(bits_ + y * stride_ + r.left, first, bytes);
}

// After true the pixels may be written directly. The mutex stays held, so the caller has to finish
// with Settle.
bool QtSurface::LockForPixels() {
    if (!buffer_ || !Lock()) return false;
    if (!rasterReady_ || rasterGeneration_ != buffer_->generation_) PrepareRaster();
    dirty_ = true;
    return true;
}

void QtSurface::Rectangle(const PixelRect& rect) {
    FlushLines();
    const PixelRect r = Normalised(rect);
    const int w = r.Width(), h = r.Height();
    const bool outline = pen_.style != PenStyle::Invisible;
    const bool invert = drawMode_ == DrawMode::Invert;
    if (buffer_ && pen_.width <= 1) {
        // Straight into the pixels: inside with the brush, then the outline.
        if (LockForPixels() && w > 0 && h > 0) {
            if (!brush_.hollow)
                FillPixels(outline ? PixelRect{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}
                                   : r,
                           brush_.colour, invert);
            // An outline one pixel thin would run there and back over the same pixels, and
            // inverting them twice would undo it; the pen's colour fills the area once instead.
            if (outline && (w == 1 || h == 1)) {
                FillPixels(r, pen_.colour, invert);
            } else if (outline) {
                // Right and bottom are exclusive, hence the minus one. Each side leaves out its
                // end pixel, where the next one starts, so no pixel is touched twice: {0, 0, 4, 3}
                // gives sides of 3, 2, 3 and 2 pixels, the 10 of its border.
                const QPoint corners[] = {{r.left, r.top},
                                          {r.right - 1, r.top},
                                          {r.right - 1, r.bottom - 1},
                                          {r.left, r.bottom - 1},
                                          {r.left, r.top}};
                for (int i = 1; i < 5; ++i)
                    RasterLine(corners[i - 1], corners[i]);
            }
        }
        Settle();
        return;
    }
    if (!Open()) {
        // Open may have taken the mutex before it failed; Settle gives it back.
        Settle();
        return;
    }
    dirty_ = true;
    if (w > 0 && h > 0) {
        if (!brush_.hollow) {
            const QRect inside = outline ? QRect(r.left + 1, r.top + 1, w - 2, h - 2) : ToQRect(r);
            if (inside.width() > 0 && inside.height() > 0)
                painter_.fillRect(inside, ToQColor(brush_.colour));
        }
        if (outline) {
            if (w == 1 || h == 1) {
                // Too thin for an outline: the pen covers it.
                painter_.fillRect(ToQRect(r), ToQColor(pen_.colour));
            } else {
                painter_.save();
                // Without this drawRect would fill the inside a second time, which in inverting
                // mode would cancel the first fill.
                painter_.setBrush(Qt::NoBrush);
                // Qt's outline reaches one pen width beyond the size given, so a one-pixel pen
                // covers exactly w by h.
                painter_.drawRect(QRect(r.left, r.top, w - 1, h - 1));
                painter_.restore();
            }
        }
    }
    Settle();
}

// Uses the brush passed in, not the selected one, and draws no outline. A hollow brush leaves the
// area as it is.
void QtSurface::FillRect(const PixelRect& rect, const Brush& brush) {
    FlushLines();
    if (brush.hollow) return;
    if (buffer_) {
        // Filling ignores the draw mode.
        if (LockForPixels()) FillPixels(rect, brush.colour, false);
        Settle();
        return;
    }
    if (!Open()) return;
    const PixelRect r = Normalised(rect);
    if (!r.IsEmpty()) {
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter_.fillRect(ToQRect(r), ToQColor(brush.colour));
        // The painter on a device stays open, so the mode changed for this fill has to be put back
        // for later calls.
        if (drawMode_ == DrawMode::Invert)
            painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
    }
}

void QtSurface::InvertRect(const PixelRect& rect) {
    FlushLines();
    if (buffer_) {
        // The colour is not read when inverting; zero only fills the place.
        if (LockForPixels()) FillPixels(rect, 0, true);
        Settle();
        return;
    }
    if (!Open()) return;
    const PixelRect r = Normalised(rect);
    if (!r.IsEmpty()) {
        painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter_.fillRect(ToQRect(r), Qt::black);
        if (drawMode_ != DrawMode::Invert)
            painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
}

// Splits the text into lines, places the block vertically and each line horizontally, then draws
// piece by piece. Text is painted normally even in inverting mode; save and restore keep these
// settings from leaking into later drawing.
void QtSurface::DrawText(const PixelRect& rect, std::string_view text, const TextFormat& format) {
    FlushLines();
    if (!Open()) {
        Settle();
        return;
    }
    dirty_ = true;
    const PixelRect r = Normalised(rect);
    painter_.save();
    painter_.setFont(CurrentFont());
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.setBackgroundMode(Qt::TransparentMode);
    painter_.setPen(ToQColor(textColour_));
    // setClipRect replaces the surface's own clip, so the two are intersected by hand.
    if (format.clip) painter_.setClipRect(ToQRect(clipped_ ? Intersection(r, clip_) : r));

    const QFontMetrics fm = painter_.fontMetrics();
    const QString all = FromUtf8(text);
    const QStringList lines =
        format.singleLine ? QStringList{QString(all).remove(u'\r').remove(u'\n')} : SplitLines(all);
    const int lineHeight = fm.height();
    const int tabWidth = format.tabStopChars > 0 ? format.tabStopChars * fm.averageCharWidth() : 0;
    const int total = lineHeight * int(lines.size());
    int y = r.top;
    // Text taller than the rectangle sticks out evenly: a height of 10 and a total of 16 start 3
    // above the top.
    if (format.vertical == VAlign::Centre)
        y = r.top + (r.Height() - total) / 2;
    else if (format.vertical == VAlign::Bottom)
        y = r.bottom - total;

    std::vector<Piece> pieces;
    const QColor background = ToQColor(background_);
    const QString key = KeyOf(painter_.device());
    for (const QString& line : lines) {
        const int width = LayOutLine(line, fm, key, tabWidth, pieces);
        int x = r.left;
        if (format.horizontal == HAlign::Right)
            x = r.right - width;
        else if (format.horizontal == HAlign::Centre)
            x = r.left + (r.Width() - width) / 2;
        // The background is filled here over the full line width, so the gaps left by tabs are
        // covered too; the painter's own mode was set to transparent above.
        if (backgroundMode_ == BackgroundMode::Opaque && width > 0)
            painter_.fillRect(QRect(x, y, width, lineHeight), background);
        for (const Piece& p : pieces) {
            // The window's labels are the same in every paint; a page is
            // drawn once, as text its device keeps.
            if (buffer_) {
                for (const QGlyphRun& run :
                     Glyphs().Runs(CurrentFont(), painter_.device(), key, p.text))
                    painter_.drawGlyphRun(QPointF(x + p.x, y), run);
            } else {
                painter_.drawText(QPoint(x + p.x, y + fm.ascent()), p.text);
            }
        }
        y += lineHeight;
    }
    painter_.restore();
    Settle();
}

// Measures the text as a single line, without the splitting and tab stops of DrawText. An open
// painter's device is used if there is one, then the buffer's image, else no device at all.
PixelSize QtSurface::TextExtent(std::string_view text) {
    const QString s = FromUtf8(text);
    if (painter_.isActive()) {
        const QFontMetrics fm(CurrentFont(), painter_.device());
        return {Advances().Advance(fm, KeyOf(painter_.device()), s), fm.height()};
    }
    if (buffer_) {
        // Inside a batch lock_ may already hold this mutex on the same thread, so it has to be one
        // that can be locked again by its owner.
        std::lock_guard lock(buffer_->mutex_);
        const QFontMetrics fm(CurrentFont(), &buffer_->image_);
        return {Advances().Advance(fm, KeyOf(&buffer_->image_), s), fm.height()};
    }
    const QFontMetrics fm(CurrentFont());
    return {fm.horizontalAdvance(s), fm.height()};
}

int QtSurface::LineHeight() {
    return TextExtent("").height;
}

// Picks the device in the same order as TextExtent, so both measure the font alike.
int QtSurface::AverageCharWidth() {
    if (painter_.isActive())
        return QFontMetrics(CurrentFont(), painter_.device()).averageCharWidth();
    if (buffer_) {
        std::lock_guard lock(buffer_->mutex_);
        return QFontMetrics(CurrentFont(), &buffer_->image_).averageCharWidth();
    }
    return QFontMetrics(CurrentFont()).averageCharWidth();
}

Resolution QtSurface::DeviceResolution() const {
    if (buffer_) {
        std::lock_guard lock(buffer_->mutex_);
        // A buffer without an image has no resolution to report; the default value is returned.
        if (buffer_->image_.isNull()) return {};
        return {buffer_->image_.logicalDpiX(), buffer_->image_.logicalDpiY()};
    }
    if (device_) return {device_->logicalDpiX(), device_->logicalDpiY()};
    return {};
}

// Batches nest, and each needs its own EndBatch. On a back buffer the mutex is kept from the first
// drawing to the outermost end, so other threads wait for the image that long.
void QtSurface::BeginBatch() {
    ++batchDepth_;
}

void QtSurface::EndBatch() {
    // End sets the depth to zero with batches still open, so an EndBatch that comes later finds
    // nothing to close.
    if (batchDepth_ == 0) return;
    if (--batchDepth_ > 0) return;
    if (buffer_)
        Settle();
    else
        FlushLines();
}

} // namespace orvanex
