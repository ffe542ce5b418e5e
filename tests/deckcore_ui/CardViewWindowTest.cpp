// Cards in real windows: each card of the saved-stack scene shown by a card view equals the scene
// drawn directly; a moved shape redraws only what its change reports; the frames sent to a
// consumer and the card's image equal what the window shows; and an object edited through a
// real view lies between the objects below and above it.
#include "../deckcore/SavedStackScene.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "deckcore/canvas/KXCardView.h"
#include "platform/graphics/CurrentContext.h"
#include "tests/ui/UITestSupport.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;
using namespace savedscene;

namespace {

// Records the rectangles each display pass draws.
class RecordingCardView : public KXCardView {
    QUOR_OBJECT(RecordingCardView, KXCardView)
public:
    void drawQuartzRect(Rect rect) override
    {
        drawn.push_back(rect);
        KXCardView::drawQuartzRect(rect);
    }
    std::vector<Rect> drawn;
};

class FrameConsumer : public Object, public KXCapturingConsumer {
    QUOR_OBJECT(FrameConsumer, Object)
public:
    void capturingDataSourceDidOutputFrameAtTime(KXCapturingDataSource*, CVEPixelBuffer* frame, double) override
    {
        last = frame;
        ++count;
    }
    Ref<CVEPixelBuffer> last;
    int count = 0;
};

// A frame's pixels, rows top first (a frame's first row is the card's top).
Pixels pixelsOfFrame(CVEPixelBuffer* frame)
{
    Pixels out;
    if (!frame || !frame->lockBaseAddress(CVEPixelBuffer::LockReadOnly)) return out;
    out.width = int(frame->width());
    out.height = int(frame->height());
    for (int y = 0; y < out.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(frame->baseAddress()) + size_t(y) * frame->bytesPerRow());
        for (int x = 0; x < out.width; ++x) out.rgb.push_back(row[x] & 0xFFFFFF);
    }
    frame->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    return out;
}

// How many pixels differ by more than `tolerance` in some channel (all of them when the sizes
// differ).
size_t pixelsBeyond(const Pixels& a, const Pixels& b, int tolerance)
{
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return a.rgb.size() + 1;
    size_t count = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i)
        for (int shift : { 0, 8, 16 })
            if (std::abs(int((a.rgb[i] >> shift) & 0xFF) - int((b.rgb[i] >> shift) & 0xFF)) > tolerance) {
                ++count;
                break;
            }
    return count;
}

Pixels pixelsOfImage(const Image& image)
{
    auto bitmap = renderTestBitmap(image.width(), image.height());
    bitmap->drawImage(Rect(0, 0, double(image.width()), double(image.height())), image);
    return pixelsOf(*bitmap);
}

class CardViewWindow : public documenttest::DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        document = savedAndOpened(folder.path / "Scene.kxstack");
        ASSERT_TRUE(document);
        window = plat::Window::create(Rect(100, 100, kCardWidth, kCardHeight), WindowStyle::Borderless);
        view = make<RecordingCardView>();
        view->initWithFrame(Rect(0, 0, kCardWidth, kCardHeight));
        window->contentView()->addSubview(view.get());
    }
    void TearDown() override
    {
        view->removeFromSuperview();
        window->orderOut();
        DocumentTestBase::TearDown();
    }

    KXCard* card(size_t index) { return objectCast<KXCard>(document->stack()->quorChildAtIndex(index)); }

    // Shows the card and waits until the window shows it.
    void show(KXCard* shown)
    {
        const uint64_t before = window->screenUpdateCount();
        view->setCard(shown);
        if (!window->isVisible())
            ASSERT_TRUE(showAndWait(*window));
        else
            ASSERT_TRUE(waitForScreenUpdate(*window, before));
        // The OpenGL surface, when on, reaches the screen at its own autodisplay.
        runUntil([] { return false; }, 0.2);
    }

    // The OpenGL surface is drawn by a software renderer, which rounds a little differently.
    int tolerance() const { return view->isOpenGLSurfaceEnabled() ? 4 : kTolerance; }

    RenderTestScreen screen;
    Ref<KXDocumentStoring> document;
    Ref<plat::Window> window;
    Ref<RecordingCardView> view;
};

} // namespace

QUOR_DEFINE_CLASS(RecordingCardView, "CardViewWindowTestRecordingCardView")
QUOR_DEFINE_CLASS(
    FrameConsumer, "CardViewWindowTestFrameConsumer", [](Class& c) { c.adopt(KXCapturingConsumer::protocol()); })

TEST_F(CardViewWindow, EachCardShowsAsTheSceneDrawnDirectly)
{
    const auto cards = sceneCards();
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        show(card(i));
        // A window's device rows run down: the effect's bitmap is made that way up, and the
        // curves inside it then cover a few edge pixels a little differently from the
        // reference's straight drawing (which draws them rows up, as the effect's input).
        const Pixels expected = pixelsOf(*Reference(true).draw(i, cards[i]));
        const Pixels shown = screenshot(*window);
        EXPECT_LE(pixelsBeyond(shown, expected, tolerance()), 4u);
        EXPECT_LE(largestDifference(shown, expected), 12);
    }
}

TEST_F(CardViewWindow, AMovedShapeRedrawsOnlyWhatItsChangeReports)
{
    show(card(0));
    view->drawn.clear();
    const uint64_t before = window->screenUpdateCount();
    KXNode* ellipse = card(0)->quorChildAtIndex(1);
    auto* geometry = query<KXMutableGeometryAttributes>(ellipse);
    geometry->setAffineTransform(transformTranslate(geometry->affineTransform(), 10, 0));
    ASSERT_TRUE(waitForScreenUpdate(*window, before));
    runUntil([] { return false; }, 0.2);
    ASSERT_FALSE(view->drawn.empty());
    // The ellipse at (220, 60, 160, 120), before and after, with its stroke and the margin.
    Rect drawn = view->drawn[0];
    for (const Rect& r : view->drawn) drawn = rectUnion(drawn, r);
    EXPECT_TRUE(rectContainsRect(drawn, Rect(222, 62, 166, 116)));
    EXPECT_TRUE(rectContainsRect(Rect(210, 50, 190, 140), drawn)) << drawn.origin.x << " " << drawn.size.width;

    auto moved = sceneCards()[0];
    moved[1].frame.origin.x += 10;
    EXPECT_LE(largestDifference(screenshot(*window), pixelsOf(*Reference(true).draw(0, moved))), tolerance());
}

TEST_F(CardViewWindow, FramesAndTheCardImageEqualWhatTheWindowShows)
{
    // The first card: shapes, a translucent picture with a shadow. Frames and images are drawn
    // into bitmaps as the reference is.
    show(card(0));
    const Pixels expected = pixelsOf(*Reference().draw(0, sceneCards()[0]));
    auto expectShown = [&](const Pixels& drawn) { EXPECT_LE(largestDifference(drawn, expected), kTolerance); };
    auto consumer = make<FrameConsumer>();
    view->startCapturingForConsumer(consumer.get());
    ASSERT_EQ(consumer->count, 1);
    expectShown(pixelsOfFrame(consumer->last.get()));

    // A drawing pass sends the next frame.
    view->setNeedsDisplayOpenGLSurface(true);
    ASSERT_TRUE(runUntil([&] { return consumer->count > 1; }));
    expectShown(pixelsOfFrame(consumer->last.get()));
    view->stopCapturingForConsumer(consumer.get());

    Ref<Image> image = view->getCardImageForCard(card(0));
    ASSERT_TRUE(image);
    expectShown(pixelsOfImage(*image));
}

TEST_F(CardViewWindow, AnObjectEditedThroughARealViewLiesBetweenTheObjectsBelowAndAbove)
{
    // On the first card the ellipse (220, 60, 160, 120) lies between the painting below and the
    // green rectangle (300, 120, 150, 100) above.
    show(card(0));
    KXNode* ellipse = card(0)->quorChildAtIndex(1);
    const uint64_t before = window->screenUpdateCount();
    view->beginViewBasedInteractionForNodeChild(ellipse);
    // The real view editing the ellipse: a white square over its middle.
    class White : public View {
    public:
        void drawRect(Rect) override
        {
            currentGraphicsContext()->setRGBFillColor(1, 1, 1, 1);
            currentGraphicsContext()->fillRect(bounds());
        }
    };
    auto editor = make<White>();
    editor->setFrame(Rect(240, 80, 120, 80)); // flipped card view: y from the top
    view->addSubview(editor.get());
    ASSERT_TRUE(waitForScreenUpdate(*window, before));
    runUntil([] { return false; }, 0.3);
    const Pixels shot = screenshot(*window);
    // Inside the editor where the green rectangle lies above it: green shows over the white.
    const uint32_t overlap = shot.at(320, 140);
    EXPECT_GT((overlap >> 8) & 0xFF, 150u);
    EXPECT_LT((overlap >> 16) & 0xFF, 120u);
    // Inside the editor elsewhere: the editor's white.
    EXPECT_EQ(shot.at(250, 90), 0xFFFFFFu);
    editor->removeFromSuperview();
    view->endViewBasedInteractionForNodeChild(ellipse);
    EXPECT_FALSE(view->hasWindowLayer());
}
