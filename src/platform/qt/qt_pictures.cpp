/*
 * Turns a caller's drawing function into the bytes of a PNG, SVG or PDF picture held in memory.
 * DrawPicture checks the request and picks one function for the format; each of them hands the
 * drawing a Surface in logical pixels, waits until the painting has ended and only then takes the
 * bytes. PNG draws into a back buffer or, for densities that cannot take it, replays a recorded
 * QPicture, and then both ways meet in Encode, which feeds libpng. SVG draws directly, but through
 * a surface that does the clipping itself, and PDF replays a recording. A failure returns false
 * with a text in `error`, and `bytes` is then left empty.
 */
#include "platform/qt/qt_pictures.h"

#include "platform/qt/back_buffer.h"
#include "platform/qt/qt_surface.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QSvgGenerator>
#include <QSysInfo>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace orvanex::qt {

namespace {

// Qt's SVG generator leaves clipping out: this surface clips lines,
// rectangles and cut texts itself before they reach it.
class ClippingSurface final : public Surface {
public:
    // The wrapped surface is held by reference, so it has to outlive this one.
    explicit ClippingSurface(Surface& inner) : inner_(inner) {}

    void SelectPen(const Pen& pen) override { inner_.SelectPen(pen); }
    void SelectBrush(const Brush& brush) override {
        // Kept as well as passed on, because a rectangle that the clip cuts is filled here
        // piecewise and needs to know the brush.
        brush_ = brush;
        inner_.SelectBrush(brush);
    }
    void SelectFont(const FontSpec& font) override { inner_.SelectFont(font); }
    void SetBackgroundColour(Colour colour) override { inner_.SetBackgroundColour(colour); }
    void SetBackgroundMode(BackgroundMode mode) override { inner_.SetBackgroundMode(mode); }
    void SetTextColour(Colour colour) override { inner_.SetTextColour(colour); }
    void SetDrawMode(DrawMode mode) override { inner_.SetDrawMode(mode); }
    void SetClipRect(const PixelRect& rect) override {
        // The clip is not passed to the inner surface. Its right and bottom are exclusive: 0 to
        // 100 admits pixels 0 to 99.
        clip_ = Normalised(rect);
        clipped_ = true;
        innerAt_.reset();
    }
    void ClearClip() override {
        clipped_ = false;
        innerAt_.reset();
    }
    // Only noted here: LineTo tells the inner surface once a visible part of a line needs it.
    void MoveTo(int x, int y) override { at_ = {x, y}; }
    void LineTo(int x, int y) override {
        PixelPoint a = at_, b{x, y};
        // The pen goes to the uncut end even when nothing is drawn, so the next line starts where
        // the caller meant. With a clip of 0 to 100 both ways, (50,50) to (150,50) is drawn to
        // (99,50), the next line to (150,80) is dropped, and one on to (50,80) enters at (99,80),
        // which needs a MoveTo of its own.
        at_ = b;
        if (clipped_ && !ClipSegment(a, b)) return;
        // A line that left the clip goes on from where it comes back.
        if (!innerAt_ || !(*innerAt_ == a)) inner_.MoveTo(a.x, a.y);
        inner_.LineTo(b.x, b.y);
        innerAt_ = b;
    }
    void Rectangle(const PixelRect& rect) override {
        const PixelRect r = Normalised(rect);
        // After any other drawing the inner surface's pen position counts as unknown, so the next
        // line begins with a MoveTo.
        innerAt_.reset();
        if (!clipped_ || Inside(r)) {
            inner_.Rectangle(r);
            return;
        }
        if (r.IsEmpty()) return;
        // The inside with the brush, then the outline's pixels, each cut.
        if (!brush_.hollow) FillRect({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, brush_);
        // Right and bottom are exclusive, so the outline runs one pixel before them: a rectangle
        // 10 to 20 across has its sides on pixels 10 and 19. The first corner is repeated to close
        // the outline.
        const PixelPoint corners[] = {{r.left, r.top},
                                      {r.right - 1, r.top},
                                      {r.right - 1, r.bottom - 1},
                                      {r.left, r.bottom - 1},
                                      {r.left, r.top}};
        // MoveTo and LineTo are borrowed for the outline and change the pen position; it is put
        // back so that a rectangle does not disturb the caller's run of lines.
        const PixelPoint saved = at_;
        MoveTo(corners[0].x, corners[0].y);
        for (int i = 1; i < 5; ++i)
            LineTo(corners[i].x, corners[i].y);
        at_ = saved;
        innerAt_.reset();
    }
    void FillRect(const PixelRect& rect, const Brush& brush) override {
        // The corners are put in order before the cut, since taking the larger left and the
        // smaller right is only an intersection when left is not beyond right. A rectangle 90 to
        // 120 under a clip of 0 to 100 becomes 90 to 100.
        PixelRect r = Normalised(rect);
        if (clipped_)
            r = {std::max(r.left, clip_.left), std::max(r.top, clip_.top),
                 std::min(r.right, clip_.right), std::min(r.bottom, clip_.bottom)};
        if (r.IsEmpty()) return;
        inner_.FillRect(r, brush);
        innerAt_.reset();
    }
    void InvertRect(const PixelRect& rect) override {
        inner_.InvertRect(rect);
        innerAt_.reset();
    }
    void DrawText(const PixelRect& rect, std::string_view text, const TextFormat& format) override {
        innerAt_.reset();
        if (!format.clip || !format.singleLine) {
            inner_.DrawText(rect, text, format);
            return;
        }
        // Cut where the box cuts it, a whole character at a time: a text
        // aligned right loses its start, others their end.
        std::string kept(text);
        const bool fromStart = format.horizontal == HAlign::Right;
        auto continuation = [&kept](std::size_t i) {
            // In UTF-8 each byte of a character after its first has the form 10xxxxxx; stepping
            // over these keeps a cut from splitting a character.
            return (static_cast<unsigned char>(kept[i]) & 0xC0) == 0x80;
        };
        // The width is measured again after each character taken off, in the font now selected.
        // The loop ends at the latest when the text is empty, and then nothing is drawn.
        while (!kept.empty() && inner_.TextExtent(kept).width > rect.right - rect.left) {
            if (fromStart) {
                std::size_t next = 1;
                while (next < kept.size() && continuation(next))
                    ++next;
                kept.erase(0, next);
            } else {
                // Walks back from the last byte to the first byte of the last character: for "a"
                // followed by a two-byte letter it goes from index 2 to 1 and erases from there,
                // leaving "a".
                std::size_t end = kept.size() - 1;
                while (end > 0 && continuation(end))
                    --end;
                kept.erase(end);
            }
        }
        TextFormat shown = format;
        // What is left fits the box, so the inner surface need not clip, which the SVG generator
        // would ignore.
        shown.clip = false;
        if (!kept.empty()) inner_.DrawText(rect, kept, shown);
    }
    PixelSize TextExtent(std::string_view text) override { return inner_.TextExtent(text); }
    int LineHeight() override { return inner_.LineHeight(); }
    int AverageCharWidth() override { return inner_.AverageCharWidth(); }
    Resolution DeviceResolution() const override { return inner_.DeviceResolution(); }
    void BeginBatch() override { inner_.BeginBatch(); }
    void EndBatch() override { inner_.EndBatch(); }

private:
    static PixelRect Normalised(const PixelRect& r) {
        return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                std::max(r.top, r.bottom)};
    }
    bool Inside(const PixelRect& r) const {
        // Both rectangles have exclusive right and bottom edges, so touching the clip's edge still
        // counts as inside.
        return r.left >= clip_.left && r.top >= clip_.top && r.right <= clip_.right &&
               r.bottom <= clip_.bottom;
    }
    // The part of a -> b on the clip's pixels (Liang-Barsky), its ends
    // rounded to whole pixels; false when there is none.
    bool ClipSegment(PixelPoint& a, PixelPoint& b) const {
        // Widened to double before subtracting, so that coordinates far apart cannot overflow an
        // int.
        const double x0 = a.x, y0 = a.y, dx = double(b.x) - a.x, dy = double(b.y) - a.y;
        // The last pixel inside, not the exclusive edge; an empty clip therefore gives right below
        // left and is turned away just after.
        const double left = clip_.left, right = clip_.right - 1;
        const double top = clip_.top, bottom = clip_.bottom - 1;
        if (right < left || bottom < top) return false;
        double t0 = 0, t1 = 1;
        // One entry each for left, right, top and bottom: p is how fast the line heads out across
        // that edge, q how far inside it the start lies. A negative p means the line is coming in
        // there, a positive one that it is leaving.
        const double p[] = {-dx, dx, -dy, dy};
        const double q[] = {x0 - left, right - x0, y0 - top, bottom - y0};
        for (int i = 0; i < 4; ++i) {
            // The line runs parallel to this edge, or is a single point: it is either wholly
            // outside or not limited by it. This also avoids a division by zero.
            if (p[i] == 0) {
                if (q[i] < 0) return false;
                continue;
            }
            // The share of the way at which the edge is crossed. From (50,10) to (150,110) with a
            // clip of 0 to 100 across and 0 to 200 down, the right edge gives 49 / 100, so t1 is
            // 0.49 and the line ends at (99,59).
            const double t = q[i] / p[i];
            if (p[i] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
            // The line leaves by one edge before it has come in by another, so it misses the clip.
            if (t0 > t1) return false;
        }
        a = {int(std::lround(x0 + t0 * dx)), int(std::lround(y0 + t0 * dy))};
        b = {int(std::lround(x0 + t1 * dx)), int(std::lround(y0 + t1 * dy))};
        return true;
    }

    Surface& inner_;
    Brush brush_{};
    bool clipped_ = false;
    PixelRect clip_{};
    // The caller's pen position, uncut.
    PixelPoint at_{};
    // Where the inner surface's pen stands after the last line; empty when that is not known.
    std::optional<PixelPoint> innerAt_;
};

std::string SizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// The PNG goes through libpng itself: Qt's writer tries every row filter
// and takes longer than all the rest of a plot. A plot is flat colour and
// thin lines, which zlib's fastest level packs nearly as tight as its best
// without any filter, the tighter and the faster with a palette.
struct PngOutput {
    // Grown with realloc and released by Encode with free. No destructor looks after it, since
    // libpng's longjmp would skip one in the frames it leaves.
    unsigned char* data = nullptr;
    std::size_t size = 0, capacity = 0;
};

void WritePngBytes(png_structp png, png_bytep bytes, png_size_t count) {
    auto* out = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (out->size + count > out->capacity) {
        // At least doubles, so that many small writes cause few reallocations, and leaves 64 KiB
        // to spare: a first write of 8 bytes reserves 65544.
        const std::size_t capacity = std::max(out->capacity * 2, out->size + count + 65536);
        auto* grown = static_cast<unsigned char*>(std::realloc(out->data, capacity));
        // A failed realloc leaves the old block in out->data, where Encode still frees it.
        // png_error does not return.
        if (!grown) png_error(png, "out of memory");
        out->data = grown;
        out->capacity = capacity;
    }
    std::memcpy(out->data + out->size, bytes, count);
    out->size += count;
}

// The bytes go to memory, so there is nothing to flush.
void FlushPng(png_structp) {}

// libpng requires that its error function never returns. The text goes into the 256-byte buffer
// that Encode supplies, and control jumps back to the setjmp in EncodeRows.
void PngError(png_structp png, png_const_charp message) {
    auto* text = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(text, 256, "%s", message);
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// What libpng gets: the rows, as palette indices or as pixels, and the
// chunks beside them.
struct PngRows {
    enum Kind { Indexed, Bgrx, Rgb };
    Kind kind;
    // Borrowed, like the palette and the title: Encode keeps the storage alive until EncodeRows
    // has returned.
    const unsigned char* first; // the top row
    std::ptrdiff_t stride;      // bytes from one row to the next
    int width, height;
    const png_color* palette; // Indexed
    int colours;
    const char* title; // null: none
    int dotsPerMeter;
};

// Only plain data lives in this frame: libpng leaves it by longjmp.
bool EncodeRows(const PngRows& rows, PngOutput& out, char* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, &PngError, &PngWarning);
    if (!png) {
        std::snprintf(error, 256, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    // A libpng error anywhere below comes back here and takes this branch. `png` and `info` are
    // set before setjmp and not changed until the final clean-up, so their values still hold after
    // the jump.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        // An empty buffer means PngError left no message; the caller has to pass it in empty for
        // this to work.
        if (!error[0]) std::snprintf(error, 256, "out of memory");
        return false;
    }
    png_set_write_fn(png, &out, &WritePngBytes, &FlushPng);
    png_set_IHDR(png, info, png_uint_32(rows.width), png_uint_32(rows.height), 8,
                 rows.kind == PngRows::Indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (rows.kind == PngRows::Indexed) png_set_PLTE(png, info, rows.palette, rows.colours);
    png_set_pHYs(png, info, png_uint_32(rows.dotsPerMeter), png_uint_32(rows.dotsPerMeter),
                 PNG_RESOLUTION_METER);
    char software[] = "Software", orvanex[] = "Orvanex", title[] = "Title";
    png_text chunks[2] = {};
    chunks[0].compression = PNG_TEXT_COMPRESSION_NONE;
    chunks[0].key = software;
    chunks[0].text = orvanex;
    int count = 1;
    if (rows.title) {
        chunks[1].compression = PNG_TEXT_COMPRESSION_NONE;
        chunks[1].key = title;
        // The cast only satisfies libpng's struct; png_set_text copies the text and does not write
        // to it.
        chunks[1].text = const_cast<char*>(rows.title);
        count = 2;
    }
    png_set_text(png, info, chunks, count);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    // These transformations come after png_write_info: the header describes three-byte RGB pixels,
    // while the rows handed over have four bytes in blue, green, red order.
    if (rows.kind == PngRows::Bgrx) {
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER); // leaves the fourth byte out
    }
    for (int y = 0; y < rows.height; ++y)
        png_write_row(png, rows.first + y * rows.stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// The pixels of an RGB32 picture as indices into its colours, when it has
// at most 256 (a plot has its style's colours and the grey steps of its
// text): a third of the bytes to pack. False for a picture of more.
bool IndexColours(const QImage& image, std::vector<png_color>& palette,
                  std::vector<unsigned char>& indices) {
    constexpr std::uint32_t Empty = 0xFFFFFFFFu; // no 24-bit colour
    // Four times the 256 colours allowed, so the table is at most a quarter full and a search
    // always reaches a match or a free slot.
    constexpr int Slots = 1024;
    std::uint32_t keys[Slots];
    unsigned char values[Slots];
    std::fill(std::begin(keys), std::end(keys), Empty);
    palette.clear();
    const int w = image.width(), h = image.height();
    indices.resize(std::size_t(w) * std::size_t(h));
    // Matches no masked colour, so the first pixel is always looked up.
    std::uint32_t last = Empty;
    unsigned char index = 0;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        unsigned char* to = indices.data() + std::size_t(y) * std::size_t(w);
        for (int x = 0; x < w; ++x) {
            // Drops the unused top byte, which would otherwise make equal colours differ.
            const std::uint32_t colour = row[x] & 0xFFFFFFu;
            if (colour != last) {
                // The product wraps at 32 bits and its top ten bits are kept, giving a slot from 0
                // to 1023: colour 1 lands in slot 632. When another colour holds the slot, the
                // search goes on to the next and wraps at the end.
                std::uint32_t slot = (colour * 2654435761u) >> 22;
                while (keys[slot] != Empty && keys[slot] != colour)
                    slot = (slot + 1) % Slots;
                if (keys[slot] == Empty) {
                    // The 257th colour ends the attempt, as an index is one byte. The palette and
                    // indices are left half filled, and Encode then does not use them.
                    if (palette.size() == 256) return false;
                    keys[slot] = colour;
                    values[slot] = static_cast<unsigned char>(palette.size());
                    palette.push_back(
                        {png_byte(colour >> 16), png_byte(colour >> 8), png_byte(colour)});
                }
                // Plots have long runs of one colour, so a pixel like the one before it skips the
                // table.
                last = colour;
                index = values[slot];
            }
            to[x] = index;
        }
    }
    return true;
}

bool Encode(const QImage& image, const PictureRequest& request, std::vector<std::uint8_t>& bytes,
            std::string& error) {
    // The title in Latin-1, as PNG's text chunks have it.
    const QByteArray title = QString::fromStdString(request.title).toLatin1();
    // Starts as plain RGB without rows; the branches below fill in the kind, the first row and the
    // stride. PNG counts density per metre: 96 dots per inch / 0.0254 gives 3780.
    PngRows rows{PngRows::Rgb,
                 nullptr,
                 0,
                 image.width(),
                 image.height(),
                 nullptr,
                 0,
                 request.title.empty() ? nullptr : title.constData(),
                 int(std::lround(request.dotsPerInch / 0.0254))};
    // These three stand outside the branches because `rows` points into whichever is used until
    // EncodeRows is done.
    std::vector<png_color> palette;
    std::vector<unsigned char> indices;
    QImage rgb;
    const bool rgb32 = image.format() == QImage::Format_RGB32;
    if (rgb32 && IndexColours(image, palette, indices)) {
        rows.kind = PngRows::Indexed;
        rows.first = indices.data();
        rows.stride = image.width();
        rows.palette = palette.data();
        rows.colours = int(palette.size());
    } else if (rgb32 && QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        // The pixels as they are: their bytes are B, G, R and one unused.
        rows.kind = PngRows::Bgrx;
        rows.first = image.constBits();
        rows.stride = image.bytesPerLine();
    } else {
        // For other pixel formats, and for big-endian machines, where the bytes of an RGB32 pixel
        // lie in another order.
        rgb = image.convertToFormat(QImage::Format_RGB888);
        if (rgb.isNull()) {
            error = "there is no memory for a picture of " +
                    SizeText(image.width(), image.height()) + " pixels";
            return false;
        }
        rows.first = rgb.constBits();
        // Not three times the width: QImage pads each row to a multiple of four bytes, so five RGB
        // pixels take 16 bytes, not 15.
        rows.stride = rgb.bytesPerLine();
    }
    PngOutput out;
    char message[256] = {};
    const bool ok = EncodeRows(rows, out, message);
    // Copied before the block is freed. The free runs after failures too, and accepts a null
    // pointer when nothing was written.
    if (ok) bytes.assign(out.data, out.data + out.size);
    std::free(out.data);
    if (!ok) error = std::string("the PNG encoder failed: ") + message;
    return ok;
}

// The drawing as Qt's painter commands, in logical pixels.
QPicture Recorded(const std::function<void(Surface&)>& draw) {
    QPicture picture;
    QtSurface surface(picture);
    {
        // The inner block closes the batch before the surface is ended; the recording is complete
        // only after End.
        SurfaceBatch batch(surface);
        draw(surface);
    }
    surface.End();
    return picture;
}

bool DrawPng(const PictureRequest& request, const std::function<void(Surface&)>& draw,
             const SystemColours& colours, std::vector<std::uint8_t>& bytes, std::string& error) {
    const int w = request.size.width, h = request.size.height;
    // The density over the logical one: 192 dpi gives 2, so a drawing of 800 x 600 logical pixels
    // becomes 1600 x 1200 device pixels.
    const double ratio = double(request.dotsPerInch) / LogicalDotsPerInch;
    if (ratio >= 1 && ratio <= 8) {
        // The window's own way, so that the picture is its back buffer's on
        // a screen of that density.
        BackBuffer buffer;
        buffer.SetFillColour(colours.window);
        buffer.Resize(w, h, ratio);
        {
            // The block lets the batch and the surface go before the buffer is opened again below,
            // as Qt allows only one active painter on a device.
            std::unique_ptr<QtSurface> surface = buffer.CreateSurface();
            SurfaceBatch batch(*surface);
            draw(*surface);
        }
        // Encoded where it lies, the painter's device: a copy of a large
        // picture costs as much as its encoding.
        bool encoded = false;
        // `encoded` stays false when the painter's device is not a QImage. The error is then still
        // empty and gets the memory text below, while a message from Encode is kept.
        buffer.PaintDirectly([&](QPainter& painter) {
            if (const auto* picture = dynamic_cast<const QImage*>(painter.device()))
                encoded = Encode(*picture, request, bytes, error);
        });
        if (!encoded && error.empty())
            error = "there is no memory for a picture of " + SizeText(w, h) + " pixels";
        return encoded;
    }
    // Recorded in logical pixels and played scaled onto the device's (Qt
    // gives an image no device pixel ratio below 1).
    const int dw = int(std::lround(w * ratio)), dh = int(std::lround(h * ratio));
    QImage image(dw, dh, QImage::Format_RGB32);
    if (image.isNull()) {
        error = "there is no memory for a picture of " + SizeText(dw, dh) + " pixels";
        return false;
    }
    // A new QImage holds uninitialised pixels, so the background is painted before the drawing.
    image.fill(QColor(RedOf(colours.window), GreenOf(colours.window), BlueOf(colours.window)));
    const QPicture picture = Recorded(draw);
    {
        // The block ends the painter before Encode reads the image.
        QPainter painter(&image);
        // The painter commands are scaled, not finished pixels, so lines and text are drawn at the
        // device's own density: at 48 dpi, 800 x 600 becomes 400 x 300.
        painter.scale(ratio, ratio);
        painter.drawPicture(0, 0, picture);
    }
    return Encode(image, request, bytes, error);
}

bool DrawSvg(const PictureRequest& request, const std::function<void(Surface&)>& draw,
             std::vector<std::uint8_t>& bytes, std::string& error) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    const QSize size(request.size.width, request.size.height);
    generator.setSize(size);
    // View box and size are the same, so one SVG unit is one logical pixel. The requested density
    // plays no part in this format.
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setResolution(LogicalDotsPerInch);
    generator.setTitle(QString::fromStdString(request.title));
    generator.setDescription("Orvanex");
    QtSurface surface(generator);
    if (!surface.IsActive()) {
        error = "the SVG generator did not start";
        return false;
    }
    {
        // The drawing sees only the clipping wrapper; wrapper and batch are gone before the
        // surface is ended.
        ClippingSurface clipping(surface);
        SurfaceBatch batch(clipping);
        draw(clipping);
    }
    // The generator writes its document when painting ends, so `data` may be read only after this.
    if (!surface.End()) {
        error = "the SVG generator failed";
        return false;
    }
    bytes.assign(data.begin(), data.end());
    return true;
}

bool DrawPdf(const PictureRequest& request, const std::function<void(Surface&)>& draw,
             std::vector<std::uint8_t>& bytes, std::string& error) {
    // Played onto the writer, the recording is scaled from its 96 dots per
    // inch to the writer's resolution.
    const QPicture picture = Recorded(draw);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // Sets how finely coordinates are resolved, not the page's size, which is given in points
    // below.
    writer.setResolution(request.dotsPerInch);
    writer.setCreator("Orvanex");
    writer.setTitle(QString::fromStdString(request.title));
    // A point is 1/72 inch, so a logical pixel is 0.75 points and 800 x 600 pixels make a page of
    // 600 x 450 points.
    const double points = 72.0 / LogicalDotsPerInch;
    // ExactMatch keeps Qt from replacing a size close to a standard paper size with that paper.
    const QPageSize page(QSizeF(request.size.width * points, request.size.height * points),
                         QPageSize::Point, QString(), QPageSize::ExactMatch);
    // Set before painting begins, so that it applies to the first page. Without margins the
    // drawing's origin is the corner of the sheet.
    writer.setPageLayout(QPageLayout(page, QPageLayout::Portrait, QMarginsF()));
    QPainter painter;
    if (!painter.begin(&writer)) {
        error = "the PDF writer did not start";
        return false;
    }
    painter.drawPicture(0, 0, picture);
    // The end of the PDF file is written here; the bytes are complete only once this has
    // succeeded.
    if (!painter.end()) {
        error = "the PDF writer failed";
        return false;
    }
    bytes.assign(data.begin(), data.end());
    return true;
}

} // namespace

SystemColours QtPictures::DesktopColours() const {
    return QtSystemColours();
}

bool QtPictures::DrawPicture(const PictureRequest& request,
                             const std::function<void(Surface&)>& draw,
                             std::vector<std::uint8_t>& bytes, std::string& error) {
    // Cleared first, and filled by the format functions only on success, so a caller never finds
    // an old or partial picture after a failure.
    bytes.clear();
    // Zero and negative values stop here, so the functions below can rely on at least one pixel
    // each way and a positive density.
    if (request.size.width < 1 || request.size.height < 1 || request.dotsPerInch < 1) {
        error = "a picture of " + SizeText(request.size.width, request.size.height) +
                " pixels at " + std::to_string(request.dotsPerInch) + " dpi cannot be drawn";
        return false;
    }
    switch (request.format) {
    case PictureFormat::Png:
        return DrawPng(request, draw, DesktopColours(), bytes, error);
    case PictureFormat::Svg:
        return DrawSvg(request, draw, bytes, error);
    case PictureFormat::Pdf:
        return DrawPdf(request, draw, bytes, error);
    }
    // Reached only by a value outside the three formats, for instance one cast from a number.
    error = "unknown picture format";
    return false;
}

} // namespace orvanex::qt
