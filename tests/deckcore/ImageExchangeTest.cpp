// The picture's exchange children: the media reference, the clip paths' shared "pathArray" media
// (written, and read back through budgets for hostile archives) and reading "imageSettings" back,
// bad values left out.
#include "MediaTestSupport.h"
#include "deckcore/model/KXExchangeImportContext.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

// The file name matters to a later check: the clip path media is expected to be called
// "Pic.pngpathArray", this name with the media type put straight after it.
plat::Ref<KXNewMedia> pngMedia()
{
    return KXNewMedia::initWithDataNameType(mediatest::pngBytes(4, 2), std::string("Pic.png"), "png");
}

// The rectangles are in the object's unit square, so { 0, 0, 0.5, 1 } is the left half of the
// picture whatever its size. Paths are added in list order, and the exported data depends on that
// order.
plat::Ref<KXImageObject> pictureWithPaths(KXNewMedia* media, std::initializer_list<plat::Rect> rects)
{
    auto object = KXImageObject::initWithMedia(media);
    for (const plat::Rect& rect : rects)
        object->clipPathsAttributes()->addRelativeClipPath(plat::BezierPath::bezierPathWithRect(rect).get());
    return object;
}

// The element starts without attributes or children, so whatever it holds afterwards was put there
// by the object's local storing step.
KXXMLElement written(KXImageObject* object, plat::Object* context)
{
    KXXMLElement element { "objImage", {}, {} };
    object->storeLocalPropertiesInXMLElementRepresentation(element, context);
    return element;
}

std::vector<std::string> childNames(const KXXMLElement& element)
{
    std::vector<std::string> names;
    for (const KXXMLElement& child : element.children) names.push_back(child.name);
    return names;
}

std::string refOf(const KXXMLElement& element, const char* child)
{
    const KXXMLElement* c = element.firstChild(child);
    const std::string* value = c ? c->attribute("refId") : nullptr;
    return value ? *value : std::string("<none>");
}

// A keyed archive holding `records` under "clipPaths", as the export writes it.
plat::Data pathArchiveOf(const plat::Value& records)
{
    // Takes a plain value rather than an array so that a test can also store something of the
    // wrong type under the key.
    plat::KeyedArchiver archiver;
    archiver.encodeValue(records, "clipPaths");
    return archiver.encodedData();
}
plat::Data pathArchive(plat::Array records) { return pathArchiveOf(plat::Value(std::move(records))); }

// One binary record: the code, padding, six big-endian floats.
std::string record(char code, float x, float y)
{
    // A record is 28 bytes: the code, three zero bytes, then six floats of 4 bytes. Only the first
    // two floats vary here, which is enough for the one-point records 'M' and 'L'.
    std::string bytes { code, 0, 0, 0 };
    for (float value : { x, y, 0.0f, 0.0f, 0.0f, 0.0f }) {
        // The float's bits are copied into an integer so that the shifts give the same byte order
        // on any machine. The highest byte goes first: 1.0f has the bits 0x3F800000 and becomes 3F
        // 80 00 00.
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(char((bits >> shift) & 0xFF));
    }
    return bytes;
}

plat::Value rectRecords(plat::Rect rect)
{
    // Uses the library's own writer, so these entries are well formed and any refusal in a test
    // comes from something else in the archive.
    return plat::Value(quorDataForBinaryStoring(*plat::BezierPath::bezierPathWithRect(rect)));
}

} // namespace

TEST(ImageExchange, ClipPathsAreWrittenFromTwoOnAndSharedByEqualData)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXNewMedia> media = pngMedia();
    auto context = plat::make<KXiPadExportContext>();

    // No path and one path are the two counts below the threshold. Neither may add a
    // "pathArrayMediaRef" child.
    for (auto rects : { std::initializer_list<plat::Rect> {}, { { 0, 0, 0.5, 1 } } }) {
        auto object = pictureWithPaths(media.get(), rects);
        KXXMLElement element = written(object.get(), context.get());
        // The card object's local part ("title", the generic object's "mediaRef"), then the
        // picture's own.
        EXPECT_EQ(childNames(element), (std::vector<std::string> { "title", "mediaRef", "originalMediaRef" }));
        EXPECT_EQ(refOf(element, "originalMediaRef"), media->mediaUID()->stringValue());
    }

    // The first two pictures are separate objects with equal paths. The third differs only in the
    // height of its second rectangle, so a reference shared with it would mean that the path data
    // was not compared.
    auto a = pictureWithPaths(media.get(), { { 0, 0, 0.5, 1 }, { 0.25, 0, 0.5, 1 } });
    auto b = pictureWithPaths(media.get(), { { 0, 0, 0.5, 1 }, { 0.25, 0, 0.5, 1 } });
    auto c = pictureWithPaths(media.get(), { { 0, 0, 0.5, 1 }, { 0, 0, 0.5, 0.5 } });
    KXXMLElement ea = written(a.get(), context.get());
    KXXMLElement eb = written(b.get(), context.get());
    KXXMLElement ec = written(c.get(), context.get());
    EXPECT_EQ(
        childNames(ea), (std::vector<std::string> { "title", "mediaRef", "originalMediaRef", "pathArrayMediaRef" }));
    EXPECT_EQ(refOf(ea, "pathArrayMediaRef"), refOf(eb, "pathArrayMediaRef"));
    EXPECT_NE(refOf(ea, "pathArrayMediaRef"), refOf(ec, "pathArrayMediaRef"));

    // The reference is looked up through a new import context, not the exporting one, so the UID
    // alone must be enough to find the media.
    plat::Ref<KXUID> uid = KXUID::UIDWithString(refOf(ea, "pathArrayMediaRef"));
    plat::Ref<KXNewMedia> pathMedia = plat::make<KXExchangeImportContext>()->mediaForUID(uid.get());
    ASSERT_TRUE(pathMedia);
    EXPECT_EQ(pathMedia->mediaType(), "pathArray");
    EXPECT_EQ(pathMedia->mediaName(), std::optional<std::string>("Pic.pngpathArray"));

    // Without media the picture writes nothing of its own.
    auto empty = KXUserObject::defaultObject<KXImageObject>();
    const KXXMLElement bare = written(empty.get(), context.get());
    EXPECT_FALSE(bare.firstChild("originalMediaRef"));
    EXPECT_FALSE(bare.firstChild("pathArrayMediaRef"));
}

TEST(ImageExchange, SettingsAreReadBackAndBadValuesLeftOut)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXNewMedia> media = pngMedia();
    // The border path is 2 × 1 in object coordinates. On the 4 × 2 object made below that is half
    // of each side.
    plat::Ref<KXNewMedia> path = KXNewMedia::initWithDataNameType(
        quorDataForBinaryStoring(*plat::BezierPath::bezierPathWithRect({ 0, 0, 2, 1 })), std::string("p.path"), "path");
    auto context = plat::make<KXExchangeImportContext>();

    // Colour parts are limited to 0..1 and a missing alpha counts as 1, so "2,0.5,-1,0.5" gives 1,
    // 0.5, 0, 0.5. With "1e9,nan,0" red is expected as 0, not limited to 1, and two parts are too
    // few for a colour. Widths that are not finite end up as 0.
    struct Case {
        const char* name;
        const char* width;
        const char* color;
        float widthAfter;
        plat::RGBA colorAfter;
    } cases[] = {
        { "plain", "3", "1,0,0", 3, { 1, 0, 0, 1 } },
        { "with alpha, out of range", "1.5", "2,0.5,-1,0.5", 1.5f, { 1, 0.5, 0, 0.5 } },
        { "not numbers", "nan", "1e9,nan,0", 0, { 0, 0, 0, 1 } },
        { "negative width, two parts", "-inf", "0,0", 0, { 0, 0, 0, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto object = KXUserObject::defaultObject<KXImageObject>();
        // The size must be set before the import, because the border path is divided by it to
        // become relative.
        plat::query<KXMutableGeometryAttributes>(object.get())->setSize({ 4, 2 });
        KXXMLElement element { "objImage", {}, {} };
        KXXMLElement ref { "originalMediaRef", {}, {} };
        ref.setAttribute("refId", media->mediaUID()->stringValue());
        element.children.push_back(ref);
        KXXMLElement settings { "imageSettings", {}, {} };
        settings.setAttribute("isBordered", "1");
        settings.setAttribute("canBeHighlighted", "1");
        settings.setAttribute("borderWidth", c.width);
        settings.setAttribute("borderColor", c.color);
        KXXMLElement border { "borderPath", {}, {} };
        border.setAttribute("refId", path->mediaUID()->stringValue());
        // The reference that cannot be resolved is placed before the good one, so reading has to
        // skip it and carry on with the next child.
        KXXMLElement missing { "borderPath", {}, {} };
        missing.setAttribute("refId", "not a uid");
        settings.children.push_back(missing);
        settings.children.push_back(border);
        element.children.push_back(settings);

        object->importLocalPropertiesFromXMLElementRepresentation(element, context.get());
        // Compares pointers: the import must find the existing media by its UID, not build an
        // equal one.
        EXPECT_EQ(object->media(), media.get());
        EXPECT_TRUE(object->isBordered());
        EXPECT_TRUE(object->canBeHighlighted());
        EXPECT_FLOAT_EQ(object->borderWidth(), c.widthAfter);
        plat::RGBA rgba = object->borderColor()->rgba();
        EXPECT_NEAR(rgba.red, c.colorAfter.red, 1e-6);
        EXPECT_NEAR(rgba.green, c.colorAfter.green, 1e-6);
        EXPECT_NEAR(rgba.blue, c.colorAfter.blue, 1e-6);
        EXPECT_NEAR(rgba.alpha, c.colorAfter.alpha, 1e-6);
        // The border path, in object coordinates, becomes a relative clip path.
        ASSERT_EQ(object->clipPathsAttributes()->clipPaths().size(), 1u);
        // 2 of 4 across and 1 of 2 down give 0.5 by 0.5. The single path also shows that the bad
        // reference added nothing.
        EXPECT_EQ(object->clipPathsAttributes()->clipPaths()[0]->bounds(), (plat::Rect { 0, 0, 0.5, 0.5 }));
    }
}

// Two clip paths written with a picture come back on import, in place of the paths the importing
// object had.
TEST(ImageExchange, ThePathArrayBringsTheClipPathsBack)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXNewMedia> media = pngMedia();
    auto exportContext = plat::make<KXiPadExportContext>();
    auto source = pictureWithPaths(media.get(), { { 0, 0, 0.5, 1 }, { 0.25, 0, 0.5, 0.5 } });
    KXXMLElement element = written(source.get(), exportContext.get());

    // The reading object starts with a path of its own that differs from both written ones. If the
    // import added to the list instead of replacing it, three bounds would come out.
    auto read = pictureWithPaths(media.get(), { { 0, 0, 1, 0.5 } });
    read->importLocalPropertiesFromXMLElementRepresentation(element, plat::make<KXExchangeImportContext>().get());
    std::vector<plat::Rect> bounds;
    for (const auto& path : read->clipPathsAttributes()->clipPaths()) bounds.push_back(path->bounds());
    // The vectors are compared element by element, so the order of the paths must survive the trip
    // as well.
    EXPECT_EQ(bounds, (std::vector<plat::Rect> { { 0, 0, 0.5, 1 }, { 0.25, 0, 0.5, 0.5 } }));
}

// The archive is read as hostile: anything but an array of data within the budgets gives no path;
// empty paths are left out and coordinates that are not numbers read as 0.
TEST(ImageExchange, PathArraysBeyondTheBudgetsOrOfTheWrongFormGiveNoPaths)
{
    plat::AutoreleasePool pool;
    const plat::Value rect = rectRecords({ 0, 0, 1, 1 });
    // One entry more than the limit, each a single byte, so the archive exceeds the count while
    // staying small.
    plat::Array tooMany(KXImageObject::MaxPathArrayCount + 1, plat::Value(plat::Data(std::string_view("M"))));
    // With the bad coordinates read as 0, the two line points become (0, 1) and (1, 0), so the
    // path is kept.
    const std::string nonFinite = record('M', 0, 0) + record('L', std::numeric_limits<float>::quiet_NaN(), 1)
        + record('L', 1, std::numeric_limits<float>::infinity());
    // A wrong entry and an empty one are treated differently. Text in the array rejects
    // everything, even the good rectangle before it, so 0 paths are expected and not 1. Empty data
    // is only skipped, which leaves 2 of the 3 entries in the last case.
    struct Case {
        const char* name;
        plat::Data bytes;
        size_t paths;
    } cases[] = {
        { "two paths", pathArchive({ rect, rectRecords({ 0, 0, 0.5, 0.5 }) }), 2 },
        { "not an archive", plat::Data(std::string_view("clipPaths")), 0 },
        { "not an array", pathArchiveOf(plat::Value("M 0 0 L 1 1")), 0 },
        { "an entry that is not data", pathArchive({ rect, plat::Value("text") }), 0 },
        { "more paths than allowed", pathArchive(tooMany), 0 },
        { "more records than allowed",
            pathArchive({ plat::Value(plat::Data(std::vector<uint8_t>(KXImageObject::MaxPathArrayRecordBytes + 1))) }),
            0 },
        { "an empty path left out, coordinates that are not numbers read as 0",
            pathArchive({ plat::Value(plat::Data()), plat::Value(plat::Data(std::string_view(nonFinite))), rect }), 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The decoder is called directly with the bytes, so the cases need neither a media nor an
        // import context.
        const std::vector<plat::Ref<plat::BezierPath>> paths = KXImageObject::clipPathsWithPathArrayData(c.bytes);
        EXPECT_EQ(paths.size(), c.paths);
        for (const auto& path : paths) EXPECT_TRUE(path->hasOnlyFinitePoints());
    }
}
