// The two lowest views of the rendering pipeline outside windows: their set-up, the one drawing
// hook, coordinate spaces, content-change accumulation, cursor states, the acceptable drawing
// quality loss and the superview notifications. Views in windows: tests/deckcore_ui.
#include "deckcore/render/KXQuartzOpenGLView.h"
#include "deckcore/render/KXRegion.h"
#include "deckcore/render/KXView.h"
#include "deckcore/render/NSView+KXRegionDisplay.h"
#include "platform/gl/OpenGLRenderer.h"

#include <gtest/gtest.h>

using namespace plat;

namespace {

// Records the rectangles its one drawing hook was asked for, and what it saw meanwhile.
class RecordingView : public KXView {
    QUOR_OBJECT(RecordingView, KXView)
public:
    void drawQuartzRect(Rect rect) override
    {
        drawn.push_back(rect);
        beingDrawn = rectBeingDrawn();
    }
    void processAccumulatedContentChanges() override { ++processed; }
    void drawOverlayRect(Rect) { }
    std::vector<Rect> drawn;
    Rect beingDrawn;
    int processed = 0;
};

// Zooms by 2 and moves by (10, 20): user space is the model's.
class ZoomedView : public KXView {
public:
    Ref<KXAffineTransform> userSpaceToViewSpaceTransform() const override
    {
        return KXAffineTransform::transformWithQuorCGAffineTransform(AffineTransform { 2, 0, 0, 2, 10, 20 });
    }
};

} // namespace

QUOR_DEFINE_CLASS(RecordingView, "RenderViewsTestRecordingView",
    [](Class& c) { c.method("drawOverlayRect:", &RecordingView::drawOverlayRect); })

TEST(QuartzOpenGLView, SetUpOfTheViewAndItsContexts)
{
    auto view = KXQuartzOpenGLView::create(Rect(0, 0, 40, 30));
    EXPECT_EQ(view->frame(), Rect(0, 0, 40, 30));
    EXPECT_TRUE(view->isQuartzBackingEnabled());
    EXPECT_TRUE(view->disablesOpenGLSurfaceInLiveResize());
    EXPECT_EQ(view->openGLRendererMinVideoMemory(), 67108864u);
    EXPECT_FALSE(view->isOpenGLSurfaceEnabled());
    EXPECT_TRUE(view->windowLayers().empty());
    EXPECT_EQ(view->rectBeingDrawn(), Rect());

    auto parent = make<RecordingView>();
    parent->initWithFrame(Rect(0, 0, 40, 30));
    auto drawing = KXQuartzOpenGLView_KXWindowLayerDrawingView::create(
        Rect(0, 0, 40, 30), parent.get(), Sel("drawOverlayRect:"));
    ASSERT_TRUE(drawing);
    EXPECT_TRUE(drawing->isQuartzBackingEnabled());
    EXPECT_TRUE(drawing->disablesOpenGLSurfaceInLiveResize());
    EXPECT_EQ(drawing->openGLRendererMinVideoMemory(), 67108864u);
    EXPECT_EQ(drawing->openGLSurfaceAutodisplayMode(), uint32_t(NSEView::AutodisplayByEventLoop));

    if (!openGLIsAvailable()) GTEST_SKIP() << "no OpenGL: the contexts' parameters are not checked";
    struct Expected {
        const char* what;
        Ref<NSEOpenGLContext> context;
        int32_t order, opacity, swapInterval;
    };
    for (const Expected& e : { Expected { "view", view->createDefaultOpenGLContext(), -1, 1, 1 },
             Expected { "drawing view", drawing->createDefaultOpenGLContext(), 0, 0, 1 } }) {
        SCOPED_TRACE(e.what);
        ASSERT_TRUE(e.context);
        int32_t order = 9, opacity = 9, swap = 9;
        e.context->getValues(&order, kOpenGLCPSurfaceOrder);
        e.context->getValues(&opacity, kOpenGLCPSurfaceOpacity);
        e.context->getValues(&swap, kOpenGLCPSwapInterval);
        EXPECT_EQ(order, e.order);
        EXPECT_EQ(opacity, e.opacity);
        EXPECT_EQ(swap, e.swapInterval);
    }
}

TEST(QuartzOpenGLView, ADrawingViewNeedsAParentThatHasTheOperation)
{
    auto parent = make<RecordingView>();
    EXPECT_FALSE(KXQuartzOpenGLView_KXWindowLayerDrawingView::create(Rect(0, 0, 10, 10), parent.get(), Sel("noSuch:")));
    EXPECT_FALSE(
        KXQuartzOpenGLView_KXWindowLayerDrawingView::create(Rect(0, 0, 10, 10), nullptr, Sel("drawOverlayRect:")));
    // Without a window layer can be made nowhere either.
    EXPECT_EQ(parent->addWindowLayerWithDrawingSelector(Sel("noSuch:")), nullptr);
    EXPECT_TRUE(parent->windowLayers().empty());
}

TEST(QuartzOpenGLView, OneDrawingHookForBothSurfaces)
{
    auto view = make<RecordingView>();
    view->initWithFrame(Rect(0, 0, 50, 50));
    // The Quartz surface is drawn while the OpenGL surface is not shown; the texture always.
    view->drawQuartzSurfaceRect(Rect(1, 2, 3, 4));
    EXPECT_TRUE(view->drawOpenGLSurfaceQuartzTextureRect(Rect(5, 6, 7, 8)));
    EXPECT_EQ(view->drawn, (std::vector<Rect> { Rect(1, 2, 3, 4), Rect(5, 6, 7, 8) }));

    // An empty or bad pass draws nothing (the drawing of a real pass: tests/deckcore_ui).
    view->drawn.clear();
    for (Rect bad : { Rect(), Rect(0, 0, 0, 10), rectNull() }) view->drawRect(bad);
    EXPECT_TRUE(view->drawn.empty());
    EXPECT_EQ(view->rectBeingDrawn(), Rect());

    // Region invalidation takes any region, empty ones included.
    view->setNeedsQuorDisplayInRegion(*KXRegion::regionWithRects({ Rect(0, 0, 5, 5), Rect(20, 20, 5, 5) }));
    view->setNeedsQuorDisplayInRegion(*KXRegion::regionWithRect(Rect()));
    view->setNeedsDisplayInViewLayerRect(Rect(NAN, 0, 5, 5));
    view->setNeedsDisplayInRectInWindowLayer(Rect(0, 0, 5, 5), nullptr);
}

TEST(QuartzOpenGLView, RegionInvalidationReachesPlainAndSurfaceViews)
{
    auto region = KXRegion::regionWithRects({ Rect(0, 0, 5, 5), Rect(20, 20, 5, 5) });
    auto plain = View::create(Rect(0, 0, 50, 50));
    setNeedsQuorDisplayInRegion(*plain, *KXRegion::regionWithRect(Rect()));
    EXPECT_FALSE(plain->needsDisplay());
    setNeedsQuorDisplayInRegion(*plain, *region);
    EXPECT_TRUE(plain->needsDisplay());
    // With its OpenGL surface off, the Quartz-OpenGL view marks its Quartz surface.
    auto surfaces = KXQuartzOpenGLView::create(Rect(0, 0, 50, 50));
    setNeedsQuorDisplayInRegion(*surfaces, *region);
    EXPECT_TRUE(surfaces->needsDisplay());
}

TEST(BaseView, CoordinateSpaces)
{
    auto plain = KXView::create(Rect(0, 0, 100, 100));
    EXPECT_EQ(plain->convertPointFromUserSpaceToViewSpace(Point(3, 4)), Point(3, 4));
    EXPECT_EQ(plain->convertPointFromViewSpaceToUserSpace(Point(3, 4)), Point(3, 4));
    EXPECT_EQ(plain->viewBoundingRectForUserRect(Rect(1, 2, 3, 4)), Rect(1, 2, 3, 4));
    EXPECT_EQ(plain->userBoundingRectForViewRect(Rect(1, 2, 3, 4)), Rect(1, 2, 3, 4));
    EXPECT_EQ(plain->userSpaceToViewSpaceCGAffineTransform(), AffineTransform());

    auto zoomed = make<ZoomedView>();
    EXPECT_EQ(zoomed->convertPointFromUserSpaceToViewSpace(Point(1, 1)), Point(12, 22));
    EXPECT_EQ(zoomed->convertPointFromViewSpaceToUserSpace(Point(12, 22)), Point(1, 1));
    EXPECT_EQ(zoomed->viewBoundingRectForUserRect(Rect(0, 0, 5, 5)), Rect(10, 20, 10, 10));
    EXPECT_EQ(zoomed->userBoundingRectForViewRect(Rect(10, 20, 10, 10)), Rect(0, 0, 5, 5));
    EXPECT_EQ(zoomed->viewSpaceToUserSpaceCGAffineTransform(), (AffineTransform { 0.5, 0, 0, 0.5, -5, -10 }));
}

TEST(BaseView, ContentChangesAreProcessedOnceAtTheOutermostEnd)
{
    auto view = make<RecordingView>();
    view->beginContentChangeAccumulation();
    view->beginContentChangeAccumulation();
    EXPECT_TRUE(view->areContentChangesBeingAccumulated());
    view->endContentChangeAccumulation();
    EXPECT_EQ(view->processed, 0);
    view->endContentChangeAccumulation();
    EXPECT_EQ(view->processed, 1);
    EXPECT_FALSE(view->areContentChangesBeingAccumulated());

    // An end without a begin does nothing: the count must not wrap round, or no later change
    // would ever be processed.
    view->endContentChangeAccumulation();
    EXPECT_FALSE(view->areContentChangesBeingAccumulated());
    EXPECT_EQ(view->processed, 1);
    view->beginContentChangeAccumulation();
    view->endContentChangeAccumulation();
    EXPECT_EQ(view->processed, 2);
}

TEST(BaseView, CursorStatesAndTheSavedOne)
{
    // Out of a window the cursor is not touched; the states are kept all the same.
    auto view = KXView::create(Rect(0, 0, 10, 10));
    EXPECT_EQ(view->cursorVisibilityState(), KXView::CursorShown);
    view->hideCursor();
    EXPECT_EQ(view->cursorVisibilityState(), KXView::CursorHidden);
    view->restorePreviosCursorVisabilityState();
    EXPECT_EQ(view->cursorVisibilityState(), KXView::CursorShown);
    view->obscureCursor();
    EXPECT_EQ(view->previousCursorVisibilityState(), KXView::CursorShown);
    view->savePreviosCursorVisabilityState();
    view->showCursor();
    EXPECT_EQ(view->previousCursorVisibilityState(), KXView::CursorObscured);
    view->restorePreviosCursorVisabilityState();
    EXPECT_EQ(view->cursorVisibilityState(), KXView::CursorObscured);
    view->handleMouseMoved(nullptr);
}

TEST(BaseView, AcceptableDrawingQualityLossIsTheSmallestAccepted)
{
    struct Step {
        const char* what;
        std::vector<float> accept, decline;
        float expected;
    };
    const Step steps[] = {
        { "none", {}, {}, 0 },
        { "0.25 and 0.1", { 0.25f, 0.1f }, {}, 0.1f },
        { "declining 0.1 once", {}, { 0.1f }, 0.25f },
        { "declining one never accepted", {}, { 0.5f }, 0.25f },
        { "0.25 twice more, declined once", { 0.25f, 0.25f }, { 0.25f }, 0.25f },
        { "0.10004 and 0.1 share a key", { 0.10004f, 0.1f }, { 0.1f }, 0.1f },
        { "the second of the key goes", {}, { 0.1f }, 0.25f },
        { "the rest goes", {}, { 0.25f, 0.25f }, 0 },
    };
    auto view = KXView::create(Rect(0, 0, 10, 10));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        for (float loss : s.accept) view->acceptDrawingQualityLoss(loss);
        for (float loss : s.decline) view->declineDrawingQualityLoss(loss);
        EXPECT_NEAR(view->acceptableDrawingQualityLoss(), s.expected, 1e-4);
    }
    // Declining on a fresh view (no requests at all) does nothing.
    auto fresh = KXView::create(Rect(0, 0, 10, 10));
    fresh->declineDrawingQualityLoss(0.1f);
    EXPECT_EQ(fresh->acceptableDrawingQualityLoss(), 0);
    // A cached answer follows a smaller accepted loss at once.
    fresh->acceptDrawingQualityLoss(0.5f);
    EXPECT_FLOAT_EQ(fresh->acceptableDrawingQualityLoss(), 0.5f);
    fresh->acceptDrawingQualityLoss(0.2f);
    EXPECT_FLOAT_EQ(fresh->acceptableDrawingQualityLoss(), 0.2f);
    fresh->acceptDrawingQualityLoss(0.3f);
    EXPECT_FLOAT_EQ(fresh->acceptableDrawingQualityLoss(), 0.2f);
}

TEST(BaseView, SuperviewBoundsChangesAreReportedWhileSwitchedOn)
{
    auto first = View::create(Rect(0, 0, 100, 100));
    auto second = View::create(Rect(0, 0, 100, 100));
    auto view = KXView::create(Rect(0, 0, 10, 10));
    int heard = 0;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    auto token = center.addObserver(
        nullptr, [&](const Notification&) { ++heard; }, KXViewSuperviewBoundsDidChangeNotification, view.get());

    first->addSubview(view.get());
    first->setBounds(Rect(5, 5, 100, 100));
    EXPECT_EQ(heard, 0); // switched off
    view->setObservesAndNotifiesOfSuperviewBoundsChanges(true);
    EXPECT_EQ(heard, 1); // the note of the superview it has
    first->setBounds(Rect(6, 6, 100, 100));
    EXPECT_EQ(heard, 2);

    // Straight to another superview: the old one is no longer heard.
    second->addSubview(view.get());
    EXPECT_EQ(heard, 3);
    first->setBounds(Rect(7, 7, 100, 100));
    EXPECT_EQ(heard, 3);
    second->setBounds(Rect(1, 1, 100, 100));
    EXPECT_EQ(heard, 4);

    view->removeFromSuperview();
    EXPECT_EQ(heard, 5); // the reset
    second->setBounds(Rect(2, 2, 100, 100));
    EXPECT_EQ(heard, 5);

    second->addSubview(view.get());
    view->setObservesAndNotifiesOfSuperviewBoundsChanges(false);
    EXPECT_EQ(heard, 7); // set, then the reset of switching off
    second->setBounds(Rect(3, 3, 100, 100));
    EXPECT_EQ(heard, 7);
    center.removeObserverToken(token);
}
