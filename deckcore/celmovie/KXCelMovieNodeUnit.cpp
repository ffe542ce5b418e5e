/*
 * Keeps the frames, rate and play range of a cel movie in step with one another, and answers for
 * its stored keys, served interfaces and copies. A change of frames goes through one protected
 * setter and a change of rate through another; both take the new duration from the number of frame
 * UIDs and refit the play range to it. Stored values come back through the keys registered with
 * the class, which call the public setters, so loaded and edited state follow the same rules.
 * Pictures are found by UID, first among the images handed over with the frames.
 */
#include "deckcore/celmovie/KXCelMovieNodeUnit.h"

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/celmovie/KXCelMovieAttributesImplementation.h"
#include "deckcore/celmovie/KXCelMovieObject.h"
#include "deckcore/celmovie/KXCelMovieObjectFramesCache.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCelMovieObjectAttributes.h"
#include "deckcore/model/KXEditableImageAttributes.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/util/coding/NSDictionary+EXValue.h"
#include "deckcore/util/objects/KXUID.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kFramesMediaKey = "framesMedia";
constexpr const char* kDefaultFrameSizeDataKey = "defaultFrameSizeData";
constexpr const char* kFramesPerSecondKey = "framesPerSecond";
constexpr const char* kPlayLoopModeKey = "playLoopMode";
constexpr const char* kEraseWhenDoneKey = "eraseWhenDone";

// Both the interface set and the yes/no test read this one list, so they cannot disagree. Each
// entry is answered with KXCelMovieAttributesImplementation, which therefore has to implement
// whatever is added here.
const plat::Protocol* const kServedInterfaces[] = {
    &KXCelMovieObjectAttributes::protocol(),
    &KXPlayableObjectAttributes::protocol(),
    &KXExtendedPlayableObjectAttributes::protocol(),
    &KXFramesPerSecondAttributes::protocol(),
    &KXImageAttributes::protocol(),
};

// A stored side: a finite number, else 0.
double storedSide(const plat::Value& data, const char* key)
{
    // A missing or non-numeric side gives 0, and so does a stored infinity or NaN, which would
    // otherwise spread into layout arithmetic.
    const plat::Value& side = data[key];
    if (!side.isNumber()) return 0;
    const double value = side.asDouble();
    return std::isfinite(value) ? value : 0;
}

} // namespace

// The key names are also the ones listed in keysForExtraStoringWithCodingContext, so a new stored
// property needs an entry in both places. On a fresh unit the frames and the rate may arrive in
// either order: each setter recomputes the play range, and the second one leaves it at 0 to count
// / rate.
QUOR_DEFINE_CLASS(KXCelMovieNodeUnit, "KXCelMovieNodeUnit", [](plat::Class& c) {
    using U = KXCelMovieNodeUnit;
    c.key<U>(
        kFramesMediaKey,
        [](const U& unit) {
            // Reads the held list rather than framesMedia(), which is virtual and not const, so
            // storing cannot trigger a subclass's own way of supplying frames.
            plat::Array uids;
            for (const plat::Ref<KXUID>& uid : unit.framesMediaUIDs()) uids.emplace_back(uid);
            return plat::Value(std::move(uids));
        },
        [](U& unit, const plat::Value& value) { unit.setFramesMedia(framesFromStoredValue(value)); });
    c.key<U>(
        kDefaultFrameSizeDataKey, [](const U& unit) { return unit.defaultFrameSizeData(); },
        [](U& unit, const plat::Value& value) { unit.setDefaultFrameSizeData(value); });
    c.key<U>(
        kFramesPerSecondKey, [](const U& unit) { return unit.framesPerSecond(); },
        [](U& unit, double rate) { unit.setFramesPerSecond(rate); });
    c.key<U>(
        kPlayLoopModeKey, [](const U& unit) { return unit.playLoopMode(); },
        [](U& unit, int32_t mode) { unit.setPlayLoopMode(mode); });
    c.key<U>(
        kEraseWhenDoneKey, [](const U& unit) { return unit.eraseWhenDone(); },
        [](U& unit, bool flag) { unit.setEraseWhenDone(flag); });
})

KXCelMovieNodeUnit::KXCelMovieNodeUnit() = default;

KXCelMovieNodeUnit::~KXCelMovieNodeUnit()
{
    // The unit holds only a reference to the tick, so releasing it might not end it; invalidating
    // keeps it from firing for a destroyed unit. The starter is not told here, unlike in a regular
    // stop.
    if (playbackTimer_) playbackTimer_->invalidate();
}

// MARK: - Frames, rate, range

std::vector<plat::Ref<KXUID>> KXCelMovieNodeUnit::framesFromStoredValue(const plat::Value& value)
{
    std::vector<plat::Ref<KXUID>> uids;
    if (!value.isArray()) return uids;
    for (const plat::Value& entry : value.asArray())
        if (auto* uid = entry.asObject<KXUID>()) uids.emplace_back(uid);
    return uids;
}

const std::vector<plat::Ref<KXUID>>& KXCelMovieNodeUnit::framesMedia() { return framesMediaUIDs_; }

void KXCelMovieNodeUnit::setFramesMedia(const std::vector<plat::Ref<KXUID>>& uids)
{
    // The empty image list also drops images precached for the former frames, which would
    // otherwise be matched by index to the wrong UIDs.
    KXCelMovieNodeUnit_setFramesMediaCacheFrames(uids, {});
}

// The images must stand in the order of the UIDs, because frameImageForMediaUID pairs the two
// lists by index.
void KXCelMovieNodeUnit::setFramesMediaPrecachedFrames(
    const std::vector<plat::Ref<KXUID>>& uids, const std::vector<plat::Ref<plat::PlatformImage>>& images)
{
    KXCelMovieNodeUnit_setFramesMediaCacheFrames(uids, images);
}

void KXCelMovieNodeUnit::KXCelMovieNodeUnit_setFramesMediaCacheFrames(
    const std::vector<plat::Ref<KXUID>>& uids, const std::vector<plat::Ref<plat::PlatformImage>>& images)
{
    // The list the unit holds (the same UID objects in the same order) changes nothing.
    if (!uids.empty() && uids == framesMediaUIDs_) return;
    framesMediaUIDs_ = uids;
    // UIDs without media are skipped here but stay in framesMediaUIDs_, so this list can be
    // shorter and its indexes need not match frame numbers. Duration and frame count go by the
    // UIDs.
    framesMediaItems_.clear();
    KXNewMediaAccessor* accessor = KXNewMediaAccessor::sharedMediaAccessor();
    for (const plat::Ref<KXUID>& uid : framesMediaUIDs_)
        if (plat::Ref<KXNewMedia> media = uid ? accessor->mediaForUID(uid.get()) : nullptr)
            framesMediaItems_.push_back(std::move(media));
    // The former range belonged to another frame count, so it restarts as the whole movie: 24
    // frames at 12 a second give 0 to 2 seconds.
    playTimeRange_ = KXMakeTimeRange(0, duration());
    if (images != precachedFrameImages_) {
        precachedFrameImages_ = images;
        if (!images.empty()) KXCelMovieObjectFramesCache::precacheFramesMediaFrameImages(uids, images);
    }
}

void KXCelMovieNodeUnit::setFramesPerSecond(double framesPerSecond)
{
    KXCelMovieNodeUnit_setFramesPerSecondResetPlayTimeRange(framesPerSecond, true);
}

void KXCelMovieNodeUnit::setFrameTimeLength(int64_t units)
{
    // The length of a frame is counted in units of 1/600 second: 50 units give 600 / 50 = 12
    // frames a second. Zero is caught first because it would divide by zero.
    KXCelMovieNodeUnit_setFramesPerSecondResetPlayTimeRange(
        units == 0 ? 12.0 : KXDefaultCelMovieScaling / double(units), false);
}

void KXCelMovieNodeUnit::KXCelMovieNodeUnit_setFramesPerSecondResetPlayTimeRange(double framesPerSecond, bool reset)
{
    // A rate that is no number (stored or exchanged) reads as the default; 0 stays and does not
    // play (its frames have no length: duration 0).
    framesPerSecond_ = std::isfinite(framesPerSecond) ? std::fabs(framesPerSecond) : 12.0;
    oneFrameTime_ = framesPerSecond_ > 0 ? 1.0 / framesPerSecond_ : 0;
    const double d = duration();
    // Without a reset the range is only cut to fit. When 24 frames go from 12 to 24 a second, the
    // duration falls from 2 to 1: a range at 0.5 lasting 1 keeps its start and shrinks to 0.5,
    // while one starting at 1.5 becomes an empty range at 1.
    if (reset) {
        playTimeRange_ = KXMakeTimeRange(0, d);
    } else if (playTimeRange_.location > d) {
        playTimeRange_ = KXMakeTimeRange(d, 0);
    } else if (playTimeRange_.location + playTimeRange_.length > d) {
        playTimeRange_.length = d - playTimeRange_.location;
    }
}

void KXCelMovieNodeUnit::setPlayTimeRange(KXTimeRange range)
{
    // NaN is replaced before the comparisons, since every comparison with it is false and it would
    // pass through the clamps. With a duration of 2, a start of 1.5 and length of 1 become 1.5 and
    // 0.5; a negative start moves to 0 without shortening the length.
    const double d = duration();
    double location = std::isnan(range.location) ? 0 : range.location;
    if (location < 0) location = 0;
    if (location > d) location = d;
    double length = std::isnan(range.length) ? 0 : range.length;
    if (length < 0)
        length = 0;
    else if (location + length > d)
        length = d - location;
    playTimeRange_ = KXMakeTimeRange(location, length);
}

double KXCelMovieNodeUnit::duration() const
{
    // The test for a positive rate avoids dividing by zero and makes a movie at rate 0 last 0
    // seconds.
    return framesPerSecond_ > 0 ? double(framesMediaUIDs_.size()) / framesPerSecond_ : 0;
}

uint32_t KXCelMovieNodeUnit::movieFramesCount() const { return uint32_t(framesMediaUIDs_.size()); }

plat::Value KXCelMovieNodeUnit::defaultFrameSizeData() const
{
    return plat::Value(extraDictionaryWithSize(defaultFrameSize_));
}

void KXCelMovieNodeUnit::setDefaultFrameSizeData(const plat::Value& data)
{
    // Anything but a dictionary leaves the present size alone, whereas a dictionary that lacks a
    // side sets that side to 0.
    if (!data.isDictionary()) return;
    defaultFrameSize_ = plat::Size(storedSide(data, "width"), storedSide(data, "height"));
}

std::vector<plat::Ref<KXUID>> KXCelMovieNodeUnit::objectMediaUIDs() const
{
    std::vector<plat::Ref<KXUID>> uids;
    for (const plat::Ref<KXUID>& uid : framesMediaUIDs_)
        if (uid) uids.push_back(uid);
    return uids;
}

std::vector<plat::Ref<KXUID>> KXCelMovieNodeUnit::mediaUIDs() const
{
    // UIDs are compared by value here, so a frame used several times, or already reported by the
    // base, appears once. objectMediaUIDs keeps such repeats.
    std::vector<plat::Ref<KXUID>> uids = KXNodeUnit::mediaUIDs();
    for (plat::Ref<KXUID>& uid : objectMediaUIDs())
        if (std::none_of(
                uids.begin(), uids.end(), [&](const plat::Ref<KXUID>& held) { return held->isEqual(uid.get()); }))
            uids.push_back(std::move(uid));
    return uids;
}

plat::Ref<plat::PlatformImage> KXCelMovieNodeUnit::frameImageForMediaUID(KXUID* uid)
{
    if (!uid) return {};
    // Once there are precached images they alone decide: a UID outside the frames, or one beyond
    // the end of the images, gives null without asking the shared cache or the media. A partial
    // image list would therefore hide frames that could still be loaded.
    if (!precachedFrameImages_.empty()) {
        for (size_t i = 0; i < framesMediaUIDs_.size(); ++i)
            if (framesMediaUIDs_[i] && framesMediaUIDs_[i]->isEqual(uid))
                return i < precachedFrameImages_.size() ? precachedFrameImages_[i] : nullptr;
        return {};
    }
    if (plat::PlatformImage* cached = KXCelMovieObjectFramesCache::cachedFrameForMediaUIDGroupIdentifier(uid, nullptr))
        return plat::Ref<plat::PlatformImage>(cached);
    plat::Ref<KXNewMedia> media = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid);
    return media ? media->image() : nullptr;
}

// MARK: - Interfaces, storing, copying

plat::Ref<NSEProtocolSet> KXCelMovieNodeUnit::attributes() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXImageAttribute::protocol() });
}

plat::Ref<NSEProtocolSet> KXCelMovieNodeUnit::implementedQuorInterfaces() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolArray(kServedInterfaces));
}

bool KXCelMovieNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    return isServedInterface(kServedInterfaces, interface);
}

// Null tells the caller that this unit does not serve the interface.
const plat::Class* KXCelMovieNodeUnit::quorImplementationClassForQuorInterface(const plat::Protocol& interface) const
{
    return implementsQuorInterface(interface) ? &KXCelMovieAttributesImplementation::classObject() : nullptr;
}

std::vector<std::string> KXCelMovieNodeUnit::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    // The frames are a collection and are stored under a derived key; the other values use their
    // plain names.
    keys.push_back(extraKeyForCollection(kFramesMediaKey));
    for (const char* key : { kDefaultFrameSizeDataKey, kFramesPerSecondKey, kPlayLoopModeKey, kEraseWhenDoneKey })
        keys.emplace_back(key);
    return keys;
}

plat::Ref<plat::Object> KXCelMovieNodeUnit::copyObject() const
{
    plat::Ref<plat::Object> copy = KXNodeUnit::copyObject();
    auto* unit = plat::objectCast<KXCelMovieNodeUnit>(copy.get());
    if (!unit) return copy;
    // The copy shows what the source shows but does not play: a shared tick or starter would be
    // stopped or told by whichever of the two stops first.
    unit->framesMediaUIDs_ = framesMediaUIDs_;
    // Fields are assigned directly because the setters would reset the play range to the whole
    // movie. The vectors hold references, so both units share the same media items and images.
    unit->framesMediaItems_ = framesMediaItems_;
    unit->precachedFrameImages_ = precachedFrameImages_;
    unit->framesPerSecond_ = framesPerSecond_;
    unit->oneFrameTime_ = oneFrameTime_;
    unit->playTimeRange_ = playTimeRange_;
    unit->defaultFrameSize_ = defaultFrameSize_;
    unit->playLoopMode_ = playLoopMode_;
    unit->currentFrame_ = currentFrame_;
    unit->currentTime_ = currentTime_;
    unit->eraseWhenDone_ = eraseWhenDone_;
    return copy;
}
