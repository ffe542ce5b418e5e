// The picture's exchange children: the media reference, the clip paths' shared "pathArray" media
// and reading "imageSettings" back, bad values left out.
#include "MediaTestSupport.h"
#include "deckcore/document/KXExchangeImportContext.h"
#include "deckcore/document/KXiPadExportContext.h"
#include "deckcore/model/KXImageObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>

namespace {

plat::Ref<KXNewMedia> pngMedia()
{
    return KXNewMedia::initWithDataNameType(mediatest::pngBytes(4, 2), std::string("Pic.png"), "png");
}

plat::Ref<KXImageObject> pictureWithPaths(KXNewMedia* media, std::initializer_list<plat::Rect> rects)
{
    auto object = KXImageObject::initWithMedia(media);
    for (const plat::Rect& rect : rects)
        object->clipPathsAttributes()->addRelativeClipPath(plat::BezierPath::bezierPathWithRect(rect).get());
    return object;
}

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

} // namespace

TEST(ImageExchange, ClipPathsAreWrittenFromTwoOnAndSharedByEqualData)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXNewMedia> media = pngMedia();
    auto context = plat::make<KXiPadExportContext>();

    for (auto rects : { std::initializer_list<plat::Rect> {}, { { 0, 0, 0.5, 1 } } }) {
        auto object = pictureWithPaths(media.get(), rects);
        KXXMLElement element = written(object.get(), context.get());
        EXPECT_EQ(childNames(element), (std::vector<std::string> { "originalMediaRef" }));
        EXPECT_EQ(refOf(element, "originalMediaRef"), media->mediaUID()->stringValue());
    }

    auto a = pictureWithPaths(media.get(), { { 0, 0, 0.5, 1 }, { 0.25, 0, 0.5, 1 } });
    auto b = pictureWithPaths(media.get(), { { 0, 0, 0.5, 1 }, { 0.25, 0, 0.5, 1 } });
    auto c = pictureWithPaths(media.get(), { { 0, 0, 0.5, 1 }, { 0, 0, 0.5, 0.5 } });
    KXXMLElement ea = written(a.get(), context.get());
    KXXMLElement eb = written(b.get(), context.get());
    KXXMLElement ec = written(c.get(), context.get());
    EXPECT_EQ(childNames(ea), (std::vector<std::string> { "originalMediaRef", "pathArrayMediaRef" }));
    EXPECT_EQ(refOf(ea, "pathArrayMediaRef"), refOf(eb, "pathArrayMediaRef"));
    EXPECT_NE(refOf(ea, "pathArrayMediaRef"), refOf(ec, "pathArrayMediaRef"));

    plat::Ref<KXUID> uid = KXUID::UIDWithString(refOf(ea, "pathArrayMediaRef"));
    plat::Ref<KXNewMedia> pathMedia = plat::make<KXExchangeImportContext>()->mediaForUID(uid.get());
    ASSERT_TRUE(pathMedia);
    EXPECT_EQ(pathMedia->mediaType(), "pathArray");
    EXPECT_EQ(pathMedia->mediaName(), std::optional<std::string>("Pic.pngpathArray"));

    // Without media nothing is written.
    auto empty = KXUserObject::defaultObject<KXImageObject>();
    EXPECT_TRUE(written(empty.get(), context.get()).children.empty());
}

TEST(ImageExchange, SettingsAreReadBackAndBadValuesLeftOut)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXNewMedia> media = pngMedia();
    plat::Ref<KXNewMedia> path = KXNewMedia::initWithDataNameType(
        quorDataForBinaryStoring(*plat::BezierPath::bezierPathWithRect({ 0, 0, 2, 1 })), std::string("p.path"), "path");
    auto context = plat::make<KXExchangeImportContext>();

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
        KXXMLElement missing { "borderPath", {}, {} };
        missing.setAttribute("refId", "not a uid");
        settings.children.push_back(missing);
        settings.children.push_back(border);
        element.children.push_back(settings);

        object->importLocalPropertiesFromXMLElementRepresentation(element, context.get());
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
        EXPECT_EQ(object->clipPathsAttributes()->clipPaths()[0]->bounds(), (plat::Rect { 0, 0, 0.5, 0.5 }));
    }
}
