/*
 * Makes a movie object from an animated GIF and carries it through exchange XML and web export.
 * Creation opens the picture once to check it, then hands that same source to the GIF unit, so the
 * bytes need no second opening. The state lies in two units: the GIF unit holds the picture, rate
 * and default frame size, the size unit holds the size on the slide, and both sizes start as the
 * pixel size. XML import records only the reference and leaves the picture unopened, while web
 * export decodes every frame it can.
 */
#include "deckcore/celmovie/KXGIFMovieObject.h"

#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/celmovie/KXGIFMovieNodeUnit.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/ImageSource.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

QUOR_DEFINE_CLASS(KXGIFMovieObject, "KXGIFMovieObject", [](plat::Class& c) { c.adopt(KXMediaObject::protocol()); })

namespace {

// Null when the role holds no size unit, so callers test the result before using it.
KXSizeNodeUnit* sizeUnitOf(KXGIFMovieObject& object)
{
    return plat::objectCast<KXSizeNodeUnit>(object.unitForRole(KXGIFMovieObjectSizeRole));
}

} // namespace

plat::Ref<KXGIFMovieObject> KXGIFMovieObject::initWithMedia(KXNewMedia* media)
{
    plat::Ref<KXGIFMovieObject> object = KXNode::node<KXGIFMovieObject>();
    // An object whose setup is refused is dropped here, so callers get either a complete movie or
    // null. No error is passed because none would be filled.
    if (!object || !object->initWithMediaError(media, nullptr)) return nullptr;
    return object;
}

bool KXGIFMovieObject::initWithMediaError(KXNewMedia* media, plat::Error*)
{
    // A refusal never fills the error: the next class (a still picture's) may take the item.
    if (!media || !media->mediaUID()) return false;
    std::optional<plat::Data> bytes = media->mediaData();
    if (!bytes || bytes->empty()) return false;
    plat::Ref<plat::ImageSource> source = plat::ImageSource::create(*bytes, { .shouldCache = false });
    // This count separates an animation from a still picture: a GIF with one image is refused, one
    // with two is accepted.
    if (!source || source->count() <= 1) return false;
    const plat::Value properties = source->propertiesAtIndex(0);
    const plat::Value& width = properties[plat::ImageSource::PixelWidthKey];
    const plat::Value& height = properties[plat::ImageSource::PixelHeightKey];
    // The first image's pixel size becomes the size of the whole movie, so a missing, zero or
    // negative side is refused before any unit is touched.
    if (!width.isNumber() || !height.isNumber() || width.asInt() <= 0 || height.asInt() <= 0) return false;
    return initWithFramesMediaCroppingPathFrameSizePrecachedSource(
        media->mediaUID(), nullptr, plat::Size(double(width.asInt()), double(height.asInt())), source.get());
}

bool KXGIFMovieObject::initWithFramesMediaCroppingPathFrameSizePrecachedSource(
    KXUID* uid, plat::BezierPath* croppingPath, plat::Size frameSize, plat::ImageSource* source)
{
    KXGIFMovieNodeUnit* unit = gifMovieUnit();
    if (!uid || !unit) return false;
    // A list of one, since the UID stands for the whole picture. With a source the unit makes its
    // identifiers and reads the rate now; with null both wait until the picture is opened.
    unit->setFramesMediaPrecachedSource({ plat::Ref<KXUID>(uid) }, source);
    unit->setDefaultFrameSize(frameSize);
    unit->setCroppingPath(croppingPath);
    // The size unit is optional: without one the movie still counts as set up.
    if (KXSizeNodeUnit* size = sizeUnitOf(*this)) size->setSize(frameSize);
    return true;
}

plat::Dictionary KXGIFMovieObject::defaultUnitClassNames() const
{
    plat::Dictionary names = KXCelMovieObject::defaultUnitClassNames();
    // The GIF unit takes the place of the cel unit. Leaving the cel role in would give the object
    // two movie units, and gifMovieUnit() looks only under the GIF role.
    names.remove(KXCelMovieObjectRole);
    names.set(KXGIFMovieObjectRole, "KXGIFMovieNodeUnit");
    return names;
}

KXGIFMovieNodeUnit* KXGIFMovieObject::gifMovieUnit() const
{
    // The const_cast lets const callers such as defaultSize() reach unitForRole(). A unit of
    // another class under the role comes out as null.
    return plat::objectCast<KXGIFMovieNodeUnit>(const_cast<KXGIFMovieObject*>(this)->unitForRole(KXGIFMovieObjectRole));
}

plat::Size KXGIFMovieObject::defaultSize() const
{
    KXGIFMovieNodeUnit* unit = gifMovieUnit();
    return unit ? unit->defaultFrameSize() : plat::Size();
}

// MARK: - Exchange XML

void KXGIFMovieObject::storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context)
{
    KXCelMovieObject::storeLocalPropertiesInXMLElementRepresentation(element, context);
    KXGIFMovieNodeUnit* unit = gifMovieUnit();
    if (!unit) return;
    // Three decimals are kept, so a rate of 14.2857 is written as "14.286".
    element.setAttribute("fps", plat::format("%.3f", { unit->framesPerSecond() }));
    element.setAttribute("defaultFrameSize", KXStringFromSize(unit->defaultFrameSize()));
    if (KXUID* uid = unit->animatedGIFMediaUID()) {
        auto* exportContext = plat::objectCast<KXiPadExportContext>(context);
        const std::string key = uid->stringValue();
        // An item already converted for this export goes before the library's. Either one is then
        // filed under the picture's original UID, so that a later lookup with the same key finds
        // it.
        plat::Ref<KXNewMedia> media(exportContext ? exportContext->convertedMediaForKey(key) : nullptr);
        if (!media) media = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid);
        if (media) {
            if (exportContext) {
                exportContext->setConvertedMediaForKey(media.get(), key);
                exportContext->addMedia(media.get());
            }
            // The reference is written only when an item was found, and it carries the original
            // UID even if a converted item took the picture's place.
            KXXMLElement reference { "mediaRef", {}, {} };
            reference.setAttribute("refId", key);
            element.children.push_back(std::move(reference));
        }
    }
    if (KXSizeNodeUnit* size = sizeUnitOf(*this)) element.setAttribute("frameSize", KXStringFromSize(size->size()));
}

void KXGIFMovieObject::importLocalPropertiesFromXMLElementRepresentation(
    const KXXMLElement& element, plat::Object* context)
{
    KXCelMovieObject::importLocalPropertiesFromXMLElementRepresentation(element, context);
    KXGIFMovieNodeUnit* unit = gifMovieUnit();
    if (!unit) return;
    if (const KXXMLElement* reference = element.firstChild("mediaRef")) {
        const std::string* refId = reference->attribute("refId");
        // A missing or empty refId leaves the unit without a picture, but the rate and sizes below
        // are still read.
        plat::Ref<KXUID> uid = refId && !refId->empty() ? KXUID::UIDWithString(*refId) : nullptr;
        if (uid) unit->setFramesMediaPrecachedSource({ uid }, nullptr);
    }
    // Frames a second, as the cel movie reads them; the picture's own delay replaces the rate
    // when its source is first made.
    if (const std::string* fps = element.attribute("fps")) {
        char* end = nullptr;
        const double rate = std::strtod(fps->c_str(), &end);
        // An end pointer that did not move means that no number was read. "12.000" gives 12, and
        // so does "12 fps", because trailing text is ignored; zero, negative, infinite and NaN
        // rates leave the present one.
        if (end != fps->c_str() && std::isfinite(rate) && rate > 0) unit->setFramesPerSecond(rate);
    }
    // The two sizes are read independently, and an absent attribute leaves its unit as it was. The
    // first is the size frames are presented at when decoded, the second the object's own size.
    if (const std::string* size = element.attribute("defaultFrameSize"))
        unit->setDefaultFrameSize(KXSizeFromString(*size));
    if (const std::string* size = element.attribute("frameSize"))
        if (KXSizeNodeUnit* sizeUnit = sizeUnitOf(*this)) sizeUnit->setSize(KXSizeFromString(*size));
}

// MARK: - Web export

plat::Value KXGIFMovieObject::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value base = KXCelMovieObject::HTML5DictionaryRepresentationInContext(context);
    // The base's entries are kept and extended; if it returns something other than a dictionary,
    // the result starts empty.
    plat::Dictionary dictionary = base.isDictionary() ? base.asDictionary() : plat::Dictionary();
    KXGIFMovieNodeUnit* unit = gifMovieUnit();
    if (!unit) return plat::Value(std::move(dictionary));
    auto* exportContext = plat::query<KXHTML5ExportContext>(context);
    dictionary.set("type", "imageSequence");
    plat::Array frames;
    // Copied, so that the loop does not rest on the unit's own list while frames are fetched from
    // that unit. This call also makes the identifiers when there are none yet.
    const std::vector<plat::Ref<KXUID>> uids = unit->framesMedia();
    for (size_t i = 0; i < uids.size(); ++i) {
        plat::Ref<plat::PlatformImage> image = unit->frameImageForMediaUID(uids[i].get());
        if (!image) continue;
        const plat::Data png = quorPNGRepresentation(*image);
        if (png.empty()) continue;
        // Every frame is written anew: the export names its media itself.
        plat::Ref<KXNewMedia> media = KXNewMedia::initWithDataNameType(png, std::string("frame"), "png");
        if (!media) continue;
        plat::Dictionary frame;
        frame.set("src", "Resources/" + KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(media.get()));
        // The position in the picture, not in the exported array: if the second of three frames
        // cannot be decoded, the entries carry "0" and "2".
        frame.set("index", std::to_string(i));
        frames.emplace_back(std::move(frame));
        // Without an export context the frames are still described in the dictionary, but their
        // PNG items are handed to nobody.
        if (exportContext) exportContext->addMedia(media.get());
    }
    dictionary.set("frames", plat::Value(std::move(frames)));
    // Read after framesMedia() on purpose: opening the picture there can replace the rate with the
    // one from its own delay.
    dictionary.set("fps", plat::format("%.3f", { unit->framesPerSecond() }));
    plat::Size size = sizeUnitOf(*this) ? sizeUnitOf(*this)->size() : plat::Size();
    // The web page gets the object's size from the size unit, not the pixel size of the frames; a
    // width of 320 is written as "320.0".
    dictionary.set("xSize", plat::format("%.1f", { size.width }));
    dictionary.set("ySize", plat::format("%.1f", { size.height }));
    return plat::Value(std::move(dictionary));
}
