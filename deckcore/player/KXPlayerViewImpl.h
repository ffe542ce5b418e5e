// The player view's state, shared by its source files (KXPlayerView*.cpp); nothing else
// includes it.
#pragma once

#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/effects/KXGraphicCompositionView.h"
#include "deckcore/effects/KXTransitionView.h"
#include "deckcore/model/KXBorderlessAttributes.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXSlideshowAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/player/KXBackgroundRendererView.h"
#include "deckcore/player/KXCenteringDocumentViewWrapper.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/player/KXPlayerView.h"
#include "deckcore/player/KXSlideshow.h"
#include "deckcore/render/KXRendererStreamDrawable.h"
#include "deckcore/render/KXScrollView.h"
#include "deckcore/render/KXTintedView.h"

#include <unordered_map>

// The roles the player view plays towards views it owns, kept off its public interface: each
// forwards to the view.
struct KXPlayerViewRoles : KXCardViewDelegate,
                           KXTransitionViewDataSource,
                           KXTransitionViewDelegate,
                           KXGraphicCompositionViewDelegate,
                           KXRendererStreamDrawableAutoInvalidationDelegate {
    explicit KXPlayerViewRoles(KXPlayerView* view)
        : view(view)
    {
    }
    void cardViewWillSetCard(KXCardView* cardView, KXCard* card) override;
    void cardViewDidSetCard(KXCardView* cardView, KXCard* card) override;
    CVEPixelBuffer* startImageForTransitionView(KXTransitionView* transitionView) override;
    CVEPixelBuffer* endImageForTransitionView(KXTransitionView* transitionView) override;
    void transitionViewDidFinishTransition(KXTransitionView* transitionView) override;
    void transitionViewDidStopTransition(KXTransitionView* transitionView) override;
    void graphicCompositionViewDidFinishRendering(KXGraphicCompositionView* compositionView) override;
    void graphicCompositionViewDidStopRendering(KXGraphicCompositionView* compositionView) override;
    void rendererStreamDrawableDidAutoInvalidateInRects(
        KXRendererStreamDrawable* drawable, std::span<const plat::Rect>) override;

    KXPlayerView* view;
};

// The transition view the player view plays its transitions in: Escape interrupts the
// presentation, other keys and clicks go to the player view first.
class KXPlayerView_KXTransitionView : public KXTransitionView {
    QUOR_OBJECT(KXPlayerView_KXTransitionView, KXTransitionView)
public:
    KXPlayerView_KXTransitionView() = default;
    void setPlayerView(KXPlayerView* view) { playerView_ = view; } // not retained
    void keyDown(plat::Event* event) override;
    void mouseDown(plat::Event* event) override;

protected:
    ~KXPlayerView_KXTransitionView() override = default;

private:
    KXPlayerView* playerView_ = nullptr;
};

struct KXPlayerView::Impl {
    explicit Impl(KXPlayerView* view)
        : roles(view)
    {
    }

    KXPlayerViewRoles roles;
    plat::Ref<KXNavigationOperation> operation;
    plat::Ref<KXBackgroundRendererView> backgroundView;
    KXPlayerViewDelegate* delegate = nullptr;
    plat::Ref<KXScrollView> containerView;
    // The scroll view's document view: keeps the card container in the middle.
    plat::Ref<KXCenteringDocumentViewWrapper> documentWrapper;
    plat::Ref<KXTintedView> cardSuperview;
    plat::Ref<KXPlayerCardView> cardView;
    plat::Ref<KXStack> stack;
    plat::View* presentationView = nullptr;
    plat::Ref<KXGraphicCompositionView> graphicCompositionView;
    plat::Ref<KXCard> transitionDestinationCard, transitionSourceCard;
    plat::Point transitionCenter;
    plat::Ref<KXRendererStreamDrawable> transitionDestinationCardDrawable, transitionSourceCardDrawable;
    plat::Ref<KXTransitionView> transitionView;
    // The card whose children are observed during a transition on one card.
    plat::Ref<KXCard> observedTransitionCard;

    plat::Ref<KXSlideshowAttributes> liveSlideShowAttributes;
    plat::Ref<KXSlideshow> slideshow;
    plat::View* slideshowContentView = nullptr;
    plat::Ref<plat::View> slideshowContentViewKeep;
    plat::Ref<KXCard> originalCard;
    plat::Ref<KXFullScreenAttributes> fullScreenAttributes;
    // The stack's background changes (the full-screen background follows them).
    plat::Ref<KXAttributeCallbackObserver> stackBackgroundObserver;
    plat::Object* idleObservedManager = nullptr;

    // Consumers by identity, not retained; the count of their registrations.
    std::unordered_map<plat::Object*, unsigned> activeConsumers;
    bool consumersMade = false;
    plat::Ref<CVEPixelBufferPool> pixelBufferPool;
    plat::Ref<CVEPixelBuffer> cardViewPixelBuffer, graphicCompositionViewPixelBuffer, slideshowBackgroundPixelBuffer;

    bool didHandleKeyEvent = false;
    bool isSlideShowModeEnabled = false;
    bool slideShowAttributesChanged = false;
    bool liveSlideshow = false;
    bool slideShowExecutedByAction = false;
    bool needOnceJumpToBegin = false;
    bool isFullScreen = false;
    bool isBorderless = false;
    bool paused = false;
    bool delayedByAction = false;
    bool isPictureShow = false;
    bool wasOpenGLSurfaceEnabled = false;
    bool isTransitionDestinationCardRendererValid = false;
    // A transition that did not start (no time to play) ends on the next pass: counts the ends
    // handed to the run loop, so that one made stale by a stop (which ends it at once) does nothing.
    uint64_t transitionEndRequest = 0;
    bool isTransitionEndPending = false;
};

// The user defaults' slideshow attributes, shared by every player view and rebuilt by a view
// that was told the defaults changed.
plat::Ref<KXSlideshowAttributes>& KXPlayerView_sharedDefaultSlideshowAttributes();
