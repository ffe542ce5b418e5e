#include "deckcore/movie/KXMovieObjectBaseData.h"

#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXObjectDataSupport.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/geometry/KXGeometryText.h"

#include <cmath>
#include <limits>

QUOR_DEFINE_CLASS(KXMovieObjectBaseData, "KXMovieObjectBaseData", [](plat::Class& c) {
    using D = KXMovieObjectBaseData;
    c.property("mediaUID", &D::mediaUID, &D::setMediaUID);
    c.property("startTime", &D::startTime, &D::setStartTime);
    c.property("playRangeAsString", &D::playRangeAsString, &D::setPlayRangeAsString);
    c.property("playCount", &D::playCount, &D::setPlayCount);
    c.property("volume", &D::volume, &D::setVolume);
    c.property("startingOnClick", &D::isStartingOnClick, &D::setStartingOnClick);
    c.property("allowPlayingOtherMovies", &D::isAllowPlayingOtherMovies, &D::setAllowPlayingOtherMovies);
    c.property("allowPlayingOtherSounds", &D::isAllowPlayingOtherSounds, &D::setAllowPlayingOtherSounds);
})

void KXMovieObjectBaseData::setMediaUID(KXUID* uid)
{
    setMedia(uid ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid).get() : nullptr);
}

KXMovieObjectPlayRange* KXMovieObjectBaseData::owningMovieObject() const
{
    return dynamic_cast<KXMovieObjectPlayRange*>(KXOwningObjectOfNodeData(this));
}

std::string KXMovieObjectBaseData::playRangeAsString() const
{
    // Stored while no object plays the data (a card group's data, a copy on its way): the
    // range is the data's own, and nothing of it may be lost.
    KXMovieObjectPlayRange* object = owningMovieObject();
    if (!object) return KXStringFromTimeRangeFullPrecision(storedPlayRange_);
    KXTimeRange range = object->playRange();
    return KXStringFromSize(plat::Size(float(range.location), float(range.length)));
}

void KXMovieObjectBaseData::setPlayRangeAsString(const std::string& text)
{
    // A time that is not a positive number the stored text can hold (single precision; no file
    // should hold another) reads as 0, as the movie object reads it, so that what is stored again
    // is what the object plays.
    KXTimeRange range = KXTimeRangeFromString(text);
    auto sane = [](double value) {
        return std::isfinite(value) && value > 0 && value <= std::numeric_limits<float>::max() ? value : 0.0;
    };
    range = KXMakeTimeRange(sane(range.location), sane(range.length));
    setStoredPlayRange(range);
    if (KXMovieObjectPlayRange* object = owningMovieObject()) object->setPlayRange(range);
}

std::vector<std::string> KXMovieObjectBaseData::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObjectData::keysForExtraStoringWithCodingContext(context);
    if (!EXIsObjectStyleCoding(context)) keys.insert(keys.end(), { "mediaUID", "startTime", "playRangeAsString" });
    keys.insert(
        keys.end(), { "playCount", "volume", "startingOnClick", "allowPlayingOtherMovies", "allowPlayingOtherSounds" });
    return keys;
}
