// A movie object in the tablet and web exports: what it reports the targets cannot show, the
// dictionary that describes it to the web player (a video for an opaque movie, sprite sheets
// for one with transparency), and the media it hands the export, converted once.
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"
#include "tests/support/ExportContextDouble.h"
#include "tests/support/MovieAtomWriter.h"
#include "tests/support/MovieFixtures.h"
#include "tests/support/TemporaryFolder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using testsupport::ExportContextDouble;

namespace {

// Fails the test if the file gives no media, no object or no movie, but still returns what it has,
// which may be null. Callers assert the result before using it.
plat::Ref<KXMovieObject> movieObject(const std::string& path)
{
    plat::Ref<KXNewMedia> media = KXNewMedia::initWithPathName(path, std::filesystem::path(path).filename().string());
    plat::Ref<KXMovieObject> object = media ? KXMovieObject::initWithMedia(media.get()) : nullptr;
    EXPECT_TRUE(object && object->movie()) << path;
    return object;
}

const std::string& opaqueMovie()
{
    // Made on the first call and shared by the tests that follow in this process, so no test may
    // change the file. Those that need a variant read its bytes and write a copy elsewhere.
    static const std::string path
        = testsupport::movie({ .width = 160, .height = 120, .seconds = 1, .framesPerSecond = 10 });
    return path;
}

std::string text(const plat::Dictionary& dictionary, const char* key)
{
    // An absent key and a value that is not a string both give the marker, which keeps them apart
    // from an empty string. Numbers and flags must be strings to pass.
    const plat::Value* value = dictionary.find(key);
    return value && value->isString() ? value->asString() : std::string("(missing)");
}

std::vector<std::string> texts(const plat::Value& list)
{
    // A value that is not an array gives an empty list, so an empty result covers both "no list"
    // and "nothing in it". An item of another type shows up as "?" instead of being dropped, which
    // keeps the count right.
    std::vector<std::string> strings;
    if (list.isArray())
        for (const plat::Value& item : list.asArray()) strings.push_back(item.isString() ? item.asString() : "?");
    return strings;
}

void keyColor(KXMovieObject& object, plat::Ref<plat::Color> color)
{
    // The colour attributes are reached through a query on the object and not through
    // KXMovieObject's own interface. A failed ASSERT leaves this helper, not the calling test.
    auto* transparent = plat::query<KXTransparentColorAttributes>(&object);
    ASSERT_TRUE(transparent);
    transparent->setTransparentColor(color.get());
    transparent->setHueTolerance(0.05);
    transparent->setChromaTolerance(0.05);
    transparent->setLightnessTolerance(0.05);
    transparent->setTransparentColorEnabled(true);
}

// A web export driver that knows only the web export's own operations.
class WebDriver : public plat::Object, public KXHTML5ExportContext {
    // Pairs with QUOR_DEFINE_CLASS below, which supplies the class's runtime name and protocols.
    QUOR_OBJECT(WebDriver, plat::Object)
public:
    const std::string& documentType() const override
    {
        // Static because the function returns a reference, which has to outlive the call.
        static const std::string type = "KXHTML5DocumentType";
        return type;
    }
    KXDocument* document() const override { return nullptr; }
    std::string nameForLinkedStackURL(const std::string&) override { return {}; }
    bool shouldAddLinkedStacks() const override { return false; }
    void addLinkedStackURL(const std::string&) override { }
    void setShouldTerminateExport(bool) override { }
    // Null means that nothing has been written for this UID yet. Otherwise the pointer leads into
    // the map, where it stays valid as more names are added.
    const std::string* mediaNameForUID(const KXUID* uid) const override
    {
        auto found = names.find(uid->stringValue());
        return found == names.end() ? nullptr : &found->second;
    }
    // Keyed by the UID's text, so two KXUID objects with the same value find the same entry. A
    // second name for a UID replaces the first.
    void addUIDWithMediaName(const KXUID* uid, const std::string& name) override { names[uid->stringValue()] = name; }
    // Holds a reference, so converted media outlive the export and can be inspected by the test.
    // The order of arrival is kept, and the tests rely on it.
    void addMedia(KXNewMedia* media) override { written.emplace_back(media); }
    std::map<std::string, std::string> names;
    std::vector<plat::Ref<KXNewMedia>> written;
};

// Movie objects hand out autoreleased proxies of their movies: drained at each test's end, so
// that no movie stays registered as open for the tests after it.
class MovieObjectExport : public testing::Test {
protected:
    // Runs after the test body has returned and its own references are gone, so the pool's are
    // dropped last.
    void TearDown() override { pool_.drain(); }
    plat::AutoreleasePool pool_;
};

} // namespace

// Adopting the protocol is what lets code that asks at run time recognise the driver as a web
// export context. No other protocol is adopted, which is the point of the driver.
QUOR_DEFINE_CLASS(
    WebDriver, "MovieObjectExportTestWebDriver", [](plat::Class& c) { c.adopt(KXHTML5ExportContext::protocol()); })

TEST_F(MovieObjectExport, TheWebTargetsAreToldWhatTheyCannotShow)
{
    plat::Ref<KXMovieObject> object = movieObject(opaqueMovie());
    ASSERT_TRUE(object);
    const std::string book = KXiBooksAuthorDocumentType, web = "KXHTML5DocumentType";
    // The untouched movie is the baseline: each feature reported further down comes from a setter
    // called in between.
    EXPECT_TRUE(texts(object->HTML5UnsupportedFeaturesForDocumentType(book)).empty());
    EXPECT_FALSE(object->hasUnsupportedHTML5FeaturesForDocumentType(book));

    // A volume other than 1 matters to the electronic book only.
    object->setVolume(0.5f);
    EXPECT_EQ(texts(object->HTML5UnsupportedFeaturesForDocumentType(book)),
        std::vector<std::string> { "KXHTML5UnsupportedFeatureMovieObjectVolume" });
    EXPECT_TRUE(object->hasUnsupportedHTML5FeaturesForDocumentType(book));
    EXPECT_TRUE(texts(object->HTML5UnsupportedFeaturesForDocumentType(web)).empty());
    EXPECT_FALSE(object->hasUnsupportedHTML5FeaturesForDocumentType(web));

    // A keyed colour and a range of its own, in that order, for either flavour.
    object->setQuorPlayRange({ 0.2, 0.5 });
    // Sets the keyed colour after the range, yet the list below has it first: the order reported
    // is fixed and does not follow the calls.
    keyColor(*object, plat::Color::createSRGB(0, 0, 0, 1));
    EXPECT_EQ(texts(object->HTML5UnsupportedFeaturesForDocumentType(web)),
        (std::vector<std::string> {
            "KXHTML5UnsupportedFeatureTransparentMovie", "KXHTML5UnsupportedFeatureMovieObjectRange" }));
    EXPECT_TRUE(object->hasUnsupportedHTML5FeaturesForDocumentType(web));
    // The two features just listed plus the volume, which is still 0.5 from above.
    EXPECT_EQ(texts(object->HTML5UnsupportedFeaturesForDocumentType(book)).size(), 3u);

    // A plain movie goes to both targets whole.
    EXPECT_TRUE(object->canBeExportedToHTML5DocumentType(web));
    // The object still has its volume, range and keyed colour here. Such features are reported,
    // but they do not stop the export, and the tablet has no complaint about them.
    EXPECT_FALSE(object->hasiPadUnsupportedFunctionality());
    // There is no description at all, as opposed to an empty list.
    EXPECT_FALSE(object->iPadUnsupportedFunctionalityDescription());
}

TEST_F(MovieObjectExport, ScenesAndPanoramasAreNotExported)
{
    testsupport::TemporaryFolder folder;
    // The controller type also names the file, so the two cases do not overwrite each other.
    const struct {
        const char* controllerType;
        const char* tablet;
        const char* web;
    } cases[] = {
        { "qtvr", "KXiPadUnsupportedFeatureQTVR", "KXHTML5UnsupportedFeatureQTVR" },
        { "pano", "KXiPadUnsupportedFeaturePanoramaMovie", "KXHTML5UnsupportedFeaturePanoramaMovie" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.controllerType);
        // Starts each case from the unchanged movie, so the second does not inherit the first
        // one's controller type.
        testsupport::Bytes bytes = testsupport::readFileBytes(opaqueMovie());
        ASSERT_TRUE(testsupport::setControllerType(bytes, c.controllerType));
        const std::filesystem::path path
            = std::filesystem::path(folder.path) / (std::string(c.controllerType) + ".mov");
        ASSERT_TRUE(testsupport::writeFileBytes(path, bytes));
        plat::Ref<KXMovieObject> object = movieObject(path.string());
        ASSERT_TRUE(object);
        EXPECT_TRUE(object->hasiPadUnsupportedFunctionality());
        // The tablet's answer is a list, even for one feature, while the web's below is a single
        // string.
        EXPECT_EQ(object->iPadUnsupportedFunctionalityDescription(), std::vector<std::string> { c.tablet });
        EXPECT_FALSE(object->canBeExportedToHTML5DocumentType("KXHTML5DocumentType"));
        EXPECT_EQ(object->HTML5UnsupportedFunctionalityDescription(), c.web);
        // The web export takes the scene as it is.
        auto context = plat::make<ExportContextDouble>();
        // Compares pointers: the export gets the object's own media back, not a converted copy of
        // it.
        EXPECT_EQ(object->movieMediaForHTML5ExportWithContext(context.get()).get(), object->media());
    }
}

TEST_F(MovieObjectExport, AnOpaqueMovieIsDescribedAsAVideoConvertedOnce)
{
    plat::Ref<KXMovieObject> object = movieObject(opaqueMovie());
    ASSERT_TRUE(object);
    // The second number is a length, not an end: the dictionary is expected to start at 0.25 and
    // last 0.50. Read as an end it would give a length of 0.25.
    object->setQuorPlayRange({ 0.25, 0.5 });
    object->setVolume(0.75f);
    object->setQuorStartingOnClick(true);
    // Comes out inverted: allowing other sounds is written as stopOtherSounds "0".
    object->setQuorAllowPlayingOtherSounds(true);
    auto context = plat::make<ExportContextDouble>();

    plat::Value first = object->HTML5DictionaryRepresentationInContext(context.get());

    ASSERT_TRUE(first.isDictionary());
    // A reference into first, which therefore has to stay alive until the comparison with the
    // second object at the end.
    const plat::Dictionary& d = first.asDictionary();
    // The PNG movie is no tablet movie: converted, written as "m4v" under the media's UID.
    ASSERT_GE(context->media.size(), 2u);
    // The video is handed over first and the poster frame second; the checks below depend on that
    // order.
    KXNewMedia* video = context->media[0].get();
    EXPECT_EQ(video->mediaType(), "m4v");
    EXPECT_EQ(text(d, "src"), "Resources/" + KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(video));
    // The path is filed under the original media's UID, not that of the converted video. That
    // entry is how a later object with the same media finds it.
    EXPECT_EQ(*context->mediaNameForUID(object->media()->mediaUID()), text(d, "src"));
    EXPECT_EQ(text(d, "posterFrame"),
        "Resources/" + KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(context->media[1].get()));
    // All values are text: flags are "0" or "1", and times, volume and opacity have two decimals.
    // The controller flag is taken from the object, since this test does not set it.
    const struct {
        const char* key;
        const char* value;
    } expected[] = { { "type", "video" }, { "isPNGMap", "0" }, { "movieClicking", "1" }, { "stopOtherMovies", "1" },
        { "stopOtherSounds", "0" }, { "startTime", "0.25" }, { "length", "0.50" }, { "volume", "0.75" },
        { "hasController", object->hasController() ? "1" : "0" }, { "opacity", "1.00" },
        { "isFlippedHorizontally", "0" }, { "isFlippedVertically", "0" } };
    for (const auto& e : expected) EXPECT_EQ(text(d, e.key), e.value) << e.key;

    // Another object of the same media (another card) takes the path already written.
    plat::Ref<KXMovieObject> twin = movieObject(opaqueMovie());
    ASSERT_TRUE(twin);
    // The twin was built from the same file but with media of its own. Giving it the first
    // object's media makes both share one UID.
    twin->setMedia(object->media());
    const size_t written = context->media.size();
    plat::Value second = twin->HTML5DictionaryRepresentationInContext(context.get());
    ASSERT_TRUE(second.isDictionary());
    EXPECT_EQ(text(second.asDictionary(), "src"), text(d, "src"));
    // The second object may add a poster frame, but nothing else: another "m4v" here would mean
    // that the movie had been converted twice.
    for (size_t i = written; i < context->media.size(); ++i) EXPECT_EQ(context->media[i]->mediaType(), "png");
}

TEST_F(MovieObjectExport, ACancelledConversionLeavesOnlyTheCardObjectsKeys)
{
    plat::Ref<KXMovieObject> object = movieObject(opaqueMovie());
    ASSERT_TRUE(object);
    auto context = plat::make<ExportContextDouble>();
    // Set before the call, so the conversion finds the export cancelled from the start.
    context->cancelled = true;
    plat::Value description = object->HTML5DictionaryRepresentationInContext(context.get());
    // Cancelling still yields a dictionary, not a null value; it just lacks the keys that describe
    // the movie.
    ASSERT_TRUE(description.isDictionary());
    EXPECT_FALSE(description.asDictionary().contains("src"));
    EXPECT_FALSE(description.asDictionary().contains("type"));
    // Neither a half-made video nor a poster frame reaches the context.
    EXPECT_TRUE(context->media.empty());
}

TEST_F(MovieObjectExport, AMovieWithTransparencyIsDescribedBySpriteSheetsAndItsSound)
{
    // The ball on a transparent ground, its pictures described as 32 bits deep as QuickTime's
    // encoders record alpha.
    testsupport::TemporaryFolder folder;
    testsupport::Bytes bytes = testsupport::readFileBytes(testsupport::movie(
        { .width = 160, .height = 120, .seconds = 1, .framesPerSecond = 15, .tone = true, .alpha = true }));
    // The result is the number of descriptions changed. If it were 0, the file would keep its old
    // depth and the test would not cover what it is meant to.
    ASSERT_GT(testsupport::setVisualDepth(bytes, 32), 0);
    const std::filesystem::path path = std::filesystem::path(folder.path) / "alpha.mov";
    ASSERT_TRUE(testsupport::writeFileBytes(path, bytes));
    plat::Ref<KXMovieObject> object = movieObject(path.string());
    ASSERT_TRUE(object);
    // Checked first because an opaque movie is described as a plain video, and the failures below
    // would then not show the real cause.
    ASSERT_FALSE(object->movie()->isOpaque());
    auto context = plat::make<ExportContextDouble>();

    plat::Value description = object->HTML5DictionaryRepresentationInContext(context.get());

    ASSERT_TRUE(description.isDictionary());
    const plat::Dictionary& d = description.asDictionary();
    EXPECT_EQ(text(d, "isPNGMap"), "1");
    // The sheets play at the movie's own 15 frames a second.
    EXPECT_EQ(text(d, "mapFPS"), "15");
    const plat::Rect rect = object->movieRect();
    // Sizes have one decimal, unlike the two used for times and volume.
    EXPECT_EQ(text(d, "xSize"), plat::format("%.1f", { rect.size.width }));
    EXPECT_EQ(text(d, "type"), "video");
    // 16 frames of 160 × 120: ten columns, two rows, one sheet.
    const plat::Value* maps = d.find("mapData");
    ASSERT_TRUE(maps && maps->isArray());
    ASSERT_EQ(maps->asArray().size(), 1u);
    // A sheet's length counts its frames: 10 in the first row and 6 in the second.
    EXPECT_EQ(text(maps->asArray()[0].asDictionary(), "length"), "16");
    // The sound is written beside the sheets, as an MPEG-4 sound file.
    ASSERT_EQ(context->media.size(), 2u);
    // The single sheet came first, so the sound is at index 1. The total of two also shows that no
    // video was written.
    EXPECT_EQ(context->media[1]->mediaType(), "m4a");
    // The source is the sound file, although the type above still says "video": the pictures come
    // from mapData.
    EXPECT_EQ(
        text(d, "src"), "Resources/" + KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(context->media[1].get()));
}

TEST_F(MovieObjectExport, AWebDriverWithoutTheSharedOperationsStillGetsTheVideo)
{
    plat::Ref<KXMovieObject> object = movieObject(opaqueMovie());
    ASSERT_TRUE(object);
    auto driver = plat::make<WebDriver>();
    plat::Value description = object->HTML5DictionaryRepresentationInContext(driver.get());
    ASSERT_TRUE(description.isDictionary());
    // Guards the index below; the first item written is the video.
    ASSERT_FALSE(driver->written.empty());
    EXPECT_EQ(text(description.asDictionary(), "src"),
        "Resources/" + KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(driver->written[0].get()));
    // Filed under the original media's UID, as with the fuller context. A missing entry would be
    // created as an empty string and fail the comparison.
    EXPECT_EQ(driver->names[object->media()->mediaUID()->stringValue()], text(description.asDictionary(), "src"));
}

TEST_F(MovieObjectExport, TheTabletElementPointsAtTheFirstFrame)
{
    plat::Ref<KXMovieObject> object = movieObject(opaqueMovie());
    ASSERT_TRUE(object);
    auto context = plat::make<KXiPadExportContext>();
    // An empty element, so whatever is found in it afterwards was stored by the call below.
    KXXMLElement element { "objMovie", {}, {} };
    object->storeSharedPropertiesInXMLElementRepresentation(element, context.get());
    const KXXMLElement* reference = element.firstChild("firstFrameMediaRef");
    ASSERT_TRUE(reference);
    // The element holds the UID as text, so it is turned back into an object to be compared.
    plat::Ref<KXUID> uid = KXUID::UIDWithString(*reference->attribute("refId"));
    // Compares by value with isEqual, since the UID parsed from the text is a different object
    // from the one the media holds.
    auto found = std::find_if(context->media().begin(), context->media().end(),
        [&](const plat::Ref<KXNewMedia>& m) { return m->mediaUID()->isEqual(uid.get()); });
    // Shows that the reference does not dangle: the media it names was handed to the same context.
    // It also guards the dereference below.
    ASSERT_NE(found, context->media().end());
    EXPECT_EQ((*found)->mediaType(), "png");
}
