// The SVG files of the line-ending and dash catalogues: the bytes are read as a catalogue file
// is (through the SVG recorder), and the description an entry would get ({"extraSVGRep" → the
// list}) is made into a path by the property-list loading, placed as an ending is (line width 2,
// even-odd, moved down by half its height) and drawn as the entries' previews are: the ending
// turned and scaled to the preview's height, filled or stroked, and the path stroked as a dash
// sample. Any bytes are read or refused without harm, and a filled ending is one whose list has
// a "fill" attribute.
#include "deckcore/objects/KXSVGRepRecorder.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "fuzz/FuzzSupport.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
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
