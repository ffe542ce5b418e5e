// Which attributes of which objects matter: a map from object to a set of attribute interfaces.
//
// Renderers use such sets to say which attributes of which objects their output depends on, and
// observe them all through one registration. The set is a value with copy-on-write sharing:
// copies share one implementation object, and the first mutation of a shared implementation
// copies it (object entries and their attribute sets included), so a copy never sees later
// changes of the set it was taken from.
//
// Objects are keyed by `quorIdentifier()`, so a proxy and the object it stands for are one
// entry. The recorded object is retained.
//
//   auto deps = plat::make<KXMutableMultipleObjectsAttributeSet>();
//   deps->addAttributeForObject(&KXWidthAttribute::protocol(), shape);
//   Ref<KXMultipleObjectsAttributeSet> frozen = deps->copySet();   // shares, no copy yet
//   deps->addObserverSelectorOfChangesWithPriority(layer, sel, kinds, 0.5f);
//   auto session = frozen->sharedObservingSessionForChangesWithPriority(kinds, 0.5f);
//   session->addObserverSelector(layer, sel);   // one registration per object, shared
//
// Main thread only. `allObjects()` answers a snapshot, so a set may be changed while walking it.
#pragma once

#include "basekit/foundation/NSEMutableProtocolSet.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Sel.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class KXMutableMultipleObjectsAttributeSet;
class KXMultipleObjectsAttributeSetImplementation;
class KXAttributeNotification;

// One observation of a set's objects for one change mask and priority, shared by every client
// that asks the set for it. The session registers itself once with every recorded object (for
// the attributes recorded when it was made) and hands each notification to its clients.
//
// Lifetime: the set's storage keeps its sessions; a session keeps the storage (and so its
// registrations) alive only while some client holds it. When neither a set nor a client holds
// the storage any more, every session unregisters from the objects and goes away.
class KXMultipleObjectsAttributeSetObservingSession : public plat::Object {
    QUOR_OBJECT(KXMultipleObjectsAttributeSetObservingSession, plat::Object)
public:
    // A second registration of the same pair is held once.
    void addObserverSelector(plat::Object* observer, plat::Sel selector);
    void removeObserverSelector(plat::Object* observer, plat::Sel selector);
    void removeAllObservers() { observers_.clear(); }

    // Sends the notification to every (observer, selector) pair registered now, skipping pairs
    // removed by an earlier observer of the same pass.
    void forwardAttributeChangeNotification(KXAttributeNotification* notification);

    void retain() const override;
    void release() const override;

private:
    friend class KXMultipleObjectsAttributeSetImplementation;
    KXMultipleObjectsAttributeSetObservingSession(
        KXMultipleObjectsAttributeSetImplementation* implementation, uint32_t changes);
    ~KXMultipleObjectsAttributeSetObservingSession() override = default;
    bool isRegistered(plat::Object* observer, const plat::Sel& selector) const;
    // Removes the session's registrations and forgets the storage (the storage is going away).
    void detach();

    KXMultipleObjectsAttributeSetImplementation* implementation_;
    uint32_t changes_;
    // Observers (not retained) in registration order, each with its selectors.
    std::vector<std::pair<plat::Object*, std::vector<plat::Sel>>> observers_;
};

// The shared storage of one or more sets. Internal; exposed only so that sets can share it.
class KXMultipleObjectsAttributeSetImplementation : public plat::Object {
    QUOR_OBJECT(KXMultipleObjectsAttributeSetImplementation, plat::Object)
public:
    struct Entry {
        plat::Ref<plat::Object> object;
        plat::Ref<NSEMutableProtocolSet> attributes;
    };

    KXMultipleObjectsAttributeSetImplementation() = default;
    // A deep copy: every entry's attribute set is copied, objects are shared.
    explicit KXMultipleObjectsAttributeSetImplementation(const KXMultipleObjectsAttributeSetImplementation& other);

    const Entry* entryFor(const plat::Object* object) const;
    Entry* entryFor(const plat::Object* object);
    // Creates an empty entry when the object has none.
    Entry& ensureEntry(plat::Object* object);
    void removeEntry(const plat::Object* object);
    void removeAll()
    {
        map_.clear();
        order_.clear();
    }
    size_t count() const { return map_.size(); }
    // Entries in insertion order (stable, so descriptions and enumeration are reproducible).
    std::vector<const Entry*> entries() const;

    // Registration of an observer with every recorded object's attribute observing controller.
    void addObserver(plat::Object* observer, const plat::Sel& selector, uint32_t changes, float priority) const;
    void removeObserver(plat::Object* observer, const plat::Sel& selector, uint32_t changes) const;

    // The session for this mask and priority, made on first request. Storage that has handed
    // out a session is never changed in place again (the session observes what it was made for).
    plat::Ref<KXMultipleObjectsAttributeSetObservingSession> sharedObservingSession(uint32_t changes, float priority);
    bool hasHandedOutSessions() const { return handedOutSessions_; }

private:
    ~KXMultipleObjectsAttributeSetImplementation() override;

    std::map<uint32_t, plat::Ref<KXMultipleObjectsAttributeSetObservingSession>> sessions_;
    bool handedOutSessions_ = false;

    std::unordered_map<uintptr_t, Entry> map_;
    std::vector<uintptr_t> order_;
};

class KXMultipleObjectsAttributeSet : public plat::Object {
    QUOR_OBJECT(KXMultipleObjectsAttributeSet, plat::Object)
public:
    KXMultipleObjectsAttributeSet() = default;
    // initWithMultipleObjectsAttributeSet: shares the other set's implementation.
    explicit KXMultipleObjectsAttributeSet(const KXMultipleObjectsAttributeSet* other);

    // Queries (an empty set answers 0, false or null).
    size_t objectCount() const;
    std::vector<plat::Ref<plat::Object>> allObjects() const;
    size_t attributeCountForObject(const plat::Object* object) const;
    // An immutable copy of the object's attribute set, or null when the object is not recorded.
    plat::Ref<NSEProtocolSet> attributesForObject(const plat::Object* object) const;
    bool containsAttributeForObject(const plat::Protocol* attribute, const plat::Object* object) const;
    // Also true when a recorded interface is one that `attribute` adopts, directly or not: a
    // recorded general attribute (size) includes its specific ones (width).
    bool includesAttributeForObject(const plat::Protocol* attribute, const plat::Object* object) const;
    // False for an empty given set.
    bool intersectsAttributeSetForObject(const NSEProtocolSet* attributes, const plat::Object* object) const;
    // True for an empty given set or an unrecorded object; false when the object's set holds a
    // member of `attributes` or an interface one of them adopts.
    bool excludesAttributeSetForObject(const NSEProtocolSet* attributes, const plat::Object* object) const;
    bool isEqualToMultipleObjectsAttributeSet(const KXMultipleObjectsAttributeSet* other) const;

    // Registers `observer` with the attribute observing controller of every recorded object,
    // for that object's recorded attributes. Covers the objects recorded at the time of the call.
    void addObserverSelectorOfChangesWithPriority(
        plat::Object* observer, plat::Sel selector, uint32_t changes, float priority) const;
    void removeObserverSelectorOfChanges(plat::Object* observer, plat::Sel selector, uint32_t changes) const;
    // The observing session shared by every client of this set's storage that watches the same
    // change mask at the same priority (masks below 65536, priorities about -1 to 5.5); null
    // for an empty set. Hold the answer for as long as the observation is wanted.
    plat::Ref<KXMultipleObjectsAttributeSetObservingSession> sharedObservingSessionForChangesWithPriority(
        uint32_t changes, float priority) const;

    // Value copies. `copySet` answers an immutable set sharing the implementation (the receiver
    // itself when it is immutable); `mutableCopySet` a mutable one sharing the implementation.
    plat::Ref<KXMultipleObjectsAttributeSet> copySet() const;
    plat::Ref<KXMutableMultipleObjectsAttributeSet> mutableCopySet() const;

    // NSObject.
    bool isEqual(const plat::Object* object) const override;
    size_t hash() const override { return objectCount(); }
    std::string description() const override;
    plat::Ref<plat::Object> copyObject() const override;
    plat::Ref<plat::Object> mutableCopyObject() const override;

    // Whether two sets share one storage (for tests and diagnostics).
    const KXMultipleObjectsAttributeSetImplementation* sharedImplementation() const { return implementation_.get(); }

protected:
    ~KXMultipleObjectsAttributeSet() override = default;

    // The implementation to change in place: the own one when nobody else holds it, else a
    // private deep copy; a new empty one when there is none and `expanding` is set (adding).
    // Null when there is none and nothing is being added.
    KXMultipleObjectsAttributeSetImplementation* mutableImplementationForExpanding(bool expanding);

    plat::Ref<KXMultipleObjectsAttributeSetImplementation> implementation_;
};

class KXMutableMultipleObjectsAttributeSet : public KXMultipleObjectsAttributeSet {
    QUOR_OBJECT(KXMutableMultipleObjectsAttributeSet, KXMultipleObjectsAttributeSet)
public:
    KXMutableMultipleObjectsAttributeSet() = default;
    explicit KXMutableMultipleObjectsAttributeSet(const KXMultipleObjectsAttributeSet* other)
        : KXMultipleObjectsAttributeSet(other)
    {
    }

    void addAttributeForObject(const plat::Protocol* attribute, plat::Object* object);
    void addAttributesForObject(const NSEProtocolSet* attributes, plat::Object* object);
    // Removing the object's last attribute removes the object's entry; removing an attribute the
    // object does not record changes nothing.
    void removeAttributeForObject(const plat::Protocol* attribute, const plat::Object* object);
    void removeAttributesForObject(const NSEProtocolSet* attributes, const plat::Object* object);
    void removeAllAttributesForObject(const plat::Object* object);
    void removeAllAttributes();

    void unionMultipleObjectsAttributeSet(const KXMultipleObjectsAttributeSet* other);
    void minusMultipleObjectsAttributeSet(const KXMultipleObjectsAttributeSet* other);
    void intersectMultipleObjectsAttributeSet(const KXMultipleObjectsAttributeSet* other);
    void setMultipleObjectsAttributeSet(const KXMultipleObjectsAttributeSet* other);

    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~KXMutableMultipleObjectsAttributeSet() override = default;
};
