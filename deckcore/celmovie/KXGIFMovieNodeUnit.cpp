/*
 * Turns the bytes of one animated GIF into a list of identified frames. Setting the picture
 * records its UID and media item; the image source, frame identifiers and rate follow at once when
 * a source is handed over, otherwise on the first call that needs them. An identifier carries no
 * data of its own: its position in the list is the index of the image in the source, so list and
 * source must belong to the same picture. Decoding a frame therefore goes from UID to index to
 * image.
 */
#include "deckcore/celmovie/KXGIFMovieNodeUnit.h"

#include "deckcore/celmovie/KXCelMovieObject.h"
#include "deckcore/celmovie/KXCelMovieObjectFramesCache.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/GraphicsImageRep.h"

#include <cmath>

namespace {

constexpr const char* kGeneratedFramesMediaKey = "generatedFramesMedia";
constexpr const char* kCroppingPathKey = "croppingPath";
constexpr const char* kAnimatedGIFMediaUIDKey = "animatedGIFMediaUID";

// Every request of a unit goes without caching: the shared frame caches keep the frames.
const plat::ImageSource::Options& imageSourceOptions()
{
    static const plat::ImageSource::Options options { .shouldCache = false };
    return options;
}

} // namespace

QUOR_DEFINE_CLASS(KXGIFMovieNodeUnit, "KXGIFMovieNodeUnit", [](plat::Class& c) {
    using U = KXGIFMovieNodeUnit;
    c.key<U>(
        kGeneratedFramesMediaKey,
        [](const U& unit) {
            // Read from the list as it stands, not through framesMedia(), so that reading the key
            // does not open the picture. Identifiers that were not made yet give an empty array.
            plat::Array uids;
            for (const plat::Ref<KXUID>& uid : unit.generatedFramesMedia()) uids.emplace_back(uid);
            return plat::Value(std::move(uids));
        },
        [](U& unit, const plat::Value& value) { unit.setGeneratedFramesMedia(framesFromStoredValue(value)); });
    // Typed setters: the loader makes the stored objects (path, UID) before handing them over.
    c.key<U>(
        kCroppingPathKey, [](const U& unit) { return unit.croppingPath(); },
        [](U& unit, plat::BezierPath* path) { unit.setCroppingPath(path); });
    c.key<U>(
        kAnimatedGIFMediaUIDKey, [](const U& unit) { return unit.animatedGIFMediaUID(); },
        [](U& unit, KXUID* uid) { unit.setAnimatedGIFMediaUID(uid); });
})

KXGIFMovieNodeUnit::KXGIFMovieNodeUnit() = default;
KXGIFMovieNodeUnit::~KXGIFMovieNodeUnit() = default;

// MARK: - The picture and its frames

void KXGIFMovieNodeUnit::setFramesMedia(const std::vector<plat::Ref<KXUID>>& uids)
{
    setFramesMediaPrecachedSource(uids, nullptr);
}

void KXGIFMovieNodeUnit::setFramesMediaPrecachedFrames(
    const std::vector<plat::Ref<KXUID>>& uids, const std::vector<plat::Ref<plat::PlatformImage>>&)
{
    // The images are ignored: the first UID names the whole picture, and its frames are decoded
    // from there.
    setFramesMediaPrecachedSource(uids, nullptr);
}

void KXGIFMovieNodeUnit::setFramesMediaPrecachedSource(
    const std::vector<plat::Ref<KXUID>>& uids, plat::ImageSource* source)
{
    // An empty list or a null first entry changes nothing, so this call cannot be used to clear
    // the picture.
    if (uids.empty() || !uids.front()) return;
    KXUID* uid = uids.front().get();
    // Setting the same picture again keeps its frame identifiers, and with them whatever is cached
    // under those identifiers. A source passed along in that case is not taken.
    if (animatedGIFMediaUID_ && animatedGIFMediaUID_->isEqual(uid)) return;
    animatedGIFMediaUID_ = uid;
    animatedGIFMedia_ = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid);
    // Both must be emptied for a new picture: imageSource() opens the bytes only while the source
    // is null, and framesMedia() makes identifiers only while the list is empty.
    imageSource_ = nullptr;
    framesMediaUIDs_.clear();
    if (!source) {
        // Without a source the frame count is unknown, so the range stays empty until
        // framesMedia() makes the frames. The flag tells imageSource() to take the rate from the
        // picture when it opens it.
        setPlayTimeRange(KXMakeTimeRange(0, 0));
        calculateFrameTimeLength_ = true;
        return;
    }
    imageSource_ = source;
    makeFramesFromImageSource(source);
    calculateFrameTimeLengthForFramesImageSource(source);
    // Set last, so that the duration is asked for with the new frames and the new rate in place.
    setPlayTimeRange(KXMakeTimeRange(0, duration()));
}

void KXGIFMovieNodeUnit::makeFramesFromImageSource(plat::ImageSource* source)
{
    framesMediaUIDs_.clear();
    const size_t count = source->count();
    framesMediaUIDs_.reserve(count);
    // Entry i stands for image i. The identifiers are new on each call, so pictures cached under
    // an earlier list are not found through this one.
    for (size_t i = 0; i < count; ++i) framesMediaUIDs_.push_back(KXUID::UID());
}

void KXGIFMovieNodeUnit::calculateFrameTimeLengthForFramesImageSource(plat::ImageSource* source)
{
    if (!source) return;
    // Only the first image's delay is read; the delays of later images have no influence on
    // playback.
    const plat::Value delay
        = source->propertiesAtIndex(0)[plat::ImageSource::GIFDictionaryKey][plat::ImageSource::GIFDelayTimeKey];
    if (!delay.isNumber()) return;
    const double seconds = delay.asDouble();
    // What a GIF stores is 0 to 655.35 s; anything else keeps the rate the unit has.
    if (!std::isfinite(seconds) || seconds < 0) return;
    // A delay of 0.1 s gives 60 units of 1/600 s, which is 10 frames a second; 0.04 s gives 24
    // units, or 25 a second. Rounding keeps a product that lands just below a whole number from
    // losing a unit.
    setFrameTimeLength(std::llround(seconds * KXDefaultCelMovieScaling));
    // Cleared only after a delay was really taken; a missing or refused one leaves the flag as it
    // was.
    calculateFrameTimeLength_ = false;
}

plat::ImageSource* KXGIFMovieNodeUnit::imageSource()
{
    // Opened on first use. Missing or empty bytes leave the source null, and the next call tries
    // again. The rate is replaced only when the flag asks for it, so a unit whose picture came
    // through setAnimatedGIFMediaUID() alone, as in loading, keeps its stored rate.
    if (!imageSource_ && animatedGIFMedia_) {
        std::optional<plat::Data> bytes = animatedGIFMedia_->mediaData();
        if (bytes && !bytes->empty()) imageSource_ = plat::ImageSource::create(*bytes, imageSourceOptions());
        if (imageSource_ && calculateFrameTimeLength_) calculateFrameTimeLengthForFramesImageSource(imageSource_.get());
    }
    return imageSource_.get();
}

const std::vector<plat::Ref<KXUID>>& KXGIFMovieNodeUnit::framesMedia()
{
    // imageSource() may change the rate while opening the picture, so it has to run before
    // duration() is read. When there is no source the list stays empty and the range is left
    // alone.
    if (framesMediaUIDs_.empty()) {
        if (plat::ImageSource* source = imageSource()) {
            makeFramesFromImageSource(source);
            setPlayTimeRange(KXMakeTimeRange(0, duration()));
        }
    }
    return framesMediaUIDs_;
}

void KXGIFMovieNodeUnit::setGeneratedFramesMedia(const std::vector<plat::Ref<KXUID>>& uids)
{
    // The early return also preserves the play range, which a different list resets to the full
    // length.
    if (uids == framesMediaUIDs_) return;
    framesMediaUIDs_ = uids;
    setPlayTimeRange(KXMakeTimeRange(0, duration()));
}

KXUID* KXGIFMovieNodeUnit::animatedGIFMediaUID() const { return animatedGIFMediaUID_.get(); }

void KXGIFMovieNodeUnit::setAnimatedGIFMediaUID(KXUID* uid)
{
    // Leaves the identifiers, rate and range untouched, unlike setFramesMediaPrecachedSource(): in
    // loading those come from keys of their own, which this setter must not undo.
    animatedGIFMediaUID_ = uid;
    animatedGIFMedia_ = uid ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid) : nullptr;
}

std::vector<plat::Ref<KXUID>> KXGIFMovieNodeUnit::objectMediaUIDs() const
{
    if (!animatedGIFMediaUID_) return {};
    return { animatedGIFMediaUID_ };
}

plat::Ref<plat::PlatformImage> KXGIFMovieNodeUnit::frameImageForMediaUID(KXUID* uid)
{
    if (!uid) return {};
    // Asked first because a hit saves the decoding. The null group means that the picture is
    // looked up under the plain media UID.
    if (plat::PlatformImage* cached = KXCelMovieObjectFramesCache::cachedFrameForMediaUIDGroupIdentifier(uid, nullptr))
        return plat::Ref<plat::PlatformImage>(cached);
    const std::vector<plat::Ref<KXUID>>& frames = framesMedia();
    // The list's size serves as the "not found" mark, so a UID that is not one of this unit's
    // frames ends in an empty result below.
    size_t index = frames.size();
    for (size_t i = 0; i < frames.size(); ++i)
        if (frames[i]->isEqual(uid)) {
            index = i;
            break;
        }
    plat::ImageSource* source = imageSource();
    if (index == frames.size() || !source) return {};
    plat::Ref<plat::Image> decoded = source->createImageAtIndex(index);
    if (!decoded) return {};
    ++decodedFrameCount_;
    // Decoded at the picture's pixel size, shown at the frame size.
    plat::Size size = defaultFrameSize();
    // Written as a negated test so that a NaN side also falls back to the pixel size. With a frame
    // size of 0 × 0, an image of 320 × 240 pixels is shown at 320 × 240.
    if (!(size.width > 0 && size.height > 0)) size = plat::Size(double(decoded->width()), double(decoded->height()));
    plat::Ref<plat::GraphicsImageRep> rep = plat::GraphicsImageRep::create(decoded.get());
    rep->setSize(size);
    plat::Ref<plat::PlatformImage> image = plat::PlatformImage::create(size);
    image->addRepresentation(rep);
    return image;
}

// MARK: - Equality, storing, copying

bool KXGIFMovieNodeUnit::isQuorEqual(const KXNodeUnit* other) const
{
    const auto* unit = plat::objectCast<KXGIFMovieNodeUnit>(other);
    if (!unit) return false;
    // A unit without a picture matches only another without one; the cropping path below follows
    // the same pattern.
    const bool sameMedia = (!animatedGIFMediaUID_ && !unit->animatedGIFMediaUID_)
        || (animatedGIFMediaUID_ && animatedGIFMediaUID_->isEqual(unit->animatedGIFMediaUID_.get()));
    const bool samePath = (!croppingPath_ && !unit->croppingPath_)
        || (croppingPath_ && croppingPath_->isEqual(unit->croppingPath_.get()));
    return sameMedia && samePath && imageSource_ == unit->imageSource_;
}

std::vector<std::string> KXGIFMovieNodeUnit::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    // Starts from KXNodeUnit and passes over the cel unit's own list, so a key that the cel unit
    // adds for itself is stored here only if it is named below.
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    keys.push_back(extraKeyForCollection(kGeneratedFramesMediaKey));
    for (const char* key : { "defaultFrameSizeData", "framesPerSecond", "playLoopMode", "eraseWhenDone" })
        keys.emplace_back(key);
    if (croppingPath_) keys.emplace_back(kCroppingPathKey);
    if (animatedGIFMediaUID_) keys.emplace_back(kAnimatedGIFMediaUIDKey);
    return keys;
}

// Loading accepts the keys that only a unit holding a path or a picture stores: the unit being
// loaded holds neither yet.
std::vector<std::string> KXGIFMovieNodeUnit::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { kCroppingPathKey, kAnimatedGIFMediaUIDKey });
    return keys;
}

plat::Ref<plat::Object> KXGIFMovieNodeUnit::copyObject() const
{
    // The base copies the frames, rate, size and modes (the copy is of this class).
    plat::Ref<plat::Object> copy = KXCelMovieNodeUnit::copyObject();
    auto* unit = plat::objectCast<KXGIFMovieNodeUnit>(copy.get());
    if (!unit) return copy;
    unit->animatedGIFMediaUID_ = animatedGIFMediaUID_;
    unit->animatedGIFMedia_ = animatedGIFMedia_;
    // The path is duplicated, so that changing it in one unit leaves the other alone, while the
    // media item and the image source are shared.
    unit->croppingPath_ = croppingPath_ ? plat::objectCast<plat::BezierPath>(croppingPath_->copyObject()) : nullptr;
    // Travels with the source: a copy of a unit whose picture was not opened yet must still take
    // the rate from the picture later.
    unit->calculateFrameTimeLength_ = calculateFrameTimeLength_;
    unit->imageSource_ = imageSource_;
    return copy;
}
