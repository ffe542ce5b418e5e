/*
 * Makes the new instance from the receiver's runtime class, so a subclass yields its own kind, and
 * sets the object after construction.
 */
#include "deckcore/canvas/KXQuorImplementation.h"

QUOR_DEFINE_CLASS(KXQuorImplementation, "KXQuorImplementation")

plat::Ref<KXQuorImplementation> KXQuorImplementation::implementationForQuorObject(plat::Object* object)
{
    if (object == object_.get()) return this;
    plat::Ref<KXQuorImplementation> made = plat::objectCast<KXQuorImplementation>(isa().make());
    if (made) made->object_ = object;
    return made;
}
