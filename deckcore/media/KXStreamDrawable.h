// A stream drawable renders frames into pixel buffers from a pool of one size and hands out the
// latest as the stream's current frame. It redraws only what was invalidated: the rest of a new
// buffer comes from the previous one, and every new buffer carries the rectangles that changed
// (kCVEImageBufferChangedRegionKey: four 32-bit floats x, y, width, height each) so that a
// consumer uploads or composes only those.
//
//   auto drawable = KXStreamDrawable::drawableWithWidthHeight<MyDrawable>(640, 480);
//   CVEPixelBuffer* frame = drawable->pixelBuffer();   // everything drawn the first time
//   drawable->invalidateInRect({10, 10, 20, 20});
//   frame = drawable->pixelBuffer();                    // a new buffer; only that rectangle redrawn
//
// Subclasses draw in `drawRect`, into the current graphics context (unflipped: the origin is at
// the lower left of the buffer), asking `needsToDrawRect` and `getRectsBeingDrawn` as a view
// would. The invalid rectangles are kept clipped to the buffer and without overlaps: a
// rectangle inside a listed one adds nothing, one that holds a listed one with room to spare
// replaces it, and one that overlaps is cut into the parts outside.
#pragma once

#include "basekit/graphics/CVEPixelBufferPool.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"

#include <span>
#include <vector>

class KXStreamDrawable : public plat::Object {
    QUOR_OBJECT(KXStreamDrawable, plat::Object)
public:
    // Two invalid rectangles closer than this count as touching, not overlapping.
    static constexpr double kInvalidRectTolerance = 1.0 / 512;

    // The designated way in: null when no pool can be made from the attributes (either may be
    // null; CVEPixelBufferPool.h).
    template <class T = KXStreamDrawable>
    static plat::Ref<T> drawableWithPixelBufferPoolAttributes(
        const plat::Dictionary* poolAttributes, const plat::Dictionary* pixelBufferAttributes)
    {
        auto drawable = plat::make<T>();
        if (!drawable->initWithPixelBufferPoolAttributes(poolAttributes, pixelBufferAttributes)) return {};
        return drawable;
    }
    // 32-bit BGRA buffers of that size usable as bitmap contexts and images, each with the
    // alpha-info attachment 1 (premultiplied). Null for a side of 0 or over
    // CVEPixelBufferPool::kMaximumDimension.
    template <class T = KXStreamDrawable> static plat::Ref<T> drawableWithWidthHeight(uint32_t width, uint32_t height)
    {
        plat::Dictionary attributes = pixelBufferAttributesWithWidthHeight(width, height);
        return drawableWithPixelBufferPoolAttributes<T>(nullptr, &attributes);
    }
    static plat::Dictionary pixelBufferAttributesWithWidthHeight(uint32_t width, uint32_t height);

    // The changed rectangles a buffer carries (kCVEImageBufferChangedRegionKey; empty when it
    // carries none), and attaching them.
    static std::vector<plat::Rect> changedRectsOfPixelBuffer(const CVEPixelBuffer* buffer);
    static void setChangedRectsOfPixelBuffer(CVEPixelBuffer* buffer, std::span<const plat::Rect> rects);

    // The current frame, drawn first when there is none or something is invalid. It stays the
    // drawable's: take a reference to keep it. Null only when not even a first frame could be
    // made; when a new buffer or its context cannot be made the previous frame is answered and
    // the invalid rectangles wait for the next call.
    CVEPixelBuffer* pixelBuffer();
    CVEPixelBufferPool* pixelBufferPool() const { return pool_.get(); }
    size_t width() const { return pool_->width(); }
    size_t height() const { return pool_->height(); }

    // What subclasses override; nothing here.
    virtual void drawRect(const plat::Rect& rect);
    // Makes `context` current (unflipped), saves its state, draws `rect` and restores.
    void drawRectInCoreGraphicsContext(const plat::Rect& rect, plat::GraphicsContext* context);

    // The drawing questions. While drawing they describe the frame being drawn; otherwise the
    // rectangles the next frame will redraw (the whole buffer when there is no frame yet).
    bool needsToDrawRect(const plat::Rect& rect) const;
    std::span<const plat::Rect> getRectsBeingDrawn() const;

    // Adds rectangles to redraw (buffer coordinates). Nothing happens before the first frame,
    // which draws everything anyway; rectangles that are empty, not finite or outside the
    // buffer add nothing.
    void invalidateInRects(std::span<const plat::Rect> rects);
    void invalidateInRect(const plat::Rect& rect) { invalidateInRects({ &rect, 1 }); }
    // Drops the current frame: the next one is drawn whole into a cleared buffer.
    void invalidate();

    // The profile of the display the frames are for and their colour space (either may be null;
    // in this system a profile is the colour space it defines). A missing space is taken from
    // the profile; a new space invalidates everything.
    plat::ColorSpace* colorProfile() const { return profile_.get(); }
    plat::ColorSpace* colorSpace() const { return space_.get(); }
    void setColorProfileColorSpace(plat::ColorSpace* profile, plat::ColorSpace* space);

    // Whether redrawn rectangles start cleared to transparent black (the default). When not,
    // every new frame starts as a copy of the previous one, so drawing accumulates.
    bool clearsContextBeforeDraw() const { return clearsContextBeforeDraw_; }
    void setClearsContextBeforeDraw(bool clears) { clearsContextBeforeDraw_ = clears; }

    KXStreamDrawable() = default;

protected:
    ~KXStreamDrawable() override = default;
    virtual bool initWithPixelBufferPoolAttributes(
        const plat::Dictionary* poolAttributes, const plat::Dictionary* pixelBufferAttributes);

private:
    const plat::Rect& bounds() const { return bounds_; }
    // Starts `fresh` from `previous`: the pixels outside `rects` copied (all of them when the
    // frame is not cleared before drawing), the rectangles cleared. False when the format's
    // layout allows no partial copy.
    bool carryOver(CVEPixelBuffer* previous, CVEPixelBuffer* fresh, const std::vector<plat::Rect>& rects) const;
    static void insertRect(std::vector<plat::Rect>& list, size_t start, const plat::Rect& rect);

    plat::Ref<CVEPixelBufferPool> pool_;
    plat::Rect bounds_;
    plat::Ref<plat::ColorSpace> profile_, space_;
    plat::Ref<CVEPixelBuffer> current_;
    std::vector<plat::Rect> invalidRects_;
    // While a frame is drawn: its rectangles.
    std::vector<plat::Rect> rectsBeingDrawn_;
    bool drawing_ = false;
    bool clearsContextBeforeDraw_ = true;
};
