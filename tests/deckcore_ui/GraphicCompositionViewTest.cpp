// The composition view: one frame and no start for a duration of 0, frames and the one finish on a
// hand-driven clock, a stop told as a stop, inputs reaching renderers (kept ones reaching a new
// renderer too), frame consumers (counted, held weakly, fed while playing) moving drawing from
// the OpenGL surface to the Quartz surface, clicks with and without stop-on-click, and the
// renderer following the view's size.
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/views/NSEOpenGLTexture.h"
#include "deckcore/effects/KXGraphicCompositionView.h"
#include "deckcore/media/KXCapturing.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/gl/OpenGLContext.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>

namespace {

// The view, its window and the pixel buffer share this size, so the view's bounds cover the buffer
// exactly.
constexpr int W = 64, H = 48;

// Keeps its inputs; draws one colour whose red is the time in 255 steps.
class RecordingQuartzRenderer : public KXQuartzGraphicCompositionRenderer {
    QUOR_OBJECT(RecordingQuartzRenderer, KXQuartzGraphicCompositionRenderer)
public:
    plat::Size size;
    // One entry for each drawing, so its size is the number of frames and back() the time of the
    // latest.
    std::vector<double> times;
    std::map<std::string, plat::Value> inputs;
    std::vector<std::string> inputKeys() const override { return { "level" }; }
    std::vector<std::string> outputKeys() const override { return {}; }
    // An unknown key is refused and not stored, so the inputs map shows just what a renderer
    // accepted.
    bool setValueForInputKey(const plat::Value& value, const std::string& key) override
    {
        if (key != "level") return false;
        inputs[key] = value;
        return true;
    }
    // Looks the key up with find(), because operator[] would insert a missing key and can't be
    // used in a const method. A missing key gives a null Value.
    plat::Value valueForInputKey(const std::string& key) const override
    {
        auto found = inputs.find(key);
        return found == inputs.end() ? plat::Value() : found->second;
    }
    plat::Value valueForOutputKey(const std::string&) const override { return {}; }
    plat::Size rendererSize() const override { return size; }
    void setRendererSize(plat::Size s) override { size = s; }
    void renderFrameAtTimeInCoreGraphicsContext(double time, plat::GraphicsContext* context) override
    {
        times.push_back(time);
        // Makes the time readable from a pixel: 0.5 * 255 = 127.5 rounds to 128, so the word is
        // 0xFF800000, and times from 1 up are held at 255, which gives 0xFFFF0000.
        auto colour = plat::Color::createDeviceRGB(std::round(std::min(time, 1.0) * 255) / 255, 0, 0, 1);
        context->setFillColorWithColor(colour.get());
        context->fillRect(plat::Rect(0, 0, size.width, size.height));
    }
    plat::Ref<plat::Image> frameImageAtTime(double) override { return nullptr; }
};

// Makes no OpenGL calls of its own; it counts the frames asked for and keeps its inputs, which is
// enough to tell which surface was drawn.
class CountingOpenGLRenderer : public KXOpenGLGraphicCompositionRenderer {
    QUOR_OBJECT(CountingOpenGLRenderer, KXOpenGLGraphicCompositionRenderer)
public:
    int frames = 0;
    std::map<std::string, plat::Value> inputs;
    std::vector<std::string> inputKeys() const override { return { "level" }; }
    std::vector<std::string> outputKeys() const override { return {}; }
    // Takes any key, unlike the Quartz renderer above.
    bool setValueForInputKey(const plat::Value& value, const std::string& key) override
    {
        inputs[key] = value;
        return true;
    }
    plat::Value valueForInputKey(const std::string&) const override { return {}; }
    plat::Value valueForOutputKey(const std::string&) const override { return {}; }
    plat::OpenGLPixelFormat* openGLPixelFormat() const override { return nullptr; }
    NSEOpenGLContext* openGLContext() const override { return nullptr; }
    void renderFrameAtTime(double) override { ++frames; }
    plat::Ref<NSEOpenGLTexture> frameTextureAtTime(double) override { return nullptr; }
};

// Every change of time is a new frame; the renderers it made are kept.
class RecordingComposition : public KXGraphicComposition {
    QUOR_OBJECT(RecordingComposition, KXGraphicComposition)
public:
    // Governs both what hasOpenGLRenderer() says and whether a renderer is made, so the two can't
    // disagree. It is off by default, and a test that wants OpenGL sets it before the view draws.
    bool openGL = false;
    // Null until the view first asks for a renderer, so testing it shows whether one was made. A
    // later request replaces it with the newest.
    plat::Ref<RecordingQuartzRenderer> quartz;
    plat::Ref<CountingOpenGLRenderer> gl;
    // An exact comparison: the smallest difference in time counts as a new frame, so no drawing is
    // saved by rounding.
    bool isNewFrameAtTimeRelativeToTime(double time, double previous) const override { return time != previous; }
    bool hasQuartzRenderer() const override { return true; }
    bool hasOpenGLRenderer() const override { return openGL; }
    plat::Ref<KXQuartzGraphicCompositionRenderer> createQuartzRendererForSize(plat::Size size) override
    {
        quartz = plat::make<RecordingQuartzRenderer>();
        // Set here directly; later changes of size arrive through setRendererSize().
        quartz->size = size;
        return quartz;
    }
    plat::Ref<KXOpenGLGraphicCompositionRenderer> createOpenGLRendererForContextPixelFormat(
        NSEOpenGLContext*, plat::OpenGLPixelFormat*) override
    {
        if (!openGL) return nullptr;
        gl = plat::make<CountingOpenGLRenderer>();
        return gl;
    }
};

class RecordingConsumer : public plat::Object, public KXCapturingConsumer {
    QUOR_OBJECT(RecordingConsumer, plat::Object)
public:
    int frames = 0;
    // The first word of the latest frame, kept by value because the buffer is read only while it
    // is locked.
    uint32_t firstPixel = 0;
    size_t width = 0;
    void capturingDataSourceDidOutputFrameAtTime(KXCapturingDataSource*, CVEPixelBuffer* frame, double) override
    {
        ++frames;
        width = frame->width();
        // The base address is read between lock and unlock, and both calls must pass the same
        // flag.
        frame->lockBaseAddress(CVEPixelBuffer::LockReadOnly);
        firstPixel = *static_cast<const uint32_t*>(frame->baseAddress());
        frame->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    }
};

// Gets the clicks the view passes on.
class ClickCatcher : public plat::Responder {
    QUOR_OBJECT(ClickCatcher, plat::Responder)
public:
    int clicks = 0;
    // Counts the click and does not pass it further up the responder chain.
    void mouseDown(plat::Event*) override { ++clicks; }
};

// Serves as delegate and as data source in one, so a test finds what the view told and what it
// asked in the same place.
class Delegate final : public KXGraphicCompositionViewDelegate, public KXGraphicCompositionViewDataSource {
public:
    Delegate() = default;
    virtual ~Delegate() = default;
    // Counted apart, because a rendering that ran to its end and one that was cut short are told
    // by different calls.
    int finishes = 0, stops = 0;
    std::vector<std::string> asked;
    void graphicCompositionViewDidFinishRendering(KXGraphicCompositionView*) override { ++finishes; }
    void graphicCompositionViewDidStopRendering(KXGraphicCompositionView*) override { ++stops; }
    plat::Value graphicCompositionViewGraphicCompositionInputValueForKey(
        KXGraphicCompositionView*, const std::string& key) override
    {
        // Keeps the order and number of questions. The answer 0.25 differs from the values the
        // tests set themselves, so it can be recognised as coming from here.
        asked.push_back(key);
        return 0.25;
    }
};

// What the view's Quartz pass draws now, its pixels as host-order words, rows top first.
std::vector<uint32_t> drawnPixels(KXGraphicCompositionView* view)
{
    // Declared before the context that draws into it, so the memory outlives the context. It holds
    // 64 * 48 = 3072 words, in rows of 64 * 4 = 256 bytes without padding.
    std::vector<uint32_t> pixels(W * H, 0);
    auto context = plat::BitmapContext::create(
        pixels.data(), W, H, 8, W * 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    // drawQuartzSurfaceRect() is given a rectangle but no context, so the bitmap has to be the
    // current context while it runs.
    plat::CurrentGraphicsContextScope scope(context.get());
    view->drawQuartzSurfaceRect(view->bounds());
    // Finishes pending drawing before the pixels are handed back.
    context->flush();
    return pixels;
}

// A left press at the middle of the window, (32, 24). The tests pass it directly to the view's
// mouseDown(), so no hit testing takes part.
plat::Ref<plat::Event> click(plat::Window* window)
{
    plat::Event::Fields fields;
    fields.type = plat::EventType::LeftMouseDown;
    fields.locationInWindow = plat::Point(W / 2, H / 2);
    fields.clickCount = 1;
    fields.window = window;
    return plat::Event::create(fields);
}

class GraphicCompositionViewTest : public ::testing::Test {
protected:
    plat::AutoreleasePool pool;
    // Time moves when a test calls advance(), so frame counts don't depend on how fast the machine
    // is. Declared ahead of the view, it also outlives the fixture's hold on it.
    KXPlaybackClock::ManualTicks ticks { 100 };
    Delegate delegate;
    plat::Ref<RecordingComposition> composition = plat::make<RecordingComposition>();
    // The tests never order this window in; drawing comes from startRendering() or from drawing a
    // surface by hand.
    plat::Ref<plat::Window> window = plat::Window::create(plat::Rect(50, 50, W, H), plat::WindowStyle::Borderless);
    plat::Ref<KXGraphicCompositionView> view = KXGraphicCompositionView::initWithFrame(plat::Rect(0, 0, W, H));

    void SetUp() override
    {
        view->setDelegate(&delegate);
        view->setDataSource(&delegate);
        view->setGraphicComposition(composition.get());
        window->contentView()->addSubview(view.get());
    }
    void TearDown() override
    {
        // Some tests end with the view still rendering, such as the one for consumers, so the
        // player is stopped before anything is taken apart.
        if (view->isRendering()) view->graphicCompositionPlayer()->stop();
        // The delegate is a plain member of the fixture, so the view must forget both pointers
        // before the fixture goes.
        view->setDelegate(nullptr);
        view->setDataSource(nullptr);
        view->removeFromSuperview();
        window->orderOut();
    }
};

} // namespace

// The unnamed namespace keeps the C++ names apart but not these strings, so they carry the test's
// name.
QUOR_DEFINE_CLASS(RecordingQuartzRenderer, "GraphicCompositionViewTest_RecordingQuartzRenderer")
QUOR_DEFINE_CLASS(CountingOpenGLRenderer, "GraphicCompositionViewTest_CountingOpenGLRenderer")
QUOR_DEFINE_CLASS(RecordingComposition, "GraphicCompositionViewTest_RecordingComposition")
QUOR_DEFINE_CLASS(RecordingConsumer, "GraphicCompositionViewTest_RecordingConsumer",
    [](plat::Class& c) { c.adopt(KXCapturingConsumer::protocol()); })
QUOR_DEFINE_CLASS(ClickCatcher, "GraphicCompositionViewTest_ClickCatcher")

TEST_F(GraphicCompositionViewTest, AZeroDurationDoesNotStartAndDrawsOneFrameAtZero)
{
    view->setRenderingDuration(0);
    // A time other than 0, so that the 0 expected below proves that the refused start reset it.
    view->setRenderingTime(3);
    EXPECT_FALSE(view->startRendering());
    EXPECT_FALSE(view->isRendering());
    EXPECT_EQ(view->renderingTime(), 0);
    ASSERT_TRUE(composition->quartz);
    EXPECT_EQ(composition->quartz->times, std::vector<double> { 0 });
    // Lets time pass to show that no finish or stop comes late from a rendering that never began.
    ticks.advance(1);
    EXPECT_EQ(delegate.finishes, 0);
    EXPECT_EQ(delegate.stops, 0);
}

TEST_F(GraphicCompositionViewTest, FramesFollowTheClockTheEndIsToldOnceAndAStopIsAStop)
{
    // One second at 10 frames a second puts the ticks 0.1 apart. After 0.55 there have been
    // drawings at 0, 0.1, 0.2, 0.3, 0.4 and 0.5, which makes the six counted below.
    view->setRenderingDuration(1);
    view->setMaxRenderingFrameRate(10);
    EXPECT_EQ(view->graphicCompositionPlayer()->maxFPS(), 10);
    ASSERT_TRUE(view->startRendering());
    EXPECT_TRUE(view->isRendering());
    ASSERT_TRUE(composition->quartz);
    EXPECT_EQ(composition->quartz->times.size(), 1u) << "the first frame at once";
    ticks.advance(0.55);
    EXPECT_EQ(composition->quartz->times.size(), 6u) << "one drawing a tick";
    // Compared with a tolerance, since tenths have no exact binary form.
    EXPECT_NEAR(composition->quartz->times.back(), 0.5, 1e-9);
    // Goes far past the end, to 2.55. The last frame must still be drawn at exactly 1, the
    // duration, and the finish told once.
    ticks.advance(2);
    EXPECT_EQ(delegate.finishes, 1);
    EXPECT_EQ(composition->quartz->times.back(), 1);
    EXPECT_FALSE(view->isRendering());
    EXPECT_EQ(delegate.stops, 0);

    // The same view starts again after a finish, this time to be stopped a quarter of the way
    // through.
    ASSERT_TRUE(view->startRendering());
    ticks.advance(0.25);
    view->stopRendering();
    EXPECT_FALSE(view->isRendering());
    // Runs beyond where the end would have been: a tick left over from the stopped rendering would
    // show up as a second finish.
    ticks.advance(2);
    EXPECT_EQ(delegate.stops, 1);
    EXPECT_EQ(delegate.finishes, 1);
}

TEST_F(GraphicCompositionViewTest, InputsReachEachRendererAndAllKeptOnesANewRenderer)
{
    view->setGraphicCompositionInputValueForKey(0.5, "level");
    // The renderer refuses this key, and the refusal must not disturb the input it does know.
    view->setGraphicCompositionInputValueForKey(3, "unknown");
    EXPECT_EQ(view->graphicCompositionInputValueForKey("level").asDouble(), 0.5);
    EXPECT_TRUE(view->graphicCompositionInputValueForKey("never").isNull());
    // The first draw creates the renderer, so the value set earlier has to be handed over at that
    // point. The pixels are not needed here.
    drawnPixels(view.get());
    ASSERT_TRUE(composition->quartz);
    EXPECT_EQ(composition->quartz->inputs["level"].asDouble(), 0.5);

    // An invalidated key is asked of the data source at the next draw, once.
    view->invalidateGraphicCompositionInputForKey("level");
    // Invalidating marks the key but asks nothing yet.
    EXPECT_TRUE(delegate.asked.empty());
    drawnPixels(view.get());
    drawnPixels(view.get());
    // Two draws and one question: the first draw clears the mark.
    EXPECT_EQ(delegate.asked, std::vector<std::string> { "level" });
    EXPECT_EQ(composition->quartz->inputs["level"].asDouble(), 0.25);
    // The answer replaces the 0.5 kept by the view as well as the one in the renderer.
    EXPECT_EQ(view->graphicCompositionInputValueForKey("level").asDouble(), 0.25);

    // Another composition: its renderer starts with every input kept.
    auto other = plat::make<RecordingComposition>();
    view->setGraphicComposition(other.get());
    drawnPixels(view.get());
    ASSERT_TRUE(other->quartz);
    // The value is 0.25, the data source's answer, and not the 0.5 first set: the view hands on
    // its latest inputs.
    EXPECT_EQ(other->quartz->inputs["level"].asDouble(), 0.25);
}

TEST_F(GraphicCompositionViewTest, ConsumersAreCountedHeldWeaklyAndFedWhilePlaying)
{
    // The clock is not advanced in this test, so the rendering stays in progress and the time
    // changes by hand alone.
    view->setRenderingDuration(10);
    auto consumer = plat::make<RecordingConsumer>();
    view->startCapturingForConsumer(consumer.get());
    EXPECT_EQ(consumer->frames, 0) << "idle: no frame at once";
    // Balances the start above, so the counting below begins at none.
    view->stopCapturingForConsumer(consumer.get());

    ASSERT_TRUE(view->startRendering());
    view->setRenderingTime(0.5);
    view->startCapturingForConsumer(consumer.get());
    EXPECT_EQ(consumer->frames, 1) << "playing: the current frame at once";
    EXPECT_EQ(consumer->width, size_t(W));
    // The second registration of the same consumer brings the count to two, and the stop that
    // follows takes it back to one.
    view->startCapturingForConsumer(consumer.get());
    view->stopCapturingForConsumer(consumer.get());
    EXPECT_TRUE(view->hasConsumers()) << "registered twice, stopped once";

    // One that goes away while registered is dropped, never called.
    auto gone = plat::make<RecordingConsumer>();
    view->startCapturingForConsumer(gone.get());
    // Drops the test's reference, the last one if the view holds its consumers weakly. The next
    // draw then has to pass over the vanished entry.
    gone = nullptr;
    // Taken here so that the checks below don't depend on how many frames the registrations sent.
    const int before = consumer->frames;
    auto pixels = drawnPixels(view.get());
    EXPECT_EQ(consumer->frames, before + 1);
    EXPECT_EQ(consumer->firstPixel, pixels[0]) << "the frame sent is the frame drawn";
    // The rendering time is 0.5, so red is 128, hex 80, under a full alpha of FF.
    EXPECT_EQ(pixels[0], 0xFF800000u) << "drawn at the rendering time";

    // The second stop matches the second start and removes the consumer, so the next draw sends it
    // nothing.
    view->stopCapturingForConsumer(consumer.get());
    EXPECT_FALSE(view->hasConsumers());
    drawnPixels(view.get());
    EXPECT_EQ(consumer->frames, before + 1);
}

TEST_F(GraphicCompositionViewTest, TheFirstConsumerMovesDrawingFromTheOpenGLSurfaceToQuartz)
{
    // Set before the view first asks for its surface or a renderer.
    composition->openGL = true;
    view->setGraphicCompositionInputValueForKey(0.75, "level");
    EXPECT_TRUE(view->shouldDisplayOpenGLSurface());
    plat::Ref<NSEOpenGLContext> context = view->openGLContext();
    ASSERT_TRUE(context) << "the display gives OpenGL";
    {
        // The OpenGL pass needs its context current; the braces end that before the Quartz part
        // begins.
        plat::OpenGLContextScope current(context.get());
        ASSERT_TRUE(current.isCurrent());
        EXPECT_TRUE(view->drawOpenGLSurfaceRect(view->bounds()));
    }
    ASSERT_TRUE(composition->gl);
    EXPECT_EQ(composition->gl->frames, 1);
    EXPECT_EQ(composition->gl->inputs["level"].asDouble(), 0.75);

    auto consumer = plat::make<RecordingConsumer>();
    // Nothing is rendering, so no frame is sent yet; the single one counted below comes from the
    // draw.
    view->startCapturingForConsumer(consumer.get());
    EXPECT_FALSE(view->shouldDisplayOpenGLSurface());
    view->setRenderingTime(1);
    auto pixels = drawnPixels(view.get());
    ASSERT_TRUE(composition->quartz) << "Quartz draws beside the OpenGL renderer";
    // The input was set before this renderer existed and had already gone to the OpenGL one; both
    // must have it.
    EXPECT_EQ(composition->quartz->inputs["level"].asDouble(), 0.75);
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    EXPECT_EQ(consumer->frames, 1);
    // With the last consumer gone, the view goes back to the OpenGL surface.
    view->stopCapturingForConsumer(consumer.get());
    EXPECT_TRUE(view->shouldDisplayOpenGLSurface());
}

TEST_F(GraphicCompositionViewTest, StopOnClickTakesEveryClickAndStopsARenderingOne)
{
    auto catcher = plat::make<ClickCatcher>();
    // Stands behind the view in the responder chain, so a click the view does not keep is counted
    // there.
    view->setNextResponder(catcher.get());
    view->mouseDown(click(window.get()).get());
    EXPECT_EQ(catcher->clicks, 1) << "without stop-on-click the click goes on";

    view->setStopsOnMouseClick(true);
    view->mouseDown(click(window.get()).get());
    EXPECT_EQ(catcher->clicks, 1) << "an idle click is swallowed";
    // Swallowing a click while idle must not be told as a stop, because nothing was running.
    EXPECT_EQ(delegate.stops, 0);

    view->setRenderingDuration(5);
    ASSERT_TRUE(view->startRendering());
    view->mouseDown(click(window.get()).get());
    EXPECT_FALSE(view->isRendering());
    EXPECT_EQ(delegate.stops, 1);
    // The click that stopped the rendering was used up and did not reach the catcher either.
    EXPECT_EQ(catcher->clicks, 1);
    // The catcher is local to this test, so the link is cut before it goes away.
    view->setNextResponder(nullptr);
}

TEST_F(GraphicCompositionViewTest, TheRendererFollowsTheViewSizeAndOpacityTheBackground)
{
    drawnPixels(view.get());
    ASSERT_TRUE(composition->quartz);
    EXPECT_EQ(composition->quartz->size, plat::Size(W, H));
    // No draw follows: the renderer has to learn the new size from the change itself.
    view->setFrameSize(plat::Size(W / 2, H));
    EXPECT_EQ(view->deviceSize(), plat::Size(W / 2, H));
    EXPECT_EQ(composition->quartz->size, plat::Size(W / 2, H));

    EXPECT_FALSE(view->isOpaque());
    // The limit lies half a step of 255 below full: 509/510 * 255 = 254.5 still rounds to 255 and
    // counts as opaque, while 0.998 * 255 = 254.49 rounds to 254 and does not.
    for (auto [alpha, opaque] : { std::pair { 509.0 / 510, true }, { 1.0, true }, { 0.998, false } }) {
        view->setBackgroundColor(plat::Color::createDeviceRGB(0, 0, 0, alpha).get());
        EXPECT_EQ(view->isOpaque(), opaque) << alpha;
    }
}
