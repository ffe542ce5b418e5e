#include "deckcore/animation/KXAnimationPositioning.h"

QUOR_DEFINE_CLASS(KXAnimationFixation, "KXAnimationFixation")
QUOR_DEFINE_CLASS(KXAnimationPositioning, "KXAnimationPositioning")

plat::Ref<plat::Object> KXAnimationFixation::copyObject() const
{
    auto copy = plat::make<KXAnimationFixation>();
    copy->objectPositionAtZeroTime_ = objectPositionAtZeroTime_;
    return copy;
}

KXAnimationPositioning::KXAnimationPositioning()
    : fixation_(plat::make<KXAnimationFixation>())
{
}

void KXAnimationPositioning::replaceFixationWith(KXAnimationFixation*) { }
double KXAnimationPositioning::pathTime() const { return 0; }
KXAnimationStructure* KXAnimationPositioning::structure() const { return nullptr; }
KXConcreteCardObject* KXAnimationPositioning::object() const { return nullptr; }
plat::Point KXAnimationPositioning::objectPositionAtZeroTime() const { return {}; }
plat::Point KXAnimationPositioning::objectPosition() const { return {}; }
void KXAnimationPositioning::setObjectPosition(plat::Point) { }
void KXAnimationPositioning::updateObject() { }
void KXAnimationPositioning::updateObjectAttributes() { }
void KXAnimationPositioning::updateObjectPosition() { }
void KXAnimationPositioning::updateFixation() { }
void KXAnimationPositioning::setPositionOfObject(plat::Point, plat::Object*) { }
plat::Point KXAnimationPositioning::positionOfObject(plat::Object*) { return {}; }
