/*
 * Implements the observing interface by handing each registration, removal and continuous change
 * notice to the default notification centre. The object from attributeObservedObject() goes along
 * as the observed one, so observers are attached to that object and not to the forwarder as such.
 * No registrations or change state are kept here, which is why the two bookkeeping queries answer
 * with empty sets.
 */
#include "deckcore/node/KXForwardingAttributeObserving.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"

#include <optional>

namespace {

// Asked for anew on each call, so no pointer to the centre is held between calls.
KXAttributeNotificationCenter* center() { return KXAttributeNotificationCenter::defaultCenter(); }

} // namespace

// The observed object is looked up at the time of the call. A later removal looks it up again, so
// attributeObservedObject() has to give the same object for the removal to name what was
// registered.
void KXForwardingAttributeObserving::addObserverSelectorOfChangesOfAttributeWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* attribute, float priority)
{
    center()->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
        observer, selector, changes, attribute, attributeObservedObject(), priority);
}

void KXForwardingAttributeObserving::addObserverSelectorOfChangesOfAttributesWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray attributes, float priority)
{
    // The explicit optional always holds a value, so an empty list reaches the centre as an empty
    // list and not as an absent one.
    center()->addObserverSelectorOfChangesOfAttributesOfObjectWithPriority(
        observer, selector, changes, std::optional<NSEProtocolArray>(attributes), attributeObservedObject(), priority);
}

void KXForwardingAttributeObserving::addObserverSelectorOfChangesOfAttributesFromSetWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const NSEProtocolSet* attributes, float priority)
{
    center()->addObserverSelectorOfChangesOfAttributesFromSetOfObjectWithPriority(
        observer, selector, changes, attributes, attributeObservedObject(), priority);
}

void KXForwardingAttributeObserving::addObserverSelectorOfChangesOfAttributesOfQuorInterfaceWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface, float priority)
{
    // The interface is passed on as it is; working out which attributes it stands for is left to
    // the centre.
    center()->addObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfObjectWithPriority(
        observer, selector, changes, interface, attributeObservedObject(), priority);
}

void KXForwardingAttributeObserving::addObserverSelectorOfChangesOfAttributesOfQuorInterfacesWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces, float priority)
{
    center()->addObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObjectWithPriority(
        observer, selector, changes, interfaces, attributeObservedObject(), priority);
}

// Removals take the same selection as the matching registration but no priority, so a caller need
// not remember the priority it registered with.
void KXForwardingAttributeObserving::removeObserverSelectorOfChangesOfAttribute(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* attribute)
{
    center()->removeObserverSelectorOfChangesOfAttributeOfObject(
        observer, selector, changes, attribute, attributeObservedObject());
}

void KXForwardingAttributeObserving::removeObserverSelectorOfChangesOfAttributes(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray attributes)
{
    // Wrapped as in the registration, so that an empty list is again passed as present and not
    // confused with a null attribute, which means any.
    center()->removeObserverSelectorOfChangesOfAttributesOfObject(
        observer, selector, changes, std::optional<NSEProtocolArray>(attributes), attributeObservedObject());
}

void KXForwardingAttributeObserving::removeObserverSelectorOfChangesOfAttributesFromSet(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const NSEProtocolSet* attributes)
{
    center()->removeObserverSelectorOfChangesOfAttributesFromSetOfObject(
        observer, selector, changes, attributes, attributeObservedObject());
}

void KXForwardingAttributeObserving::removeObserverSelectorOfChangesOfAttributesOfQuorInterface(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface)
{
    center()->removeObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfObject(
        observer, selector, changes, interface, attributeObservedObject());
}

void KXForwardingAttributeObserving::removeObserverSelectorOfChangesOfAttributesOfQuorInterfaces(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces)
{
    center()->removeObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObject(
        observer, selector, changes, interfaces, attributeObservedObject());
}

void KXForwardingAttributeObserving::removeAttributeObserverSelector(plat::Object* observer, plat::Sel selector)
{
    // Full removal is the single-attribute removal at its widest: the mask covers all change kinds
    // and the null attribute stands for any. Only registrations on the observed object are named,
    // so the observer's registrations on other objects are not addressed.
    center()->removeObserverSelectorOfChangesOfAttributeOfObject(
        observer, selector, KXAllAttributeChanges, nullptr, attributeObservedObject());
}

void KXForwardingAttributeObserving::removeAttributeObserver(plat::Object* observer)
{
    // The default-constructed selector is the null one, which widens the removal above to every
    // selector.
    removeAttributeObserverSelector(observer, plat::Sel());
}

// Only sends the notice. Nothing is recorded, so an unmatched or repeated begin is not noticed
// here, and pairing it with endContinuousChangeOfAttribute is up to the caller.
void KXForwardingAttributeObserving::beginContinuousChangeOfAttribute(const plat::Protocol* attribute)
{
    center()->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeWillBeginChangeContinuously, attribute, attributeObservedObject());
}

void KXForwardingAttributeObserving::endContinuousChangeOfAttribute(const plat::Protocol* attribute)
{
    center()->notifyChangeOfAttributeOfObjectWithUserInfo(
        KXAttributeDidEndChangeContinuously, attribute, attributeObservedObject());
}

void KXForwardingAttributeObserving::beginContinuousChangeOfAttributeSet(const NSEProtocolSet* attributes)
{
    // The whole set goes to the centre in one call instead of one call per attribute.
    center()->notifyChangeOfAttributeSetOfObjectWithUserInfo(
        KXAttributeWillBeginChangeContinuously, attributes, attributeObservedObject());
}

void KXForwardingAttributeObserving::endContinuousChangeOfAttributeSet(const NSEProtocolSet* attributes)
{
    center()->notifyChangeOfAttributeSetOfObjectWithUserInfo(
        KXAttributeDidEndChangeContinuously, attributes, attributeObservedObject());
}

// Stays empty even between a begin and its end, because the calls above leave no trace in this
// class. Callers cannot use it here to find out whether a change is under way.
plat::Ref<NSEProtocolSet> KXForwardingAttributeObserving::attributesBeingChangedContinuously() const
{
    return plat::make<NSEProtocolSet>();
}

plat::Ref<NSEProtocolSet> KXForwardingAttributeObserving::attributesChangedTemporary() const
{
    // A new set for each call, never null, so a caller may alter its result without affecting
    // later answers.
    return plat::make<NSEProtocolSet>();
}
