// The line-ending and dash catalogues. The bytes are read two ways:
// - as a catalogue's SVG file (through the SVG recorder): the description an entry would get
//   ({"extraSVGRep" → the list}) is made into a path by the property-list loading, placed as an
//   ending is (line width 2, even-odd, moved down by half its height) and drawn as the entries'
//   previews are: the ending turned and scaled to the preview's height, filled or stroked, and the
//   path stroked as a dash sample. A filled ending is one whose list has a "fill" attribute;
// - as a catalogue's property list ("List", "Defaults", "DefaultItem"), given to both catalogues
//   (installed as the shared ones, so that the defaults reach the entries): every entry's path,
//   filled flag, dash text and preview are made, and entries compare equal to themselves with the
//   same hash. The default item, when listed, comes first.
// Any bytes are read or refused without harm.
#include "deckcore/pictures/KXSVGRepRecorder.h"
#include "deckcore/pictures/KXVectorGraphicsLineDashInfoObjectProvider.h"
#include "deckcore/pictures/KXVectorGraphicsLineEndingInfoObjectProvider.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/xml/XMLParser.h"

#include <cmath>
#include <numbers>

namespace {

void draw(
    const plat::BezierPath& path, size_t width, size_t height, double angle, double scale, plat::Point at, bool filled)
{
    auto context = plat::BitmapContext::create(
        nullptr, width, height, 8, 0, plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!context) return;
    context->translateCTM(at.x, at.y);
    context->scaleCTM(scale, scale);
    context->rotateCTM(angle);
    auto cgPath = quorCGPath(path);
    if (!cgPath) return;
    context->setLineWidth(path.lineWidth());
    context->addPath(*cgPath);
    if (filled)
        context->eoFillPath();
    else
        context->strokePath();
}

bool hasFillAttribute(const plat::Value& representation)
{
    for (const plat::Value& element : representation.asArray())
        for (const auto& [name, attributes] : element.asDictionary())
            if (attributes.asDictionary().contains("fill")) return true;
    return false;
}

template <class Provider> void readAsCatalogue(const plat::Value& list)
{
    auto provider = plat::make<Provider>();
    provider->initWithPropertyList(list);
    KXInfoObjectProvider::ScopedSharedProvider scope(Provider::classObject(), provider.get());
    const auto& objects = provider->objects();
    const std::string& defaultItem = provider->defaultItem();
    if (provider->namedObject(defaultItem) && objects.front().get() != provider->namedObject(defaultItem))
        fuzz::fail("the default item is not first");
    for (const auto& object : objects) {
        if (object->ownerCount() != 1) fuzz::fail("a listed entry is not held by its catalogue");
        if (!object->isEqual(object.get())) fuzz::fail("an entry differs from itself");
        const size_t hash = object->hash();
        if constexpr (std::is_same_v<Provider, KXVectorGraphicsLineEndingInfoObjectProvider>) {
            auto* entry = static_cast<KXVectorGraphicsLineEndingInfoObject*>(object.get());
            (void)entry->path();
            (void)entry->isFilled();
            (void)entry->image();
            if (entry->hash() != hash) fuzz::fail("an ending's hash changed once its outline was made");
        } else {
            auto* entry = static_cast<KXVectorGraphicsLineDashInfoObject*>(object.get());
            if (!entry->path()) fuzz::fail("a dash entry without a path");
            (void)entry->lineDashString();
            (void)entry->image();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    const plat::Value list = plat::PropertyList::read(fuzz::bytes(data, size));
    if (list.isDictionary()) {
        readAsCatalogue<KXVectorGraphicsLineEndingInfoObjectProvider>(list);
        readAsCatalogue<KXVectorGraphicsLineDashInfoObjectProvider>(list);
    }

    KXSVGRepRecorder recorder;
    auto parser = plat::XMLParser::parserWithData(plat::Data(data, size));
    plat::Value representation = recorder.recordFromParser(*parser);
    if (representation.isNull()) return 0;

    plat::Value description = plat::Value::dict({ { "extraSVGRep", representation } });
    bool mixed = false;
    bool filled = isExtraSVGRepFilledIsMixed(description, &mixed);
    if (filled != hasFillAttribute(representation)) fuzz::fail("the filled flag does not follow the fill attributes");

    plat::Value stored = plat::Value::dict({ { EXClassNameKey, "NSBezierPath" }, { "extraSVGRep", representation } });
    auto path = objectWithExtraDictionary<plat::BezierPath>(stored);
    if (!path) fuzz::fail("a recorded list does not load as a path");

    // The dash sample: the path stroked as it is.
    draw(*path, 120, 12, 0, 1, { 2, 6 }, false);

    // The ending: extending along x from the origin, centred on it.
    path->setLineWidth(2);
    path->setWindingRule(plat::FillRule::EvenOdd);
    plat::Rect bounds = path->elementCount() >= 2 ? path->bounds() : plat::Rect {};
    path->transformUsingAffineTransform(plat::transformMakeTranslation(0, -bounds.size.height / 2));
    double scale = bounds.size.height > 0 ? 8 / bounds.size.height : 1;
    if (!std::isfinite(scale)) scale = 1;
    draw(*path, 60, 12, std::numbers::pi, scale, { 2 + bounds.size.width * scale, 6 }, filled);
    return 0;
}
