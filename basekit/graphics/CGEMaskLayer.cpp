#include "basekit/graphics/CGEMaskLayer.h"

#include "basekit/foundation/NSEModuleFinalizers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

using plat::BitmapContext;
using plat::GraphicsContext;
using plat::Ref;

namespace {

constexpr size_t kPoolCapacity = 4;

struct Pool {
    std::mutex lock;
    std::vector<CGEMaskLayer*> layers; // oldest first
};

Pool& pool()
{
    static Pool* p = [] {
        auto* made = new Pool;
        made->layers.reserve(kPoolCapacity);
        NSEAddModuleFinalizer([] { CGEMaskLayerDrainPool(); });
        return made;
    }();
    return *p;
}

void freeLayer(CGEMaskLayer* layer)
{
    if (layer->alphaContext) layer->alphaContext->release();
    if (layer->grayContext) layer->grayContext->release();
    layer->retainCount.~atomic();
    std::free(layer);
}

CGEMaskLayer* newLayer()
{
    // Eight bytes to spare after the buffer: the last row's last bytes are read eight at a time.
    void* block = std::malloc(sizeof(CGEMaskLayer) + 8);
    if (!block) return nullptr;
    auto* layer = static_cast<CGEMaskLayer*>(block);
    new (&layer->retainCount) std::atomic<int64_t>(1);
    layer->alphaContext = nullptr;
    layer->grayContext = nullptr;
    return layer;
}

Ref<BitmapContext> contextOver(CGEMaskLayer* layer)
{
    return BitmapContext::create(layer->buffer, size_t(kCGEMaskLayerWidth), size_t(kCGEMaskLayerHeight), 8,
        size_t(kCGEMaskLayerBytesPerRow), nullptr, uint32_t(plat::ImageAlphaInfo::Only));
}

// floor(x / 255) for 0 ≤ x ≤ 255 × 255.
inline uint32_t div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

int64_t floorToInt(double v) { return int64_t(std::floor(v)); }

// out = floor(out × in / 255), eight bytes at a time in 16-bit lanes: glyph rows are short,
// too short for the compiler's own vectorising.
typedef uint8_t Bytes8 __attribute__((vector_size(8)));
typedef uint16_t Words8 __attribute__((vector_size(16)));

inline Bytes8 multiplied(Bytes8 a, Bytes8 b)
{
    Words8 x = __builtin_convertvector(a, Words8) * __builtin_convertvector(b, Words8);
    Words8 t = (x + 1 + (x >> 8)) >> 8;
    return __builtin_convertvector(t, Bytes8);
}

// `in` may be read up to 8 bytes past `count` (glyph masks and layers are allocated with
// that much to spare); `out` is never written past `count`, though it may be read there.
void multiplyInto(uint8_t* out, const uint8_t* in, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        Bytes8 a, b;
        std::memcpy(&a, out + i, 8);
        std::memcpy(&b, in + i, 8);
        Bytes8 r = multiplied(a, b);
        std::memcpy(out + i, &r, 8);
    }
    if (i == count) return;
    // The last few bytes in one go: past the end the layer keeps what it had.
    Bytes8 a, b;
    std::memcpy(&a, out + i, 8);
    std::memcpy(&b, in + i, 8);
    const Bytes8 lanes = { 0, 1, 2, 3, 4, 5, 6, 7 };
    Bytes8 keep = lanes < Bytes8 {} + uint8_t(count - i); // all ones for the bytes to write
    Bytes8 r = (multiplied(a, b) & keep) | (a & ~keep);
    std::memcpy(out + i, &r, 8);
}

} // namespace

// MARK: Layers

CGEMaskLayer* CGEMaskLayerTake(bool wantsAlpha, bool wantsGray)
{
    {
        Pool& p = pool();
        std::lock_guard guard(p.lock);
        auto& layers = p.layers;
        if (!layers.empty()) {
            auto has = [](const CGEMaskLayer* l, bool alpha, bool gray) {
                return (!alpha || l->alphaContext) && (!gray || l->grayContext);
            };
            ptrdiff_t chosen = -1;
            for (ptrdiff_t i = ptrdiff_t(layers.size()) - 1; i >= 0 && chosen < 0; --i)
                if ((layers[i]->alphaContext != nullptr) == wantsAlpha
                    && (layers[i]->grayContext != nullptr) == wantsGray)
                    chosen = i;
            for (ptrdiff_t i = ptrdiff_t(layers.size()) - 1; i >= 0 && chosen < 0; --i)
                if (has(layers[i], wantsAlpha, wantsGray)) chosen = i;
            if (chosen < 0) chosen = ptrdiff_t(layers.size()) - 1;
            CGEMaskLayer* layer = layers[size_t(chosen)];
            layers.erase(layers.begin() + chosen);
            return layer;
        }
    }
    return newLayer();
}

CGEMaskLayer* CGEMaskLayerRetain(CGEMaskLayer* layer)
{
    if (layer) layer->retainCount.fetch_add(1, std::memory_order_relaxed);
    return layer;
}

void CGEMaskLayerRelease(CGEMaskLayer* layer)
{
    if (!layer) return;
    // Images of the layer may be released on another thread than the drawing one, so the
    // count changes atomically; only the last holder sees 1.
    int64_t count = layer->retainCount.load(std::memory_order_acquire);
    for (;;) {
        if (count <= 0) {
            std::fputs("Releasing non-retained mask layer.\n", stderr);
            return;
        }
        if (count == 1) break;
        if (layer->retainCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) return;
    }
    {
        Pool& p = pool();
        std::lock_guard guard(p.lock);
        if (p.layers.size() < kPoolCapacity) {
            p.layers.push_back(layer);
            return;
        }
    }
    freeLayer(layer);
}

GraphicsContext* CGEMaskLayerGetGrayContext(CGEMaskLayer* layer)
{
    if (!layer) return nullptr;
    if (!layer->grayContext) {
        Ref<BitmapContext> context = contextOver(layer);
        if (!context) return nullptr;
        // Paint taken out of a layer of 255s leaves inverse coverage: the bytes black drawn over
        // white leaves in a gray bitmap.
        context->setBlendMode(plat::BlendMode::DestinationOut);
        context->setGrayFillColor(0, 1);
        context->setGrayStrokeColor(0, 1);
        layer->grayContext = context.leak();
    }
    return layer->grayContext;
}

GraphicsContext* CGEMaskLayerGetAlphaContext(CGEMaskLayer* layer)
{
    if (!layer) return nullptr;
    if (!layer->alphaContext) {
        Ref<BitmapContext> context = contextOver(layer);
        if (!context) return nullptr;
        layer->alphaContext = context.leak();
    }
    return layer->alphaContext;
}

size_t CGEMaskLayerPoolCount()
{
    Pool& p = pool();
    std::lock_guard guard(p.lock);
    return p.layers.size();
}

void CGEMaskLayerDrainPool()
{
    std::vector<CGEMaskLayer*> layers;
    {
        Pool& p = pool();
        std::lock_guard guard(p.lock);
        layers.swap(p.layers);
    }
    for (CGEMaskLayer* layer : layers) freeLayer(layer);
}

void CGEMaskLayerFill(CGEMaskLayer* layer, const CGEPixelRect& rect, uint8_t value)
{
    CGEPixelRect r = CGEPixelRectIntersection(rect, { 0, 0, kCGEMaskLayerWidth, kCGEMaskLayerHeight });
    if (!layer || r.isEmpty()) return;
    for (int64_t row = r.y; row < r.y + r.height; ++row)
        std::memset(layer->buffer + row * kCGEMaskLayerBytesPerRow + r.x, value, size_t(r.width));
}

// MARK: Accumulating

CGEPixelRect CGEMaskLayerAccumulate(CGEMaskLayer* layer, const uint8_t* source, size_t sourceStride,
    const uint8_t* compensation, size_t compensationStride, int64_t windowX, int64_t windowY, const CGEPixelRect& dirty,
    const CGEPixelRect& glyph, const CGEPixelRect& visibleRect)
{
    if (!layer) return dirty;
    const CGEPixelRect bufferBounds { 0, 0, kCGEMaskLayerWidth, kCGEMaskLayerHeight };
    // Whatever lies outside the window (or the glyph) is left out, so no byte outside the
    // buffer (or the glyph's mask) is ever touched.
    CGEPixelRect visible = CGEPixelRectIntersection(visibleRect, glyph);
    CGEPixelRect v = CGEPixelRectIntersection(CGEMaskLayerBufferRect(visible, windowX, windowY), bufferBounds);
    if (v.isEmpty()) return dirty;
    CGEPixelRect g = CGEPixelRectIntersection(CGEMaskLayerBufferRect(glyph, windowX, windowY), bufferBounds);
    const CGEPixelRect& d = dirty;

    CGEPixelRect u = v;
    if (!d.isEmpty()) {
        int64_t x0 = std::min(d.x, v.x), y0 = std::min(d.y, v.y);
        int64_t x1 = std::max(d.x + d.width, v.x + v.width), y1 = std::max(d.y + d.height, v.y + v.height);
        u = { x0, y0, x1 - x0, y1 - y0 };
        // What the dirty rectangle newly takes in starts without ink (bands above and below
        // the old rectangle, strips beside it).
        if (d.y > u.y) CGEMaskLayerFill(layer, { u.x, u.y, u.width, d.y - u.y }, 255);
        if (u.y + u.height > d.y + d.height)
            CGEMaskLayerFill(layer, { u.x, d.y + d.height, u.width, u.y + u.height - (d.y + d.height) }, 255);
        if (d.x > u.x) CGEMaskLayerFill(layer, { u.x, d.y, d.x - u.x, d.height }, 255);
        if (u.x + u.width > d.x + d.width)
            CGEMaskLayerFill(layer, { d.x + d.width, d.y, u.x + u.width - (d.x + d.width), d.height }, 255);
    }
    if (!source) {
        if (d.isEmpty()) CGEMaskLayerFill(layer, v, 255);
        CGEMaskLayerFill(layer, g, 255);
        return u;
    }

    // The glyph's full rectangle in buffer coordinates, unclipped: where `source` starts.
    CGEPixelRect fullGlyph = CGEMaskLayerBufferRect(glyph, windowX, windowY);
    CGEPixelRect fullVisible = CGEMaskLayerBufferRect(visible, windowX, windowY);
    // Over an empty layer the mask is copied. Otherwise every byte of the visible rectangle
    // is either ink already there or was just cleared to 255, and multiplying the mask in
    // writes it as it is over 255: one rule for all.
    bool copy = d.isEmpty();
    for (int64_t row = v.y; row < v.y + v.height; ++row) {
        uint8_t* out = layer->buffer + row * kCGEMaskLayerBytesPerRow + v.x;
        const uint8_t* in = source + size_t(row - fullGlyph.y) * sourceStride + size_t(v.x - fullGlyph.x);
        if (!compensation) {
            if (copy)
                std::memcpy(out, in, size_t(v.width));
            else
                multiplyInto(out, in, size_t(v.width));
            continue;
        }
        const uint8_t* a
            = compensation + size_t(row - fullVisible.y) * compensationStride + size_t(v.x - fullVisible.x);
        for (int64_t i = 0; i < v.width; ++i) {
            uint32_t m = CGEMaskByteCompensated(in[i], a[i]);
            out[i] = uint8_t(copy ? m : div255(uint32_t(out[i]) * m));
        }
    }
    return u;
}

// MARK: Painting

void CGEMaskLayerPaint(GraphicsContext* context, CGEColorRef color, CGEMaskLayer* layer,
    const plat::AffineTransform& userToDevice, const plat::Rect& bounds, int64_t windowX, int64_t windowY,
    const CGEPixelRect& dirty, Ref<plat::Image>* imageOut, plat::Rect* rectOut)
{
    if (imageOut) *imageOut = nullptr;
    if (!context || !layer) return;
    CGEPixelRect d = CGEPixelRectIntersection(dirty, { 0, 0, kCGEMaskLayerWidth, kCGEMaskLayerHeight });
    if (d.isEmpty()) return;
    // The provider spans the dirty rows from the rectangle's first byte to its last, not whole
    // rows: a rectangle that reaches the last row and starts right of column 0 would otherwise
    // reach past the buffer.
    const uint8_t* start = layer->buffer + d.y * kCGEMaskLayerBytesPerRow + d.x;
    size_t length = size_t(d.height - 1) * size_t(kCGEMaskLayerBytesPerRow) + size_t(d.width);
    CGEMaskLayerRetain(layer);
    auto provider = plat::DataProvider::createWithBytes(
        start, length, [layer](const void*, size_t) { CGEMaskLayerRelease(layer); });
    if (!provider) {
        CGEMaskLayerRelease(layer);
        return;
    }
    Ref<plat::Image> image = plat::Image::createMask(
        size_t(d.width), size_t(d.height), 8, 8, size_t(kCGEMaskLayerBytesPerRow), provider, {}, true);
    provider = nullptr;
    if (!image) return;
    plat::Rect rect(double(windowX + d.x), double(windowY + kCGEMaskLayerHeight - d.y - d.height), double(d.width),
        double(d.height));
    if (CGEContextSetFillColorWithColor(context, &userToDevice, bounds, color)) {
        context->drawImage(rect, *image);
    } else if (color) {
        context->saveGState();
        context->clipToMask(rect, *image);
        context->beginPath();
        context->addRect(rect);
        CGEContextFillPathWithColor(context, &userToDevice, bounds, color);
        context->restoreGState();
    }
    if (imageOut) *imageOut = image;
    if (rectOut) *rectOut = rect;
}

void CGEMaskLayerPaintAndLetGoIfKept(GraphicsContext* context, CGEColorRef color, CGEMaskLayer*& layer,
    const plat::AffineTransform& userToDevice, const plat::Rect& bounds, int64_t windowX, int64_t windowY,
    const CGEPixelRect& dirty)
{
    int64_t before = layer->retainCount.load(std::memory_order_acquire);
    CGEMaskLayerPaint(context, color, layer, userToDevice, bounds, windowX, windowY, dirty, nullptr, nullptr);
    if (layer->retainCount.load(std::memory_order_acquire) > before) {
        // The context keeps an image over the layer: the layer is its now.
        CGEMaskLayerRelease(layer);
        layer = nullptr;
    }
}

// MARK: The window of a drawing call

void CGEMaskLayerFlushSlot(CGEMaskLayerSet& set, CGEMaskLayerSlot& slot)
{
    if (!slot.layer) return;
    CGEMaskLayerPaintAndLetGoIfKept(
        set.context, slot.color, slot.layer, set.userToDevice, slot.bounds, set.window.x, set.window.y, slot.dirty);
    slot.dirty = {};
}

bool CGEMaskLayerPlaceWindow(CGEMaskLayerSet& set, bool fillIsPrimary, const CGEPixelRect& visible)
{
    CGEMaskLayerSlot& primary = fillIsPrimary ? set.fill : set.stroke;
    if (CGEPixelRectContainsRect(set.window, visible)) {
        if (!primary.layer) {
            primary.layer = CGEMaskLayerTake(false, true);
            primary.dirty = {};
        }
        return primary.layer != nullptr;
    }
    CGEMaskLayerFlushSlot(set, set.fill);
    CGEMaskLayerFlushSlot(set, set.stroke);
    if (!primary.layer) primary.layer = CGEMaskLayerTake(false, true);
    if (!primary.layer) return false;
    // Centred on the rectangle, then held within the clip's extent: a clip no larger than the
    // window then lies wholly in it, and the window never moves again for that clip.
    int64_t x = floorToInt(double(visible.x) + double(visible.width) * 0.5 - 1024);
    int64_t y = floorToInt(double(visible.y) + double(visible.height) * 0.5 - 1023.5);
    const CGEPixelRect& c = set.deviceClip;
    int64_t xa = c.x, xb = c.x + c.width - kCGEMaskLayerWidth;
    int64_t ya = c.y, yb = c.y + c.height - kCGEMaskLayerHeight;
    x = std::clamp(x, std::min(xa, xb), std::max(xa, xb));
    y = std::clamp(y, std::min(ya, yb), std::max(ya, yb));
    set.window = { x, y, kCGEMaskLayerWidth, kCGEMaskLayerHeight };
    set.fill.dirty = {};
    set.stroke.dirty = {};
    return true;
}

bool CGEMaskLayerChooseRenderLayer(bool mayReuse, CGEMaskLayerSlot& accumulation, const CGEPixelRect& window,
    const CGEPixelRect& glyph, const CGEPixelRect& visible, CGEMaskLayerRenderTarget& target)
{
    target = {};
    if (glyph.isEmpty() || glyph.width > kCGEMaskLayerWidth || glyph.height > kCGEMaskLayerHeight) return false;
    CGEPixelRect g = CGEMaskLayerBufferRect(glyph, window.x, window.y);
    if (mayReuse && accumulation.layer && CGEPixelRectContainsRect(window, glyph)
        && CGEPixelRectIntersection(g, accumulation.dirty).isEmpty()) {
        GraphicsContext* gray = CGEMaskLayerGetGrayContext(accumulation.layer);
        if (!gray) return false;
        accumulation.dirty = CGEMaskLayerAccumulate(
            accumulation.layer, nullptr, 0, nullptr, 0, window.x, window.y, accumulation.dirty, glyph, visible);
        target.layer = accumulation.layer;
        target.grayContext = gray;
        target.originX = window.x;
        target.originY = window.y;
        target.isAccumulationLayer = true;
        target.glyphBytes = accumulation.layer->buffer + g.y * kCGEMaskLayerBytesPerRow + g.x;
        return true;
    }
    CGEMaskLayer* layer = CGEMaskLayerTake(false, true);
    GraphicsContext* gray = CGEMaskLayerGetGrayContext(layer);
    if (!gray) {
        CGEMaskLayerRelease(layer);
        return false;
    }
    CGEPixelRect corner { 0, kCGEMaskLayerHeight - glyph.height, glyph.width, glyph.height };
    CGEMaskLayerFill(layer, corner, 255);
    target.layer = layer;
    target.grayContext = gray;
    target.originX = glyph.x;
    target.originY = glyph.y;
    target.isAccumulationLayer = false;
    target.glyphBytes = layer->buffer + corner.y * kCGEMaskLayerBytesPerRow;
    return true;
}
