// Routes attribute notifications to the observers that registered for them.
//
// Observers register for an object (or any object), a mask of change kinds, attributes (or any
// attribute) and a float priority, with the selector they are to receive; the selector takes the
// notification as its one argument and is found in the observer's method table, so an observer
// registers the method by name in its class record:
//
//   QUOR_DEFINE_CLASS(KXRenderer, "KXRenderer", [](plat::Class& c) {
//       c.method("geometryDidChange:", &KXRenderer::geometryDidChange);   // (KXAttributeNotification*)
//   })
//   center->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
//       renderer, plat::Sel("geometryDidChange:"), KXAttributeDidChange, &KXSizeAttribute::protocol(), node, 1.0f);
//
// The registry is indexed object -> attribute -> priority -> observer -> selector, each holding
// the kinds it was registered for, so posting touches only the entries of the changed object and
// attributes: its cost follows the changed attributes (and the interfaces they adopt) and their
// observers, not the number of observers in the centre. An observer of an attribute X
// also hears changes of attributes that adopt X. Priorities compare in steps of 1/10000
// (`lroundf(priority * 10000)`); higher priorities are called first, and one observer and
// selector is called at most once per priority and notification, however many of its
// registrations match. The order among observers of one priority is not defined.
//
// Neither observers nor observed objects are retained: remove an observer's registrations
// before it goes away, and the registrations made for an object before that object goes (a later
// object at the same address would inherit them). Main thread only; no locks.
//
// Delivery works on a snapshot: observers may register, remove and post from inside a callback.
// A registration added during a delivery is not served by it; one removed is skipped for the
// rest of it. An exception raised by an observer is logged and the delivery goes on.
#pragma once

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class KXAttributeNotificationCenter : public plat::Object {
    QUOR_OBJECT(KXAttributeNotificationCenter, plat::Object)
public:
    KXAttributeNotificationCenter();

    // The process-wide centre, made on first use and never released.
    static KXAttributeNotificationCenter* defaultCenter();

    // The priority key of a priority: priority * 10000 rounded to the nearest integer, halves
    // away from zero. Priorities beyond the 32-bit range of keys are held at its ends, and NaN
    // counts as 0.
    static int32_t priorityKey(float priority);

    // MARK: Registration
    //
    // `object` null: any object. `changes`: a mask of kinds (bits 0 to 9). A registration that
    // exists already (same object, kind, attribute, priority, observer and selector) is kept once.
    // A null observer or selector registers nothing.

    // One attribute; null: any attribute.
    void addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(plat::Object* observer, plat::Sel selector,
        uint32_t changes, const plat::Protocol* attribute, const plat::Object* object, float priority);
    // A list of attributes (ending at its end or its first null); std::nullopt: any attribute.
    void addObserverSelectorOfChangesOfAttributesOfObjectWithPriority(plat::Object* observer, plat::Sel selector,
        uint32_t changes, std::optional<NSEProtocolArray> attributes, const plat::Object* object, float priority);
    void addObserverSelectorOfChangesOfAttributesOfObjectWithPriority(plat::Object* observer, plat::Sel selector,
        uint32_t changes, NSEProtocolList attributes, const plat::Object* object, float priority);
    // The members of a set; a null or empty set registers nothing.
    void addObserverSelectorOfChangesOfAttributesFromSetOfObjectWithPriority(plat::Object* observer, plat::Sel selector,
        uint32_t changes, const NSEProtocolSet* attributes, const plat::Object* object, float priority);
    // Every attribute of the interfaces (`KXCollectQuorInterfaceAttributes`); interfaces without
    // attributes, and an empty list, register nothing.
    void addObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfObjectWithPriority(plat::Object* observer,
        plat::Sel selector, uint32_t changes, const plat::Protocol* interface, const plat::Object* object,
        float priority);
    void addObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObjectWithPriority(plat::Object* observer,
        plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces, const plat::Object* object, float priority);
    void addObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObjectWithPriority(plat::Object* observer,
        plat::Sel selector, uint32_t changes, NSEProtocolList interfaces, const plat::Object* object, float priority);

    // MARK: Removal
    //
    // Every priority is removed. A null attribute (std::nullopt list) means every attribute,
    // the any-attribute registrations included; a null object means every object, the
    // any-object registrations included; a null selector means every selector of the observer.
    // The set and interface forms remove nothing for an empty set or for interfaces without
    // attributes.

    void removeObserverSelectorOfChangesOfAttributeOfObject(plat::Object* observer, plat::Sel selector,
        uint32_t changes, const plat::Protocol* attribute, const plat::Object* object);
    void removeObserverSelectorOfChangesOfAttributesOfObject(plat::Object* observer, plat::Sel selector,
        uint32_t changes, std::optional<NSEProtocolArray> attributes, const plat::Object* object);
    void removeObserverSelectorOfChangesOfAttributesOfObject(plat::Object* observer, plat::Sel selector,
        uint32_t changes, NSEProtocolList attributes, const plat::Object* object);
    void removeObserverSelectorOfChangesOfAttributesFromSetOfObject(plat::Object* observer, plat::Sel selector,
        uint32_t changes, const NSEProtocolSet* attributes, const plat::Object* object);
    void removeObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfObject(plat::Object* observer, plat::Sel selector,
        uint32_t changes, const plat::Protocol* interface, const plat::Object* object);
    void removeObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObject(plat::Object* observer, plat::Sel selector,
        uint32_t changes, NSEProtocolArray interfaces, const plat::Object* object);
    void removeObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObject(plat::Object* observer, plat::Sel selector,
        uint32_t changes, NSEProtocolList interfaces, const plat::Object* object);
    // Every kind (the ten examined bits), attribute and object for the selector;
    // `removeObserver`: every selector too.
    void removeObserverSelector(plat::Object* observer, plat::Sel selector);
    void removeObserver(plat::Object* observer);

    // MARK: Posting

    void notifyChangeOfAttributeOfObjectWithUserInfo(
        uint32_t change, const plat::Protocol* attribute, plat::Object* object, plat::Value userInfo = {});
    void notifyChangeOfAttributeSetOfObjectWithUserInfo(
        uint32_t change, const NSEProtocolSet* attributes, plat::Object* object, plat::Value userInfo = {});
    void notifyChangeOfAttributeOfObjectWithUserInfoInvocation(
        uint32_t change, const plat::Protocol* attribute, plat::Object* object, plat::Invocation userInfoInvocation);
    void notifyChangeOfAttributeSetOfObjectWithUserInfoInvocation(
        uint32_t change, const NSEProtocolSet* attributes, plat::Object* object, plat::Invocation userInfoInvocation);
    // Delivers a ready notification (also by name: "postAttributeChangeNotification:", so one
    // centre can observe objects for another). A notification whose kind is not exactly one
    // bit reaches nobody.
    void postAttributeChangeNotification(KXAttributeNotification* notification);

    // Whether the centre holds a registration for at least one object.
    bool hasObservers() const;
    // Whether a post of `change` about `object` could reach a registration: one kind bit held by
    // a registration for the object or for any object (whatever its attributes). False for a
    // change that reaches nobody (not one examined bit).
    bool hasObserversOfChangeOfObject(uint32_t change, const plat::Object* object) const;
    // Whether a post of `change` about `object`, of attributes that adopt `adopted` (their
    // `adoptedAttributeProtocolSet`), would call an observer and selector for which `calls`
    // answers true; centres chained to this one (observers by "postAttributeChangeNotification:")
    // are looked through. For senders that can leave out a post nobody would act on.
    bool wouldCall(uint32_t change, const NSEProtocolSet& adopted, const plat::Object* object,
        const std::function<bool(plat::Object* observer, plat::Sel selector)>& calls) const;

    // "<KXAttributeNotificationCenter: 0x...>{registry}", the registry written level by level
    // as "{ key = value; }".
    std::string description() const override;

protected:
    ~KXAttributeNotificationCenter() override;

private:
    struct Registry;

    void addRegistration(plat::Object* observer, plat::Sel selector, uint32_t changes,
        const std::optional<NSEProtocolArray>& attributes, const plat::Object* object, float priority);
    void removeRegistrations(plat::Object* observer, plat::Sel selector, uint32_t changes,
        const std::optional<NSEProtocolArray>& attributes, const plat::Object* object);

    std::unique_ptr<Registry> registry_; // made at the first registration, dropped when emptied
};
