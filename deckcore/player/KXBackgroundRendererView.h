// KXBackgroundRendererView: a plain view that draws any background renderer over a clear
// background: the content view of the background window, and the view behind the card while the
// player is full screen. A renderer is any object with the background-drawing primitives (a
// KXBackgroundViewRenderer, a stack); it is retained and drawn over the view's bounds. Other
// objects are kept and draw nothing.
//
// Main thread only.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

class KXBackgroundRendererView : public plat::View {
    QUOR_OBJECT(KXBackgroundRendererView, plat::View)
public:
    static plat::Ref<KXBackgroundRendererView> initWithFrame(plat::Rect frame)
    {
        auto view = plat::make<KXBackgroundRendererView>();
        view->setFrame(frame);
        return view;
    }
    KXBackgroundRendererView() = default;

    plat::Object* backgroundRenderer() const { return renderer_.get(); }
    void setBackgroundRenderer(plat::Object* renderer);
    // The colour under the renderer's drawing (retained); null: clear.
    plat::Color* backgroundColor() const { return color_.get(); }
    void setBackgroundColor(plat::Color* color);
    // Fills the rectangle with the colour (clears it without one), then the renderer draws its
    // part of the bounds.
    void drawRect(plat::Rect dirtyRect) override;

protected:
    ~KXBackgroundRendererView() override = default;

private:
    plat::Ref<plat::Object> renderer_;
    plat::Ref<plat::Color> color_;
};
