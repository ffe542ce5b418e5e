/*
 * Produces video frames by redrawing what was invalidated since the last one. Invalidated
 * rectangles collect in a list of pieces that are cut so as not to overlap; the next request for
 * the pixel buffer takes a fresh buffer from the pool, carries pixels over from the current frame,
 * clips to the pieces and calls the drawing hook. The finished buffer gets the drawn rectangles as
 * an attachment and becomes the current frame, which is answered again until something is
 * invalidated. Initialization has to succeed first, since drawing uses the pool and the bounds
 * taken from it.
 */
#include "deckcore/media/KXStreamDrawable.h"

#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

QUOR_DEFINE_CLASS(KXStreamDrawable, "KXStreamDrawable")

namespace {

// A rectangle's whole pixels, clamped to a buffer of `width` × `height`: columns [x0, x1) and
// rows [y0, y1) counted from the bottom.
struct PixelSpan {
    size_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

PixelSpan pixelSpanOf(const plat::Rect& r, size_t width, size_t height)
{
    auto clamp = [](double v, size_t limit) { return size_t(std::clamp(v, 0.0, double(limit))); };
    return { clamp(std::floor(r.minX()), width), clamp(std::ceil(r.maxX()), width), clamp(std::floor(r.minY()), height),
        clamp(std::ceil(r.maxY()), height) };
}

} // namespace

plat::Dictionary KXStreamDrawable::pixelBufferAttributesWithWidthHeight(uint32_t width, uint32_t height)
{
    return plat::Dictionary {
        { kCVEPixelBufferPixelFormatTypeKey, plat::Value(unsigned(CVEPixelFormatType32BGRA)) },
        { kCVEPixelBufferWidthKey, plat::Value(unsigned(width)) },
        { kCVEPixelBufferHeightKey, plat::Value(unsigned(height)) },
        { kCVEPixelBufferCGBitmapContextCompatibilityKey, true },
        { kCVEPixelBufferCGImageCompatibilityKey, true },
        { kCVEBufferNonPropagatedAttachmentsKey, plat::Dictionary { { kCVEPixelBufferAlphaInfoKey, 1 } } },
    };
}

bool KXStreamDrawable::initWithPixelBufferPoolAttributes(
    const plat::Dictionary* poolAttributes, const plat::Dictionary* pixelBufferAttributes)
{
    pool_ = CVEPixelBufferPool::create(poolAttributes, pixelBufferAttributes);
    if (!pool_) return false;
    bounds_ = { 0, 0, double(pool_->width()), double(pool_->height()) };
    return true;
}

// Answers the current frame, drawing a new one first when there is none or rectangles are pending.
// If no buffer or context can be made, it answers the previous frame, or null without one, and
// leaves the pending rectangles listed for the next call. The result is held by `current_`, so a
// caller that needs it beyond the next draw or invalidation must keep its own reference.
CVEPixelBuffer* KXStreamDrawable::pixelBuffer()
{
    if (current_ && invalidRects_.empty()) return current_.get();
    plat::Ref<CVEPixelBuffer> fresh = pool_->createPixelBuffer();
    if (!fresh) return current_.get();
    if (space_)
        fresh->setAttachment(kCVEImageBufferCGColorSpaceKey, plat::Value(space_), CVEAttachmentMode::ShouldPropagate);
    plat::Ref<plat::BitmapContext> context = CGEBitmapContextCreateWithPixelBuffer(fresh.get(), 0);
    if (!context) return current_.get();

    std::vector<plat::Rect> rects;
    bool clips = false;
    // The fresh buffer's memory is reachable here because the context made above holds its lock;
    // `carryOver` locks only the previous buffer.
    if (current_ && carryOver(current_.get(), fresh.get(), invalidRects_)) {
        rects = invalidRects_;
        clips = true;
    } else {
        // A first frame, or one whose predecessor cannot be carried over: all of it is drawn,
        // into cleared memory, and all of it is reported as changed.
        std::memset(fresh->baseAddress(), 0, fresh->dataSize());
        rects.assign(1, bounds());
    }
    // Emptied before the hook runs, so that rectangles invalidated while drawing over a previous
    // frame stay listed for the next one.
    invalidRects_.clear();
    if (clips) context->clipToRects(rects);

    std::optional<plat::Value> savedProfile
        = CGEContextGetAttachmentForKey(context.get(), kCGEContextColorSyncProfileAttachmentKey);
    std::optional<plat::Value> savedSpace
        = CGEContextGetAttachmentForKey(context.get(), kCGEContextColorSpaceAttachmentKey);
    CGEContextSetAttachmentForKey(context.get(), kCGEContextColorSyncProfileAttachmentKey, plat::Value(profile_));
    CGEContextSetAttachmentForKey(context.get(), kCGEContextColorSpaceAttachmentKey, plat::Value(space_));
    // `needsToDrawRect` and `getRectsBeingDrawn` answer from this copy while `drawing_` is set, as
    // the pending list has been emptied.
    rectsBeingDrawn_ = rects;
    drawing_ = true;
    {
        plat::AutoreleasePool pool;
        drawRectInCoreGraphicsContext(context->getClipBoundingBox(), context.get());
    }
    drawing_ = false;
    rectsBeingDrawn_.clear();
    CGEContextSetAttachmentForKey(context.get(), kCGEContextColorSyncProfileAttachmentKey, savedProfile);
    CGEContextSetAttachmentForKey(context.get(), kCGEContextColorSpaceAttachmentKey, savedSpace);
    context = nullptr; // gives the buffer's lock back

    setChangedRectsOfPixelBuffer(fresh.get(), rects);
    current_ = std::move(fresh);
    return current_.get();
}

// Brings the previous frame's pixels into the fresh buffer and answers whether it could; on false
// the caller draws the whole frame. Both buffers are walked with the same offsets, so size, row
// length and pixel format must agree and planar buffers are refused. If the context is not cleared
// before drawing, the whole frame is copied and drawn over; otherwise the rectangles are left out
// of the copy and zeroed.
bool KXStreamDrawable::carryOver(
    CVEPixelBuffer* previous, CVEPixelBuffer* fresh, const std::vector<plat::Rect>& rects) const
{
    if (!previous->lockBaseAddress(CVEPixelBuffer::LockReadOnly)) return false;
    const auto* from = static_cast<const uint8_t*>(previous->baseAddress());
    auto* to = static_cast<uint8_t*>(fresh->baseAddress());
    const size_t rowBytes = fresh->bytesPerRow(), rows = fresh->height();
    bool carried = false;
    if (previous->width() == fresh->width() && rows == previous->height() && rowBytes == previous->bytesPerRow()
        && previous->pixelFormatType() == fresh->pixelFormatType() && !fresh->isPlanar()) {
        const CVEPixelFormatDescription* format = CVEPixelFormatGetDescription(previous->pixelFormatType());
        // The copy by rows finds pixels by byte offset, which needs one pixel per block and whole
        // bytes: 32 bits make 4 bytes a pixel, while a block two pixels wide is refused.
        const bool wholeBytes
            = format && format->blockWidth <= 1 && format->bitsPerBlock > 0 && format->bitsPerBlock % 8 == 0;
        if (!clearsContextBeforeDraw_) {
            std::memcpy(to, from, std::min(CVEPixelBufferGetDataSize(previous), CVEPixelBufferGetDataSize(fresh)));
            carried = true;
        } else if (wholeBytes) {
            const size_t pixelBytes = size_t(format->bitsPerBlock / 8), width = fresh->width();
            std::vector<PixelSpan> spans;
            spans.reserve(rects.size());
            for (const plat::Rect& r : rects) spans.push_back(pixelSpanOf(r, width, rows));
            // Row by row, the stretches of columns that no rectangle covers; memory rows run
            // from the top, rectangles from the bottom.
            std::vector<std::pair<size_t, size_t>> covered;
            for (size_t row = 0; row < rows; ++row) {
                // In a buffer of 100 rows, memory row 0 is y 99.
                const size_t y = rows - 1 - row;
                covered.clear();
                for (const PixelSpan& s : spans)
                    if (y >= s.y0 && y < s.y1 && s.x0 < s.x1) covered.emplace_back(s.x0, s.x1);
                // Sorting by left edge lets one pass find the gaps. At width 20 with [2, 6) and
                // [5, 9) covered, columns 0 and 1 are copied, x moves to 6, the second stretch
                // copies nothing and moves x to 9, and columns 9 to 19 follow after the loop.
                std::sort(covered.begin(), covered.end());
                size_t x = 0;
                for (const auto& [x0, x1] : covered) {
                    if (x0 > x)
                        std::memcpy(to + row * rowBytes + x * pixelBytes, from + row * rowBytes + x * pixelBytes,
                            (x0 - x) * pixelBytes);
                    // The maximum keeps x from moving back when a stretch lies inside an earlier
                    // one: after [2, 12), the stretch [3, 5) leaves x at 12.
                    x = std::max(x, x1);
                }
                if (x < width)
                    std::memcpy(to + row * rowBytes + x * pixelBytes, from + row * rowBytes + x * pixelBytes,
                        (width - x) * pixelBytes);
                // A reused buffer holds an older frame: what is redrawn starts transparent.
                for (const auto& [x0, x1] : covered)
                    std::memset(to + row * rowBytes + x0 * pixelBytes, 0, (x1 - x0) * pixelBytes);
            }
            carried = true;
        }
    }
    previous->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    return carried;
}

void KXStreamDrawable::drawRect(const plat::Rect&) { }

// Makes the context current, unflipped, for the length of `drawRect`. The saved graphics state
// keeps clips and transforms set there from outlasting the call.
void KXStreamDrawable::drawRectInCoreGraphicsContext(const plat::Rect& rect, plat::GraphicsContext* context)
{
    plat::CurrentGraphicsContextScope current(context);
    plat::setCurrentGraphicsContextFlipped(false);
    context->saveGState();
    drawRect(rect);
    context->restoreGState();
}

// During drawing the answer concerns the rectangles of the frame being made, between frames the
// pending ones. Without a current frame, whatever meets the bounds needs drawing.
bool KXStreamDrawable::needsToDrawRect(const plat::Rect& rect) const
{
    if (!plat::rectIntersectsRect(rect, bounds())) return false;
    if (drawing_) {
        for (const plat::Rect& r : rectsBeingDrawn_)
            if (plat::rectIntersectsRect(rect, r)) return true;
        return false;
    }
    if (!current_) return true;
    for (const plat::Rect& r : invalidRects_)
        if (plat::rectIntersectsRect(rect, r)) return true;
    return false;
}

// The span points into this object's members, so it holds only until the list behind it changes,
// as at the next invalidation or the end of drawing.
std::span<const plat::Rect> KXStreamDrawable::getRectsBeingDrawn() const
{
    if (drawing_) return rectsBeingDrawn_;
    if (!current_) return { &bounds_, 1 };
    return invalidRects_;
}

void KXStreamDrawable::invalidateInRects(std::span<const plat::Rect> rects)
{
    // Without a current frame the next one is drawn whole, so there is nothing to record.
    if (!current_) return;
    for (const plat::Rect& rect : rects) {
        const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
        // An infinite origin is refused because adding an infinite size of the other sign would
        // give NaN.
        if (!std::isfinite(x) || !std::isfinite(y) || std::isnan(w) || std::isnan(h)) continue;
        // Infinite sizes reach to the buffer's edge; a negative size grows the other way.
        const double left = w < 0 ? x + w : x, right = w < 0 ? x : x + w;
        const double bottom = h < 0 ? y + h : y, top = h < 0 ? y : y + h;
        // In a buffer 100 wide, x 90 with infinite width becomes 90 to 100, and x 50 with width
        // -20 becomes 30 to 50.
        const double x0 = std::max(left, 0.0), x1 = std::min(right, bounds_.size.width);
        const double y0 = std::max(bottom, 0.0), y1 = std::min(top, bounds_.size.height);
        if (!(x1 > x0) || !(y1 > y0)) continue;
        insertRect(invalidRects_, 0, { x0, y0, x1 - x0, y1 - y0 });
    }
}

// Adds `n` without overlapping what is listed by more than the tolerance: an entry that `n`
// surrounds on all four sides is dropped, any other entry stays and `n` is cut down to the parts
// outside it. The scan begins at `start`; the entries before it have been compared already.
void KXStreamDrawable::insertRect(std::vector<plat::Rect>& list, size_t start, const plat::Rect& n)
{
    constexpr double t = kInvalidRectTolerance;
    size_t i = start;
    while (i < list.size()) {
        const plat::Rect e = list[i];
        // An overlap no wider than the tolerance counts as none, so rectangles that merely touch
        // are not cut into slivers.
        if (e.minX() >= n.maxX() - t || n.minX() + t >= e.maxX() || e.minY() >= n.maxY() - t
            || n.minY() + t >= e.maxY()) {
            ++i;
            continue;
        }
        plat::Rect parts[4];
        size_t count = 0;
        // The parts below and above take the full width of `n`; left and right fill only the band
        // between, so the parts do not overlap. With a small tolerance, `n` (0, 0, 10, 10) against
        // `e` (6, 6, 10, 10) leaves (0, 0, 10, 6) below and (0, 6, 6, 4) at the left.
        const bool below = e.minY() > n.minY() + t, above = n.maxY() - t > e.maxY();
        if (below) parts[count++] = { n.minX(), n.minY(), n.size.width, e.minY() - n.minY() };
        if (above) parts[count++] = { n.minX(), e.maxY(), n.size.width, n.maxY() - e.maxY() };
        const double bandBottom = below ? e.minY() : n.minY(), bandTop = above ? e.maxY() : n.maxY();
        if (e.minX() > n.minX() + t)
            parts[count++] = { n.minX(), bandBottom, e.minX() - n.minX(), bandTop - bandBottom };
        if (n.maxX() - t > e.maxX())
            parts[count++] = { e.maxX(), bandBottom, n.maxX() - e.maxX(), bandTop - bandBottom };
        if (count == 0) return; // inside a listed rectangle
        if (count == 4) { // holds the listed rectangle: that one goes, the scan goes on
            // The erase moves the next entry to index `i`, so `i` is not advanced.
            list.erase(list.begin() + ptrdiff_t(i));
            continue;
        }
        // Inserting a part changes the list only behind index `i`, so `i + 1` remains the right
        // start for the parts after it.
        for (size_t p = 0; p < count; ++p) insertRect(list, i + 1, parts[p]);
        return;
    }
    list.push_back(n);
}

// Dropping the current frame makes the next request draw everything and report it as changed,
// which makes the pending rectangles pointless.
void KXStreamDrawable::invalidate()
{
    if (!current_) return;
    invalidRects_.clear();
    current_ = nullptr;
}

void KXStreamDrawable::setColorProfileColorSpace(plat::ColorSpace* profile, plat::ColorSpace* space)
{
    if (profile != profile_.get()) profile_ = profile;
    // Without a space of its own the drawable uses the profile. An equal space in another object
    // keeps the current frame; only a real change forces a full redraw.
    plat::Ref<plat::ColorSpace> wanted(space ? space : profile);
    const bool same = wanted.get() == space_.get() || (wanted && space_ && wanted->isEqual(space_.get()));
    if (same) return;
    space_ = std::move(wanted);
    invalidate();
}

std::vector<plat::Rect> KXStreamDrawable::changedRectsOfPixelBuffer(const CVEPixelBuffer* buffer)
{
    std::vector<plat::Rect> rects;
    plat::Value attachment = buffer ? buffer->attachment(kCVEImageBufferChangedRegionKey) : plat::Value();
    if (!attachment.isData()) return rects;
    const plat::Data& data = attachment.asData();
    float v[4];
    // Each rectangle takes 16 bytes and an incomplete rest is ignored: 40 bytes give two
    // rectangles. Copying into `v` avoids reading floats from an address that may not be aligned
    // for them.
    for (size_t at = 0; at + sizeof v <= data.size(); at += sizeof v) {
        std::memcpy(v, data.bytes() + at, sizeof v);
        rects.emplace_back(v[0], v[1], v[2], v[3]);
    }
    return rects;
}

// Packs x, y, width and height as native floats, the layout that `changedRectsOfPixelBuffer`
// reads, so the two must change together. Whole pixel positions survive the narrowing from double
// exactly up to 16,777,216.
void KXStreamDrawable::setChangedRectsOfPixelBuffer(CVEPixelBuffer* buffer, std::span<const plat::Rect> rects)
{
    std::vector<float> packed;
    packed.reserve(rects.size() * 4);
    for (const plat::Rect& r : rects)
        for (double v : { r.origin.x, r.origin.y, r.size.width, r.size.height }) packed.push_back(float(v));
    buffer->setAttachment(kCVEImageBufferChangedRegionKey, plat::Data(packed.data(), packed.size() * sizeof(float)));
}
