// The exchange XML of pictures and vector objects: an element tree described by the input, a
// property list of elements { "name": text, "attributes": { text: text }, "children": [ element ] }
// (the exporter gives the tree its text form; the core reads trees), imported into a new picture
// and a new line of the shared node support, each then exported again: neither direction may
// crash or read out of bounds, whatever the import set. The input is also taken as the bytes of
// a "pathArray" media item (a keyed archive of clip-path records under "clipPaths"), which a
// picture element names.
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/node/KXGenericNodeSupport.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/objects/KXUID.h"
#include "fuzz/ExchangeElements.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/runtime/AutoreleasePool.h"

namespace {

// A 2 × 2 picture, made once.
KXNewMedia* pictureMedia()
{
    static plat::Ref<KXNewMedia> media = [] {
        auto bitmap = plat::BitmapImageRep::create(2, 2, 8, 4, true, false, plat::DeviceRGBColorSpace);
        if (!bitmap) fuzz::fail("no bitmap");
        std::fill_n(bitmap->bitmapData(), 2 * bitmap->bytesPerRow(), uint8_t(200));
        return KXNewMedia::initWithDataNameType(
            bitmap->representationUsingType(plat::BitmapImageFileType::PNG), "Picture.png", "png");
    }();
    return media.get();
}

void importPicture(const KXXMLElement& element, KXGenericNodeSupport* support)
{
    plat::Ref<KXImageObject> picture = KXImageObject::initWithMedia(pictureMedia());
    if (!picture) fuzz::fail("no new picture");
    support->addNode(picture.get());
    picture->importLocalPropertiesFromXMLElementRepresentation(element, nullptr);
    KXXMLElement written { "objImage", {}, {} };
    picture->storeLocalPropertiesInXMLElementRepresentation(written, nullptr);
    support->removeNode(picture.get());
}

void importLine(const KXXMLElement& element, KXGenericNodeSupport* support)
{
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint({ 0, 0 });
    path->lineToPoint({ 40, 30 });
    plat::Ref<KXVectorGraphicsObject> line
        = KXVectorGraphicsObject::initWithBezierPathOriginAtPoint(path.get(), { 10, 10 });
    if (!line) fuzz::fail("no new line");
    support->addNode(line.get());
    line->importLocalPropertiesFromXMLElementRepresentation(element, nullptr);
    KXXMLElement written { "objVectorGraphics", {}, {} };
    line->storeLocalPropertiesInXMLElementRepresentation(written, nullptr);
    support->removeNode(line.get());
}

// The bytes as the clip paths' archive: read alone, then through a picture's import.
void importPathArray(const plat::Data& bytes, KXGenericNodeSupport* support)
{
    for (const auto& path : KXImageObject::clipPathsWithPathArrayData(bytes))
        if (!path->hasOnlyFinitePoints()) fuzz::fail("a clip path with a point that is not finite");
    plat::Ref<KXNewMedia> paths
        = KXNewMedia::initWithDataNameType(bytes, std::string("Picture.pngpathArray"), "pathArray");
    if (!paths || !paths->mediaUID()) return;
    KXXMLElement element { "objImage", {}, {} };
    KXXMLElement reference { "pathArrayMediaRef", {}, {} };
    reference.setAttribute("refId", paths->mediaUID()->stringValue());
    element.children.push_back(std::move(reference));
    importPicture(element, support);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    const plat::Data bytes(data, size);
    KXGenericNodeSupport* support = KXGenericNodeSupport::sharedNodeSupport();
    importPathArray(bytes, support);
    const plat::Value input = plat::PropertyList::read(bytes);
    if (!input.isDictionary()) return 0;
    const KXXMLElement element = fuzz::exchangeElementFrom(input);
    importPicture(element, support);
    importLine(element, support);
    return 0;
}
