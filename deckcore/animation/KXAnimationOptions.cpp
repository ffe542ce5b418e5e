#include "deckcore/animation/KXAnimationOptions.h"

QUOR_DEFINE_CLASS(
    KXAnimationOptions, "KXAnimationOptions", [](plat::Class& c) { c.adopt(EXKeyValueCoding::protocol()); })

bool KXAnimationOptions::allowRestart() const { return false; }
bool KXAnimationOptions::useClones() const { return false; }
void KXAnimationOptions::setUseClones(bool) { }
void KXAnimationOptions::setLoopSeconds(double) { }
bool KXAnimationOptions::wasMovieSpeedSet() const { return false; }
void KXAnimationOptions::setMovieSpeed(double) { }
bool KXAnimationOptions::wasTimesPerSecondSet() const { return false; }
int32_t KXAnimationOptions::oldFormatHideMode() const { return 0; }
void KXAnimationOptions::setOldFormatHideMode(int32_t) { }
void KXAnimationOptions::setTransparentColor(plat::Color*) { }
bool KXAnimationOptions::canFlipAtStart() const { return false; }
bool KXAnimationOptions::canFlipAtFinish() const { return false; }
void KXAnimationOptions::setGoingAbsoluteLayer(int32_t) { }
void KXAnimationOptions::setReturningAbsoluteLayer(int32_t) { }
bool KXAnimationOptions::floatOverGoing() const { return false; }
void KXAnimationOptions::setFloatOverGoing(bool) { }
bool KXAnimationOptions::floatOverReturning() const { return false; }
void KXAnimationOptions::setFloatOverReturning(bool) { }
void KXAnimationOptions::setSpeedMultiplier(float) { }
void KXAnimationOptions::setClampedDuration(double) { }

std::vector<std::string> KXAnimationOptions::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return {};
}

std::vector<std::string> KXAnimationOptions::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    return {};
}

plat::Ref<plat::Object> KXAnimationOptions::copyObject() const { return plat::make<KXAnimationOptions>(); }
bool KXAnimationOptions::isEqual(const plat::Object* other) const { return other == this; }
size_t KXAnimationOptions::hash() const { return 0; }
