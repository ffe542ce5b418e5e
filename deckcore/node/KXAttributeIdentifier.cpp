/*
 * Lets an interface and getter pair serve as a key, with a hash cached from the two names.
 */
#include "deckcore/node/KXAttributeIdentifier.h"

#include "platform/runtime/Format.h"
#include "platform/runtime/Value.h"

QUOR_DEFINE_CLASS(KXAttributeIdentifier, "KXAttributeIdentifier")

size_t KXAttributeIdentifier::hash() const
{
    if (hash_ == 0) {
        std::string key = interface_->name() + ":" + (selector_ ? selector_.name() : std::string("(null)"));
        // Cut to 32 bits before it is returned, so the first and later calls agree.
        hash_ = uint32_t(plat::Value(std::move(key)).hash());
    }
    return hash_;
}

bool KXAttributeIdentifier::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* id = plat::objectCast<KXAttributeIdentifier>(other);
    if (!id) return false;
    // Asked the other way round, the base class is no subclass of the derived one, so the question
    // is not handed back.
    if (&id->isa() != &isa() && id->isa().isSubclassOf(isa())) return id->isEqual(this);
    return interface_->isEqual(*id->interface_) && selector_ == id->selector_;
}

std::string KXAttributeIdentifier::description() const
{
    return plat::format("<%@: %p> %s:%s",
        { className(), this, interface_->name(), selector_ ? selector_.name() : std::string("(null)") });
}
