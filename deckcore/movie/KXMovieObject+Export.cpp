// The movie object in the tablet and web exports: which of its features the targets cannot show,
// the picture of its first frame, its movie converted for each target, the dictionary that
// describes it to the web player, and the sprite sheets that stand in for a movie with
// transparency there. The frames and conversions themselves are in KXMovieExport.cpp.
//
// The context is any object answering KXExportContext: the tablet export's KXiPadExportContext or
// the web export's driver (KXHTML5ExportContext).
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/media/KXMovie+KXExtensions.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/movie/KXMovieExport.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/EventQueue.h"

#include <map>

namespace {

// Answers the questions an export asks of a movie object and builds what it takes away. The
// methods read the object's media, range, geometry and keying, and hand them to the free functions
// that grab frames and convert. The web description ties them together: an opaque movie becomes a
// video file with a poster, reused through the context by media UID, while any other becomes
// sprite sheets with an optional sound file. While the program's static objects are set up, this
// code also installs the first-frame provider that the exchange writer calls.
std::string exportText(const char* key) { return KXExportText(key); }

const char* exportFlag(bool value) { return value ? "1" : "0"; }

bool isElectronicBook(const KXExportContext* context)
{
    // No context counts as not being the electronic book, so the choices below fall to the
    // ordinary web target.
    return context && context->documentType() == KXiBooksAuthorDocumentType;
}

} // namespace

namespace {

// The object the movie's export speaks to (it answers KXExportContext: the tablet export's context
// or the web export's driver), or null.
plat::Ref<plat::Object> exportContextObject(plat::Object* context)
{
    // A context that does not answer the interface is treated as none: the work still goes on, but
    // nothing is registered with it. The answered reference holds the context for as long as the
    // caller keeps it.
    if (plat::query<KXExportContext>(context)) return plat::Ref<plat::Object>(context);
    return {};
}

// The first frame's picture for the object's exchange element.
[[maybe_unused]] const bool registered = [] {
    // The constant exists only so that its initialiser runs this call during static
    // initialisation; its value is never read.
    KXMovieObject::setFirstFramePNGProvider([](KXMovieObject* object) -> std::optional<plat::Data> {
        plat::Data png = object->firstFramePNGRepresentation();
        // An empty picture is turned into no picture, so the writer does not make a media item
        // without bytes.
        if (png.empty()) return std::nullopt;
        return png;
    });
    return true;
}();

} // namespace

// MARK: - Features the targets cannot show

bool KXMovieObject::hasiPadUnsupportedFunctionality()
{
    // Scenes are what the movie adds to the base class's own reasons.
    return KXMovieObjectBase::hasiPadUnsupportedFunctionality() || isQuorPanoramaObject() || isQuorQTVR();
}

std::optional<std::vector<std::string>> KXMovieObject::iPadUnsupportedFunctionalityDescription()
{
    std::vector<std::string> descriptions
        = KXMovieObjectBase::iPadUnsupportedFunctionalityDescription().value_or(std::vector<std::string>());
    // An object that is both kinds of scene is described once, as a panorama.
    if (isQuorPanoramaObject())
        descriptions.push_back(exportText("KXiPadUnsupportedFeaturePanoramaMovie"));
    else if (isQuorQTVR())
        descriptions.push_back(exportText("KXiPadUnsupportedFeatureQTVR"));
    // Answers no value rather than an empty list, so a caller can test the optional alone.
    if (descriptions.empty()) return std::nullopt;
    return descriptions;
}

bool KXMovieObject::canBeExportedToHTML5DocumentType(const std::string&)
{
    // The document type is ignored: scenes are refused for every type.
    return !isQuorPanoramaObject() && !isQuorQTVR();
}

std::string KXMovieObject::HTML5UnsupportedFunctionalityDescription()
{
    // Anything that is not a panorama gets the QTVR text, so the answer has meaning only after
    // canBeExportedToHTML5DocumentType has answered false.
    return exportText(
        isQuorPanoramaObject() ? "KXHTML5UnsupportedFeaturePanoramaMovie" : "KXHTML5UnsupportedFeatureQTVR");
}

bool KXMovieObject::hasEnabledTransparentColorForExport()
{
    auto* transparent = plat::query<KXTransparentColorAttributes>(this);
    return transparent && transparent->isTransparentColorEnabled();
}

bool KXMovieObject::hasPlayRangeDifferentFromMovie()
{
    KXMovie* opened = movie();
    // Compares the range of the opened movie with the one set on the object. Without a movie there
    // is nothing to differ from, and the answer is false.
    return opened && !KXEqualTimeRanges(opened->playRange(), quorPlayRange());
}

bool KXMovieObject::hasVolumeUnsupportedInDocumentType(const std::string& documentType)
{
    KXMovie* opened = movie();
    // Only the electronic book is concerned, and the comparison is exact: a volume of 0.5 counts
    // as unsupported, 1 does not.
    return documentType == KXiBooksAuthorDocumentType && opened && opened->volume() != 1.0f;
}

plat::Value KXMovieObject::HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType)
{
    // Card objects add no features of their own yet: the list starts empty.
    plat::Array features;
    // The order of these tests is the order of the texts in the answered list.
    if (hasEnabledTransparentColorForExport())
        features.emplace_back(exportText("KXHTML5UnsupportedFeatureTransparentMovie"));
    if (hasPlayRangeDifferentFromMovie())
        features.emplace_back(exportText("KXHTML5UnsupportedFeatureMovieObjectRange"));
    if (hasVolumeUnsupportedInDocumentType(documentType))
        features.emplace_back(exportText("KXHTML5UnsupportedFeatureMovieObjectVolume"));
    return plat::Value(std::move(features));
}

bool KXMovieObject::hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType)
{
    // The last three tests are the ones that fill the list above. A feature added to one method
    // has to be added to the other, or the yes-or-no answer and the list disagree.
    return KXMovieObjectBase::hasUnsupportedHTML5FeaturesForDocumentType(documentType)
        || hasEnabledTransparentColorForExport() || hasPlayRangeDifferentFromMovie()
        || hasVolumeUnsupportedInDocumentType(documentType);
}

// MARK: - Pictures of frames

KXMovieExportFrameStyle KXMovieObject::exportFrameStyle(bool forSpriteSheets)
{
    KXMovieExportFrameStyle style;
    // The web description takes its "xSize" and "ySize" from the same rounding of the same
    // rectangle, so the two must change together.
    style.movieRect = plat::rectIntegral(movieRect());
    style.relativeSourceRect = relativeMovieSourceRect();
    if (auto* geometry = plat::query<KXGeometryAttributes>(this)) {
        style.flippedHorizontally = geometry->isFlippedHorizontally();
        style.flippedVertically = geometry->isFlippedVertically();
    }
    // Scenes are never keyed.
    if (isQuorQTVR() || isQuorPanoramaObject() || !hasEnabledTransparentColorForExport()) return style;
    // Cannot be null here: hasEnabledTransparentColorForExport made the same query and answered
    // true.
    auto* transparent = plat::query<KXTransparentColorAttributes>(this);
    KXMovie* opened = movie();
    // An animated GIF does not use the colour chosen on the object: its sprite sheets key white
    // and its still picture keys clear. The tolerances below are the object's in either case.
    if (opened && opened->isAnimatedGifMovie())
        style.keyColor = forSpriteSheets ? plat::Color::white() : plat::Color::clear();
    else
        style.keyColor = plat::Ref<plat::Color>(transparent->transparentColor());
    style.hueTolerance = transparent->hueTolerance();
    style.chromaTolerance = transparent->chromaTolerance();
    style.lightnessTolerance = transparent->lightnessTolerance();
    return style;
}

plat::Data KXMovieObject::firstFramePNGRepresentation()
{
    KXMovie* opened = movie();
    if (!opened) return {};
    // The style is taken before any event is sent, so a handler that moves or changes the object
    // does not alter how this picture is drawn.
    const KXMovieExportFrameStyle style = exportFrameStyle(false);
    // Waiting events are delivered before and after the frame is drawn, because the drawing itself
    // holds up the main thread.
    sendEventsToApp();
    plat::Data png = KXMovieFirstFramePNG(opened, style);
    sendEventsToApp();
    return png;
}

plat::Array KXMovieObject::PNGMapsInContext(plat::Object* context)
{
    KXMovie* opened = movie();
    if (!opened) return {};
    plat::Ref<plat::Object> target = exportContextObject(context);
    // Asks for the sprite-sheet style, which differs from the still's only in the key colour of an
    // animated GIF.
    return KXMoviePNGMaps(opened, exportFrameStyle(true), plat::query<KXExportContext>(target.get()));
}

void KXMovieObject::sendEventsToApp()
{
    // Only where an application takes events: a program without one has none waiting.
    plat::Application* application = plat::Application::sharedIfMade();
    if (!application) return;
    // Runs until no event is answered, so events that handlers post in the meantime can be taken
    // too. Handlers run inside this call, and callers must expect the object's state to have
    // changed afterwards.
    while (plat::Ref<plat::Event> event = plat::EventQueue::nextEventMatchingMask(
               plat::EventMask::Any, plat::Date {}, plat::EventTrackingRunLoopMode, true))
        application->sendEvent(event.get());
}

// MARK: - Movies for the targets

plat::Ref<KXNewMedia> KXMovieObject::newMovieMediaForExportInContext(plat::Object* context)
{
    plat::Ref<plat::Object> target = exportContextObject(context);
    // No compatibility test is made here, unlike for the web: a movie the tablet could play is
    // handed to the conversion as well.
    return KXMovieMediaForTabletExport(movie(), media(), target.get());
}

plat::Ref<KXNewMedia> KXMovieObject::movieMediaForHTML5ExportWithContext(plat::Object* context)
{
    KXMovie* opened = movie();
    if (!opened) return {};
    plat::Ref<plat::Object> target = exportContextObject(context);
    const bool book = isElectronicBook(plat::query<KXExportContext>(target.get()));
    // Scenes, and movies the target already plays, are answered with the object's own media,
    // without a conversion. Which compatibility test applies depends on whether the target is the
    // electronic book.
    if (isQuorPanoramaObject() || isQuorQTVR()
        || (book ? opened->isCompatibleWithIBooksAuthor() : opened->isCompatibleWithIPad()))
        return plat::Ref<KXNewMedia>(media());
    // Converted at the size the object shows the movie, not at its natural size as the tablet's
    // movie is.
    return KXMovieConvertedMediaForHTML5Export(opened, movieRect().size, book, target.get());
}

// MARK: - The web player's description

plat::Value KXMovieObject::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    KXMovie* opened = movie();
    if (!opened) return {};
    // Holds the movie to the end, since the calls below run other code while `opened` is still in
    // use.
    plat::Ref<KXMovie> keep(opened);
    plat::Value base = KXMovieObjectBase::HTML5DictionaryRepresentationInContext(context);
    plat::Dictionary dictionary = base.isDictionary() ? base.asDictionary() : plat::Dictionary();
    plat::Ref<plat::Object> target = exportContextObject(context);
    KXExportContext* exportContext = plat::query<KXExportContext>(target.get());
    const bool book = isElectronicBook(exportContext);
    // Moves the dictionary out, so it may be called only on the way out. Every early exit below
    // comes before the first entry is set and so answers just the base class's entries, without
    // "src" or "type".
    auto finish = [&] { return plat::Value(std::move(dictionary)); };
    auto resources = [](const std::string& name) { return plat::filepath::appending("Resources", name); };

    if (opened->isOpaque()) {
        KXNewMedia* current = media();
        KXUID* uid = current ? current->mediaUID() : nullptr;
        if (!uid) return finish();
        // The context remembers files by the UID of the object's media, so movies that share one
        // media item are converted and added once.
        const std::string* known = exportContext ? exportContext->mediaNameForUID(uid) : nullptr;
        std::string source = known ? *known : std::string();
        if (!known) {
            plat::Ref<KXNewMedia> video = movieMediaForHTML5ExportWithContext(target.get());
            if (!video) return finish();
            const std::string type = book ? "mp4" : "m4v";
            // A movie the target plays as it is arrives with its own type, for example "mov", and
            // is made into an item of the expected type. This comes before the file name is worked
            // out, so the name belongs to the final item.
            if (video->mediaType() != type) video = KXNewMedia::initWithMediaType(video.get(), type);
            if (!video) return finish();
            const std::string name = KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(video.get());
            if (name.empty()) return finish();
            source = resources(name);
            if (exportContext) {
                exportContext->addMedia(video.get());
                // Filed under the UID of the object's media and not of the converted item, because
                // the lookup above asks with the former.
                exportContext->addUIDWithMediaName(uid, source);
            }
        }
        dictionary.set("isPNGMap", "0");
        dictionary.set("src", source);
        // The poster is the picture at the movie's start, as large as the movie.
        KXMovieExportFrameStyle poster;
        // The rest of the style stays at its defaults, so the poster shows the whole frame without
        // crop, mirroring or keying, unlike the pictures drawn through exportFrameStyle.
        poster.movieRect = { { 0, 0 }, opened->naturalSize() };
        const plat::Data png = KXMovieFirstFramePNG(opened, poster);
        // A poster that cannot be made is simply left out; the video's "src" is already set and
        // stays.
        if (!png.empty())
            if (plat::Ref<KXNewMedia> item = KXNewMedia::initWithDataNameType(png, std::string("poster"), "png")) {
                if (exportContext) exportContext->addMedia(item.get());
                const std::string name = KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(item.get());
                if (!name.empty()) dictionary.set("posterFrame", resources(name));
            }
    } else {
        plat::Array maps = PNGMapsInContext(target.get());
        // No sheets, whether from a cancel or from frames that could not be taken, means no
        // description of the movie.
        if (maps.empty()) return finish();
        if (opened->hasSound()) {
            const std::string path = KXMovieConvertedSoundtrackPath(opened);
            // The sound file is temporary and belongs to the caller; passing true hands it to the
            // item, which removes it when done.
            plat::Ref<KXNewMedia> sound = path.empty() ? nullptr : KXNewMedia::initWithPathRemoveWhenDone(path, true);
            const std::string name = sound ? KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(sound.get()) : "";
            // Sound that cannot be encoded drops the whole description: the movie is not offered
            // as silent sheets.
            if (name.empty()) return finish();
            dictionary.set("src", resources(name));
            if (exportContext) exportContext->addMedia(sound.get());
        }
        const plat::Rect rect = plat::rectIntegral(movieRect());
        dictionary.set("mapData", plat::Value(std::move(maps)));
        dictionary.set("isPNGMap", "1");
        // Written from the constant that also spaces the frames, so the player's speed follows the
        // sheets: "15".
        dictionary.set("mapFPS", plat::format("%d", { int32_t(KXMovieExportFramesPerSecond) }));
        dictionary.set("xSize", plat::format("%.1f", { rect.size.width }));
        dictionary.set("ySize", plat::format("%.1f", { rect.size.height }));
    }

    // From here on the entries are the same for a video and for sprite sheets.
    dictionary.set("type", "video");
    if (auto* starting = plat::query<KXStartingPlayableObjectAttributes>(this)) {
        dictionary.set("movieClicking", exportFlag(starting->isQuorStartingOnClick()));
        // The sense is turned round: an object that allows other movies to play writes "0" here,
        // and likewise for sounds.
        dictionary.set("stopOtherMovies", exportFlag(!starting->isQuorAllowPlayingOtherMovies()));
        dictionary.set("stopOtherSounds", exportFlag(!starting->isQuorAllowPlayingOtherSounds()));
    }
    const KXTimeRange range = quorPlayRange();
    dictionary.set("startTime", plat::format("%.2f", { range.location }));
    // This is the length and not the end: a range that starts at 2 and lasts 5 gives "2.00" and
    // "5.00", and ends at 7.
    dictionary.set("length", plat::format("%.2f", { range.length }));
    dictionary.set("volume", plat::format("%.2f", { double(quorVolume()) }));
    dictionary.set("hasController", exportFlag(hasController()));
    dictionary.set("opacity", plat::format("%.2f", { double(quorOpacity()) }));
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    // An object without geometry attributes is described as not flipped.
    dictionary.set("isFlippedHorizontally", exportFlag(geometry && geometry->isFlippedHorizontally()));
    dictionary.set("isFlippedVertically", exportFlag(geometry && geometry->isFlippedVertically()));
    return finish();
}
