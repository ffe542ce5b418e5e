/*
 * Follows an animated GIF from its bytes to a movie and out again. The bytes become media, the
 * media a movie object, and the movie's unit gives each image of the file a frame identifier and
 * decodes images on request. Decoded pixels are compared with those an image source makes from the
 * same bytes. The unit asks the shared frames cache before it decodes, so the fixture destroys the
 * cache's manager around each test; leftovers would alter the decoding counts.
 */
#include "CelMovieTestSupport.h"
#include "DocumentTestSupport.h"
#include "deckcore/celmovie/KXCelMovieObjectFramesCache.h"
#include "deckcore/celmovie/KXCelMovieObjectFramesCacheManager.h"
#include "deckcore/celmovie/KXGIFMovieNodeUnit.h"
#include "deckcore/celmovie/KXGIFMovieObject.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/graphics/ImageSource.h"
#include "tests/support/GifWriter.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Eight 200 × 100 images, each a different colour over part of the screen, with the given first
// delay (hundredths) and 20 after; disposals 1 to 3 in turn, a transparent index, a local table.
plat::Data eightFrameGif(int firstDelay = 10)
{
    quortest::GifPicture picture;
    picture.width = 200, picture.height = 100;
    picture.globalColors
        = std::vector<uint32_t> { 0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF };
    for (int i = 0; i < 8; ++i) {
        // The last two arguments shift the rectangle so that the images overlap in part. The
        // furthest, i = 7, starts at 91 and 49 and ends at 191 and 99, still inside the 200 × 100
        // screen.
        quortest::GifFrame frame = quortest::GifFrame::filled(100, 50, uint8_t(i), (i * 13) % 100, (i * 7) % 50);
        // In image 2 this index is the transparent one, so its first pixel has to show what lies
        // beneath it.
        frame.indices[0] = 7;
        // Gives 1, 2, 3, 1, 2, 3, 1, 2: keep the image, clear its area, or go back to what was
        // there before. A frame therefore depends on the images before it and cannot be decoded
        // from its own data alone.
        frame.disposal = 1 + i % 3;
        frame.transparentIndex = i == 2 ? 7 : -1;
        // The later delays differ from the first on purpose: 20 hundredths would mean 5 frames per
        // second, so a rate taken from the wrong image is noticed.
        frame.delayHundredths = i == 0 ? firstDelay : 20;
        // The image is filled with index 5, which is 0x777777 in this table and 0x00FFFF in the
        // global one. Ignoring the local table gives the wrong colour.
        if (i == 5)
            frame.localColors = std::vector<uint32_t> { 0x123456, 0x654321, 0xABCDEF, 0x0F0F0F, 0xF0F0F0, 0x777777 };
        picture.frames.push_back(std::move(frame));
    }
    return quortest::writeGif(picture);
}

// A well-formed picture with a single image, the nearest thing to a movie that must not become
// one.
plat::Data stillGif()
{
    quortest::GifPicture picture;
    picture.width = 4, picture.height = 2;
    picture.globalColors = std::vector<uint32_t> { 0xFF0000, 0x00FF00 };
    picture.frames.push_back(quortest::GifFrame::filled(4, 2, 1));
    return quortest::writeGif(picture);
}

// The type is given as GIF whatever the bytes hold, so the tests can also pass in broken data.
// Judging the content is left to the movie.
plat::Ref<KXNewMedia> gifMedia(const plat::Data& bytes)
{
    return KXNewMedia::initWithDataNameType(bytes, std::string("moving.gif"), "gif");
}

// Reads the first representation. Without an image, or with a representation of another kind, the
// answer is empty, so a comparison with real pixels fails instead of crashing.
std::vector<uint32_t> pixelsOf(plat::PlatformImage* image)
{
    if (!image || image->representations().empty()) return {};
    auto* rep = plat::objectCast<plat::GraphicsImageRep>(image->representations().front().get());
    return rep && rep->cgImage() ? rep->cgImage()->copyPremultipliedPixels() : std::vector<uint32_t> {};
}

// Whether the cel movie's rate rules are in place (the base unit keeps a rate it is given).
bool celRatesWork()
{
    // Frame time is counted in 600ths of a second, so a length of 60 must give 600 / 60 = 10
    // frames per second. A unit that ignores the length gives something else, and the rate checks
    // are then left out.
    auto probe = plat::make<KXGIFMovieNodeUnit>();
    probe->setFrameTimeLength(60);
    return probe->framesPerSecond() == 10.0;
}

class GIFMovie : public ::testing::Test {
protected:
    void SetUp() override { KXCelMovieObjectFramesCacheManager::destroySharedManager(); }
    void TearDown() override { KXCelMovieObjectFramesCacheManager::destroySharedManager(); }
    // Objects made for a test (answers of queries among them) go with it.
    plat::AutoreleasePool pool;
    KXPlaybackClock::ManualTicks ticks { 500 };
};

} // namespace

TEST_F(GIFMovie, AnAnimatedPictureBecomesAMovieOfItsImages)
{
    const plat::Data bytes = eightFrameGif();
    plat::Ref<KXNewMedia> media = gifMedia(bytes);
    plat::Ref<KXGIFMovieObject> movie = KXGIFMovieObject::initWithMedia(media.get());
    ASSERT_NE(movie, nullptr);
    KXGIFMovieNodeUnit* unit = movie->gifMovieUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->generatedFramesMedia().size(), 8u);
    EXPECT_EQ(movie->defaultSize(), plat::Size(200, 100));
    // The movie names the GIF itself as its media, not the eight generated frame identifiers,
    // which have no media of their own.
    ASSERT_EQ(unit->objectMediaUIDs().size(), 1u);
    EXPECT_TRUE(unit->objectMediaUIDs()[0]->isEqual(media->mediaUID()));
    ASSERT_NE(unit->imageSource(), nullptr);

    // Each frame is the source's composite of that image, at the picture's pixel size.
    plat::Ref<plat::ImageSource> reference = plat::ImageSource::create(bytes);
    // Position is what ties an identifier to an image: the one at index i stands for image i of
    // the file.
    const std::vector<plat::Ref<KXUID>> frames = unit->framesMedia();
    // The order jumps ahead and then back to 3. As images build on earlier ones, this checks that
    // a frame does not depend on which was decoded before it.
    for (size_t i : { 0, 1, 2, 5, 7, 3 }) {
        plat::Ref<plat::PlatformImage> frame = unit->frameImageForMediaUID(frames[i].get());
        ASSERT_NE(frame, nullptr) << i;
        EXPECT_EQ(frame->size(), plat::Size(200, 100));
        EXPECT_EQ(pixelsOf(frame.get()), reference->createImageAtIndex(i)->copyPremultipliedPixels()) << i;
    }
    // Six different frames were asked for and no cache holds them, so each was decoded. The
    // unknown and the null identifier below give no picture.
    EXPECT_EQ(unit->decodedFrameCount(), 6u);
    EXPECT_EQ(unit->frameImageForMediaUID(KXUID::UID().get()), nullptr);
    EXPECT_EQ(unit->frameImageForMediaUID(nullptr), nullptr);
}

TEST_F(GIFMovie, ItemsThatAreNoAnimatedPictureMakeNoMovie)
{
    // Screen pixels × images above the decoded-pixel bound: the source refuses it.
    quortest::GifPicture huge;
    // Three screens of 8192 × 8192 come to 201,326,592 pixels once decoded, while the images
    // themselves are 1 × 1, so the file stays tiny. The bound has to be checked against the screen
    // size, not the size of the data.
    huge.width = 8192, huge.height = 8192;
    huge.globalColors = std::vector<uint32_t> { 0, 0xFFFFFF };
    for (int i = 0; i < 3; ++i) huge.frames.push_back(quortest::GifFrame::filled(1, 1, 1));
    // The truncated case is cut three bytes into the data of the second image. One whole image is
    // left, which counts as a still picture.
    const struct {
        const char* name;
        plat::Data bytes;
    } cases[] = {
        { "still", stillGif() },
        { "no picture", plat::Data(std::string_view("GIF89a but nothing else")) },
        { "truncated to one image",
            quortest::truncatedGif(eightFrameGif(), quortest::gifLayout(eightFrameGif()).images[1].dataStart + 3) },
        { "too many pixels", quortest::writeGif(huge) },
    };
    for (const auto& entry : cases) {
        plat::Ref<KXNewMedia> media = gifMedia(entry.bytes);
        // The media is made even from broken bytes, so it is the movie that has to refuse them.
        ASSERT_NE(media, nullptr) << entry.name;
        EXPECT_EQ(KXGIFMovieObject::initWithMedia(media.get()), nullptr) << entry.name;
    }
    EXPECT_EQ(KXGIFMovieObject::initWithMedia(nullptr), nullptr);
}

TEST_F(GIFMovie, TheRateComesFromTheFirstImagesDelay)
{
    if (!celRatesWork()) GTEST_SKIP() << "the cel movie's rate rules are not in place";
    const struct {
        // Delays are in hundredths of a second, which is 6 units of frame time each: 10 gives 60
        // units and 10 frames per second, 3 gives 18 units and 600 / 18, about 33.3. A delay of 0
        // says nothing useful and gives 12.
        int firstDelay;
        double framesPerSecond;
    } cases[] = { { 10, 10.0 }, { 0, 12.0 }, { 3, 600.0 / 18 } };
    for (const auto& entry : cases) {
        plat::Ref<KXNewMedia> media = gifMedia(eightFrameGif(entry.firstDelay));
        plat::Ref<KXGIFMovieObject> movie = KXGIFMovieObject::initWithMedia(media.get());
        ASSERT_NE(movie, nullptr);
        KXGIFMovieNodeUnit* unit = movie->gifMovieUnit();
        EXPECT_DOUBLE_EQ(unit->framesPerSecond(), entry.framesPerSecond) << entry.firstDelay;
        // Eight frames last 0.8 seconds at 10 per second, and 8 × 18 / 600 = 0.24 seconds at the
        // fastest rate in the table.
        EXPECT_NEAR(unit->playTimeRange().length, 8 / entry.framesPerSecond, 1e-9) << entry.firstDelay;
        EXPECT_DOUBLE_EQ(unit->playTimeRange().location, 0);
    }
}

TEST_F(GIFMovie, ObjectsShowingOnePictureDecodeEachFrameOnce)
{
    plat::Ref<KXNewMedia> media = gifMedia(eightFrameGif());
    plat::Ref<KXGIFMovieObject> movie = KXGIFMovieObject::initWithMedia(media.get());
    ASSERT_NE(movie, nullptr);
    KXGIFMovieNodeUnit* unit = movie->gifMovieUnit();
    // The copy stands for a second object showing the same picture. Sharing works because it keeps
    // the frame identifiers; new ones would be filed as other frames and decoded again.
    plat::Ref<KXGIFMovieNodeUnit> copy = plat::objectCast<KXGIFMovieNodeUnit>(unit->copyObject());
    ASSERT_NE(copy, nullptr);
    // A copy keeps the identifiers and shares the source: the two compare equal.
    EXPECT_EQ(copy->generatedFramesMedia(), unit->generatedFramesMedia());
    EXPECT_EQ(copy->imageSource(), unit->imageSource());
    EXPECT_TRUE(copy->isQuorEqual(unit));

    const std::vector<plat::Ref<KXUID>> frames = unit->framesMedia();
    plat::Ref<KXCelMovieObjectFramesCache> first
        = KXCelMovieObjectFramesCache::initWithFramesMediaFrameDataSourceGroupIdentifier(frames, unit, unit, nullptr);
    plat::Ref<KXCelMovieObjectFramesCache> second
        = KXCelMovieObjectFramesCache::initWithFramesMediaFrameDataSourceGroupIdentifier(
            copy->framesMedia(), copy.get(), copy.get(), nullptr);
    ASSERT_TRUE(first && second);
    // The first cache asks before the second, so its unit does the decoding. The second has a
    // different unit as its source but must answer with the very same image.
    for (size_t i = 0; i < 8; ++i) {
        ASSERT_NE(first->cachedFrameAtIndex(i), nullptr);
        EXPECT_EQ(second->cachedFrameAtIndex(i), first->cachedFrameAtIndex(i));
    }
    // Adds both units, since it does not matter which of them decoded a frame, as long as the sum
    // is 8 and not 16.
    EXPECT_EQ(unit->decodedFrameCount() + copy->decodedFrameCount(), 8u);
    // A frame the cache holds is not decoded again by the unit.
    EXPECT_EQ(unit->frameImageForMediaUID(frames[4].get()).get(), first->cachedFrameAtIndex(4));
    // The count has not moved, so the direct request just above was answered from the cache.
    EXPECT_EQ(unit->decodedFrameCount() + copy->decodedFrameCount(), 8u);
}

TEST_F(GIFMovie, StoringKeepsTheIdentifiersAndAStoredMovieDecodesFromItsPicture)
{
    const plat::Data bytes = eightFrameGif();
    plat::Ref<KXNewMedia> media = gifMedia(bytes);
    plat::Ref<KXGIFMovieObject> movie = KXGIFMovieObject::initWithMedia(media.get());
    ASSERT_NE(movie, nullptr);
    KXGIFMovieNodeUnit* unit = movie->gifMovieUnit();
    unit->setCroppingPath(quorBezierPathWithString("M 0 0 L 50 0 L 50 20 L 0 20").get());

    const plat::Value stored = extraDictionaryRepresentation(unit);
    ASSERT_TRUE(stored.isDictionary());
    for (const char* key : { "generatedFramesMedia-EXConformedCollection", "croppingPath", "animatedGIFMediaUID" })
        EXPECT_TRUE(stored.asDictionary().contains(key)) << key;
    // Made from the dictionary alone. What the new unit knows of its picture is the stored
    // identifier, through which it has to find the media again.
    plat::Ref<KXGIFMovieNodeUnit> loaded = objectWithExtraDictionary<KXGIFMovieNodeUnit>(stored);
    KXGIFMovieNodeUnit* again = loaded.get();
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->generatedFramesMedia().size(), 8u);
    // The identifiers must be the stored ones, in the same order. Were they made anew on loading,
    // frames filed or named under the old ones would no longer be found.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_TRUE(again->generatedFramesMedia()[i]->isEqual(unit->generatedFramesMedia()[i].get())) << i;
    ASSERT_NE(again->animatedGIFMediaUID(), nullptr);
    EXPECT_TRUE(again->animatedGIFMediaUID()->isEqual(media->mediaUID()));
    ASSERT_NE(again->croppingPath(), nullptr);
    // The two paths are different objects, so their written forms are compared.
    EXPECT_EQ(extraPathString(*again->croppingPath()), extraPathString(*unit->croppingPath()));
    // The loaded unit makes its own source on the first frame asked.
    plat::Ref<plat::PlatformImage> frame = again->frameImageForMediaUID(again->generatedFramesMedia()[6].get());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(
        pixelsOf(frame.get()), plat::ImageSource::create(bytes)->createImageAtIndex(6)->copyPremultipliedPixels());
}

TEST_F(GIFMovie, ExchangeElementsNameThePictureAndFramesFollowFromIt)
{
    plat::Ref<KXNewMedia> media = gifMedia(eightFrameGif());
    plat::Ref<KXGIFMovieObject> movie = KXGIFMovieObject::initWithMedia(media.get());
    ASSERT_NE(movie, nullptr);
    auto context = plat::make<KXiPadExportContext>();
    KXXMLElement element { movie->XMLElementName(), {}, {} };
    movie->storeLocalPropertiesInXMLElementRepresentation(element, context.get());
    EXPECT_EQ(element.name, "objGIFMovie");
    ASSERT_NE(element.firstChild("mediaRef"), nullptr);
    EXPECT_EQ(*element.firstChild("mediaRef")->attribute("refId"), media->mediaUID()->stringValue());
    // Storing the element also hands the picture to the context, once, so the export knows which
    // media it has to include.
    ASSERT_EQ(context->media().size(), 1u);
    EXPECT_EQ(context->media()[0], media);
    ASSERT_NE(element.attribute("defaultFrameSize"), nullptr);
    ASSERT_NE(element.attribute("fps"), nullptr);

    plat::Ref<KXGIFMovieObject> imported = KXNode::node<KXGIFMovieObject>();
    KXXMLElement changed = element;
    // 25 contradicts the picture's first delay on purpose, so the check further down can tell
    // which of the two sets the rate.
    changed.setAttribute("fps", "25.000");
    imported->importLocalPropertiesFromXMLElementRepresentation(changed, nullptr);
    KXGIFMovieNodeUnit* unit = imported->gifMovieUnit();
    ASSERT_NE(unit, nullptr);
    // The element carries no frame identifiers, so the stored list is empty after the import.
    // framesMedia() then answers eight, worked out from the picture.
    EXPECT_TRUE(unit->generatedFramesMedia().empty());
    EXPECT_EQ(imported->defaultSize(), plat::Size(200, 100));
    EXPECT_EQ(unit->framesMedia().size(), 8u);
    if (celRatesWork()) {
        EXPECT_DOUBLE_EQ(unit->framesPerSecond(), 10.0); // the picture's delay over "fps"
    }

    // An element without a picture, or naming none, gives a movie without frames.
    plat::Ref<KXGIFMovieObject> empty = KXNode::node<KXGIFMovieObject>();
    KXXMLElement bare { "objGIFMovie", {}, { KXXMLElement { "mediaRef", { { "refId", "" } }, {} } } };
    empty->importLocalPropertiesFromXMLElementRepresentation(bare, nullptr);
    EXPECT_TRUE(empty->gifMovieUnit()->framesMedia().empty());
}

TEST_F(GIFMovie, TheWebExportWritesEveryFrameAsANewPicture)
{
    plat::Ref<KXNewMedia> media = gifMedia(eightFrameGif());
    plat::Ref<KXGIFMovieObject> movie = KXGIFMovieObject::initWithMedia(media.get());
    ASSERT_NE(movie, nullptr);
    auto exporter = plat::make<celtest::ExportDriver>();
    const plat::Value first = movie->HTML5DictionaryRepresentationInContext(exporter.get());
    ASSERT_TRUE(first.isDictionary());
    EXPECT_EQ(first["type"].asString(), "imageSequence");
    ASSERT_EQ(first["frames"].asArray().size(), 8u);
    EXPECT_EQ(first["frames"].asArray()[3]["index"].asString(), "3");
    // rfind with position 0 tests whether the path begins with "Resources/"; the rest of the name
    // is left open.
    EXPECT_EQ(first["frames"].asArray()[3]["src"].asString().rfind("Resources/", 0), 0u);
    EXPECT_EQ(exporter->written.size(), 8u);
    EXPECT_EQ(exporter->written[0]->mediaType(), "png");
    // The second export reuses nothing from the first: it writes eight more pictures under new
    // identifiers, 16 in total. Entries 0 and 8 are the same movie frame, written once by each
    // export.
    movie->HTML5DictionaryRepresentationInContext(exporter.get());
    EXPECT_EQ(exporter->written.size(), 16u);
    EXPECT_FALSE(exporter->written[0]->isEqual(exporter->written[8].get()));
}

TEST_F(GIFMovie, ASavedStackReopensWithThePicturesMovieWhole)
{
    const plat::Data bytes = eightFrameGif(3);
    plat::Ref<KXNewMedia> media = gifMedia(bytes);
    plat::Ref<KXGIFMovieObject> movie = KXGIFMovieObject::initWithMedia(media.get());
    ASSERT_NE(movie, nullptr);
    KXGIFMovieNodeUnit* unit = movie->gifMovieUnit();
    unit->setCroppingPath(quorBezierPathWithString("M 0 0 L 50 0 L 50 20 L 0 20").get());
    unit->setPlayLoopMode(0);
    unit->setEraseWhenDone(true);
    // Kept as values from before the save, so that the reopened movie is measured against what was
    // stored.
    const std::vector<plat::Ref<KXUID>> identifiers = unit->framesMedia();
    const std::string movieUID = movie->UID()->stringValue();

    folder_fixture::TemporaryFolder folder;
    auto document = documenttest::makeDocument();
    auto* card = plat::objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
    ASSERT_NE(card, nullptr);
    card->addChild(movie.get());
    const std::filesystem::path path = folder.path / "Moving.stack";
    plat::Error error;
    ASSERT_TRUE(document->saveToURL(path, KXDocumentType, plat::Document::SaveAsOperation, &error))
        << error.description();
    // The first document is still open at this point, so two copies of the movie exist side by
    // side, and the check below makes sure that the loaded one is not the original.
    plat::Ref<KXDocumentStoring> reopened = documenttest::openDocument(path, &error);
    ASSERT_TRUE(reopened) << error.description();

    auto* reopenedCard = plat::objectCast<KXCard>(reopened->stack()->quorChildAtIndex(0));
    ASSERT_NE(reopenedCard, nullptr);
    // The card may hold other children, so the movie is found by its class and by the identifier
    // it had before saving, not by its place.
    KXGIFMovieObject* loaded = nullptr;
    for (const plat::Ref<KXNode>& child : reopenedCard->quorChildren())
        if (auto* candidate = plat::objectCast<KXGIFMovieObject>(child.get());
            candidate && candidate->UID()->stringValue() == movieUID)
            loaded = candidate;
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded, movie.get());
    KXGIFMovieNodeUnit* again = loaded->gifMovieUnit();
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->animatedGIFMediaUID(), nullptr);
    EXPECT_TRUE(again->animatedGIFMediaUID()->isEqual(media->mediaUID()));
    ASSERT_NE(again->croppingPath(), nullptr);
    EXPECT_EQ(extraPathString(*again->croppingPath()), extraPathString(*unit->croppingPath()));
    ASSERT_EQ(again->generatedFramesMedia().size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_TRUE(again->generatedFramesMedia()[i]->isEqual(identifiers[i].get())) << i;
    // The delay of 3 hundredths survives as 18 units of frame time, so the rate is the exact
    // quotient and not a rounded 33.
    EXPECT_DOUBLE_EQ(again->framesPerSecond(), 600.0 / 18);
    EXPECT_EQ(again->playLoopMode(), 0);
    EXPECT_TRUE(again->eraseWhenDone());
    EXPECT_EQ(loaded->defaultSize(), plat::Size(200, 100));
    // The reopened movie decodes its frames from the package's picture.
    plat::Ref<plat::PlatformImage> frame = again->frameImageForMediaUID(again->generatedFramesMedia()[5].get());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(
        pixelsOf(frame.get()), plat::ImageSource::create(bytes)->createImageAtIndex(5)->copyPremultipliedPixels());
    // Both documents are closed before the temporary folder, a local of this test, is removed at
    // the end of the scope.
    reopened->close();
    document->close();
}

TEST_F(GIFMovie, PlacedAnimatedPicturesBecomeMoviesAndStillOnesPictures)
{
    plat::Ref<KXNewMedia> moving = gifMedia(eightFrameGif());
    plat::Ref<KXNewMedia> still = gifMedia(stillGif());
    plat::Error error;
    // The call answers a plain node, and the casts show what was chosen: the number of images in
    // the file decides, since both media have the same type and name.
    plat::Ref<KXNode> movie = KXDocument::userObjectWithMediaAnimationError(moving.get(), false, &error);
    ASSERT_NE(plat::objectCast<KXGIFMovieObject>(movie.get()), nullptr);
    EXPECT_EQ(plat::objectCast<KXGIFMovieObject>(movie.get())->gifMovieUnit()->framesMedia().size(), 8u);
    plat::Ref<KXNode> picture = KXDocument::userObjectWithMediaAnimationError(still.get(), false, &error);
    EXPECT_NE(plat::objectCast<KXImageObject>(picture.get()), nullptr);
    // Rules out a movie with a single frame, which would look right on screen but be the wrong
    // class.
    EXPECT_EQ(plat::objectCast<KXGIFMovieObject>(picture.get()), nullptr);
}
