// The transition view: starting and finishing on the playback clock, what its Quartz pass draws
// with and without a renderer, the images its renderer gets, frame consumers, opaqueness, the
// Quartz pass going on beside an OpenGL renderer whose surface does not show, and what it tells
// assistive technologies through ATK.
#include "basekit/graphics/CGEBitmapContext.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEOpenGLTexture.h"
#include "deckcore/effects/KXTransitionView.h"
#include "deckcore/media/KXCapturing.h"
#include "deckcore/util/threads/KXPlaybackClock.h"
#include "platform/foundation/Bundle.h"
#include "platform/gl/OpenGLContext.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"

#include <atk/atk.h>
#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

constexpr int W = 64, H = 48;
// Opaque pixels as host-order words with alpha in the top byte, then red, green and blue. They are
// comparable with what drawnPixels returns.
constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

// The pixels are copied into the provider, so the local vector may go while the image lives on.
// Rows are packed, four bytes a pixel with no padding.
plat::Ref<plat::Image> solidImage(uint32_t pixel, int width = W, int height = H)
{
    std::vector<uint32_t> pixels(size_t(width) * height, pixel);
    return plat::Image::create(size_t(width), size_t(height), 8, 32, size_t(width) * 4, plat::ColorSpace::deviceRGB(),
        plat::BitmapInfo::Native, plat::DataProvider::createWithCopyOfBytes(pixels.data(), pixels.size() * 4));
}

plat::Ref<CVEPixelBuffer> solidBuffer(uint32_t pixel)
{
    auto buffer = CVEPixelBuffer::create(W, H, CVEPixelFormatType32BGRA);
    buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, 1);
    buffer->lockBaseAddress(0);
    for (int y = 0; y < H; ++y) {
        // Rows are found through the buffer's own bytes per row, which may be more than W * 4.
        // Only the W visible pixels are written, and the address is used only between lock and
        // unlock.
        auto* row
            = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(buffer->baseAddress()) + y * buffer->bytesPerRow());
        std::fill(row, row + W, pixel);
    }
    buffer->unlockBaseAddress(0);
    return buffer;
}

// Draws one colour whose red is the time in 255 steps, and keeps what it was given.
class RecordingQuartzRenderer : public KXQuartzTransitionRenderer {
    QUOR_OBJECT(RecordingQuartzRenderer, KXQuartzTransitionRenderer)
public:
    // Filled in by the effect when it makes the renderer; the fill below covers exactly this area.
    plat::Size size;
    // Held as plain objects because a side may be an image or a pixel buffer. The tests compare
    // the pointers to see what the view handed over.
    plat::Ref<plat::Object> start, end;
    std::vector<double> times;
    plat::Size rendererSize() const override { return size; }
    void setRendererSize(plat::Size s) override { size = s; }
    void setStartImage(plat::Object* image) override { start = image; }
    void setEndImage(plat::Object* image) override { end = image; }
    void renderFrameAtTimeInCoreGraphicsContext(double time, plat::GraphicsContext* context) override
    {
        times.push_back(time);
        // Rounding to a whole step of 255 first gives a colour that fits a byte exactly: time 0.5
        // is 127.5 steps, rounded to 128. The frame drawn and the frame sent to a consumer can
        // then be compared for equality.
        auto colour = plat::Color::createDeviceRGB(std::round(time * 255) / 255, 0, 0, 1);
        context->setFillColorWithColor(colour.get());
        context->fillRect(plat::Rect(0, 0, size.width, size.height));
    }
    plat::Ref<plat::Image> frameImageAtTime(double) override { return nullptr; }
};

// Draws nothing and offers neither a context nor a pixel format of its own. Its frame count shows
// whether the OpenGL pass reached the renderer.
class CountingOpenGLRenderer : public KXOpenGLTransitionRenderer {
    QUOR_OBJECT(CountingOpenGLRenderer, KXOpenGLTransitionRenderer)
public:
    int frames = 0;
    void setStartImage(plat::Object*) override { }
    void setEndImage(plat::Object*) override { }
    plat::OpenGLPixelFormat* openGLPixelFormat() const override { return nullptr; }
    NSEOpenGLContext* openGLContext() const override { return nullptr; }
    void renderFrameAtTime(double) override { ++frames; }
    plat::Ref<NSEOpenGLTexture> frameTextureAtTime(double) override { return nullptr; }
};

// Every change of time is a new frame; renderers are recorded.
class RecordingEffect : public KXTransitionEffect {
    QUOR_OBJECT(RecordingEffect, KXTransitionEffect)
public:
    bool openGL = false;
    plat::Ref<RecordingQuartzRenderer> quartz;
    plat::Ref<CountingOpenGLRenderer> gl;
    // The smallest change of time counts as a new frame, so no frame is skipped as being the same
    // as the last.
    bool isNewFrameAtTime(double time, double previous) const override { return time != previous; }
    bool hasQuartzRenderer() const override { return true; }
    bool hasOpenGLRenderer() const override { return openGL; }
    plat::Ref<KXQuartzTransitionRenderer> createQuartzRendererForSize(plat::Size size) override
    {
        // Keeps the newest renderer for the test to look at. It stays null until the view asks for
        // one, which the tests use to see that it did.
        quartz = plat::make<RecordingQuartzRenderer>();
        quartz->size = size;
        return quartz;
    }
    plat::Ref<KXOpenGLTransitionRenderer> createOpenGLRendererForContext(
        NSEOpenGLContext*, plat::OpenGLPixelFormat*) override
    {
        // With the flag off, the effect neither claims an OpenGL renderer nor makes one.
        if (!openGL) return nullptr;
        gl = plat::make<CountingOpenGLRenderer>();
        return gl;
    }
};

class RecordingConsumer : public plat::Object, public KXCapturingConsumer {
    QUOR_OBJECT(RecordingConsumer, plat::Object)
public:
    int frames = 0;
    uint32_t firstPixel = 0;
    void capturingDataSourceDidOutputFrameAtTime(KXCapturingDataSource*, CVEPixelBuffer* frame, double) override
    {
        ++frames;
        // The pixels are read while the buffer is locked, and only a copy of the first one is
        // kept, so nothing here depends on the buffer after the call.
        frame->lockBaseAddress(CVEPixelBuffer::LockReadOnly);
        firstPixel = *static_cast<const uint32_t*>(frame->baseAddress());
        frame->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    }
};

// Serves as the view's delegate and its data source at once. The images belong to this object and
// are handed out as plain pointers.
class Delegate final : public KXTransitionViewDelegate, public KXTransitionViewDataSource {
public:
    Delegate() = default;
    virtual ~Delegate() = default;
    int finishes = 0, stops = 0, asked = 0;
    plat::Ref<plat::Object> start, end;
    void transitionViewDidFinishTransition(KXTransitionView*) override { ++finishes; }
    void transitionViewDidStopTransition(KXTransitionView*) override { ++stops; }
    // Counts the request, then returns the image. `asked` is shared by both sides, so one request
    // for each makes 2.
    plat::Object* startImageForTransitionView(KXTransitionView*) override { return ++asked, start.get(); }
    plat::Object* endImageForTransitionView(KXTransitionView*) override { return ++asked, end.get(); }
};

// What the view's Quartz pass draws now, its pixels as host-order words, rows top first.
std::vector<uint32_t> drawnPixels(KXTransitionView* view)
{
    std::vector<uint32_t> pixels(W * H, 0);
    auto context = plat::BitmapContext::create(
        pixels.data(), W, H, 8, W * 4, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    // The view's drawing method is given no context and draws into the current one, so the bitmap
    // is made current for the length of the call.
    plat::CurrentGraphicsContextScope scope(context.get());
    view->drawQuartzSurfaceRect(view->bounds());
    // Finishes pending drawing before the pixels are read.
    context->flush();
    return pixels;
}

class TransitionViewTest : public ::testing::Test {
protected:
    plat::AutoreleasePool pool;
    double now = 7000;
    // Reads `now` afresh at each call, so a test moves playback by adding to it. `now` is declared
    // first and so outlives the override.
    KXPlaybackClock::Override clock { [this] { return now; } };
    // Declared before the view, so the view is destroyed first and does not outlive its delegate.
    Delegate delegate;
    plat::Ref<KXTransitionView> view = KXTransitionView::initWithFrame(plat::Rect(0, 0, W, H));

    void SetUp() override
    {
        view->setDelegate(&delegate);
        view->setDataSource(&delegate);
        delegate.start = solidImage(kRed);
        delegate.end = solidImage(kBlue);
        // Marks both sides as out of date, so the view asks the data source for them when it next
        // needs them. A test may still exchange the delegate's images before its first draw.
        view->invalidateStartImage();
        view->invalidateEndImage();
    }
    void TearDown() override
    {
        // A transition still playing is stopped while the clock and the delegate are in place, and
        // only then is the view detached from them.
        if (view->isTransitionPlaying()) view->transitionPlayer()->stop();
        view->setDelegate(nullptr);
        view->setDataSource(nullptr);
    }
};

} // namespace

QUOR_DEFINE_CLASS(RecordingQuartzRenderer, "TransitionViewTest_RecordingQuartzRenderer")
QUOR_DEFINE_CLASS(CountingOpenGLRenderer, "TransitionViewTest_CountingOpenGLRenderer")
QUOR_DEFINE_CLASS(RecordingEffect, "TransitionViewTest_RecordingEffect")
QUOR_DEFINE_CLASS(RecordingConsumer, "TransitionViewTest_RecordingConsumer",
    [](plat::Class& c) { c.adopt(KXCapturingConsumer::protocol()); })

TEST_F(TransitionViewTest, WithoutARendererTheStartShowsUntilExactlyOne)
{
    // Without a renderer nothing is blended: at 0.99 the start is still pure red, and only 1 shows
    // the end. Index W * H / 2 is 1536, the first pixel of row 24, half way down.
    for (auto [time, pixel] : { std::pair { 0.0, kRed }, { 0.99, kRed }, { 1.0, kBlue } }) {
        view->setTransitionTime(time);
        EXPECT_EQ(drawnPixels(view.get())[W * H / 2], pixel) << time;
    }
    // Three draws make two requests, so the images are kept from one draw to the next.
    EXPECT_EQ(delegate.asked, 2) << "each invalid side is asked for once";
}

TEST_F(TransitionViewTest, AZeroDurationDoesNotStartShowsTheEndAndNeverFinishes)
{
    view->setTransitionDuration(0);
    EXPECT_FALSE(view->startTransition());
    EXPECT_FALSE(view->isTransitionPlaying());
    // The refused start still moves the time to 1, which is why the next draw shows the end image.
    EXPECT_EQ(view->transitionTime(), 1);
    EXPECT_EQ(drawnPixels(view.get())[0], kBlue);
    // Gives the main loop a turn, so that a finish sent late would be counted before the check for
    // none.
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(delegate.finishes, 0);
}

TEST_F(TransitionViewTest, APlayedTransitionFinishesOnceOnTheClockAndAStopIsTold)
{
    auto effect = plat::make<RecordingEffect>();
    view->setTransitionEffect(effect.get());
    view->setTransitionDuration(1);
    ASSERT_TRUE(view->startTransition());
    now += 0.5;
    // The time does not follow the clock at once; the main loop has to run for the player to take
    // it over.
    ASSERT_TRUE(quortest::runMainUntil([&] { return view->transitionTime() == 0.5; }));
    // Draws once, so that the effect has made its renderer and the renderer has seen the current
    // time.
    drawnPixels(view.get());
    ASSERT_TRUE(effect->quartz);
    EXPECT_EQ(effect->quartz->times.back(), 0.5);
    now += 0.5;
    ASSERT_TRUE(quortest::runMainUntil([&] { return delegate.finishes > 0; }));
    EXPECT_FALSE(view->isTransitionPlaying());
    // One more turn of the main loop would let a second finish through, so the count of one is
    // meaningful.
    ASSERT_TRUE(quortest::runMainPass());
    EXPECT_EQ(delegate.finishes, 1);
    EXPECT_EQ(delegate.stops, 0);

    // The stop is told although the transition has already ended by itself; the finish count and
    // the stop count are separate.
    view->stopTransition();
    EXPECT_EQ(delegate.stops, 1);
}

TEST_F(TransitionViewTest, ARendererGetsDeviceSizeBuffersAsTheyAreAndOtherImagesScaled)
{
    auto effect = plat::make<RecordingEffect>();
    auto buffer = solidBuffer(kBlue);
    // The start is 32 by 24, half the view's size each way, and the end is a buffer of exactly the
    // view's size. Both are set before the first draw, while the sides are still marked as out of
    // date.
    delegate.start = solidImage(kRed, W / 2, H / 2);
    delegate.end = buffer;
    view->setScalesImagesToFit(true);
    view->setTransitionEffect(effect.get());
    drawnPixels(view.get());
    ASSERT_TRUE(effect->quartz);
    EXPECT_EQ(effect->quartz->size, plat::Size(W, H));
    // The same object and not a copy: a buffer that already has the device size goes through
    // untouched.
    EXPECT_EQ(effect->quartz->end.get(), buffer.get());
    auto* scaled = plat::objectCast<plat::Image>(effect->quartz->start.get());
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width(), size_t(W));
    // Index W * H - 1 is the bottom right pixel. Red there shows that the small image was
    // stretched over the whole area and not just placed in a corner.
    EXPECT_EQ(scaled->copyPremultipliedPixels()[W * H - 1], kRed);

    // Unchanged sides are not given again; a changed one is.
    effect->quartz->end = nullptr;
    drawnPixels(view.get());
    EXPECT_EQ(effect->quartz->end, nullptr);
    // After the swap the buffer is the start, so that side counts as changed and the next draw
    // gives it to the renderer.
    view->swapStartImageAndEndImage();
    drawnPixels(view.get());
    EXPECT_EQ(effect->quartz->start.get(), buffer.get());
}

TEST_F(TransitionViewTest, ConsumersAreCountedHeldWeaklyAndFedWhileThePlayerPlays)
{
    auto effect = plat::make<RecordingEffect>();
    view->setTransitionEffect(effect.get());
    // The clock is not moved in this test, so the transition stays at its beginning and keeps
    // playing until the test ends.
    view->setTransitionDuration(10);
    drawnPixels(view.get()); // the renderer and the device size

    auto consumer = plat::make<RecordingConsumer>();
    view->startCapturingForConsumer(consumer.get());
    EXPECT_EQ(consumer->frames, 0) << "idle: no frame at once";
    view->stopCapturingForConsumer(consumer.get());

    ASSERT_TRUE(view->startTransition());
    view->startCapturingForConsumer(consumer.get());
    EXPECT_EQ(consumer->frames, 1) << "playing: the current frame at once";
    // A second registration of the same consumer raises its count to two, and the stop after it
    // lowers it to one, so frames go on coming.
    view->startCapturingForConsumer(consumer.get());
    view->stopCapturingForConsumer(consumer.get());
    EXPECT_TRUE(view->hasConsumers()) << "registered twice, stopped once";

    // One that goes away while registered is dropped, never called.
    auto gone = plat::make<RecordingConsumer>();
    view->startCapturingForConsumer(gone.get());
    // Drops the only strong reference while the consumer is still registered. The draw below must
    // get past the dead entry and still feed the other consumer.
    gone = nullptr;
    // Read only now because registering while playing may itself send a frame, as seen above.
    const int before = consumer->frames;
    auto pixels = drawnPixels(view.get());
    // One draw sends one frame, however often the consumer was registered before.
    EXPECT_EQ(consumer->frames, before + 1);
    EXPECT_EQ(consumer->firstPixel, pixels[0]) << "the frame sent is the frame drawn";

    view->stopCapturingForConsumer(consumer.get());
    EXPECT_FALSE(view->hasConsumers());
    drawnPixels(view.get());
    EXPECT_EQ(consumer->frames, before + 1);
}

TEST_F(TransitionViewTest, OpaqueOnlyWithABackgroundOfAlphaAtLeast254AndAHalf)
{
    EXPECT_FALSE(view->isOpaque());
    // The limit is 254.5 of 255 steps. An alpha of 0.998 is 254.49 steps and just misses it, while
    // 254.5 / 255 meets it exactly.
    for (auto [alpha, opaque] : { std::pair { 254.5 / 255, true }, { 1.0, true }, { 0.998, false } }) {
        view->setBackgroundColor(plat::Color::createDeviceRGB(0, 0, 0, alpha).get());
        EXPECT_EQ(view->isOpaque(), opaque) << alpha;
    }
}

TEST_F(TransitionViewTest, QuartzDrawsBesideAnOpenGLRendererWhoseSurfaceDoesNotShow)
{
    // An OpenGL renderer exists, but a consumer keeps the surface from showing: the Quartz pass
    // draws the frame and feeds the consumer.
    auto effect = plat::make<RecordingEffect>();
    // Set before the effect goes to the view, so the view finds an OpenGL renderer on offer from
    // the start.
    effect->openGL = true;
    view->setTransitionEffect(effect.get());
    auto consumer = plat::make<RecordingConsumer>();
    view->startCapturingForConsumer(consumer.get());
    EXPECT_FALSE(view->shouldDisplayOpenGLSurface());
    view->stopCapturingForConsumer(consumer.get());
    EXPECT_TRUE(view->shouldDisplayOpenGLSurface());

    plat::Ref<NSEOpenGLContext> context = view->openGLContext();
    ASSERT_TRUE(context) << "no OpenGL";
    {
        // Drawing the OpenGL surface needs the context to be current on this thread. The inner
        // block ends that before the Quartz pass begins.
        plat::OpenGLContextScope current(context.get());
        ASSERT_TRUE(current.isCurrent()) << "no current OpenGL context";
        EXPECT_TRUE(view->drawOpenGLSurfaceRect(view->bounds()));
    }
    ASSERT_TRUE(effect->gl);
    EXPECT_EQ(effect->gl->frames, 1);

    // Registering while nothing plays sends no frame, so the single frame counted below comes from
    // the draw.
    view->startCapturingForConsumer(consumer.get());
    view->setTransitionTime(0.5);
    drawnPixels(view.get());
    ASSERT_TRUE(effect->quartz);
    // Exactly one entry shows that the Quartz renderer was not used during the OpenGL draw and
    // drew once at 0.5.
    EXPECT_EQ(effect->quartz->times, std::vector<double> { 0.5 });
    EXPECT_EQ(consumer->frames, 1);
    view->stopCapturingForConsumer(consumer.get());
}

TEST_F(TransitionViewTest, AssistiveTechnologiesSeeAWindowWhosePressStartsTheTransition)
{
    // The player's own texts: its strings table in a program bundle made the main bundle.
    testsupport::TemporaryFolder folder { "quor-transition-access" };
    const std::filesystem::path root = folder.path / "Player";
    std::filesystem::create_directories(root / "Resources" / "en.lproj");
    std::filesystem::copy_file(std::filesystem::path(QUOR_PLAYER_RESOURCES) / "en.lproj" / "Localizable.strings",
        root / "Resources" / "en.lproj" / "Localizable.strings");
    // The main bundle is shared by the whole process, so the one in place is kept and put back
    // below.
    plat::Bundle* previous = plat::Bundle::mainBundle();
    plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(root.string()));

    auto* atk = static_cast<AtkObject*>(view->accessibleObject());
    ASSERT_TRUE(atk);
    // Asking again gives the same object, so an assistive technology can hold on to it.
    EXPECT_EQ(view->accessibleObject(), atk);
    EXPECT_EQ(atk_object_get_role(atk), ATK_ROLE_WINDOW);
    EXPECT_STREQ(atk_object_get_name(atk), "Transition View");
    EXPECT_STREQ(atk_object_get_description(atk), "Transition View");
    AtkAttributeSet* attributes = atk_object_get_attributes(atk);
    ASSERT_EQ(g_slist_length(attributes), 1u);
    auto* attribute = static_cast<AtkAttribute*>(attributes->data);
    EXPECT_STREQ(attribute->name, "roledescription");
    EXPECT_STREQ(attribute->value, "transition view");
    // The caller owns the attribute set ATK returns and has to free it.
    atk_attribute_set_free(attributes);

    ASSERT_TRUE(ATK_IS_ACTION(atk));
    AtkAction* action = ATK_ACTION(atk);
    ASSERT_EQ(atk_action_get_n_actions(action), 1);
    EXPECT_STREQ(atk_action_get_name(action, 0), "click");
    EXPECT_STREQ(atk_action_get_description(action, 0), "Transition View");
    // There is one action, number 0. Index 1 is out of range and must give a null name and a
    // refused press.
    EXPECT_EQ(atk_action_get_name(action, 1), nullptr);
    EXPECT_FALSE(atk_action_do_action(action, 1));

    // Pressing starts the transition, from the main loop.
    view->setTransitionDuration(1);
    EXPECT_TRUE(atk_action_do_action(action, 0));
    // The press only asks for the start and returns; the transition begins when the main loop
    // runs. The check right after it would fail if the start happened inside the call.
    EXPECT_FALSE(view->isTransitionPlaying());
    EXPECT_TRUE(quortest::runMainUntil([&] { return view->isTransitionPlaying(); }));
    view->transitionPlayer()->stop();
    plat::Bundle::setMainBundle(previous);

    // A view gone leaves its object answering nothing; a press asked for before it went does
    // nothing.
    auto other = KXTransitionView::initWithFrame(plat::Rect(0, 0, W, H));
    // An extra reference keeps the accessible object alive after its view is gone, as a client
    // holding on to it would.
    auto* orphan = static_cast<AtkObject*>(g_object_ref(other->accessibleObject()));
    other->setTransitionDuration(1);
    // Accepted while the view still exists. The view goes before the main loop has had a turn, so
    // the waiting start finds no view when it runs.
    EXPECT_TRUE(atk_action_do_action(ATK_ACTION(orphan), 0));
    other = nullptr;
    EXPECT_TRUE(quortest::runMainPass());
    // Without its view the object gives a null name and no actions instead of reaching for the
    // destroyed view.
    EXPECT_EQ(atk_object_get_name(orphan), nullptr);
    EXPECT_EQ(atk_action_get_n_actions(ATK_ACTION(orphan)), 0);
    g_object_unref(orphan);
}
