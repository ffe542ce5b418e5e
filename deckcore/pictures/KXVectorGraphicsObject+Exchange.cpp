// The vector object's exchange-XML child "vectorGrpahicsSettings" (spelled so): "lineWidth"
// ("%.1f"), "outlineColor" (a gradient's element, a texture's PNG media item, or "color" with the
// calibrated RGB parts written "%.8f", 0, 0, 0, 1 for a colour without RGB parts), "fillColor" (the
// fill's colour element) and "borderPath" (the path's binary form as a media item of the export,
// shared by objects of equal paths).
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExchangeImportContext.h"
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/graphics/KXGradientColor.h"
#include "deckcore/util/graphics/NSColor+EXColorValue.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

// Writing and reading share this text. Changing it would leave elements already written under it
// unread.
constexpr const char* kSettingsName = "vectorGrpahicsSettings";

// Used for both writing and reading, so that the numbers in a "color" text mean the same colour on
// the way back.
plat::Ref<plat::ColorSpace> calibratedRGB()
{
    return plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB);
}

// The parts of a "color" text: each must be a finite number; held within 0…1.
std::optional<std::vector<double>> colorParts(const std::string& text)
{
    std::vector<double> parts;
    size_t start = 0;
    while (true) {
        // For the last part comma is npos, and npos - start is still long enough for substr to
        // take the rest. "0.5,2,-1" gives 0.5, 1 and 0.
        const size_t comma = text.find(',', start);
        std::optional<double> value = KXExchangeFiniteNumber(text.substr(start, comma - start));
        if (!value) return std::nullopt;
        parts.push_back(std::clamp(*value, 0.0, 1.0));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

plat::Ref<plat::Image> imageOfMediaWithRefId(const std::string& refId, plat::Object* context)
{
    // An unknown reference, media without data and empty data all end in null, so callers have one
    // case to test.
    plat::Ref<KXNewMedia> media = KXExchangeImportContext::mediaForReference(refId, context);
    std::optional<plat::Data> data = media ? media->mediaData() : std::nullopt;
    return data && !data->empty() ? plat::Image::createWithData(*data) : nullptr;
}

} // namespace

// MARK: Writing

void KXVectorGraphicsObject::storeLocalPropertiesInXMLElementRepresentation(
    KXXMLElement& element, plat::Object* context)
{
    KXShadowedObject::storeLocalPropertiesInXMLElementRepresentation(element, context);
    plat::AutoreleasePool pool;
    plat::Ref<KXVectorGraphicsObject> keep(this);
    // Null for another kind of context. The elements are then still written, but no media item is
    // looked up in an export or added to one.
    auto* exportContext = plat::objectCast<KXiPadExportContext>(context);
    const std::string uidText = quorUID() ? quorUID()->stringValue() : std::string();
    KXVectorGraphics* model = vg();
    KXXMLElement settings { kSettingsName, {}, {} };

    char number[64];
    // One decimal is kept: a width of 1.26 goes out as 1.3 and is read back as that. Without a
    // model 1.0 is written.
    std::snprintf(number, sizeof number, "%.1f", model ? model->quorLineWidth() : 1.0);
    settings.setAttribute("lineWidth", number);

    KXXMLElement outline { "outlineColor", {}, {} };
    if (plat::Color* color = model ? model->strokeColor() : nullptr) {
        // A gradient is itself a colour, so it is tested before the pattern and the plain colour.
        // One that cannot be stored writes nothing and does not fall back to a plain colour.
        if (auto* gradient = plat::objectCast<KXGradientColor>(color)) {
            KXColor* value = gradient->quorKXColor();
            if (value && value->canBeStoredAsXMLElement()) {
                KXXMLElement colorElement = value->xmlElementRepresentationInContext();
                if (!colorElement.attributes.empty()) outline.children.push_back(std::move(colorElement));
            }
        } else if (color->pattern()) {
            const std::string name = uidText + "_textureImage.png";
            plat::Ref<KXNewMedia> media = exportContext ? exportContext->convertedMediaForKey(name) : nullptr;
            // The image is encoded only when the export has no item under this name yet. If there
            // is no image or the PNG comes out empty, media stays null and no reference is
            // written.
            if (!media)
                if (plat::Ref<plat::Image> image = KXPatternImageOfColor(color)) {
                    const plat::Data png = image->encode(plat::ImageFileType::PNG);
                    if (!png.empty()) media = KXNewMedia::initWithDataNameType(png, name, "png");
                    if (media && exportContext) exportContext->setConvertedMediaForKey(media.get(), name);
                }
            if (media) {
                if (exportContext) exportContext->addMedia(media.get());
                outline.children.push_back(KXiPadExportContext::referenceElement("textureMediaRef", media.get()));
            }
        } else {
            std::array<double, 4> rgba { 0, 0, 0, 1 };
            // Exactly four parts are required before the loop copies them; otherwise the opaque
            // black set above is written.
            if (plat::Ref<plat::Color> calibrated = color->convertedTo(calibratedRGB());
                calibrated && calibrated->numberOfComponents() == 4)
                for (size_t i = 0; i < 4; ++i) rgba[i] = calibrated->components()[i];
            // Four parts within 0…1 take 10 characters each, 43 with the commas, so the buffer
            // leaves ample room. snprintf cuts off what would not fit.
            char text[160];
            std::snprintf(text, sizeof text, "%.8f,%.8f,%.8f,%.8f", rgba[0], rgba[1], rgba[2], rgba[3]);
            outline.setAttribute("color", text);
        }
    }
    // An empty element must not be written: the import would take it as a null stroke colour,
    // whereas a missing one leaves the model's colour alone.
    if (!outline.children.empty() || !outline.attributes.empty()) settings.children.push_back(std::move(outline));

    // Just a fill that is a KXColor is written; graphics of another kind leave no trace in the
    // XML.
    if (auto* fill = plat::objectCast<KXColor>(backgroundGraphics()); fill && fill->canBeStoredAsXMLElement()) {
        KXXMLElement colorElement = fill->xmlElementRepresentationInContext();
        if (!colorElement.attributes.empty()) {
            KXXMLElement fillElement { "fillColor", {}, {} };
            fillElement.children.push_back(std::move(colorElement));
            settings.children.push_back(std::move(fillElement));
        }
    }

    if (plat::BezierPath* path = model ? model->path() : nullptr) {
        const plat::Data pathData = quorDataForBinaryStoring(*path);
        if (!pathData.empty()) {
            // The bytes of the path are the key. The first object with a given outline makes the
            // item under its own name, and later ones find it here.
            plat::Ref<KXNewMedia> pathMedia = exportContext ? exportContext->mediaForPathData(pathData) : nullptr;
            if (!pathMedia) {
                pathMedia = KXNewMedia::initWithDataNameType(pathData, uidText + "_vg_borderPath.path", "path");
                if (pathMedia && exportContext) exportContext->setPathMediaForData(pathMedia.get(), pathData);
            }
            if (pathMedia) {
                if (exportContext) exportContext->addMedia(pathMedia.get());
                settings.children.push_back(KXiPadExportContext::referenceElement("borderPath", pathMedia.get()));
            }
        }
    }
    // Appended even when it holds nothing but the line width.
    element.children.push_back(std::move(settings));
}

// MARK: Reading

void KXVectorGraphicsObject::importLocalPropertiesFromXMLElementRepresentation(
    const KXXMLElement& element, plat::Object* context)
{
    KXShadowedObject::importLocalPropertiesFromXMLElementRepresentation(element, context);
    const KXXMLElement* settings = element.firstChild(kSettingsName);
    KXVectorGraphics* model = vg();
    if (!settings || !model) return;
    plat::AutoreleasePool pool;
    plat::Ref<KXVectorGraphicsObject> keep(this);
    // The object and its model are both held until the import ends, so the plain model pointer
    // stays valid whatever the setters release.
    plat::Ref<KXVectorGraphics> keepModel(model);

    if (const std::string* width = settings->attribute("lineWidth"))
        if (std::optional<double> value = KXExchangeFiniteNumber(*width); value && *value >= 0)
            model->setQuorLineWidth(*value);

    if (const KXXMLElement* outline = settings->firstChild("outlineColor")) {
        plat::Ref<plat::Color> color;
        bool readable = true;
        // The first form present decides, in the order gradient, texture, text; a texture whose
        // image cannot be had does not fall back to the "color" text.
        if (const KXXMLElement* gradient = outline->firstChild(KXColor::xmlElementName())) {
            auto value = plat::make<KXColor>();
            value->importFromXMLElementRepresentationInContext(gradient);
            color = KXGradientColor::gradientColorWithKXColor(value);
        } else if (const KXXMLElement* texture = outline->firstChild("textureMediaRef")) {
            const std::string* refId = texture->attribute("refId");
            plat::Ref<plat::Image> image = refId ? imageOfMediaWithRefId(*refId, context) : nullptr;
            color = image ? KXColorWithPatternImage(image) : nullptr;
        } else if (const std::string* text = outline->attribute("color")) {
            std::optional<std::vector<double>> parts = colorParts(*text);
            // A part that is not a number sets no colour at all; fewer than three parts is none.
            if (!parts)
                readable = false;
            else if (parts->size() >= 3) {
                // Only a count of exactly four supplies the alpha: "1,0,0,0.5" is a half
                // transparent red, "1,0,0" an opaque one. With five parts or more the alpha is 1
                // as well.
                const double components[4]
                    = { (*parts)[0], (*parts)[1], (*parts)[2], parts->size() == 4 ? (*parts)[3] : 1.0 };
                color = plat::Color::create(calibratedRGB(), components);
            }
        }
        // Null is passed on deliberately: a missing texture or the two parts of "0.1,0.2" set a
        // null stroke colour, while an unreadable number skips the call and keeps the old one.
        if (readable) model->setQuorStrokeColor(color.get());
    }

    if (const KXXMLElement* fill = settings->firstChild("fillColor"))
        if (const KXXMLElement* colorElement = fill->firstChild(KXColor::xmlElementName())) {
            auto value = plat::make<KXColor>();
            value->importFromXMLElementRepresentationInContext(colorElement);
            // Set on the object and not on the model, since the fill belongs to the node data.
            setBackgroundGraphics(value.get());
        }

    // Every step must succeed before the model is touched; a missing reference, missing or empty
    // data or an unreadable path keeps the present outline.
    if (const KXXMLElement* border = settings->firstChild("borderPath"))
        if (const std::string* refId = border->attribute("refId"))
            if (plat::Ref<KXNewMedia> media = KXExchangeImportContext::mediaForReference(*refId, context))
                if (std::optional<plat::Data> data = media->mediaData(); data && !data->empty())
                    if (plat::Ref<plat::BezierPath> path = quorBezierPathWithBinaryStoredData(*data))
                        model->setBezierPath(path.get());
}

// The element the kind writes, for the import to make its objects.
namespace {
// The constant exists for its initialiser, which registers the element name while the program's
// statics are set up. The class is given by name, so the text must match the one in its
// QUOR_DEFINE_CLASS.
[[maybe_unused]] const bool registeredElement = [] {
    KXRegisterXMLElementClass("objShape", "KXVectorGraphicsObject");
    return true;
}();
} // namespace
