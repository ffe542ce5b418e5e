/*
 * Gives the animation options their keyed form and the setters that limit what is kept. The
 * registration ties key names to getters and setters, so a value read from a file passes the same
 * checks as one set from code. The key list for storing also serves as the base of the one for
 * loading, and copying and comparing go through the stored dictionary. A field outside that list
 * is therefore lost in a copy and ignored by equality. Asking for either list has an effect of its
 * own: storing may convert the legacy colour, loading clears the layer read flags.
 */
#include "deckcore/animation/KXAnimationOptions.h"

#include <cmath>

namespace {

using O = KXAnimationOptions;

// A legacy colour read from older files (never written).
plat::Value transparentColorValue(const O& o) { return plat::Value(o.transparentColor()); }
void setTransparentColorValue(O& o, const plat::Value& value) { o.setTransparentColor(value.asObject<plat::Color>()); }

// The order matters beyond the stored form: keysForExtraLoadingWithCodingContext inserts the
// legacy keys at position 21, so a key added or removed before "goingAbsoluteLayer" must move that
// number too.
const std::vector<std::string>& storedKeys()
{
    static const std::vector<std::string> keys { "restartMode", "loopMode", "loopPathRepeats", "loopSeconds",
        "loopFrameRepeats", "playbackDirection", "playBackAndForth", "speedMode", "speedMultiplier", "clampedDuration",
        "playMovie", "movieSpeed", "timesPerSecond", "matchToMovement", "dontEraseGoing", "dontEraseReturning", "layer",
        "horizontalFlipAtStart", "verticalFlipAtStart", "horizontalFlipAtFinish", "verticalFlipAtFinish",
        "goingAbsoluteLayer", "returningAbsoluteLayer", "floatOverGoing", "floatOverReturning", "hideMode" };
    return keys;
}

} // namespace

// Names here must match the strings in storedKeys. The three legacy keys are registered although
// storedKeys leaves them out, because loading still asks for them.
QUOR_DEFINE_CLASS(KXAnimationOptions, "KXAnimationOptions", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.property("restartMode", &O::restartMode, &O::setRestartMode);
    c.property("loopMode", &O::loopMode, &O::setLoopMode);
    c.property("loopPathRepeats", &O::loopPathRepeats, &O::setLoopPathRepeats);
    c.property("loopSeconds", &O::loopSeconds, &O::setLoopSeconds);
    c.property("loopFrameRepeats", &O::loopFrameRepeats, &O::setLoopFrameRepeats);
    c.property("playbackDirection", &O::playbackDirection, &O::setPlaybackDirection);
    c.property("playBackAndForth", &O::playBackAndForth, &O::setPlayBackAndForth);
    c.property("speedMode", &O::speedMode, &O::setSpeedMode);
    c.property("speedMultiplier", &O::speedMultiplier, &O::setSpeedMultiplier);
    c.property("clampedDuration", &O::clampedDuration, &O::setClampedDuration);
    c.property("playMovie", &O::playMovie, &O::setPlayMovie);
    c.property("movieSpeed", &O::movieSpeed, &O::setMovieSpeed);
    c.property("timesPerSecond", &O::timesPerSecond, &O::setTimesPerSecond);
    c.property("matchToMovement", &O::matchToMovement, &O::setMatchToMovement);
    c.property("dontEraseGoing", &O::dontEraseGoing, &O::setDontEraseGoing);
    c.property("dontEraseReturning", &O::dontEraseReturning, &O::setDontEraseReturning);
    c.property("layer", &O::layer, &O::setLayer);
    c.property("horizontalFlipAtStart", &O::horizontalFlipAtStart, &O::setHorizontalFlipAtStart);
    c.property("verticalFlipAtStart", &O::verticalFlipAtStart, &O::setVerticalFlipAtStart);
    c.property("horizontalFlipAtFinish", &O::horizontalFlipAtFinish, &O::setHorizontalFlipAtFinish);
    c.property("verticalFlipAtFinish", &O::verticalFlipAtFinish, &O::setVerticalFlipAtFinish);
    c.property("usesTransparentColor", &O::usesTransparentColor, &O::setUsesTransparentColor);
    c.key<O>("transparentColor", &transparentColorValue, &setTransparentColorValue);
    c.property("tolerance", &O::tolerance, &O::setTolerance);
    c.property("goingAbsoluteLayer", &O::goingAbsoluteLayer, &O::setGoingAbsoluteLayer);
    c.property("returningAbsoluteLayer", &O::returningAbsoluteLayer, &O::setReturningAbsoluteLayer);
    c.property("floatOverGoing", &O::floatOverGoing, &O::setFloatOverGoing);
    c.property("floatOverReturning", &O::floatOverReturning, &O::setFloatOverReturning);
    c.property("hideMode", &O::hideMode, &O::setHideMode);
})

bool KXAnimationOptions::allowRestart() const { return restartMode_ != 0; }
bool KXAnimationOptions::useClones() const { return restartMode_ == 2; }

void KXAnimationOptions::setUseClones(bool flag)
{
    // allowRestart reads the mode before it is replaced: NO turns 2 into 1 and leaves 0 at 0, so
    // dropping clones does not also forbid restarting.
    if (flag)
        restartMode_ = 2;
    else
        restartMode_ = allowRestart() ? 1 : 0;
}

void KXAnimationOptions::setLoopSeconds(double seconds)
{
    // A number that is not finite would reach the clock as a duration that never ends.
    loopSeconds_ = std::isfinite(seconds) ? seconds : defaultLoopSeconds;
}

// An exact comparison is enough because −1 is stored as given, never computed.
bool KXAnimationOptions::wasMovieSpeedSet() const { return movieSpeed_ != undefinedMovieSpeed; }

// The finite check comes first because NaN fails every comparison and would fall through to the
// last branch. So 0.5, 0 and −3 become 1.0, while −1 and 24 stay.
void KXAnimationOptions::setMovieSpeed(double framesPerSecond)
{
    // A speed that is not a finite number reads as not set (the movie's own rate).
    if (!std::isfinite(framesPerSecond))
        movieSpeed_ = undefinedMovieSpeed;
    else if (framesPerSecond < 1 && framesPerSecond != undefinedMovieSpeed)
        movieSpeed_ = 1.0;
    else
        movieSpeed_ = framesPerSecond;
}

bool KXAnimationOptions::wasTimesPerSecondSet() const { return timesPerSecond_ != undefinedTimesPerSecond; }

int32_t KXAnimationOptions::oldFormatHideMode() const
{
    return (hideOnFirstFrame_ ? 1 : 0) | (hideOnLastFrame_ ? 2 : 0);
}

void KXAnimationOptions::setOldFormatHideMode(int32_t mode)
{
    // Refused before the bits are taken: 5 would otherwise pass as 1 and hide the first frame.
    if (mode < 0 || mode > 3) return;
    hideOnFirstFrame_ = (mode & 1) != 0;
    hideOnLastFrame_ = (mode & 2) != 0;
}

void KXAnimationOptions::setTransparentColor(plat::Color* color)
{
    if (color == transparentColor_.get()) return;
    transparentColor_ = color;
}

// At most one of the two flips is possible at a time, and neither without back and forth. A
// direction other than 0 or 1, which the setter accepts, also answers NO to both.
bool KXAnimationOptions::canFlipAtStart() const { return playBackAndForth_ && playbackDirection_ == 1; }
bool KXAnimationOptions::canFlipAtFinish() const { return playBackAndForth_ && playbackDirection_ == 0; }

void KXAnimationOptions::setGoingAbsoluteLayer(int32_t layer)
{
    // Masking keeps the value within two bits: 2 stays 2, 6 becomes 2 and 4 becomes 0.
    goingAbsoluteLayer_ = uint8_t(layer & 3);
    goingAbsoluteLayerRead_ = true;
}

void KXAnimationOptions::setReturningAbsoluteLayer(int32_t layer)
{
    returningAbsoluteLayer_ = uint8_t(layer & 3);
    returningAbsoluteLayerRead_ = true;
}

bool KXAnimationOptions::floatOverGoing() const { return goingAbsoluteLayer_ != 0; }

void KXAnimationOptions::setFloatOverGoing(bool flag)
{
    // Both forms of the layer are stored. Layer 2 also reads as float-over YES, and without this
    // check loading that YES after the layer would turn 2 into 1.
    if (goingAbsoluteLayerRead_) return;
    goingAbsoluteLayer_ = flag ? 1 : 0;
}

bool KXAnimationOptions::floatOverReturning() const { return returningAbsoluteLayer_ != 0; }

void KXAnimationOptions::setFloatOverReturning(bool flag)
{
    if (returningAbsoluteLayerRead_) return;
    returningAbsoluteLayer_ = flag ? 1 : 0;
}

void KXAnimationOptions::setSpeedMultiplier(float multiplier)
{
    speedMultiplier_ = std::isfinite(multiplier) ? multiplier : 1.0f;
}

void KXAnimationOptions::setClampedDuration(double seconds)
{
    // Only NaN and the infinities are replaced; zero and negative durations are kept as given.
    clampedDuration_ = std::isfinite(seconds) ? seconds : 1.0;
}

std::vector<std::string> KXAnimationOptions::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // The colour is not among the keys returned, so this changes only the one held by this object.
    matchTransparentColorToDisplay();
    return storedKeys();
}

std::vector<std::string> KXAnimationOptions::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    // Loading asks for its keys first: an explicit absolute layer read now must win over the
    // older float-over keys whatever their order, so the read flags start clear. (Storing never
    // asks for the loading keys.)
    goingAbsoluteLayerRead_ = false;
    returningAbsoluteLayerRead_ = false;
    // A copy, since the shared list must stay free of the legacy keys for storing.
    std::vector<std::string> keys = storedKeys();
    auto at = keys.begin() + 21; // after "verticalFlipAtFinish"
    keys.insert(at, { "usesTransparentColor", extraKeyForMultiRepresentations("transparentColor"), "tolerance" });
    return keys;
}

plat::Ref<plat::Object> KXAnimationOptions::copyObject() const
{
    plat::Ref<KXAnimationOptions> copy
        = objectWithExtraDictionary<KXAnimationOptions>(extraDictionaryRepresentation(this));
    // When no object can be built from the dictionary, the caller gets options with their initial
    // values instead of null.
    return copy ? copy : plat::make<KXAnimationOptions>();
}

bool KXAnimationOptions::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* options = plat::objectCast<KXAnimationOptions>(const_cast<plat::Object*>(other));
    if (!options) return false;
    // Options that differ only in tolerance or the legacy colour count as equal.
    return extraDictionaryRepresentation(this) == extraDictionaryRepresentation(options);
}

size_t KXAnimationOptions::hash() const
{
    // Uses only stored fields, so equal options share a hash. Unequal ones may too: speed mode 7
    // with loop mode 0 gives the same as speed mode 0 with loop mode 1. Changing one of these four
    // fields changes the hash, so do not do it while the object is a key in a hashed collection.
    return std::hash<int32_t>()(restartMode_ * 31 + loopMode_ * 7 + speedMode_ + layer_ * 101);
}
