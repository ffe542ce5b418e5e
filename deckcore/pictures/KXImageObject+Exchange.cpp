// The picture's exchange-XML children: "originalMediaRef" (the current media), "pathArrayMediaRef"
// (with two or more clip paths: their binary records as a keyed archive under "clipPaths", one
// media item per distinct data in an export, named after the picture with "pathArray", of type
// "pathArray"); read back: "originalMediaRef" (or "mediaRef"), "pathArrayMediaRef" (its paths
// replace the clip paths) and "imageSettings" ("borderPath" references added as object clip
// paths, "canBeHighlighted", "isBordered", "borderWidth", "borderColor"). A width that is not a
// finite, non-negative number and a colour with a part that is not a finite number are not taken;
// colour parts are held to 0…1.
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExchangeImportContext.h"
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"
#include "deckcore/util/geometry/NSBezierPath+KXCreationFromCGPath.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Path.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>

namespace {

// The media a reference names: through the import context when there is one, else the shared
// accessor's.
plat::Ref<KXNewMedia> referencedMedia(const KXXMLElement* reference, plat::Object* context)
{
    const std::string* refId = reference ? reference->attribute("refId") : nullptr;
    if (!refId || refId->empty()) return nullptr;
    return KXExchangeImportContext::mediaForReference(*refId, context);
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

} // namespace

// MARK: Writing

void KXImageObject::storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context)
{
    KXShadowedObject::storeLocalPropertiesInXMLElementRepresentation(element, context);
    KXNewMedia* current = media();
    if (!current) return;
    element.children.push_back(KXiPadExportContext::referenceElement("originalMediaRef", current));

    KXMutableClipPathsAttributes* clip = clipPathsAttributes();
    std::vector<plat::Ref<plat::BezierPath>> paths
        = clip ? clip->clipPaths() : std::vector<plat::Ref<plat::BezierPath>> {};
    if (paths.size() < 2) return;
    std::vector<plat::Ref<plat::Path>> graphicsPaths;
    for (const auto& path : paths) graphicsPaths.push_back(quorCGPath(*path));
    std::optional<plat::Array> records = quorBinaryDataArrayForStoringFromCGPaths(graphicsPaths);
    if (!records) return;
    plat::KeyedArchiver archiver;
    archiver.encodeValue(plat::Value(std::move(*records)), "clipPaths");
    const plat::Data archive = archiver.encodedData();
    if (archive.empty()) return;

    auto* exportContext = plat::objectCast<KXiPadExportContext>(context);
    plat::Ref<KXNewMedia> pathMedia(exportContext ? exportContext->mediaForPathData(archive) : nullptr);
    if (!pathMedia) {
        const std::string name = current->mediaName().value_or(std::string()) + "pathArray";
        pathMedia = KXNewMedia::initWithDataNameType(archive, name, "pathArray");
        if (pathMedia && exportContext) exportContext->setPathMediaForData(pathMedia.get(), archive);
    }
    if (!pathMedia) return;
    element.children.push_back(KXiPadExportContext::referenceElement("pathArrayMediaRef", pathMedia.get()));
    if (exportContext) exportContext->addMedia(pathMedia.get());
}

// MARK: Reading

std::vector<plat::Ref<plat::BezierPath>> KXImageObject::clipPathsWithPathArrayData(const plat::Data& data)
{
    plat::AutoreleasePool pool;
    // Only the standard value classes are made: the archive holds an array of data.
    plat::KeyedUnarchiver unarchiver(data);
    const plat::Value records = unarchiver.decodeValue("clipPaths");
    if (unarchiver.failed() || !records.isArray() || records.asArray().size() > MaxPathArrayCount) return {};
    // An archive stores a shared entry once however often the array names it, so the records are
    // counted as read, not as stored.
    size_t budget = MaxPathArrayRecordBytes;
    std::vector<plat::Ref<plat::BezierPath>> paths;
    for (const plat::Value& record : records.asArray()) {
        if (!record.isData() || record.asData().size() > budget) return {};
        budget -= record.asData().size();
        plat::Ref<plat::Path> graphicsPath = CGQuorPathCreateFromBinaryStoredData(record.asData());
        plat::Ref<plat::BezierPath> path = graphicsPath ? quorBezierPathWithCGPath(*graphicsPath) : nullptr;
        if (path && !path->isEmpty()) paths.push_back(std::move(path));
    }
    return paths;
}

void KXImageObject::importLocalPropertiesFromXMLElementRepresentation(
    const KXXMLElement& element, plat::Object* context)
{
    KXShadowedObject::importLocalPropertiesFromXMLElementRepresentation(element, context);
    plat::AutoreleasePool pool;
    plat::Ref<KXImageObject> keep(this);

    const KXXMLElement* reference = element.firstChild("originalMediaRef");
    if (!reference) reference = element.firstChild("mediaRef");
    if (plat::Ref<KXNewMedia> picture = referencedMedia(reference, context)) setMedia(picture.get());

    // The clip paths written with the picture (two or more) replace those it has now (a new
    // picture's outline); before the border settings, so turning the border on finds them.
    if (plat::Ref<KXNewMedia> pathMedia = referencedMedia(element.firstChild("pathArrayMediaRef"), context))
        if (std::optional<plat::Data> data = pathMedia->mediaData())
            if (std::vector<plat::Ref<plat::BezierPath>> paths = clipPathsWithPathArrayData(*data); !paths.empty())
                if (KXMutableClipPathsAttributes* clip = clipPathsAttributes()) {
                    clip->removeAllClipPaths();
                    for (const auto& path : paths) clip->addRelativeClipPath(path.get());
                }

    const KXXMLElement* settings = element.firstChild("imageSettings");
    if (!settings) return;
    for (const KXXMLElement& child : settings->children) {
        if (child.name != "borderPath") continue;
        plat::Ref<KXNewMedia> pathMedia = referencedMedia(&child, context);
        std::optional<plat::Data> data = pathMedia ? pathMedia->mediaData() : std::nullopt;
        if (!data) continue;
        plat::Ref<plat::BezierPath> path = quorBezierPathWithBinaryStoredData(*data);
        if (KXMutableClipPathsAttributes* clip = clipPathsAttributes(); clip && path && path->hasOnlyFinitePoints())
            clip->addObjectClipPath(path.get());
    }
    setCanBeHighlighted(KXExchangeBoolValue(settings->attribute("canBeHighlighted")));
    setBordered(KXExchangeBoolValue(settings->attribute("isBordered")));
    if (!isBordered()) return;
    if (const std::string* width = settings->attribute("borderWidth"))
        if (std::optional<double> value = KXExchangeFiniteNumber(*width); value && *value >= 0)
            setBorderWidth(float(*value));
    if (const std::string* color = settings->attribute("borderColor")) {
        std::vector<std::string> parts = split(*color, ',');
        if (parts.size() > 2) {
            double rgba[4] = { 0, 0, 0, 1 };
            const size_t used = parts.size() == 4 ? 4 : 3;
            bool finite = true;
            for (size_t i = 0; i < used && finite; ++i) {
                std::optional<double> value = KXExchangeFiniteNumber(parts[i]);
                finite = value.has_value();
                if (finite) rgba[i] = std::clamp(*value, 0.0, 1.0);
            }
            if (finite) setBorderColor(plat::Color::createSRGB(rgba[0], rgba[1], rgba[2], rgba[3]).get());
        }
    }
}

// The element the kind writes, for the import to make its objects.
namespace {
[[maybe_unused]] const bool registeredElement = [] {
    KXRegisterXMLElementClass("objImage", "KXImageObject");
    return true;
}();
} // namespace
