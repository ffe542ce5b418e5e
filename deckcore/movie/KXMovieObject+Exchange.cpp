// The movie's exchange element "objMovie": the media references ("originalMediaRef" for a scene,
// "firstFrameMediaRef" for a movie the tablet cannot play, "mediaRef"), "movieBehavior" (the
// playback settings) and "transparency" (the keyed colour).
//
// "movieBehavior" carries the range as "startTime" and "duration", the duration being the
// range's length both ways, so a range survives any number of round trips. Reading takes what
// the element holds and leaves the rest of the object as it is: an element without
// "movieBehavior", or without one of its attributes, changes nothing of those settings. Numbers
// that are not finite are not taken; the setters hold volumes, ranges and counts to their
// sound values.
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExchangeImportContext.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

// Turns a movie object's state into child elements of an exchange element and back again. Writing
// lets the base class go first, then appends media references, playback settings and keyed colour,
// asking a tablet export context several times on the way whether to stop; a stopped write leaves
// the children already added. Reading also starts with the base class, then sets the media before
// the playback settings and the colour. The still picture of the first frame comes from a provider
// installed from outside, so the writer needs no drawing code itself.
KXMovieObject::FirstFramePNGProvider gFirstFrameProvider = nullptr;

// Formats one double; `format` must consume exactly that one argument. A value that is not finite
// is written as 0, so the reader never meets "nan" or "inf". With "%.2f", 2.5 gives "2.50". Output
// beyond 63 characters is cut, not overrun.
std::string printed(const char* format, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, std::isfinite(value) ? value : 0.0);
    return buffer;
}

const char* flag(bool value) { return value ? "1" : "0"; }

// Empty parts are kept, so positions stay meaningful: "1,,0" gives "1", "" and "0", and an empty
// text gives one empty part.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    // The loop goes one step past the last character so that the end of the text closes the last
    // part as a separator would.
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

// A missing attribute and a text that yields no finite number both answer nothing, so callers
// treat the two alike and keep the current setting.
std::optional<double> number(const KXXMLElement& element, const char* name)
{
    const std::string* text = element.attribute(name);
    return text ? KXExchangeFiniteNumber(*text) : std::nullopt;
}

std::string lowercased(std::string text)
{
    // The parameter is unsigned because std::tolower is undefined for negative values, which bytes
    // above 127 would be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

// One provider serves all movie objects, and a later call replaces it. While it is null, the
// writer leaves "firstFrameMediaRef" out.
void KXMovieObject::setFirstFramePNGProvider(FirstFramePNGProvider provider) { gFirstFrameProvider = provider; }

// MARK: Writing

void KXMovieObject::storeSharedPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context)
{
    KXMovieObjectBase::storeSharedPropertiesInXMLElementRepresentation(element, context);
    plat::AutoreleasePool pool;
    plat::Ref<KXMovieObject> keep(this);
    // Null for a context of another kind. The references are then still written, but no media is
    // registered with a context and the write is never cut short.
    auto* exportContext = plat::objectCast<KXiPadExportContext>(context);
    auto terminated = [exportContext] { return exportContext && exportContext->shouldTerminateExport(); };
    KXNewMedia* current = media();
    // Stays null without media. Media that gives no movie still gets its "mediaRef" below, only
    // without the scene and first-frame handling.
    KXMovie* opened = current ? movie() : nullptr;

    // A scene does not stop here: it goes on to the next block and gets a "mediaRef" to the same
    // media as well.
    if (opened && (opened->isQTVRMovie() || opened->isPanoramaObject())) {
        if (terminated()) return;
        element.children.push_back(KXiPadExportContext::referenceElement("originalMediaRef", current));
        if (exportContext) exportContext->addMedia(current);
    }
    if (current) {
        // GIF movies are left out whatever the compatibility test says, so they get neither a
        // converted-media entry nor a still.
        if (opened && !opened->isGifMovie() && !opened->isCompatibleWithIPad()) {
            // The key is the media name in lower case, so "Clip.MOV" and "clip.mov" share one
            // entry.
            if (exportContext)
                exportContext->setConvertedMediaForKey(
                    current, lowercased(current->mediaName().value_or(std::string())));
            // The still needs both an export context and a provider. When no picture comes back,
            // only this reference is missing; "mediaRef" follows all the same.
            if (std::optional<plat::Data> png
                = exportContext && gFirstFrameProvider ? gFirstFrameProvider(this) : std::nullopt)
                if (plat::Ref<KXNewMedia> frame
                    = KXNewMedia::initWithDataNameType(*png, KXUID::UID()->stringValue(), "png")) {
                    element.children.push_back(
                        KXiPadExportContext::referenceElement("firstFrameMediaRef", frame.get()));
                    if (exportContext) exportContext->addMedia(frame.get());
                }
        }
        // Asked again because drawing the still can take time. Stopping here can leave a
        // "firstFrameMediaRef" without a "mediaRef".
        if (terminated()) return;
        element.children.push_back(KXiPadExportContext::referenceElement("mediaRef", current));
        if (exportContext) exportContext->addMedia(current);
    }
    if (terminated()) return;

    const KXTimeRange range = quorPlayRange();
    KXXMLElement behavior { "movieBehavior", {}, {} };
    // Only a count of 1 is written as not looped. The count itself is not kept: 3 is written as
    // "1", which the reader passes on as 0.
    behavior.setAttribute("looped", quorPlayCount() == 1 ? "0" : "1");
    behavior.setAttribute("visibleController", flag(hasController()));
    behavior.setAttribute("startingOnClick", flag(isQuorStartingOnClick()));
    behavior.setAttribute("otherSounds", flag(isQuorAllowPlayingOtherSounds()));
    behavior.setAttribute("otherMovies", flag(isQuorAllowPlayingOtherMovies()));
    // Rounded to a whole number, so 29.97 becomes "30". The import below does not read this
    // attribute.
    behavior.setAttribute("rate", printed("%.0f", quorFramesPerSecond()));
    behavior.setAttribute("panoramaAngle", printed("%.0f", quorPanAngle()));
    behavior.setAttribute("tiltAngle", printed("%.0f", quorTiltAngle()));
    behavior.setAttribute("fieldOfView", printed("%.0f", quorFieldOfView()));
    behavior.setAttribute("volume", printed("%.8f", quorVolume()));
    // Times are kept to hundredths: a start of 1.234 is written as "1.23", and later round trips
    // leave it at that.
    behavior.setAttribute("startTime", printed("%.2f", range.location));
    behavior.setAttribute("duration", printed("%.2f", range.length));
    element.children.push_back(std::move(behavior));

    auto* transparent = plat::query<KXTransparentColorAttributes>(this);
    // The element is written only while keying is enabled, so its absence tells the reader nothing
    // about the colour or the tolerances.
    if (!transparent || !transparent->isTransparentColorEnabled()) return;
    // Opaque black stands in when there is no colour or when it is a pattern, which has no single
    // set of components.
    plat::RGBA rgba { 0, 0, 0, 1 };
    if (plat::Color* color = transparent->transparentColor(); color && !color->pattern()) rgba = color->rgba();
    char colour[160];
    // The order red, green, blue, alpha is the one the reader relies on when it splits the text by
    // position.
    std::snprintf(colour, sizeof colour, "%.8f,%.8f,%.8f,%.8f", rgba.red, rgba.green, rgba.blue, rgba.alpha);
    KXXMLElement transparency { "transparency", {}, {} };
    transparency.setAttribute("enabled", "1");
    transparency.setAttribute("color", colour);
    transparency.setAttribute("hueTolerance", printed("%.2f", transparent->hueTolerance()));
    transparency.setAttribute("chromaTolerance", printed("%.2f", transparent->chromaTolerance()));
    transparency.setAttribute("lightnessTolerance", printed("%.2f", transparent->lightnessTolerance()));
    element.children.push_back(std::move(transparency));
}

// MARK: Reading

void KXMovieObject::importSharedPropertiesFromXMLElementRepresentation(
    const KXXMLElement& element, plat::Object* context)
{
    KXMovieObjectBase::importSharedPropertiesFromXMLElementRepresentation(element, context);
    plat::AutoreleasePool pool;
    plat::Ref<KXMovieObject> keep(this);

    // The media is set before the settings below, so the element's own values are applied last
    // whatever setMedia does to them. A reference that is missing, empty or not found keeps the
    // current media, and the settings are still read.
    if (const KXXMLElement* reference = element.firstChild("mediaRef"))
        if (const std::string* refId = reference->attribute("refId"); refId && !refId->empty())
            if (plat::Ref<KXNewMedia> found = KXExchangeImportContext::mediaForReference(*refId, context))
                setMedia(found.get());

    if (const KXXMLElement* behavior = element.firstChild("movieBehavior")) {
        // The reverse of the writer: looped gives a play count of 0, not looped gives 1.
        if (const std::string* looped = behavior->attribute("looped"))
            setQuorPlayCount(KXExchangeBoolValue(looped) ? 0 : 1);
        if (const std::string* shown = behavior->attribute("visibleController"))
            setQuorHasController(KXExchangeBoolValue(shown));
        if (const std::string* onClick = behavior->attribute("startingOnClick"))
            setQuorStartingOnClick(KXExchangeBoolValue(onClick));
        if (const std::string* sounds = behavior->attribute("otherSounds"))
            setQuorAllowPlayingOtherSounds(KXExchangeBoolValue(sounds));
        if (const std::string* movies = behavior->attribute("otherMovies"))
            setQuorAllowPlayingOtherMovies(KXExchangeBoolValue(movies));
        if (std::optional<double> pan = number(*behavior, "panoramaAngle")) setQuorPanAngle(float(*pan));
        if (std::optional<double> tilt = number(*behavior, "tiltAngle")) setQuorTiltAngle(float(*tilt));
        if (std::optional<double> field = number(*behavior, "fieldOfView")) setQuorFieldOfView(float(*field));
        if (std::optional<double> volume = number(*behavior, "volume")) setQuorVolume(float(*volume));
        // The written "duration" is the range's length.
        std::optional<double> start = number(*behavior, "startTime");
        std::optional<double> length = number(*behavior, "duration");
        // Either half may be missing and is then filled from the current range. With a current
        // start of 4 and length of 10, an element holding only "startTime" 2.50 gives start 2.5
        // and length 10. Both go through one call, so the setter sees a complete range.
        if (start || length) {
            const KXTimeRange current = quorPlayRange();
            setQuorPlayRange(KXMakeTimeRange(start.value_or(current.location), length.value_or(current.length)));
        }
    }

    const KXXMLElement* transparency = element.firstChild("transparency");
    auto* transparent = plat::query<KXTransparentColorAttributes>(this);
    if (!transparency || !transparent) return;
    if (const std::string* enabled = transparency->attribute("enabled"))
        transparent->setTransparentColorEnabled(KXExchangeBoolValue(enabled));
    if (std::optional<double> hue = number(*transparency, "hueTolerance")) transparent->setHueTolerance(*hue);
    if (std::optional<double> chroma = number(*transparency, "chromaTolerance"))
        transparent->setChromaTolerance(*chroma);
    if (std::optional<double> lightness = number(*transparency, "lightnessTolerance"))
        transparent->setLightnessTolerance(*lightness);
    // The colour comes last because each failure below returns; the enabled state and the
    // tolerances have been applied by then.
    const std::string* colour = transparency->attribute("color");
    if (!colour) return;
    const std::vector<std::string> parts = split(*colour, ',');
    // At least three components are needed. With five or more, the first three are used and alpha
    // stays 1.
    if (parts.size() <= 2) return;
    // The alpha part counts only when the colour has exactly four parts.
    double rgba[4] = { 0, 0, 0, 1 };
    const size_t used = parts.size() == 4 ? 4 : 3;
    // Components gather in a local array, so one unreadable part leaves the object's colour as it
    // was instead of half changed.
    for (size_t i = 0; i < used; ++i) {
        std::optional<double> value = KXExchangeFiniteNumber(parts[i]);
        if (!value) return;
        // Out-of-range components are pulled in rather than refused: 1.7 becomes 1 and -0.2
        // becomes 0.
        rgba[i] = std::clamp(*value, 0.0, 1.0);
    }
    // The new colour's temporary reference lives until the end of this statement, so the pointer
    // is valid throughout the call.
    transparent->setTransparentColor(plat::Color::createSRGB(rgba[0], rgba[1], rgba[2], rgba[3]).get());
}
