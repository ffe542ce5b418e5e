// Double until issue 29 (Application shell and Stackrunner): the panel background view. The
// double is a plain container with a border thickness (no tint, pattern or border is drawn);
// the player's card container is one, with thickness 0. Main thread only.
#pragma once

#include "platform/ui/View.h"

class KXTintedView : public plat::View {
    QUOR_OBJECT(KXTintedView, plat::View)
public:
    static plat::Ref<KXTintedView> initWithFrame(plat::Rect frame)
    {
        auto view = plat::make<KXTintedView>();
        view->setFrame(frame);
        return view;
    }
    KXTintedView() = default;

    double borderThickness() const { return borderThickness_; }
    void setBorderThickness(double thickness) { borderThickness_ = thickness; }
    bool isFlipped() const override { return true; }

protected:
    ~KXTintedView() override = default;

private:
    double borderThickness_ = 0;
};
