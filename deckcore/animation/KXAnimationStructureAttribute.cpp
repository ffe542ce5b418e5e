#include "deckcore/animation/KXAnimationStructureAttribute.h"

QUOR_DEFINE_CLASS(KXAnimationStructureAttribute, "KXAnimationStructureAttribute", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(plat::Coding::protocol());
})

void KXAnimationStructureAttribute::setKeyFramesValues(std::vector<double>, std::vector<plat::Value>) { }
double KXAnimationStructureAttribute::timeOfLastKeyFrame() const { return 0; }
plat::Value KXAnimationStructureAttribute::valueAtTime(double) const { return {}; }
void KXAnimationStructureAttribute::setValueAtTime(const plat::Value&, double) { }
size_t KXAnimationStructureAttribute::insertKeyFrameAtTimeWithValue(double, const plat::Value&) { return 0; }
void KXAnimationStructureAttribute::deleteKeyFrameAtIndex(size_t) { }
int64_t KXAnimationStructureAttribute::keyFrameIndexAtTime(double) const { return -1; }

plat::Value KXAnimationStructureAttribute::interpolatedValueForValue1Value2AtPercents(
    const plat::Value&, const plat::Value&, double) const
{
    return {};
}

plat::Ref<plat::Object> KXAnimationStructureAttribute::copyObject() const
{
    return plat::make<KXAnimationStructureAttribute>();
}

bool KXAnimationStructureAttribute::isEqual(const plat::Object* other) const { return other == this; }

std::vector<std::string> KXAnimationStructureAttribute::keysForExtraStoringWithCodingContext(
    const EXCodingContext*) const
{
    return {};
}

void KXAnimationStructureAttribute::encodeWithCoder(plat::KeyedArchiver&) const { }
bool KXAnimationStructureAttribute::initWithCoder(plat::KeyedUnarchiver&) { return false; }
