// Layers: offscreen drawing surfaces made for a destination context and drawn into it (what the
// original called a Quartz layer), so a drawing can be made once and drawn many times.
//
//   auto layer = plat::GraphicsLayer::create(*windowContext, Size(64, 64));
//   layer->context()->fillEllipseInRect(...);
//   layer->drawAtPoint(*windowContext, Point(10, 10));
//
// A layer keeps its pixels in the native layout at one pixel per unit of its size (rounded up);
// its context's origin is the lower-left corner. Drawing the layer draws what its context holds
// at that moment.
#pragma once

#include "platform/graphics/BitmapContext.h"

namespace plat {

class GraphicsLayer : public Object {
    QUOR_OBJECT(GraphicsLayer, Object)
public:
    // Null for a size that is not finite, not positive, or beyond 32768 units a side.
    static Ref<GraphicsLayer> create(const GraphicsContext& destination, Size size);

    Size size() const { return size_; }
    // The context that draws into the layer.
    BitmapContext* context() const { return context_.get(); }

    // Draws the layer stretched onto `rect` of the context's user space.
    void drawInRect(GraphicsContext& context, const Rect& rect) const;
    // Draws the layer at its size with its lower-left corner at `point`.
    void drawAtPoint(GraphicsContext& context, Point point) const;

    GraphicsLayer() = default;

protected:
    ~GraphicsLayer() override = default;

private:
    Size size_;
    Ref<BitmapContext> context_;
    Ref<Image> image_; // over the context's memory: shows what is drawn later
};

} // namespace plat
