// A stream drawable that draws one card or object through a renderer of the rendering pipeline:
// the renderer's coordinates are taken into the buffer's by the renderer transform, and the
// regions drawn are the drawable's invalid rectangles taken back through its inverse. The
// player view keeps two of them for the images a card transition runs between; the views that
// draw model objects render card images and renderers into pixel buffers through them.
//
//   auto drawable = KXStreamDrawable::drawableWithWidthHeight<KXRendererStreamDrawable>(640, 480);
//   drawable->setRendererTransform({1, 0, 0, -1, 0, 480});   // the card's y grows downwards
//   drawable->setRenderer(renderer);
//   drawable->setAutoInvalidates(true);   // visual changes of the object invalidate what they touch
//   CVEPixelBuffer* frame = drawable->pixelBuffer();
//
// With automatic invalidation on, the drawable observes the visual attributes of the object the
// renderer draws and invalidates the area the renderer reports for a change, grown by 1.05 on
// every side and rounded out to whole pixels, telling its auto-invalidation delegate.
#pragma once

#include "deckcore/media/KXStreamDrawable.h"
#include "deckcore/render/KXRenderDelegate.h"
#include "deckcore/render/KXRenderer.h"

class KXAttributeNotification;
class KXAttributeObserving;
class KXRendererStreamDrawable;

// Hears which rectangle a visual change invalidated. Not retained by the drawable.
class KXRendererStreamDrawableAutoInvalidationDelegate {
public:
    virtual ~KXRendererStreamDrawableAutoInvalidationDelegate() = default;
    virtual void rendererStreamDrawableDidAutoInvalidateInRects(KXRendererStreamDrawable*, std::span<const plat::Rect>)
    {
    }
};

class KXRendererStreamDrawable : public KXStreamDrawable {
    QUOR_OBJECT(KXRendererStreamDrawable, KXStreamDrawable)
public:
    KXGenericRenderer* renderer() const { return renderer_.get(); }
    void setRenderer(KXGenericRenderer* renderer) { setRendererInvalidate(renderer, true); }
    // `invalidate`: the next frame is drawn whole.
    void setRendererInvalidate(KXGenericRenderer* renderer, bool invalidate);

    // From the renderer's coordinates to the buffer's (identity at first). A new transform
    // invalidates everything.
    const plat::AffineTransform& rendererTransform() const { return transform_; }
    void setRendererTransform(const plat::AffineTransform& transform);

    // Made on first request, with a render cache controller of its own.
    KXRenderDelegate* renderDelegate();
    void setRenderDelegate(KXRenderDelegate* delegate) { renderDelegate_ = delegate; }

    bool autoInvalidates() const { return autoInvalidates_; }
    void setAutoInvalidates(bool autoInvalidates);
    KXRendererStreamDrawableAutoInvalidationDelegate* autoInvalidationDelegate() const { return autoDelegate_; }
    void setAutoInvalidationDelegate(KXRendererStreamDrawableAutoInvalidationDelegate* delegate)
    {
        autoDelegate_ = delegate;
    }

    // Draws the renderer for the rectangles being drawn.
    void drawRect(const plat::Rect& rect) override;

    // The observer's selector.
    void KXRendererStreamDrawable_quorObjectWillDidChangeVisualAttribute(KXAttributeNotification* notification);

    KXRendererStreamDrawable() = default;

protected:
    ~KXRendererStreamDrawable() override;

private:
    KXRenderDelegate* renderDelegateCreatingRenderCacheControllerIfNeeded(bool createController);
    static KXAttributeObserving* observingControllerOf(KXGenericRenderer* renderer);
    static uintptr_t drawnObjectIdentifier(KXGenericRenderer* renderer);
    void startAutoInvalidation();
    void stopAutoInvalidation();

    plat::Ref<KXGenericRenderer> renderer_;
    plat::AffineTransform transform_;
    plat::AffineTransform inverseTransform_;
    plat::Ref<KXRenderDelegate> renderDelegate_;
    KXRendererStreamDrawableAutoInvalidationDelegate* autoDelegate_ = nullptr;
    bool autoInvalidates_ = false;
    bool inverseTransformValid_ = false;
};
