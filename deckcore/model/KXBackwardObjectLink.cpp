/*
 * Ties the lifetime of a link to a count on its target: the factory adds one backward retain and
 * the destructor gives one back.
 */
#include "deckcore/model/KXBackwardObjectLink.h"

#include "deckcore/node/KXBackwardReferenceCounting.h"

#include <functional>

QUOR_DEFINE_CLASS(KXBackwardObjectLink, "KXBackwardObjectLink")

plat::Ref<KXBackwardObjectLink> KXBackwardObjectLink::linkToObject(plat::Object* object)
{
    auto* counting = dynamic_cast<KXBackwardReferenceCounting*>(object);
    if (!counting) return nullptr;
    auto link = plat::make<KXBackwardObjectLink>();
    link->object_ = object;
    counting->backwardRetain();
    return link;
}

KXBackwardObjectLink::~KXBackwardObjectLink()
{
    // The weak reference reads null once the target is gone, and the cast of null is null, so no
    // release is sent then.
    if (auto* counting = dynamic_cast<KXBackwardReferenceCounting*>(object_.get())) counting->backwardRelease();
}

size_t KXBackwardObjectLink::hash() const { return std::hash<const plat::Object*>()(object_.get()); }

bool KXBackwardObjectLink::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* link = plat::objectCast<KXBackwardObjectLink>(other);
    if (!link) return false;
    // Handed over only to a strict subclass, so the swapped call cannot bounce back here
    // endlessly.
    if (&link->isa() != &isa() && link->isa().isSubclassOf(isa())) return link->isEqual(this);
    return link->object_.get() == object_.get();
}
