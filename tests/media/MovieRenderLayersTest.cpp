// The movie object's two render layers over real movies: the frame drawn upright, the transparent
// colour and its tolerances, what reshapes the mask, and the controller bar's layer.
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXMovieRenderer.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXMovieObjectData.h"
#include "deckcore/movie/KXMovieRenderLayers.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXMultipleObjectsAttributeSet.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/render/KXRenderLayer.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/MovieAtomWriter.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <array>
#include <gtest/gtest.h>

using plat::Ref;

namespace {

// A movie object as the movie layer sees it: a movie in a rectangle, and a transparent colour.
class MovieStandIn : public KXConcreteCardObject,
                     public KXMovieAttributes,
                     public KXMovieObjectAttributes,
                     public KXTransparentColorAttributes {
    // The counterpart of the QUOR_DEFINE_CLASS block at the end of the file, which supplies the
    // factory and the adopted protocols.
    QUOR_OBJECT(MovieStandIn, KXConcreteCardObject)
public:
    plat::Rect movieRect() override { return rect; }
    plat::Rect relativeMovieSourceRect() override { return { 0, 0, 1, 1 }; }
    // Null without a movie, so set the movie before making a layer that is meant to draw.
    KXMovieRenderer* movieRenderer() override { return movie ? movie->movieRenderer() : nullptr; }
    KXNewMedia* media() override { return nullptr; }
    KXMovie* quorMovie() override { return movie.get(); }
    bool isTransparentColorEnabled() const override { return enabled; }
    plat::Color* transparentColor() const override { return key.get(); }
    double hueTolerance() const override { return tolerances[0]; }
    double chromaTolerance() const override { return tolerances[1]; }
    double lightnessTolerance() const override { return tolerances[2]; }
    plat::PlatformImage* cachedImage() override { return nullptr; }
    // The setters store the value and notify nobody. A test that changes an attribute after the
    // layer was made must post the change itself, or the layer goes on with what it knew.
    void setTransparentColorEnabled(bool flag) override { enabled = flag; }
    void setTransparentColor(plat::Color* color) override { key = color; }
    void setHueTolerance(double t) override { tolerances[0] = t; }
    void setChromaTolerance(double t) override { tolerances[1] = t; }
    void setLightnessTolerance(double t) override { tolerances[2] = t; }

    Ref<KXMovie> movie;
    // The size of the headline movie's frame, so that it is drawn unscaled and can be compared
    // with the pattern pixel for pixel.
    plat::Rect rect { 0, 0, testsupport::kHeadlineWidth, testsupport::kHeadlineHeight };
    bool enabled = false;
    Ref<plat::Color> key;
    // In the order hue, chroma, lightness; the accessors above and the table of cases rely on it.
    std::array<double, 3> tolerances { 0, 0, 0 };
};

// A movie object that places its controller bar.
class ControlledMovie : public KXMovieObject {
    QUOR_OBJECT(ControlledMovie, KXMovieObject)
public:
    plat::Rect movieControllerRect() override { return bar; }
    // Both conditions can fail separately: the object may have no controller, or have one that
    // does not fit.
    bool quorCanUseController() override { return fits && hasController(); }

    // Covers rows 24 to 39 of the object, which leaves free rows above it to check that nothing is
    // drawn there.
    plat::Rect bar { 0, 24, 64, 16 };
    bool fits = true;
};

// Anything else that places a bar.
class BarStandIn : public KXConcreteCardObject, public KXMovieControllerAttributes {
    QUOR_OBJECT(BarStandIn, KXConcreteCardObject)
public:
    // Offers a controller rectangle without being a movie object, which is the case the controller
    // layer has to refuse.
    plat::Rect movieControllerRect() override { return { 0, 0, 64, 16 }; }
};

using Pixel = std::array<int, 4>;
// Zero alpha as well as zero colour: an opaque black pixel does not match it.
constexpr Pixel kClear { 0, 0, 0, 0 };

// A bitmap in the card's flipped object space.
Ref<plat::BitmapContext> flippedBitmap(size_t width, size_t height)
{
    auto bitmap = plat::BitmapContext::create(
        nullptr, width, height, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    // Maps y to height - y, so object coordinates run down from the top. In a bitmap 48 high, y =
    // 10 lands 38 above the bottom, which is row 10 from the top.
    bitmap->concatCTM({ 1, 0, 0, -1, 0, double(height) });
    return bitmap;
}

// Row 0 in memory is the top row. The row length is taken from the bitmap, which was left to
// choose it and may pad its rows; each pixel takes 4 bytes, in the order blue, green, red, alpha.
Pixel pixelAt(plat::BitmapContext* bitmap, int x, int rowFromTop)
{
    const auto* p
        = static_cast<const uint8_t*>(bitmap->data()) + size_t(rowFromTop) * bitmap->bytesPerRow() + size_t(x) * 4;
    return { p[0], p[1], p[2], p[3] };
}

Ref<plat::BitmapContext> draw(KXRenderLayer* layer, size_t width, size_t height)
{
    auto bitmap = flippedBitmap(width, height);
    // The layer is given no context to draw in and uses the current one, so the bitmap must be
    // current during the call; the scope ends that on return.
    plat::CurrentGraphicsContextScope scope(bitmap.get());
    // The region spans the whole bitmap, so pixels that stay clear were left out by the layer and
    // not by the region.
    layer->drawRegionWithDelegate(KXRegion::regionWithRect({ 0, 0, double(width), double(height) }).get(), nullptr);
    return bitmap;
}

bool inMask(KXRenderLayer* layer, const plat::Protocol& attribute, plat::Object* object)
{
    // Membership goes by the pair of attribute and object: the same attribute of another object
    // does not count.
    return layer->visualizationMaskAttributes()->containsAttributeForObject(&attribute, object);
}

class MovieRenderLayersTest : public testing::Test {
protected:
    void SetUp() override { previousSink_ = KXMovie::setDefaultAudioSink("fakesink"); }
    void TearDown() override
    {
        // Hand-overs still queued for renderers that have gone.
        EXPECT_TRUE(quortest::runMainPass());
        KXMovie::setDefaultAudioSink(previousSink_);
    }

    static Ref<KXMovie> open(const std::string& path)
    {
        // These are EXPECTs because the function returns a value; callers assert that the movie is
        // there before they use it.
        EXPECT_FALSE(path.empty());
        plat::Error error;
        Ref<KXMovie> movie = KXMovie::movieWithURL(path, &error);
        EXPECT_TRUE(movie) << error.description();
        return movie;
    }
    // The headline movie marked as a QuickTime VR scene.
    std::string sceneMovie()
    {
        // The change is made to bytes in memory and saved under a new name in the test's folder,
        // so the headline movie that other tests open stays as it was.
        testsupport::Bytes bytes = testsupport::readFileBytes(testsupport::headlineMovie());
        EXPECT_TRUE(testsupport::setControllerType(bytes, "qtvr"));
        return write("scene.mov", bytes);
    }
    // The ball on a clear background, its pictures recorded with alpha (qtmux records 24 bits a
    // pixel even for RGBA frames).
    std::string alphaMovie()
    {
        testsupport::MovieSpec ball;
        ball.alpha = true;
        testsupport::Bytes bytes = testsupport::readFileBytes(testsupport::movie(ball));
        // The count of changed descriptions must be above 0; otherwise the file would still claim
        // 24 bits and the movie would not test alpha.
        EXPECT_GT(testsupport::setVisualDepth(bytes, 32), 0);
        return write("alpha.mov", bytes);
    }
    std::string write(const char* name, const testsupport::Bytes& bytes)
    {
        const auto path = folder_.path / name;
        EXPECT_TRUE(testsupport::writeFileBytes(path, bytes));
        return path.string();
    }

    testsupport::TemporaryFolder folder_ { "quor-movie-layers" };
    std::string previousSink_;
};

TEST_F(MovieRenderLayersTest, TheFrameDrawsUprightAndLosesItsTransparentColourWithinTheTolerances)
{
    // Drained when the test body ends, which is before TearDown runs the main loop once.
    plat::AutoreleasePool pool;
    constexpr int kWidth = testsupport::kHeadlineWidth, kHeight = testsupport::kHeadlineHeight;
    const std::vector<uint8_t> bars = testsupport::patternPixels(0, kWidth, kHeight);
    // The pattern's rows are packed without padding, top row first, so the offset uses the width
    // where pixelAt uses bytesPerRow.
    auto expected = [&](int x, int yFromTop) {
        const uint8_t* p = bars.data() + (size_t(yFromTop) * kWidth + size_t(x)) * 4;
        return Pixel { p[0], p[1], p[2], p[3] };
    };
    // The bars of the first frame, left to right: white, yellow, ... red (the sixth), blue.
    const int barWidth = kWidth / 7, white = barWidth / 2, yellow = barWidth + barWidth / 2,
              red = 5 * barWidth + barWidth / 2;
    const Pixel redPixel = expected(red, 10);
    // The pixel's bytes start with blue, so index 2 is the red component and index 0 the blue one.
    auto redKey = plat::Color::createSRGB(redPixel[2] / 255.0, redPixel[1] / 255.0, redPixel[0] / 255.0);

    const Ref<KXMovie> plain = open(testsupport::headlineMovie());
    const Ref<KXMovie> scene = open(sceneMovie());
    ASSERT_TRUE(plain && scene);
    // Without the scene mark the last two cases would test an ordinary movie again.
    ASSERT_TRUE(scene->isQTVRMovie());

    const struct {
        const char* name;
        KXMovie* movie;
        bool enabled;
        std::array<double, 3> tolerances;
        // The layer is empty when the tolerances remove every colour, and it caches unforced when
        // a colour is removed but something remains to draw. A scene ignores the transparent
        // colour altogether: even at 1, 1, 1 it is neither empty nor cached and loses no bar.
        bool empty, caches, whiteGoes, yellowGoes, redGoes;
    } cases[] = {
        { "no colour", plain.get(), false, { 0, 0, 0 }, false, false, false, false, false },
        { "exact red", plain.get(), true, { 0, 0, 0 }, false, true, false, false, true },
        // Yellow has red's chroma and lightness and lies a sixth of the circle away in hue: just
        // beyond 0.99 of it.
        { "hue 0.99", plain.get(), true, { 0.99, 0, 0 }, false, true, false, false, true },
        { "everything", plain.get(), true, { 1, 1, 1 }, true, false, true, true, true },
        { "scene, any hue", scene.get(), true, { 0.99, 0, 0 }, false, false, false, false, false },
        { "scene, everything", scene.get(), true, { 1, 1, 1 }, false, false, false, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case, filled in before the layer is made, because writing the
        // fields announces nothing.
        auto object = KXUserObject::defaultObject<MovieStandIn>();
        object->movie = c.movie;
        object->enabled = c.enabled;
        // Set in the case without a colour too, which shows that the enabled flag decides and not
        // the presence of a key.
        object->key = redKey;
        object->tolerances = c.tolerances;
        auto layer = KXGenericCoreVideoMovieRenderLayer::make(object.get());
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->isEmpty(), c.empty);
        EXPECT_EQ(layer->willCacheRenderingInRegionForce(nullptr, false), c.caches);
        // Forcing overrides the choice, even for an empty layer.
        EXPECT_TRUE(layer->willCacheRenderingInRegionForce(nullptr, true));
        EXPECT_FALSE(layer->requiresTransparencyLayer());
        // The bounds remain the movie's rectangle even when the colour removal leaves nothing to
        // draw.
        EXPECT_EQ(layer->boundingRegion()->boundingRect(), object->rect);

        auto drawn = draw(layer.get(), kWidth, kHeight);
        // Upright: the bars stay at the top of the object.
        EXPECT_EQ(pixelAt(drawn.get(), white, 10), c.whiteGoes ? kClear : expected(white, 10));
        EXPECT_EQ(pixelAt(drawn.get(), yellow, 10), c.yellowGoes ? kClear : expected(yellow, 10));
        EXPECT_EQ(pixelAt(drawn.get(), red, 10), c.redGoes ? kClear : expected(red, 10));
        // A second sample ten rows above the bottom. Removing red leaves it as it is; it clears
        // only when the layer is empty.
        EXPECT_EQ(pixelAt(drawn.get(), white, kHeight - 10), c.empty ? kClear : expected(white, kHeight - 10));
    }
}

TEST_F(MovieRenderLayersTest, OnlyMoviesThatCanBeTransparentReshapeTheMaskWithEachFrame)
{
    plat::AutoreleasePool pool;
    const Ref<KXMovie> opaque = open(testsupport::headlineMovie());
    const Ref<KXMovie> alpha = open(alphaMovie());
    ASSERT_TRUE(opaque && alpha);
    // Both conditions are needed for what follows: the first movie must give no reason of its own
    // to reshape the mask, and the second must.
    ASSERT_TRUE(opaque->isOpaque());
    ASSERT_FALSE(alpha->isOpaque());

    auto object = KXUserObject::defaultObject<MovieStandIn>();
    object->movie = opaque;
    object->key = plat::Color::createSRGB(1, 0, 0);
    auto layer = KXGenericCoreVideoMovieRenderLayer::make(object.get());
    ASSERT_TRUE(layer);
    const plat::Protocol& frames = KXMovieFrameContentAttribute::protocol();
    // With an opaque movie and the colour off, a new frame changes what is seen but not the
    // outline. So the frames are missing from the mask attributes yet present in the visualization
    // attributes below.
    EXPECT_FALSE(inMask(layer.get(), frames, object.get()));
    // The tolerances count towards the mask even while the colour is off.
    EXPECT_TRUE(inMask(layer.get(), KXTransparentColorLightnessToleranceAttribute::protocol(), object.get()));
    EXPECT_TRUE(layer->visualizationAttributes()->containsAttributeForObject(&frames, object.get()));

    // Switching the colour on is heard: the kept mask set is rebuilt with the frames.
    object->enabled = true;
    // The field was written directly, so the change has to be announced by hand for the layer to
    // rebuild its set.
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXTransparentColorEnabledAttribute::protocol());
    EXPECT_TRUE(inMask(layer.get(), frames, object.get()));
    object->enabled = false;
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXTransparentColorEnabledAttribute::protocol());
    // Turning the colour off takes the frames out again; the set is not one that only grows.
    EXPECT_FALSE(inMask(layer.get(), frames, object.get()));

    // So is another movie (the media changed).
    object->movie = alpha;
    object->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMediaAttribute::protocol());
    // The colour is off at this point, so the frames are in the mask solely because the new movie
    // is not opaque.
    EXPECT_TRUE(inMask(layer.get(), frames, object.get()));
}

TEST_F(MovieRenderLayersTest, TheControllerLayerDrawsTheBarOnlyWhileTheObjectShowsIt)
{
    plat::AutoreleasePool pool;
    // Not a movie object: no layer. Every movie object places its bar.
    auto other = KXUserObject::defaultObject<BarStandIn>();
    EXPECT_FALSE(KXMovieControllerRenderLayer::make(other.get()));
    // A plain movie object is enough; the subclass above serves to fix the rectangle and the fit.
    EXPECT_TRUE(KXMovieControllerRenderLayer::make(KXNode::node<KXMovieObject>().get()));

    // The bar is shown when there is a controller and it fits, so each of the two is missing once.
    const struct {
        bool hasController, fits, shown;
    } cases[] = { { true, true, true }, { false, true, false }, { true, false, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hasController << c.fits);
        auto object = KXNode::node<ControlledMovie>();
        object->setHasController(c.hasController);
        object->fits = c.fits;
        auto layer = KXMovieControllerRenderLayer::make(object.get());
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->isEmpty(), !c.shown);
        EXPECT_EQ(layer->requiresTransparencyLayer(), c.shown);
        // The bounds follow the bar's rectangle whether or not it is shown; emptiness is reported
        // separately.
        EXPECT_EQ(layer->boundingRegion()->boundingRect(), object->bar);
        EXPECT_TRUE(inMask(layer.get(), KXMovieObjectHasControllerAttribute::protocol(), object.get()));
        // A change of the controls' state repaints the bar without altering its outline, so it
        // belongs to the visualization attributes alone, while having a controller at all affects
        // the mask.
        EXPECT_FALSE(inMask(layer.get(), KXMovieControllerVisualStateAttribute::protocol(), object.get()));
        EXPECT_TRUE(layer->visualizationAttributes()->containsAttributeForObject(
            &KXMovieControllerVisualStateAttribute::protocol(), object.get()));

        // The bar ends at 24 + 16 = 40, so a height of 48 holds all of it with 8 rows to spare.
        auto drawn = draw(layer.get(), 64, 48);
        // The bar's strip (rows 24 to 39), its play button at the left; nothing above it.
        const Pixel strip = pixelAt(drawn.get(), 40, 30);
        EXPECT_EQ(strip[3], c.shown ? 255 : 0);
        if (c.shown) {
            // Row 32 is the middle of the bar, and x = 6 falls on the button, which must differ
            // from the bare strip sampled at x = 40.
            EXPECT_NE(pixelAt(drawn.get(), 6, 32), strip);
        }
        EXPECT_EQ(pixelAt(drawn.get(), 40, 10), kClear);
    }
}

} // namespace

// The protocols adopted here repeat the attribute interfaces in the class's base list. The two are
// stated separately, so an interface added to the class needs its line here as well.
QUOR_DEFINE_CLASS(MovieStandIn, "MovieLayersMovieStandIn", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new MovieStandIn(); });
    c.adopt(KXMovieAttributes::protocol());
    c.adopt(KXMovieObjectAttributes::protocol());
    c.adopt(KXTransparentColorAttributes::protocol());
})
QUOR_DEFINE_CLASS(ControlledMovie, "MovieLayersControlledMovie",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new ControlledMovie(); }); })
QUOR_DEFINE_CLASS(BarStandIn, "MovieLayersBarStandIn", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new BarStandIn(); });
    // The bar's protocol is adopted, so the controller layer's refusal of this class cannot come
    // from a missing protocol; what it lacks is being a movie object.
    c.adopt(KXMovieControllerAttributes::protocol());
})
