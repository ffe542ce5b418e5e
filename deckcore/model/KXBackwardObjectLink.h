// A link to an object that counts its backward links (KXBackwardReferenceCounting): made, it
// sends the object `backwardRetain`; freed, `backwardRelease`. Links are equal when they hold the
// same object. The link does not keep the object alive (that is what the backward count is for):
// it holds it weakly, and a link whose object went away holds nothing.
#pragma once

#include "platform/runtime/Class.h"

class KXBackwardReferenceCounting;

class KXBackwardObjectLink : public plat::Object {
    QUOR_OBJECT(KXBackwardObjectLink, plat::Object)
public:
    // A link without an object (the link of `init`) holds nothing.
    KXBackwardObjectLink() = default;
    // `object` must adopt KXBackwardReferenceCounting; another object gives no link.
    static plat::Ref<KXBackwardObjectLink> linkToObject(plat::Object* object);

    plat::Object* object() const { return object_.get(); }

    size_t hash() const override;
    // A strict subclass of the receiver's class answers for both; otherwise the same object.
    bool isEqual(const plat::Object* other) const override;

protected:
    ~KXBackwardObjectLink() override;

private:
    plat::WeakRef<plat::Object> object_;
};
