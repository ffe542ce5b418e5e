// The written forms of a cel movie besides the stored stack: the exchange element
// "objCelMovie" and the web export's "imageSequence" dictionary, with the transparent colour
// removed from frames the export writes.
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/celmovie/KXCelMovieNodeUnit.h"
#include "deckcore/celmovie/KXCelMovieObject.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Storing and importing compare this with XMLElementName(), so an object that writes another
// element gets only the base class's handling from these methods.
constexpr const char* kElementName = "objCelMovie";

KXSizeNodeUnit* sizeUnitOf(KXCelMovieObject& object)
{
    return plat::objectCast<KXSizeNodeUnit>(object.unitForRole(KXCelMovieObjectSizeRole));
}

// The frames a second of an "fps" attribute: what the writer means. Missing, not a number, or a
// rate that the written form ("%.3f") cannot carry (0 and below a thousandth) give the
// default 12.
double framesPerSecondFromText(const std::string* text)
{
    if (!text) return 12.0;
    char* end = nullptr;
    // strtod stops at the first character that does not fit, so "24 fps" reads as 24. An unmoved
    // end pointer means that no number was found, and "inf" or "nan" parse but fail the finite
    // test.
    const double rate = std::strtod(text->c_str(), &end);
    if (end == text->c_str() || !std::isfinite(rate)) return 12.0;
    // Formats the rate as the writer would and reads it back: 0.0004 becomes "0.000" and gives 12,
    // while 0.0006 becomes "0.001" and is kept as 0.0006. The sign is ignored here and dropped
    // later by setFramesPerSecond.
    if (std::strtod(plat::format("%.3f", { std::fabs(rate) }).c_str(), nullptr) == 0) return 12.0;
    return rate;
}

} // namespace

void KXCelMovieObject::storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context)
{
    KXConcreteCardObject::storeLocalPropertiesInXMLElementRepresentation(element, context);
    if (std::strcmp(XMLElementName(), kElementName) != 0) return;
    KXCelMovieNodeUnit* unit = celMovieUnit();
    if (!unit) return;
    element.setAttribute("fps", plat::format("%.3f", { unit->framesPerSecond() }));
    element.setAttribute("defaultFrameSize", KXStringFromSize(unit->defaultFrameSize()));
    auto* exportContext = plat::objectCast<KXiPadExportContext>(context);
    KXNewMediaAccessor* accessor = KXNewMediaAccessor::sharedMediaAccessor();
    for (const plat::Ref<KXUID>& uid : unit->framesMedia()) {
        if (!uid) continue;
        const std::string key = uid->stringValue();
        // With an export context, media already recorded for this UID takes precedence over the
        // accessor's. A first lookup is recorded under the UID's string, so later frames or movies
        // with the same UID refer to the same item.
        plat::Ref<KXNewMedia> media(exportContext ? exportContext->convertedMediaForKey(key) : nullptr);
        if (!media) {
            media = accessor->mediaForUID(uid.get());
            if (media && exportContext) exportContext->setConvertedMediaForKey(media.get(), key);
        }
        // A frame whose media cannot be found is left out, so the element may hold fewer
        // references than the movie has frames.
        if (!media) continue;
        // Without a context the reference is still written, but nothing gathers the media it
        // points to.
        if (exportContext) exportContext->addMedia(media.get());
        element.children.push_back(KXiPadExportContext::referenceElement("mediaRef", media.get()));
    }
    // This is the object's present size, which may differ from defaultFrameSize after a resize.
    plat::Size size = sizeUnitOf(*this) ? sizeUnitOf(*this)->size() : plat::Size();
    element.setAttribute("frameSize", KXStringFromSize(size));
}

void KXCelMovieObject::importLocalPropertiesFromXMLElementRepresentation(
    const KXXMLElement& element, plat::Object* context)
{
    KXConcreteCardObject::importLocalPropertiesFromXMLElementRepresentation(element, context);
    if (std::strcmp(XMLElementName(), kElementName) != 0) return;
    KXCelMovieNodeUnit* unit = celMovieUnit();
    if (!unit) return;
    std::vector<plat::Ref<KXUID>> frames;
    for (const KXXMLElement& child : element.children) {
        if (child.name != "mediaRef") continue;
        const std::string* refId = child.attribute("refId");
        // References without a usable ID are skipped, and the remaining frames close up in their
        // written order.
        if (!refId || refId->empty()) continue;
        if (plat::Ref<KXUID> uid = KXUID::UIDWithString(*refId)) frames.push_back(std::move(uid));
    }
    // Both setters recompute the play range, so the import ends with the whole movie. With 48
    // frames on a unit at 12 a second, the first call gives 0 to 4 seconds; "24.000" then makes it
    // 0 to 2.
    unit->setFramesMedia(frames);
    unit->setFramesPerSecond(framesPerSecondFromText(element.attribute("fps")));
    const std::string* defaultSize = element.attribute("defaultFrameSize");
    // A missing size attribute resets the size instead of keeping the one the new object started
    // with.
    unit->setDefaultFrameSize(defaultSize ? KXSizeFromString(*defaultSize) : plat::Size());
    const std::string* frameSize = element.attribute("frameSize");
    if (KXSizeNodeUnit* size = sizeUnitOf(*this))
        size->setSize(frameSize ? KXSizeFromString(*frameSize) : plat::Size());
}

plat::Value KXCelMovieObject::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value base = KXConcreteCardObject::HTML5DictionaryRepresentationInContext(context);
    KXCelMovieNodeUnit* unit = celMovieUnit();
    if (!unit) return base;
    plat::Dictionary dictionary = base.isDictionary() ? base.asDictionary() : plat::Dictionary();
    auto* exportContext = plat::query<KXHTML5ExportContext>(context);
    auto* transparent = plat::query<KXTransparentColorAttributes>(this);
    // Both conditions matter: the object must offer transparency attributes and have the colour
    // switched on. applyTransparentColorToImageWithMedia does not test the switch itself.
    const bool removesColor = transparent && transparent->isTransparentColorEnabled();
    KXNewMediaAccessor* accessor = KXNewMediaAccessor::sharedMediaAccessor();
    dictionary.set("type", "imageSequence");
    plat::Array frames;
    const std::vector<plat::Ref<KXUID>> uids = unit->framesMedia();
    for (size_t i = 0; i < uids.size(); ++i) {
        plat::Ref<KXUID> uid = uids[i];
        plat::Ref<KXNewMedia> media = uid ? accessor->mediaForUID(uid.get()) : nullptr;
        if (!media) continue;
        std::string source;
        if (removesColor) {
            plat::Ref<plat::PlatformImage> cleaned = applyTransparentColorToImageWithMedia(media.get());
            media = cleaned ? KXNewMedia::mediaWithImage(cleaned.get()) : nullptr;
            if (!media) continue;
            // The cleaned picture is registered under its own UID. Under the original's, another
            // object showing the same frame without colour removal would pick up the cleaned file.
            uid = media->mediaUID();
        } else if (exportContext) {
            // The recorded name already carries the "Resources/" prefix added below, so it is used
            // as it stands, and the media was added when the name was recorded.
            if (const std::string* known = exportContext->mediaNameForUID(uid.get())) source = *known;
        }
        if (source.empty()) {
            const std::string name = KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(media.get());
            if (name.empty()) continue;
            source = "Resources/" + name;
            if (exportContext) {
                exportContext->addUIDWithMediaName(uid.get(), source);
                exportContext->addMedia(media.get());
            }
        }
        plat::Dictionary frame;
        frame.set("src", source);
        // The index is the position in the full frame list, so skipped frames leave gaps: if the
        // second of three has no media, the entries carry "0" and "2".
        frame.set("index", std::to_string(i));
        frames.emplace_back(std::move(frame));
    }
    dictionary.set("frames", plat::Value(std::move(frames)));
    // Numbers go out as text with fixed decimals: a rate of 12 as "12.000", a width of 320 as
    // "320.0".
    dictionary.set("fps", plat::format("%.3f", { unit->framesPerSecond() }));
    plat::Size size = sizeUnitOf(*this) ? sizeUnitOf(*this)->size() : plat::Size();
    dictionary.set("xSize", plat::format("%.1f", { size.width }));
    dictionary.set("ySize", plat::format("%.1f", { size.height }));
    return plat::Value(std::move(dictionary));
}

plat::Ref<plat::PlatformImage> KXCelMovieObject::applyTransparentColorToImageWithMedia(KXNewMedia* media)
{
    // Null comes back only when there is no picture to start from or the removal itself yields
    // none; without a colour the picture is returned unchanged.
    plat::Ref<plat::PlatformImage> picture = media ? media->image() : nullptr;
    if (!picture) return picture;
    auto* transparent = plat::query<KXTransparentColorAttributes>(this);
    plat::Color* color = transparent ? transparent->transparentColor() : nullptr;
    if (!color) return picture;
    return KXImageCopyRemovingColor(color, picture.get(), transparent->hueTolerance(), transparent->chromaTolerance(),
        transparent->lightnessTolerance());
}

// The element the kind writes, for the import to make its objects.
namespace {
// The initializer runs during static initialization, before any import can look up an element, and
// the constant exists only to trigger it. Classes are given by name, so their headers are not
// needed here.
[[maybe_unused]] const bool registeredElement = [] {
    KXRegisterXMLElementClass("objCelMovie", "KXCelMovieObject");
    KXRegisterXMLElementClass("objGIFMovie", "KXGIFMovieObject");
    return true;
}();
} // namespace
