// What the player card view asks of the player view that owns it. The player view itself (the
// window's content: card layout, transitions, slideshows, frame capture) comes with the player
// window; until then no player view is made and the card view runs without one.
#pragma once

#include "platform/ui/View.h"

class KXPlayerView : public plat::View {
    QUOR_OBJECT(KXPlayerView, plat::View)
public:
    // A mouse-down the player view takes before the card's objects (true: taken).
    virtual bool handleMouseDownEvent(plat::Event*) { return false; }
    // Sizes the card view to the zoomed card, then centres it.
    virtual void adjustCardViewSize() { }
    virtual void centrateCardView() { }
    virtual bool isInFullScreenMode() const { return false; }

    KXPlayerView() = default;

protected:
    ~KXPlayerView() override = default;
};
