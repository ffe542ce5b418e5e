// The base of per-object interface implementations: a small object made for one model object to
// answer an interface the object does not answer itself (its hit testers, its canvas items). It
// serves that object for its whole life and keeps it alive. An interface its class does not adopt
// is asked of the served object, so an implementation answers its object's other interfaces.
#pragma once

#include "platform/runtime/Class.h"

class KXQuorImplementation : public plat::Object {
    QUOR_OBJECT(KXQuorImplementation, plat::Object)
public:
    // Subclasses made by name need a default constructor; the served object is then given by
    // `implementationForQuorObject`.
    KXQuorImplementation() = default;
    explicit KXQuorImplementation(plat::Object* object)
        : object_(object)
    {
    }

    plat::Object* quorObject() override { return object_.get(); }
    // The receiver for the object it serves; otherwise a new instance of the receiver's class
    // serving `object` (only the object passes over), or null when the class cannot be made.
    plat::Ref<KXQuorImplementation> implementationForQuorObject(plat::Object* object);

protected:
    ~KXQuorImplementation() override = default;

private:
    plat::Ref<plat::Object> object_;
};
