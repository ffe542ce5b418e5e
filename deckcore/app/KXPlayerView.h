// The player view: the content view of a player window. It holds the player card view inside a
// card container, shows the stack's background in full screen, switches between windowed,
// borderless and full-screen presentation, performs the player's share of every navigation
// operation (it replaces the card shown, with or without a transition), steers card slideshows,
// and streams what it shows to capture consumers. Its delegate is the player window controller.
//
// Transitions and compositions: KXPlayerView+Transitions.cpp; slideshows: +Slideshow.cpp; frame
// capture: +Capture.cpp. Main thread only.
#pragma once

#include "platform/runtime/Value.h"
#include "platform/ui/View.h"

#include <memory>

class KXCard;
class KXNavigationController;
class KXNavigationOperation;
class KXPlayerCardView;
class KXPlayerView;
class KXStack;
class KXTransition;

// Posted with the player view as object when a graphic composition it showed has ended.
inline constexpr const char* KXPlayerViewGraphicCompositionDidEndNotification
    = "KXPlayerViewGraphicCompositionDidEndNotification";
// Options of a slideshow started from a stack's action.
inline constexpr const char* KXCustomSlideshowAttributesKey = "KXCustomSlideshowAttributes";
inline constexpr const char* KXSlideshowExecutedByActionKey = "KXSlideshowExecutedByAction";

// What the player view asks of and tells its owner (the player window controller). Defaults: the
// operation may be performed, no controller (finishing then asks the stack's document's).
class KXPlayerViewDelegate {
public:
    virtual bool canPerformNavigationOperationInPlayerView(KXPlayerView*) { return true; }
    virtual KXNavigationController* navigationControllerForPlayerView(KXPlayerView*) { return nullptr; }
    virtual void navigationOperationDidFinishInPlayerView(KXPlayerView*) { }
    virtual void cardViewInPlayerViewWillSetCard(KXPlayerCardView*, KXPlayerView*, KXCard*) { }
    virtual void cardViewInPlayerViewDidSetCard(KXPlayerCardView*, KXPlayerView*, KXCard*) { }

protected:
    ~KXPlayerViewDelegate() = default;
};

class KXPlayerView : public plat::View {
    QUOR_OBJECT(KXPlayerView, plat::View)
public:
    // The view tree (container, card container, player card view) is built at once.
    static plat::Ref<KXPlayerView> initWithFrame(plat::Rect frame);
    KXPlayerView();

    // MARK: Set-up and accessors
    KXStack* stack() const;
    // Shows the stack's first card (the home stack's default card for the home stack); no effect
    // for the stack already shown.
    void setStack(KXStack* stack);
    KXPlayerViewDelegate* delegate() const;
    void setDelegate(KXPlayerViewDelegate* delegate); // not retained
    KXPlayerCardView* cardView() const;
    plat::View* cardContainerView() const;
    plat::View* containerView() const;
    plat::View* presentationView() const;
    bool isFullScreen() const;
    bool isBorderless() const;
    // No exactly while borderless.
    bool isOpaque() const override;
    void setFullScreenAttributes(plat::Object* attributes);
    KXCard* activeCard() const;
    void setActiveCard(KXCard* card);
    // 0x7fffffff without a stack.
    size_t activeCardIndex() const;
    size_t cardCount() const;
    // Null at the end or when the index is unknown.
    KXCard* nextCard() const;
    // The window size that shows a card of that size (with scrollers when asked).
    plat::Size frameSizeForStackSize(plat::Size size, bool withScrollView) const;
    // Sizes the card view to the zoomed card, then centres it.
    virtual void adjustCardViewSize();
    virtual void centrateCardView();
    void makeBorderlessWithFullScreen(bool fullScreen);
    void exitBorderlesMode();
    virtual bool isInFullScreenMode() const { return isFullScreen(); }
    bool isBackgroundRatherLightInRect(plat::Rect rect) const;

    // MARK: Events (true: consumed)
    bool handleKeyDownEvent(plat::Event* event);
    // A mouse-down the player view takes before the card's objects.
    virtual bool handleMouseDownEvent(plat::Event* event);
    // Stops a transition and interrupts a slideshow (leaving borderless mode, closing).
    void presentationWillInterrupt();

    // MARK: Navigation
    // The player's share of stages 11, 12 and 14 of an operation.
    void performNavigationOperation(KXNavigationOperation* operation);
    void goToCardInStackWithTransition(KXCard* card, KXStack* stack, KXTransition* transition, bool interruptSlideshow);
    void finishNavigationOperationIfNeeded();
    KXNavigationOperation* navigationOperation() const;
    void setNavigationOperation(KXNavigationOperation* operation);

    // MARK: What actions ask through the run context (slideshows, transitions over the card,
    // graphic compositions).
    virtual bool isSlideshow() const;
    virtual void stopSlideshow();
    virtual bool slideshowExecutedByAction() const;
    virtual plat::Value slideshowAttributes() const;
    virtual void startSlideshowWithOptions(const plat::Value& options);
    virtual void startSlideshowWithDataSourceOptions(plat::Object* dataSource, const plat::Value& options);
    void interruptSlideshow();
    void pauseSlideshowIfNeeded();
    void resumeSlideshowIfNeeded();
    virtual void showTransition(plat::Object* transition);
    virtual void stopTransition();
    bool isTransitionPlaying() const;
    virtual void showGraphicCompositionDuringTimeIntervalStopOnMouseClick(plat::Object*, double, bool);
    virtual bool isGraphicCompositionPlaying() const;
    virtual void stopGraphicComposition();

    // MARK: Frame capture (counted per consumer; consumers are not retained)
    void startCapturingForConsumer(plat::Object* consumer);
    void stopCapturingForConsumer(plat::Object* consumer);

    struct Impl;

protected:
    ~KXPlayerView() override;

private:
    std::unique_ptr<Impl> impl_;
};
