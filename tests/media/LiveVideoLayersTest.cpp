// The live video object's render layers over a stream whose frames the test gives: the switch
// from the placeholder to the video when the first frame comes (and back when frames go), and the
// OpenGL path of the video layer: straight into a composited OpenGL surface when the placement is
// pixel-exact, through the off-screen layer otherwise, blending as the buffer's alpha and the
// opacity want.
#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEOpenGLContext.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXVideoStreamAttributes.h"
#include "deckcore/video/KXLiveVideoObjectVisualization.h"
#include "deckcore/video/KXVideoCaptureDevicePlaceholderRenderer.h"
#include "deckcore/video/KXVideoFrameProcessors.h"
#include "platform/gl/OpenGLContext.h"
#include "platform/gl/OpenGLPixelFormat.h"
#include "platform/gl/OpenGLRenderer.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"

#include <array>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <map>

using plat::Ref;

namespace {

// A frame whose drawable form the test gives.
class GivenFrame : public KXCapturedFrame {
    QUOR_OBJECT(GivenFrame, KXCapturedFrame)
public:
    // The frame keeps its own reference to the representation, so the test may let go of its image
    // once the frame is made.
    explicit GivenFrame(plat::Object* representation)
        : representation_(representation)
    {
    }
    plat::CaptureSample* sampleBuffer() const override { return nullptr; }
    bool isFrameProcessed() const override { return true; }
    plat::Object* frameRepresentation() override { return representation_.get(); }

private:
    Ref<plat::Object> representation_;
};

// A card object with a stream of its own: frames by class, set by the test and announced as the
// stream implementation announces them.
class StreamObject : public KXConcreteCardObject,
                     public virtual KXVideoStreamAttributes,
                     public virtual KXLiveVideoAttributes {
    QUOR_OBJECT(StreamObject, KXConcreteCardObject)
public:
    plat::Rect videoRect() override { return rect; }
    // Registrations are counted and not just flagged, because the same class may be added more
    // than once and must then be removed as often before it is gone.
    void addVideoFrameProcessorClass(const plat::Class& cls) override { ++registered[&cls]; }
    void removeVideoFrameProcessorClass(const plat::Class& cls) override
    {
        // The entry goes at zero, so an empty map means that adds and removals matched. A removal
        // without an add would leave −1 behind and show up in the same check.
        if (--registered[&cls] == 0) registered.erase(&cls);
    }
    plat::Object* videoFrameForVideoFrameProcessorClass(const plat::Class& cls) override
    {
        auto at = frames.find(&cls);
        // A frame is answered only for a class registered at that moment, so a frame set for
        // another class stays in the map unseen. This makes the tests depend on the layer having
        // registered its classes.
        return registered.contains(&cls) && at != frames.end() ? at->second.get() : nullptr;
    }
    void setFrame(const plat::Class& cls, KXCapturedFrame* frame)
    {
        // The map changes between the two announcements: an observer of the first still reads the
        // old frame, an observer of the second the new one. A null frame removes the entry, which
        // stands for the camera's frames ending.
        notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXVideoFrameAttribute::protocol());
        if (frame)
            frames[&cls] = frame;
        else
            frames.erase(&cls);
        notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXVideoFrameAttribute::protocol());
    }

    // The pixel checks below rest on this placement: untransformed it covers 4…20 both ways, so
    // (10, 10) is inside the picture and (30, 30) outside it.
    plat::Rect rect { 4, 4, 16, 16 };
    std::map<const plat::Class*, int> registered;
    std::map<const plat::Class*, Ref<KXCapturedFrame>> frames;
};

Ref<plat::BitmapContext> bitmap(int width, int height)
{
    // With no memory given the context brings its own, and with 0 for the row length it picks that
    // too. Readers of the pixels must therefore go by data() and bytesPerRow(), not by four times
    // the width.
    return plat::BitmapContext::create(
        nullptr, size_t(width), size_t(height), 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
}

Ref<CVEPixelBuffer> solidFrame(size_t width, size_t height, std::array<uint8_t, 4> bgra, int64_t alphaInfo)
{
    auto buffer = CVEPixelBuffer::create(width, height, CVEPixelFormatType32BGRA);
    // The attachment is set apart from the alpha bytes written below, so a test can make the two
    // disagree, as with alpha bytes of 0 in a frame marked as having no alpha.
    buffer->setAttachment(kCVEPixelBufferAlphaInfoKey, alphaInfo);
    // The base address may be used only between the lock and the unlock.
    buffer->lockBaseAddress(0);
    for (size_t row = 0; row < height; ++row) {
        // Rows are stepped by the buffer's own row length, which may be longer than width × 4. Any
        // padding at a row's end is left as it is.
        auto* bytes = static_cast<uint8_t*>(buffer->baseAddress()) + row * buffer->bytesPerRow();
        for (size_t i = 0; i < width; ++i) std::copy(bgra.begin(), bgra.end(), bytes + i * 4);
    }
    buffer->unlockBaseAddress(0);
    return buffer;
}

// A Quartz context composited into OpenGL: a context of the default share category drawing into
// a framebuffer of 64 × 64 device pixels, cleared to a colour.
struct OpenGLDestination : plat::Object, NSEOpenGLCGContextDestination {
    static constexpr int kSide = 64;
    Ref<NSEOpenGLContext> context;
    GLuint framebuffer = 0, renderbuffer = 0;

    explicit OpenGLDestination(std::array<float, 4> clear = { 0, 0, 0, 0 })
    {
        const uint32_t list[] = { plat::kOpenGLPFAWindow, 0 };
        context
            = NSEOpenGLContext::contextWithFormatAttributes(list, std::string(NSEDefaultOpenGLContextShareCategory));
        // Without a context both names stay 0 and the destructor leaves early as well. Tests that
        // need the destination check `context` first.
        if (!context) return;
        plat::OpenGLContextScope scope(context.get());
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        // The storage needs an alpha channel of its own: without one, reading back would give 255
        // for alpha, and the blending test could not tell a copied alpha of 0.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSide, kSide);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ~OpenGLDestination() override
    {
        if (!context) return;
        // Framebuffer names belong to a context, so this one must be current while they are
        // deleted. The member is still alive here, since members go only after the destructor's
        // body.
        plat::OpenGLContextScope scope(context.get());
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &renderbuffer);
    }
    plat::Object* destinationOpenGLContext() override { return context.get(); }
    plat::Object* flushCGContext(plat::GraphicsContext* graphics) override
    {
        // Made current without a scope on purpose: the caller draws after this returns, so the
        // context and the framebuffer bound here must stay in force.
        context->makeCurrentContext();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kSide, kSide);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // With the viewport of the same size, one unit is one device pixel and y grows upward, so
        // the context's transform alone decides where the picture lands.
        glOrtho(0, kSide, 0, kSide, -1, 1);
        const plat::AffineTransform t = graphics->getCTM();
        // OpenGL reads the matrix column by column, which gives x′ = a·x + c·y + tx and y′ = b·x +
        // d·y + ty. For a quarter turn moved by (40, 8) that is x′ = 40 − y and y′ = x + 8.
        const double modelView[16] = { t.a, t.b, 0, 0, t.c, t.d, 0, 0, 0, 0, 1, 0, t.tx, t.ty, 0, 1 };
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixd(modelView);
        return context.get();
    }
    // Device coordinates from the bottom, as B, G, R, A.
    std::array<int, 4> pixelAt(int x, int y)
    {
        plat::OpenGLContextScope scope(context.get());
        // Bound again before reading, as the drawing in between may have left another framebuffer
        // bound. Opaque red reads as { 0, 0, 255, 255 } in this byte order.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        uint8_t p[4] = {};
        glReadPixels(x, y, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, p);
        return { p[0], p[1], p[2], p[3] };
    }
};

class LiveVideoLayers : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test's body from running, so without OpenGL the tests
    // fail here with a plain reason and not at some pixel.
    void SetUp() override { ASSERT_TRUE(plat::openGLIsAvailable()); }
    // Draws the video layer into a 64 × 64 context composited into `destination`, under `ctm`.
    KXGenericVideoStreamRenderLayer::DrawPath draw(
        OpenGLDestination* destination, const plat::AffineTransform& ctm, double opacity = 1)
    {
        // A pool for this one drawing: it is declared first and so emptied last, after the context
        // and the scope are gone but while the caller's destination still lives.
        plat::AutoreleasePool pool;
        // This bitmap's own pixels are not looked at. It carries the transform, the opacity and
        // the destination to the layer, and the result is read from the destination's framebuffer.
        auto context = bitmap(64, 64);
        plat::CurrentGraphicsContextScope scope(context.get());
        // The destination and the opacity travel as attachments of the context and not as
        // arguments, so both have to be in place before the layer draws.
        CGEContextSetDestination(context.get(), NSEOpenGLCGContextDestinationKey, destination);
        CGEContextSetAttachmentForKey(context.get(), kCGEContextAlphaAttachmentKey, plat::Value(opacity));
        context->concatCTM(ctm);
        layer->predrawRegionWithDelegate(nullptr, nullptr);
        // Taken off again so that the context does not refer to the destination beyond this call.
        CGEContextSetDestination(context.get(), NSEOpenGLCGContextDestinationKey, nullptr);
        return layer->lastDrawPath();
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // layer goes while the object it registered with still exists, and the pool is emptied after
    // both.
    plat::AutoreleasePool pool;
    Ref<StreamObject> object = KXUserObject::defaultObject<StreamObject>();
    Ref<KXGenericVideoStreamRenderLayer> layer = KXGenericVideoStreamRenderLayer::make(object.get());
};

} // namespace

QUOR_DEFINE_CLASS(GivenFrame, "LiveVideoLayersTestFrame")
QUOR_DEFINE_CLASS(StreamObject, "LiveVideoLayersTestStream", [](plat::Class& c) {
    // The fixture gets its object through defaultObject, by class, whereas GivenFrame is made
    // directly with plat::make and gives no factory.
    c.setFactory([]() -> plat::Object* { return new StreamObject(); });
    c.adopt(KXVideoStreamAttributes::protocol());
    c.adopt(KXLiveVideoAttributes::protocol());
})

namespace {

TEST_F(LiveVideoLayers, TheVideoLayerKeepsItsClassesRegisteredForItsLife)
{
    ASSERT_TRUE(layer);
    EXPECT_EQ(object->registered.count(&KXQuartzVideoFrameProcessor::classObject()), 1u);
    EXPECT_EQ(object->registered.count(&KXNativeOpenGLVideoFrameProcessor::classObject()), 1u) << "OpenGL is on";
    // This drops the only reference the test holds. The empty map afterwards shows that the layer
    // took back its registrations as often as it made them.
    layer = nullptr;
    EXPECT_TRUE(object->registered.empty());
}

TEST_F(LiveVideoLayers, TheSwitchingLayerShowsThePlaceholderUntilAFrameComesWithoutANewTree)
{
    auto placeholder = KXGenericLiveVideoPlaceholderRenderLayer::make(object.get());
    ASSERT_TRUE(placeholder);
    auto switching = KXGenericVideoStreamObjectRenderLayer::make(object.get(), placeholder.get());
    ASSERT_TRUE(switching);
    EXPECT_EQ(switching->renderSublayerAtIndex(0), placeholder.get());
    EXPECT_EQ(switching->roleOfRenderSublayerAtIndex(0), KXPlaceHolderRenderLayerRole);

    auto image = bitmap(4, 4)->createImage();
    // The class must be one the video layer has registered, or the object would go on answering
    // null. The same switching layer is asked before and after, so the change shows without
    // building another.
    object->setFrame(KXQuartzVideoFrameProcessor::classObject(), plat::make<GivenFrame>(image.get()).get());
    EXPECT_TRUE(switching->hasVideoFrame());
    EXPECT_EQ(switching->renderSublayerAtIndex(0), switching->videoStreamRenderLayer());
    EXPECT_EQ(switching->roleOfRenderSublayerAtIndex(0), KXVideoStreamRenderLayerRole);

    object->setFrame(KXQuartzVideoFrameProcessor::classObject(), nullptr);
    EXPECT_EQ(switching->renderSublayerAtIndex(0), placeholder.get()) << "the frames went with the camera";
}

TEST_F(LiveVideoLayers, ThePlaceholderStandsUprightInTheCardsFlippedSpace)
{
    // The card draws its objects in a flipped space; the placeholder must come out as the
    // renderer draws it in an unflipped one.
    constexpr int kWidth = 160, kHeight = 120;
    // At the origin and as large as the bitmaps, so the placeholder fills them and the two
    // drawings can be compared byte by byte.
    object->rect = { 0, 0, kWidth, kHeight };
    auto placeholder = KXGenericLiveVideoPlaceholderRenderLayer::make(object.get());
    ASSERT_TRUE(placeholder);
    auto upright = bitmap(kWidth, kHeight);
    {
        plat::CurrentGraphicsContextScope scope(upright.get());
        auto renderer = KXVideoCaptureDevicePlaceholderRenderer::placeholderRendererForVideoCaptureDevice(nullptr);
        ASSERT_TRUE(renderer);
        renderer->drawRectWithBounds({ 0, 0, kWidth, kHeight }, { 0, 0, kWidth, kHeight });
    }
    // A view's context says it is flipped; a render cache's bitmap is flipped by its transform alone.
    for (bool saysFlipped : { true, false }) {
        SCOPED_TRACE(saysFlipped);
        auto flipped = bitmap(kWidth, kHeight);
        {
            plat::CurrentGraphicsContextScope scope(flipped.get());
            // This sends y to 120 − y: the top edge in card space, y = 0, lands at 120, the top of
            // the bitmap.
            flipped->concatCTM({ 1, 0, 0, -1, 0, double(kHeight) });
            // The flag is separate from the matrix, so both cases have the same transform and
            // differ only in what the context says. It is reset before the scope ends so that it
            // does not outlast the drawing.
            plat::setCurrentGraphicsContextFlipped(saysFlipped);
            placeholder->predrawRegionWithDelegate(nullptr, nullptr);
            plat::setCurrentGraphicsContextFlipped(false);
        }
        const auto* a = static_cast<const uint8_t*>(flipped->data());
        const auto* b = static_cast<const uint8_t*>(upright->data());
        int largest = 0;
        for (size_t i = 0; i < flipped->bytesPerRow() * kHeight; ++i)
            largest = std::max(largest, std::abs(a[i] - b[i]));
        // A difference of 2 in 255 allows for rounding under another transform. An upside-down
        // drawing would differ by far more wherever the picture is not symmetric.
        EXPECT_LE(largest, 2);
    }
}

TEST_F(LiveVideoLayers, APixelExactPlacementDrawsStraightAndAnyOtherOffScreen)
{
    ASSERT_TRUE(layer);
    // The frame has 8 × 8 pixels and the rectangle 16 × 16, so pixel-exact is about where the
    // edges fall and not about one texel for one pixel.
    auto blue = solidFrame(8, 8, { 255, 0, 0, 255 }, -1);
    object->setFrame(KXNativeOpenGLVideoFrameProcessor::classObject(),
        plat::make<KXNativeOpenGLVideoFrame>(blue.get(), nullptr).get());
    const auto turn = [](double radians, double x, double y) {
        return plat::transformConcat(plat::transformMakeRotation(radians), plat::transformMakeTranslation(x, y));
    };
    struct Case {
        const char* name;
        plat::AffineTransform ctm;
        KXGenericVideoStreamRenderLayer::DrawPath path;
    };
    using Path = KXGenericVideoStreamRenderLayer::DrawPath;
    // The quarter turn by (40, 8) sends the corner (4, 4) to (36, 12), still on whole pixels. With
    // 40.5 it goes to (36.5, 12), between two pixels, and at 45 degrees the edges slant across the
    // grid.
    const Case cases[] = {
        { "upright", plat::transformIdentity(), Path::Straight },
        { "a quarter turn", turn(M_PI / 2, 40, 8), Path::Straight },
        { "a quarter turn half a pixel off", turn(M_PI / 2, 40.5, 8), Path::Offscreen },
        { "45 degrees", turn(M_PI / 4, 32, 8), Path::Offscreen },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh destination for each case, so that no state of an earlier drawing is carried
        // over.
        auto destination = plat::make<OpenGLDestination>();
        ASSERT_TRUE(destination->context);
        EXPECT_EQ(draw(destination.get(), c.ctm), c.path);
    }
    // The straight quad lands where the rectangle turned a quarter lies (x 28…44, y 12…28).
    auto destination = plat::make<OpenGLDestination>();
    draw(destination.get(), turn(M_PI / 2, 40, 8));
    // Turned back through the transform, (30, 20) is (12, 10) in the object's space, inside 4…20
    // both ways. (34, 30) is (22, 6), past the right edge at 20, and keeps the clear colour.
    EXPECT_EQ(destination->pixelAt(30, 20), (std::array<int, 4> { 255, 0, 0, 255 }));
    EXPECT_EQ(destination->pixelAt(34, 30), (std::array<int, 4> { 0, 0, 0, 0 }));
}

TEST_F(LiveVideoLayers, AFrameWithoutAlphaBlendsOnlyBelowFullOpacity)
{
    ASSERT_TRUE(layer);
    // Blue texels whose alpha bytes are 0, marked as having no alpha (−1), over red.
    auto frame = solidFrame(8, 8, { 255, 0, 0, 0 }, -1);
    object->setFrame(KXNativeOpenGLVideoFrameProcessor::classObject(),
        plat::make<KXNativeOpenGLVideoFrame>(frame.get(), nullptr).get());
    {
        auto destination = plat::make<OpenGLDestination>(std::array<float, 4> { 1, 0, 0, 1 });
        ASSERT_EQ(draw(destination.get(), plat::transformIdentity(), 1.0),
            KXGenericVideoStreamRenderLayer::DrawPath::Straight);
        // The alpha of 0 arrives together with the blue, which only a plain copy does: blending by
        // that alpha would have left the red.
        EXPECT_EQ(destination->pixelAt(10, 10), (std::array<int, 4> { 255, 0, 0, 0 })) << "copied, not blended";
        EXPECT_EQ(destination->pixelAt(30, 30), (std::array<int, 4> { 0, 0, 255, 255 }));
    }
    {
        // At 0.99 the source's alpha (0 here) decides: the red stays.
        auto destination = plat::make<OpenGLDestination>(std::array<float, 4> { 1, 0, 0, 1 });
        ASSERT_EQ(draw(destination.get(), plat::transformIdentity(), 0.99),
            KXGenericVideoStreamRenderLayer::DrawPath::Straight);
        // Blended by its own alpha the blue counts 0 times and the red 1 − 0 = 1 times. Had the
        // source been added as premultiplied, blue would show here too.
        EXPECT_EQ(destination->pixelAt(10, 10), (std::array<int, 4> { 0, 0, 255, 255 }));
    }
}

} // namespace
