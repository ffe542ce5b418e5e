#include "deckcore/animation/KXAnimationStructure.h"

QUOR_DEFINE_CLASS(
    KXAnimationStructure, "KXAnimationStructure", [](plat::Class& c) { c.adopt(EXKeyValueCoding::protocol()); })

bool KXAnimationStructure::isEmpty() const { return true; }
double KXAnimationStructure::duration() const { return 0; }
void KXAnimationStructure::clear() { }
void KXAnimationStructure::setPathKeyFrames(plat::BezierPath*, std::vector<double>) { }
void KXAnimationStructure::setPathAndGenerateKeyFrames(plat::BezierPath*) { }
void KXAnimationStructure::removePath() { }
bool KXAnimationStructure::isOnePointPathAnimation() const { return false; }
double KXAnimationStructure::pathLengthAtTime(double) const { return 0; }
plat::Point KXAnimationStructure::pathPointAtTime(double) const { return {}; }
double KXAnimationStructure::timeOfLastPathKeyFrame() const { return 0; }
double KXAnimationStructure::timeOfLastAttributesKeyFrame() const { return 0; }
void KXAnimationStructure::addAttributeWithName(KXAnimationStructureAttribute*, const std::string&) { }
void KXAnimationStructure::setAttributes(const Attributes&) { }
plat::Ref<plat::Object> KXAnimationStructure::copyObject() const { return plat::make<KXAnimationStructure>(); }
bool KXAnimationStructure::isEqual(const plat::Object* other) const { return other == this; }
size_t KXAnimationStructure::hash() const { return 0; }

std::vector<std::string> KXAnimationStructure::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return {};
}
