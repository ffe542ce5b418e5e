// Double until issue 35 (Player II): the view behind the card in full screen. The double keeps
// the background renderer it is given and fills its bounds with one colour (black unless set:
// the full-screen attributes' colour when the player gives one); the stack's own background
// drawing comes with the real renderers. Main thread only.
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
    void setBackgroundRenderer(plat::Object* renderer)
    {
        renderer_ = renderer;
        setNeedsDisplay(true);
    }
    // Null: black.
    plat::Color* backgroundColor() const { return color_.get(); }
    void setBackgroundColor(plat::Color* color)
    {
        color_ = color;
        setNeedsDisplay(true);
    }
    bool isFlipped() const override { return true; }
    bool isOpaque() const override { return true; }
    void drawRect(plat::Rect dirtyRect) override;

protected:
    ~KXBackgroundRendererView() override = default;

private:
    plat::Ref<plat::Object> renderer_;
    plat::Ref<plat::Color> color_;
};
