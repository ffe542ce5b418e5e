// The player view: the content view of a player window. It holds the player card view inside a
// card container, shows the stack's background in full screen, switches between windowed,
// borderless and full-screen presentation, performs the player's share of every navigation
// operation (it replaces the card shown, with or without a transition), steers card slideshows,
// and streams what it shows to capture consumers. Its delegate is the player window controller.
//
// Transitions and compositions: KXPlayerView+Transitions.cpp; slideshows: +Slideshow.cpp; frame
// capture: +Capture.cpp. Main thread only.
#pragma once

#include "deckcore/actions/KXActionPlayer.h"
#include "deckcore/media/KXCapturing.h"
#include "deckcore/player/KXSlideshow.h"
#include "platform/runtime/Value.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>

class KXCard;
class KXNavigationController;
class KXNavigationOperation;
class KXPlayerCardView;
class KXPlayerView;
class CVEPixelBuffer;
class CVEPixelBufferPool;
class KXAttributeNotification;
class KXBackgroundRendererView;
class KXDocument;
class KXFullScreenAttributes;
class KXGenericRenderer;
class KXGraphicCompositionView;
class KXSlideshowAttributes;
class KXStack;
class KXTransition;
class KXTransitionView;

// What the document hands a slideshow: images, paths of image files, or nothing (the player shows
// the live cards itself).
inline constexpr const char* KXSlideshowItemImage = "KXSlideshowItemImage";
inline constexpr const char* KXSlideshowItemImagePath = "KXSlideshowItemImagePath";
inline constexpr const char* KXSlideshowLiveSlides = "KXSlideshowLiveSlides";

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

class KXPlayerView : public plat::View,
                     public KXCapturingDataSource,
                     public KXCapturingConsumer,
                     public KXSlideshowDataSource,
                     public KXActionPlayerView {
    QUOR_OBJECT(KXPlayerView, plat::View)
public:
    // The view tree (container, card container, player card view) is built at once.
    static plat::Ref<KXPlayerView> initWithFrame(plat::Rect frame);
    KXPlayerView();

    // MARK: Set-up and accessors
    KXStack* stack() const;
    // Shows the stack's first card: the home stack's default card for the home stack's file
    // while that index is one of its cards, else the poster card. No effect for the stack already
    // shown.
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
    // The colour under the full-screen background is the attributes' background colour (black
    // without attributes or colour).
    KXFullScreenAttributes* fullScreenAttributes() const;
    void setFullScreenAttributes(KXFullScreenAttributes* attributes);
    // The full-screen background is drawn by the presentation settings' background renderer when
    // the window's controller has settings, else by the stack's (the stack itself), over
    // selfBackgroundColor. Both are taken again when the stack's background or the cover-desktop
    // graphics change.
    plat::Object* backgroundRenderer() const;
    // The current window controller's player settings (none in the player).
    plat::Object* presentationSettings() const;
    void setupBackgroundAttributes();
    // Clear when borderless in a window that is not opaque; in full screen the attributes'
    // colour (black without); otherwise none.
    plat::Ref<plat::Color> selfBackgroundColor() const;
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
    bool isInFullScreenMode() const override { return isFullScreen(); }
    // Whether the background under `rect` (view coordinates) is light: a plain solid colour by
    // its brightness, anything else sampled through the full-screen background (dark when there
    // is none to sample).
    bool isBackgroundRatherLightInRect(plat::Rect rect) const;
    // The stack's document (null without a stack or a document).
    KXDocument* document() const;
    // The full-screen background (null until full screen was first used).
    KXBackgroundRendererView* backgroundView() const;
    double cardContainerBorderThickness() const;
    // Lays the container, or the presentation view, out for the view's bounds in the current mode.
    void layoutForCurrentMode();

    // MARK: Events (true: consumed)
    bool handleKeyDownEvent(plat::Event* event);
    // A mouse-down the player view takes before the card's objects.
    virtual bool handleMouseDownEvent(plat::Event* event);
    // Key interpretation marks the key handled.
    void doCommandBySelector(const plat::Sel& selector) override;
    void insertText(const std::string& text) override;
    // Stops a transition and interrupts a slideshow (leaving borderless mode, closing).
    void presentationWillInterrupt();

    // MARK: Navigation
    // The player's share of stages 11, 12 and 14 of an operation.
    void performNavigationOperation(KXNavigationOperation* operation);
    void goToCardInStackWithTransition(KXCard* card, KXStack* stack, KXTransition* transition, bool interruptSlideshow);
    void finishNavigationOperationIfNeeded();
    KXNavigationOperation* navigationOperation() const;
    void setNavigationOperation(KXNavigationOperation* operation);
    void setPresentationView(plat::View* view);

    // MARK: What actions ask through the run context (slideshows, transitions over the card,
    // graphic compositions).
    bool isSlideshow() const override;
    void stopSlideshow() override;
    bool slideshowExecutedByAction() const override;
    plat::Value slideshowAttributes() const override;
    void startSlideshowWithOptions(const plat::Value& options) override;
    void startSlideshowWithDataSourceOptions(plat::Object* dataSource, const plat::Value& options) override;
    void startSlideshow() { startSlideshowWithOptions({}); }
    void interruptSlideshow();
    void pauseSlideshowIfNeeded();
    void resumeSlideshowIfNeeded();
    void setIsSlideshow(bool flag);
    virtual bool isPictureShow() const;
    // The picture show's engine pauses and resumes where it stands.
    virtual void pausePictureShow();
    virtual void resumePictureShow();
    bool isLiveSlideshow() const;
    bool isSlideshowPaused() const;
    KXCard* originalCard() const;
    // The card a slideshow goes to next: the next card, at the end the first unless the user
    // defaults' "_stopsAfterEnd" says stop.
    KXCard* nextCardForSlideshow() const;
    bool canDoSlideshow() const { return nextCardForSlideshow() != nullptr; }
    // The next step comes without the time between slides.
    void ignoreDurationBetweenSlides();
    void performNavigationDidFinish() { performNavigationDidFinishForceNextSlide(false); }
    void performNavigationDidFinishForceNextSlide(bool force);
    // Answers whether a step was started.
    bool goToNextSlide();
    void returnToOriginalSlide();
    // The picture slideshow engine (made on first use).
    KXSlideshow* slideshow();

    // MARK: The picture slideshow's data source and delegate (items come from the document)
    size_t numberOfSlideshowItems() override;
    plat::Value slideshowItemAtIndex(size_t index) override;
    std::string nameOfSlideshowItemAtIndex(size_t index) override;
    void slideshowDidChangeCurrentIndex(size_t index) override;
    void slideshowWillStart() override;
    void slideshowDidStop() override;
    plat::View* slideshowView() override;
    std::optional<plat::Rect> slideshowFrame() override;
    void showTransition(plat::Object* transition) override;
    void stopTransition() override;
    bool isTransitionPlaying() const;
    // The transition view (made on first use) and the cards of the transition under way.
    KXTransitionView* transitionView();
    KXCard* transitionSourceCard() const;
    KXCard* transitionDestinationCard() const;
    // Play the transition view over the card view (Escape and other keys reach `presentationWillInterrupt`
    // and `handleKeyDownEvent`).
    void startTransition();
    // The objects the end image of a transition on one card leaves out: the card's temporary
    // objects and its hidden movies.
    std::vector<plat::Object*> ignoredSubobjectsOfSameCardTransition(KXCard* card) const;
    KXGraphicCompositionView* graphicCompositionView();
    void showGraphicCompositionDuringTimeIntervalStopOnMouseClick(plat::Object*, double, bool) override;
    bool isGraphicCompositionPlaying() const override;
    void stopGraphicComposition() override;
    plat::View* actionPlayerViewAsView() override { return this; }

    // MARK: Frame capture (counted per consumer; consumers are not retained)
    void startCapturingForConsumer(plat::Object* consumer) override;
    void stopCapturingForConsumer(plat::Object* consumer) override;
    // Frames from the views that render (the card view, the transition view, the composition
    // view, the picture slideshow's view).
    void capturingDataSourceDidOutputFrameAtTime(
        KXCapturingDataSource* source, CVEPixelBuffer* frame, double time) override;
    // The base frame with the overlay drawn over it at the origin, in a buffer of the base's size
    // from `pool` (made or replaced for that size); null when either is missing or empty.
    static plat::Ref<CVEPixelBuffer> createMixedFrame(
        CVEPixelBuffer* base, CVEPixelBuffer* overlay, plat::Ref<CVEPixelBufferPool>& pool);
    // The white frame under the picture slideshow's frames (made on request; false when it
    // cannot be).
    bool createSlideshowBackgroundPixelBuffer();
    void removeSlideshowBackgroundPixelBuffer();

    // Selectors of the delayed performs and notifications.
    void KXPlayerView_scheduledNextSlide();
    void KXPlayerView_scheduledReturnToOriginalSlide();
    void KXPlayerView_transitionDestinationCardDidChangeChildren(KXAttributeNotification* notification);

    struct Impl;

protected:
    ~KXPlayerView() override;

private:
    friend struct KXPlayerViewRoles;
    void onceInit();
    KXCard* firstShownCardOfStack(KXStack* stack) const;
    plat::Ref<KXGenericRenderer> transitionDestinationCardRenderer();
    void goToCardInStackWithTransitionNow(KXCard* card, KXStack* stack, KXTransition* transition);
    void showTransitionView();
    void transitionDidEnd();
    void graphicCompositionDidEnd();
    void mountSlideshow();
    void unmountSlideshow();
    void cancelSlideshowRequests();
    void stopActionsThenWait(bool& mustWait);
    void startCapturingSources();
    void stopCapturingSources();
    void deliverFrame(CVEPixelBuffer* frame, double time);
    plat::Ref<CVEPixelBuffer> mixedFrame(CVEPixelBuffer* base, CVEPixelBuffer* overlay);
    bool hasConsumers() const;

    std::unique_ptr<Impl> impl_;
};
