/*
 * Sends a three-frame movie out by two routes and checks what arrives. The first test stores the
 * movie in an XML element with an export context that collects its media, then imports the element
 * into a fresh node and compares frames, rate and sizes. The second asks the same kind of movie
 * for its web dictionary through a driver that remembers file names and records what was written.
 * That record grows from call to call, so the counts expected there depend on the order of the
 * calls.
 */
#include "CelMovieTestSupport.h"
#include "deckcore/celmovie/KXCelMovieObjectFramesCacheManager.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>

namespace {

using celtest::ExportDriver;
using celtest::Frames;

class CelMovieExchange : public ::testing::Test {
protected:
    // The frames cache manager is shared by the whole process, so it is dropped before and after a
    // test to keep one test's frames out of the next.
    void SetUp() override { KXCelMovieObjectFramesCacheManager::destroySharedManager(); }
    void TearDown() override { KXCelMovieObjectFramesCacheManager::destroySharedManager(); }
    plat::AutoreleasePool pool;
    Frames frames { 3 };
    // The time length of 25 comes out as 24 frames a second in both tests. In the playback tests
    // 50 comes out as 12, so a doubled length halves the rate.
    plat::Ref<KXCelMovieObject> movie
        = KXCelMovieObject::initWithFramesMediaFrameTimeLengthFrameSize(frames.uids, 25, plat::Size(20, 20));
};

} // namespace

// Adopting the protocol gives the driver the role of an HTML5 export context, in which the web
// dictionary test hands it to the movie.
QUOR_DEFINE_CLASS(celtest::ExportDriver, "CelMovieTestExportDriver",
    [](plat::Class& c) { c.adopt(KXHTML5ExportContext::protocol()); })

TEST_F(CelMovieExchange, ExportedAndImportedMoviesKeepFramesRateAndSizes)
{
    ASSERT_NE(movie, nullptr);
    // Deliberately unlike the 20 by 20 frame size, so that the import checks can tell the object's
    // own size from its default size.
    plat::query<KXMutableSizeAttributes>(movie.get())->setSize(plat::Size(60, 40));
    auto context = plat::make<KXiPadExportContext>();
    // Only the name is filled in here; the store call below adds the attributes and children to
    // this same element.
    KXXMLElement element { movie->XMLElementName(), {}, {} };
    movie->storeLocalPropertiesInXMLElementRepresentation(element, context.get());
    EXPECT_EQ(element.name, "objCelMovie");
    EXPECT_EQ(*element.attribute("fps"), "24.000");
    // The card object's "title", then the frames.
    ASSERT_EQ(element.children.size(), 4u);
    EXPECT_EQ(element.children[0].name, "title");
    EXPECT_EQ(context->media().size(), 3u);
    // An empty reference is skipped on the way in.
    element.children.insert(element.children.begin() + 1, KXXMLElement { "mediaRef", { { "refId", "" } }, {} });

    plat::Ref<KXCelMovieObject> imported = KXNode::node<KXCelMovieObject>();
    imported->importLocalPropertiesFromXMLElementRepresentation(element, nullptr);
    KXCelMovieNodeUnit* unit = imported->celMovieUnit();
    // The empty reference went in between the title and the first real frame. If it were not
    // skipped there would be four entries, and the comparisons below would be off by one.
    ASSERT_EQ(unit->framesMedia().size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(unit->framesMedia()[i]->isEqual(frames.uids[i].get())) << i;
    // "fps" counts frames a second, as written.
    EXPECT_DOUBLE_EQ(unit->framesPerSecond(), 24);
    // No play range was set on the movie, so it spans all frames: 3 frames at 24 a second give
    // 0.125 seconds.
    EXPECT_NEAR(unit->playTimeRange().length, 3.0 / 24, 1e-12);
    EXPECT_EQ(imported->defaultSize(), plat::Size(20, 20));
    EXPECT_EQ(plat::query<KXSizeAttributes>(imported.get())->size(), plat::Size(60, 40));

    // Rates that cannot play or are no number read as 12 a second; missing sizes as zero.
    for (const char* fps : { "0", "nan", "1e400", "fast" }) {
        // "1e400" is too large for a double, so number parsing that accepts it can yield infinity.
        // The element has no children either, so the import also has to cope with a movie without
        // frames.
        KXXMLElement odd { "objCelMovie", { { "fps", fps } }, {} };
        plat::Ref<KXCelMovieObject> other = KXNode::node<KXCelMovieObject>();
        other->importLocalPropertiesFromXMLElementRepresentation(odd, nullptr);
        EXPECT_DOUBLE_EQ(other->celMovieUnit()->framesPerSecond(), 12) << fps;
        EXPECT_EQ(other->defaultSize(), plat::Size()) << fps;
    }
}

TEST_F(CelMovieExchange, TheWebDictionaryReusesWrittenFramesUnlessTheColourIsRemoved)
{
    ASSERT_NE(movie, nullptr);
    auto driver = plat::make<ExportDriver>();
    // Keyed by the media's UID string, this makes the driver report that frame 1 already has a
    // file before anything is exported.
    driver->names[frames.uids[1]->stringValue()] = "Resources/already.png";
    const plat::Value first = movie->HTML5DictionaryRepresentationInContext(driver.get());
    EXPECT_EQ(first["type"].asString(), "imageSequence");
    EXPECT_EQ(first["fps"].asString(), "24.000");
    EXPECT_EQ(first["xSize"].asString(), "20.0");
    const plat::Array& list = first["frames"].asArray();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1]["src"].asString(), "Resources/already.png");
    EXPECT_EQ(list[2]["index"].asString(), "2");
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the path has this prefix.
    EXPECT_EQ(list[0]["src"].asString().rfind("Resources/", 0), 0u);
    // Three frames less the one already named leave two to write.
    EXPECT_EQ(driver->written.size(), 2u);
    // Written frames are known by name the next time.
    movie->HTML5DictionaryRepresentationInContext(driver.get());
    EXPECT_EQ(driver->written.size(), 2u);

    // With the transparent colour every frame is written anew, without the colour.
    auto* transparent = plat::query<KXTransparentColorAttributes>(movie.get());
    ASSERT_NE(transparent, nullptr);
    // Taking the colour from the first pixel of frame 0 guarantees that something in that frame
    // matches. Each 8-bit channel is then divided by 255 to reach the 0 to 1 range, so 0xFF
    // becomes 1.0.
    const uint32_t frameColour = celtest::pixelsOf(frames.pictures[0].get()).front();
    transparent->setTransparentColor(plat::Color::createDeviceRGB(
        ((frameColour >> 16) & 0xFF) / 255.0, ((frameColour >> 8) & 0xFF) / 255.0, (frameColour & 0xFF) / 255.0, 1)
                                         .get());
    transparent->setTransparentColorEnabled(true);
    const plat::Value cleaned = movie->HTML5DictionaryRepresentationInContext(driver.get());
    ASSERT_EQ(cleaned["frames"].asArray().size(), 3u);
    // The two earlier writes plus all three frames make five. Names known for the untouched frames
    // must not be reused here, since those files would show the colour again.
    EXPECT_EQ(driver->written.size(), 5u);
    EXPECT_NE(cleaned["frames"].asArray()[1]["src"].asString(), "Resources/already.png");
    plat::Ref<plat::PlatformImage> removed = movie->applyTransparentColorToImageWithMedia(frames.media[0].get());
    ASSERT_NE(removed, nullptr);
    EXPECT_NE(celtest::pixelsOf(removed.get()), celtest::pixelsOf(frames.pictures[0].get()));
}
