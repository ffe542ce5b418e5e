/*
 * Lets Cairo draw into bitmap memory that either the caller supplies or the context allocates.
 * When layout and alignment suit Cairo, the surface wraps that memory directly; otherwise Cairo
 * draws on a separate surface, and copyIn and copyOut convert pixels between the two. Drawing has
 * to be bracketed by willDrawInArea and didDrawInArea over the same area, which keep memory and
 * surface in step. In deferred mode, drawn squares wait in the surface until writeBack, and stale
 * squares are read from memory when first needed, so a square must never be stale while it holds
 * unsaved drawing.
 */
#include "platform/graphics/BitmapContext.h"

#include "platform/graphics/GraphicsContextImpl.h"
#include "platform/graphics/PixelConverter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

QUOR_DEFINE_CLASS(BitmapContext, "plat::BitmapContext")

namespace {

// Bits per pixel of a supported layout; 0 for an unsupported one.
size_t bitsPerPixelFor(size_t bpc, const ColorSpace* space, uint32_t info)
{
    if (info & BitmapInfo::FloatComponents) return 0;
    ImageAlphaInfo alpha = alphaInfoOf(info);
    uint32_t order = byteOrderOf(info);
    // Without a colour space the bitmap can only be an 8-bit alpha mask. The cases below refuse
    // alpha-only in turn, so later code may dereference the space whenever the alpha info is not
    // Only.
    if (!space) return alpha == ImageAlphaInfo::Only && bpc == 8 ? 8 : 0;
    switch (space->model()) {
    case ColorSpaceModel::Monochrome:
        if (alpha != ImageAlphaInfo::None) return 0;
        if (bpc == 8) return 8;
        if (bpc == 16
            && (order == BitmapInfo::ByteOrderDefault || order == BitmapInfo::ByteOrder16Little
                || order == BitmapInfo::ByteOrder16Big))
            return 16;
        return 0;
    case ColorSpaceModel::RGB:
        // Three components of 5 bits and one skipped bit fill 16 bits. The deeper layouts below
        // count four components, the fourth being alpha or padding: 4 x 8 = 32 and 4 x 16 = 64.
        if (bpc == 5 && alpha == ImageAlphaInfo::NoneSkipFirst
            && (order == BitmapInfo::ByteOrderDefault || order == BitmapInfo::ByteOrder16Little
                || order == BitmapInfo::ByteOrder16Big))
            return 16;
        if (bpc == 8
            && (alpha == ImageAlphaInfo::PremultipliedFirst || alpha == ImageAlphaInfo::PremultipliedLast
                || alpha == ImageAlphaInfo::NoneSkipFirst || alpha == ImageAlphaInfo::NoneSkipLast)
            && (order == BitmapInfo::ByteOrderDefault || order == BitmapInfo::ByteOrder32Little
                || order == BitmapInfo::ByteOrder32Big))
            return 32;
        if (bpc == 16 && (alpha == ImageAlphaInfo::PremultipliedLast || alpha == ImageAlphaInfo::NoneSkipLast)
            && (order == BitmapInfo::ByteOrderDefault || order == BitmapInfo::ByteOrder16Little
                || order == BitmapInfo::ByteOrder16Big))
            return 64;
        return 0;
    default:
        return 0;
    }
}

// Tells whether 32-bit pixels in this order already lie in memory as host-order words, which is
// how Cairo stores its pixels. It is one condition for drawing without conversion.
bool same32BitOrder(uint32_t order, uint32_t host)
{
    // Default is big-endian.
    uint32_t o = order == BitmapInfo::ByteOrderDefault ? BitmapInfo::ByteOrder32Big : order;
    return o == host;
}

// The layout handed to the converter. A null space occurs only with alpha-only bitmaps, which
// copyIn and copyOut move with memcpy before they would ask for a layout.
PixelLayout layoutOf(const BitmapContext& c)
{
    // Bitmap contexts do no colour management: pixels are read and written as device values.
    Ref<ColorSpace> device = !c.colorSpace()                     ? nullptr
        : c.colorSpace()->model() == ColorSpaceModel::Monochrome ? ColorSpace::deviceGray()
                                                                 : ColorSpace::deviceRGB();
    return PixelLayout::make(
        c.bitsPerComponent(), c.bitsPerPixel(), c.bytesPerRow(), device.get(), c.bitmapInfo(), false);
}

} // namespace

BitmapContext::BitmapContext()
    : GraphicsContext(Kind::Bitmap)
{
}

Ref<BitmapContext> BitmapContext::create(void* data, size_t width, size_t height, size_t bitsPerComponent,
    size_t bytesPerRow, Ref<ColorSpace> space, uint32_t bitmapInfo, ReleaseCallback release)
{
    // The caller's memory is handed back at once when no context takes it.
    auto refuse = [&]() -> Ref<BitmapContext> {
        if (data && release) release(data);
        return {};
    };
    // Cairo's image surfaces are limited to 32767 pixels a side; the limit also keeps the casts to
    // int in setUp within range.
    if (width == 0 || height == 0 || width > 32767 || height > 32767) return refuse();
    size_t bpp = bitsPerPixelFor(bitsPerComponent, space.get(), bitmapInfo);
    if (!bpp) return refuse();
    size_t minimum = (width * bpp + 7) / 8;
    // A row length of zero asks for the smallest one that is a multiple of 4 bytes, which Cairo
    // needs to wrap the memory. A row of 5 pixels at 8 bits needs 5 bytes and gets (5 + 3) & ~3 =
    // 8.
    if (bytesPerRow == 0) bytesPerRow = (minimum + 3) & ~size_t(3);
    if (bytesPerRow < minimum) return refuse();
    auto c = make<BitmapContext>();
    c->width_ = width;
    c->height_ = height;
    c->bpc_ = bitsPerComponent;
    c->bpp_ = bpp;
    c->bytesPerRow_ = bytesPerRow;
    c->space_ = std::move(space);
    c->bitmapInfo_ = bitmapInfo;
    c->release_ = std::move(release);
    if (!data) {
        data = std::calloc(height, bytesPerRow);
        if (!data) return {};
        c->ownsData_ = true;
    }
    c->data_ = data;
    // The release callback has already moved into the context, so refuse is not used here: the
    // context's destructor hands the memory back as c goes away, and doing both would release it
    // twice.
    if (!c->setUp()) return {};
    return c;
}

// Chooses between wrapping the memory and a separate surface, then attaches the drawing context.
// The memory and all layout fields must be set before this runs, since the choice depends on them.
bool BitmapContext::setUp()
{
    ImageAlphaInfo alpha = alphaInfo();
    // Cairo requires a stride that is a multiple of 4 for memory it wraps, and reads colour pixels
    // as 32-bit words. An alpha mask with 5-byte rows therefore gets a separate surface, although
    // its pixels need no conversion.
    bool aligned = reinterpret_cast<uintptr_t>(data_) % 4 == 0 && bytesPerRow_ % 4 == 0;
    cairo_format_t format;
    if (alpha == ImageAlphaInfo::Only) {
        format = CAIRO_FORMAT_A8;
        direct_ = aligned;
    } else if (alpha == ImageAlphaInfo::PremultipliedFirst || alpha == ImageAlphaInfo::PremultipliedLast) {
        format = CAIRO_FORMAT_ARGB32;
        direct_ = aligned && bpp_ == 32 && alpha == ImageAlphaInfo::PremultipliedFirst
            && same32BitOrder(byteOrderOf(bitmapInfo_), BitmapInfo::ByteOrder32Host)
            && space_->model() == ColorSpaceModel::RGB;
    } else {
        // Bitmaps without alpha, gray ones included, are drawn as RGB24, where Cairo ignores the
        // unused byte of each pixel.
        format = CAIRO_FORMAT_RGB24;
        direct_ = aligned && bpp_ == 32 && bpc_ == 8 && alpha == ImageAlphaInfo::NoneSkipFirst
            && same32BitOrder(byteOrderOf(bitmapInfo_), BitmapInfo::ByteOrder32Host)
            && space_->model() == ColorSpaceModel::RGB;
    }
    cairo_surface_t* s = direct_ ? cairo_image_surface_create_for_data(
                             static_cast<unsigned char*>(data_), format, int(width_), int(height_), int(bytesPerRow_))
                                 : cairo_image_surface_create(format, int(width_), int(height_));
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    cairo_t* cr = cairo_create(s);
    surface_ = s;
    cairo_ = cr;
    // Flips the y axis, as Cairo counts rows from the top while drawing coordinates start at the
    // bottom: with a height of 100, y = 0 maps to 100 and y = 100 to 0.
    impl_->attach(cr, AffineTransform { 1, 0, 0, -1, 0, double(height_) });
    // A separate surface starts blank, so whatever the memory already holds has to be brought in
    // first.
    if (!direct_) copyIn(0, 0, long(width_), long(height_));
    return true;
}

BitmapContext::~BitmapContext()
{
    // The order matters: pending squares go back while surface and memory both exist, and the
    // Cairo objects go before the memory, because a direct surface points into it.
    writeBack();
    impl_->detach();
    if (cairo_) cairo_destroy(static_cast<cairo_t*>(cairo_));
    if (surface_) cairo_surface_destroy(static_cast<cairo_surface_t*>(surface_));
    if (release_) release_(data_);
    if (ownsData_) std::free(data_);
}

// Converts a rectangle of the memory into the surface, overwriting what was drawn there. Nothing
// is clamped here or in copyOut, so the rectangle must already lie inside the bitmap.
void BitmapContext::copyIn(long x, long y, long w, long h)
{
    auto* s = static_cast<cairo_surface_t*>(surface_);
    cairo_surface_flush(s);
    uint8_t* dst = cairo_image_surface_get_data(s);
    size_t stride = size_t(cairo_image_surface_get_stride(s));
    auto* src = static_cast<const uint8_t*>(data_);
    if (alphaInfo() == ImageAlphaInfo::Only) {
        for (long r = y; r < y + h; ++r)
            std::memcpy(dst + size_t(r) * stride + x, src + size_t(r) * bytesPerRow_ + x, size_t(w));
    } else {
        PixelLayout L = layoutOf(*this);
        const ColorSpace* device = space_->model() == ColorSpaceModel::Monochrome ? ColorSpace::deviceGray().get()
                                                                                  : ColorSpace::deviceRGB().get();
        // The converter takes the destination row length in 32-bit pixels, hence the stride
        // divided by 4.
        PixelConverter::readPremultiplied(L, src, device, {}, size_t(x), size_t(y), size_t(w), size_t(h),
            reinterpret_cast<uint32_t*>(dst + size_t(y) * stride) + x, stride / 4);
    }
    // The pixels were changed behind Cairo's back; flushing before and marking dirty after is what
    // its surfaces require for direct access.
    cairo_surface_mark_dirty_rectangle(s, int(x), int(y), int(w), int(h));
}

// The reverse of copyIn. Cairo is flushed first so that finished drawing is in the pixels read
// here; the surface itself is not modified, so nothing is marked dirty.
void BitmapContext::copyOut(long x, long y, long w, long h)
{
    auto* s = static_cast<cairo_surface_t*>(surface_);
    cairo_surface_flush(s);
    const uint8_t* src = cairo_image_surface_get_data(s);
    size_t stride = size_t(cairo_image_surface_get_stride(s));
    auto* dst = static_cast<uint8_t*>(data_);
    if (alphaInfo() == ImageAlphaInfo::Only) {
        for (long r = y; r < y + h; ++r)
            std::memcpy(dst + size_t(r) * bytesPerRow_ + x, src + size_t(r) * stride + x, size_t(w));
        return;
    }
    PixelConverter::writePremultiplied(layoutOf(*this), dst, size_t(x), size_t(y), size_t(w), size_t(h),
        reinterpret_cast<const uint32_t*>(src + size_t(y) * stride) + x, stride / 4);
}

namespace {

// The sides of the squares a deferring context tracks: drawn since the last write-back (small,
// so a stroke writes back little beyond what it covered), and with newer memory (brought in whole
// once after the memory changed). The first divides the second.
constexpr long kDirtyTileSide = 16;
// Because 16 divides 64, each small square lies within one large square. Bringing in the large
// squares an area touches thus makes the small squares it touches current as a whole, and writing
// those back whole puts no outdated pixels into memory.
constexpr long kStaleTileSide = 64;

} // namespace

bool BitmapContext::clampToBitmap(long& x, long& y, long& w, long& h) const
{
    // The far edges are taken before x and y move, so that a negative origin shortens the area: x
    // = -5 with w = 20 gives x = 0 and w = 15. An area wholly outside gives false.
    const long x1 = std::min(x + w, long(width_)), y1 = std::min(y + h, long(height_));
    x = std::max(x, 0L), y = std::max(y, 0L);
    w = x1 - x, h = y1 - y;
    return w > 0 && h > 0;
}

// The pointer returned is writable, so in deferred mode the drawing is saved first and the whole
// surface is then taken as stale. A caller that keeps the pointer and writes again after further
// drawing has to report it through memoryDidChange.
void* BitmapContext::data() const
{
    if (defers_) {
        writeBack();
        const_cast<BitmapContext*>(this)->memoryDidChange();
    }
    return data_;
}

// Read-only access: the memory is brought up to date, but the surface stays valid and nothing
// needs reading in again.
const void* BitmapContext::bytes() const
{
    writeBack();
    return data_;
}

void BitmapContext::setDefersWriteBack(bool defer)
{
    if (direct_ || defer == defers_) return;
    if (!defer) {
        // Drawn squares must be saved before the bookkeeping is dropped. Stale flags can simply
        // go, since outside a deferral willDrawInArea copies the area in each time.
        writeBack();
        defers_ = false;
        staleTiles_.clear();
        staleCount_ = 0;
        dirtyTiles_.clear();
        return;
    }
    // Out of a deferral the surface is brought in before each operation; in one, it starts as
    // stale as the memory may have made it.
    defers_ = true;
    // Rounded up so that a partial square at the edge counts: a width of 100 gives (100 + 63) / 64
    // = 2 columns.
    const size_t columns = (width_ + kStaleTileSide - 1) / kStaleTileSide;
    const size_t rows = (height_ + kStaleTileSide - 1) / kStaleTileSide;
    staleTiles_.assign(columns * rows, 1);
    staleCount_ = staleTiles_.size();
    dirtyTiles_.assign(
        ((width_ + kDirtyTileSide - 1) / kDirtyTileSide) * ((height_ + kDirtyTileSide - 1) / kDirtyTileSide), 0);
    dirtyList_.clear();
}

void BitmapContext::memoryDidChange()
{
    if (!defers_) return;
    // Saving comes before marking: a square marked stale is overwritten from memory at its next
    // use, which would lose drawing not yet written back.
    writeBack();
    std::fill(staleTiles_.begin(), staleTiles_.end(), uint8_t(1));
    staleCount_ = staleTiles_.size();
}

// Copies the drawn squares to memory and forgets them; a no-op outside a deferral. Sorting the
// list makes neighbours in a row adjacent, so that they can be merged into runs.
void BitmapContext::writeBack() const
{
    if (!defers_ || dirtyList_.empty()) return;
    auto* self = const_cast<BitmapContext*>(this);
    const uint32_t columns = uint32_t((width_ + kDirtyTileSide - 1) / kDirtyTileSide);
    std::sort(dirtyList_.begin(), dirtyList_.end());
    // Each run of drawn squares in a row of squares goes back as one rectangle.
    for (size_t i = 0; i < dirtyList_.size();) {
        // For a width of 100 there are 7 columns. The sorted list 8, 9, 13, 14 gives the run 8 to
        // 9 in row 1, x from 16 to 48; then 13 alone, x from 96 to 100 after clipping; 14 follows
        // 13 but begins row 2, so it starts a new run.
        const uint32_t first = dirtyList_[i], row = first / columns;
        size_t j = i + 1;
        while (j < dirtyList_.size() && dirtyList_[j] == dirtyList_[j - 1] + 1 && dirtyList_[j] / columns == row) ++j;
        const long x = long(first % columns) * kDirtyTileSide, y = long(row) * kDirtyTileSide;
        const long right = std::min(long(first % columns + (j - i)) * kDirtyTileSide, long(width_));
        self->copyOut(x, y, right - x, std::min(y + kDirtyTileSide, long(height_)) - y);
        for (size_t k = i; k < j; ++k) dirtyTiles_[dirtyList_[k]] = 0;
        i = j;
    }
    dirtyList_.clear();
}

// Reads in the stale squares that the area touches and clears their flags, so each is copied once
// until memory changes again. The area must be clamped and not empty: x = 60 with w = 10 covers
// columns 0 to (60 + 10 - 1) / 64 = 1.
void BitmapContext::bringInStaleTiles(long x, long y, long w, long h)
{
    const long columns = (long(width_) + kStaleTileSide - 1) / kStaleTileSide;
    const long c0 = x / kStaleTileSide, c1 = (x + w - 1) / kStaleTileSide;
    const long r0 = y / kStaleTileSide, r1 = (y + h - 1) / kStaleTileSide;
    for (long r = r0; r <= r1; ++r) {
        uint8_t* row = staleTiles_.data() + r * columns;
        // Each run of stale squares in the row comes in as one rectangle.
        for (long c = c0; c <= c1;) {
            if (!row[c]) {
                ++c;
                continue;
            }
            long end = c;
            for (; end <= c1 && row[end]; ++end) row[end] = 0, --staleCount_;
            const long tx = c * kStaleTileSide, ty = r * kStaleTileSide;
            copyIn(tx, ty, std::min(end * kStaleTileSide, long(width_)) - tx,
                std::min(ty + kStaleTileSide, long(height_)) - ty);
            c = end;
        }
    }
}

// Has to run before drawing, so that blending works on current pixels. A direct surface only needs
// telling that its memory may have changed; a separate one copies the area in, or in deferred mode
// just its stale squares.
void BitmapContext::willDrawInArea(long x, long y, long w, long h)
{
    if (direct_) {
        cairo_surface_mark_dirty_rectangle(static_cast<cairo_surface_t*>(surface_), int(x), int(y), int(w), int(h));
        return;
    }
    if (!defers_) {
        copyIn(x, y, w, h);
        return;
    }
    if (staleCount_ > 0 && clampToBitmap(x, y, w, h)) bringInStaleTiles(x, y, w, h);
}

// Has to run after drawing. It makes the result visible in memory at once, except in deferred
// mode, where the touched squares are merely noted for writeBack.
void BitmapContext::didDrawInArea(long x, long y, long w, long h)
{
    if (direct_) {
        cairo_surface_flush(static_cast<cairo_surface_t*>(surface_));
        return;
    }
    if (!defers_) {
        copyOut(x, y, w, h);
        return;
    }
    if (!clampToBitmap(x, y, w, h)) return;
    const long columns = (long(width_) + kDirtyTileSide - 1) / kDirtyTileSide;
    for (long r = y / kDirtyTileSide; r <= (y + h - 1) / kDirtyTileSide; ++r)
        for (long c = x / kDirtyTileSide; c <= (x + w - 1) / kDirtyTileSide; ++c) {
            const uint32_t index = uint32_t(r * columns + c);
            // The flag keeps a square from entering the list twice, however often it is drawn on,
            // which the run search in writeBack relies on.
            if (dirtyTiles_[index]) continue;
            dirtyTiles_[index] = 1;
            dirtyList_.push_back(index);
        }
}

bool BitmapContext::deviceExtent(long& width, long& height) const
{
    width = long(width_);
    height = long(height_);
    return true;
}

void BitmapContext::flush()
{
    cairo_surface_flush(static_cast<cairo_surface_t*>(surface_));
    writeBack();
}

// The image gets a copy of the bytes, so later drawing does not alter it. Reading data_ after a
// flush, rather than calling data(), avoids marking the whole surface stale.
Ref<Image> BitmapContext::createImage() const
{
    const_cast<BitmapContext*>(this)->flush();
    auto provider = DataProvider::createWithCopyOfBytes(data_, bytesPerRow_ * height_);
    return Image::create(width_, height_, bpc_, bpp_, bytesPerRow_, space_, bitmapInfo_, provider);
}

std::string BitmapContext::description() const
{
    char buf[240];
    // Text beyond the buffer is cut off by snprintf. The ending ", converted" tells that the
    // context draws on a separate surface.
    std::snprintf(buf, sizeof buf,
        "<BitmapContext %p: width = %zu, height = %zu, bits per component = %zu, bits per pixel = %zu, bytes "
        "per row = %zu, color space = %s, bitmap info = %u%s>",
        static_cast<const void*>(this), width_, height_, bpc_, bpp_, bytesPerRow_,
        space_ ? space_->description().c_str() : "(null)", bitmapInfo_, direct_ ? "" : ", converted");
    return buf;
}

} // namespace plat
