// What the player card view asks of the player view that owns it. The player view itself (the
// window's content: card layout, transitions, slideshows, frame capture) comes with the player
// window; until then no player view is made and the card view runs without one.
#pragma once

#include "platform/runtime/Value.h"
#include "platform/ui/View.h"

// Posted with the player view as object when a graphic composition it showed has ended.
inline constexpr const char* KXPlayerViewGraphicCompositionDidEndNotification
    = "KXPlayerViewGraphicCompositionDidEndNotification";
// Options of a slideshow started from a stack's action.
inline constexpr const char* KXCustomSlideshowAttributesKey = "KXCustomSlideshowAttributes";
inline constexpr const char* KXSlideshowExecutedByActionKey = "KXSlideshowExecutedByAction";

class KXPlayerView : public plat::View {
    QUOR_OBJECT(KXPlayerView, plat::View)
public:
    // A mouse-down the player view takes before the card's objects (true: taken).
    virtual bool handleMouseDownEvent(plat::Event*) { return false; }
    // Sizes the card view to the zoomed card, then centres it.
    virtual void adjustCardViewSize() { }
    virtual void centrateCardView() { }
    virtual bool isInFullScreenMode() const { return false; }

    // What actions ask of the player through the run context: slideshows, transitions over the
    // card, graphic compositions. The player window's view plays them; this one plays none.
    virtual bool isSlideshow() const { return false; }
    virtual void stopSlideshow() { }
    virtual bool slideshowExecutedByAction() const { return false; }
    virtual plat::Value slideshowAttributes() const { return {}; }
    virtual void startSlideshowWithOptions(const plat::Value&) { }
    virtual void startSlideshowWithDataSourceOptions(plat::Object*, const plat::Value&) { }
    virtual void showTransition(plat::Object*) { }
    virtual void stopTransition() { }
    virtual void showGraphicCompositionDuringTimeIntervalStopOnMouseClick(plat::Object*, double, bool) { }
    virtual bool isGraphicCompositionPlaying() const { return false; }
    virtual void stopGraphicComposition() { }

    KXPlayerView() = default;

protected:
    ~KXPlayerView() override = default;
};
