// Sets of interfaces (`const plat::Protocol*`) with set algebra and adoption closures: a set can
// be built from, or extended by, every interface an interface adopts, directly or through
// others. The node and attribute model builds its interface sets with them.
//
//   NSEProtocolSet* attrs = NSEProtocolSet::protocolSetWithProtocolsAdoptedByProtocol(&KXGeometry::protocol());
//   auto edited = plat::staticCast<NSEMutableProtocolSet>(attrs->mutableCopyObject());
//   edited->removeProtocol(&KXSize::protocol());
//
// Membership is by interface identity, or by equal names where the runtime calls the two
// interfaces equal. Sets share their storage (a reference-counted CallbackSet) freely: copies
// and sets built from other sets cost one reference, and a mutable set copies a shared storage
// only when it is about to change it. An empty set may have no storage at all and answers every
// query without error. A null set argument counts as the empty set.
//
// The original's argument forms: a nil-terminated argument list is an NSEProtocolList (braced
// list), a NULL-terminated C array an NSEProtocolArray; both end at the first null. Class-side
// constructors (`protocolSet...`) answer autoreleased objects of the class they are called on;
// the initialisers are the constructors:
//   initWithProtocol:                               NSEProtocolSet(protocol)
//   initWithProtocols:                              NSEProtocolSet(NSEProtocolList{...})
//   initWithProtocolsFromArray:                     NSEProtocolSet(array)
//   initWithProtocolsAdoptedByProtocol:             NSEProtocolSet(NSEProtocolSet::adoptedBy, protocol)
//   initWithProtocolsAdoptedByProtocols:            NSEProtocolSet(NSEProtocolSet::adoptedBy, NSEProtocolList{...})
//   initWithProtocolsAdoptedByProtocolsFromArray:   NSEProtocolSet(NSEProtocolSet::adoptedBy, array)
//   initWithProtocolSet:                            NSEProtocolSet(otherSet)
//   NSEProtocolSet_initWithImplementation:          NSEProtocolSet(Ref<CallbackSet>)
// Sets are not synchronised: a mutable set is changed by one thread at a time; immutable sets
// may be shared between threads.
#pragma once

#include "platform/foundation/CallbackCollections.h"

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

using NSEProtocolList = std::initializer_list<const plat::Protocol*>;
using NSEProtocolArray = std::span<const plat::Protocol* const>;

class NSEMutableProtocolSet;

class NSEProtocolSet : public plat::Object {
    QUOR_OBJECT(NSEProtocolSet, plat::Object)
public:
    struct AdoptedByTag { };
    static constexpr AdoptedByTag adoptedBy {};

    // The callbacks of every storage set: no retain or release (interfaces live as long as the
    // process), the name as description, the interface equality and the name hash below.
    static const plat::SetCallBacks& implementationCallBacks();
    // The hash of an interface from its name s of length n (0 for no name): n | s[0] << 8 |
    // s[n/6] << 16 | s[n/3] << 24 | s[n/2] << 32 | s[2n/3] << 40 | s[5n/6] << 48 | s[n-1] << 56,
    // the first seven bytes taken as signed (a byte of 0x80 or more sets every higher bit), the
    // last unsigned.
    static size_t protocolHash(const plat::Protocol* protocol);
    // The same object, or both named, with equal names, and equal for the runtime.
    static bool protocolsEqual(const plat::Protocol* a, const plat::Protocol* b);

    NSEProtocolSet() = default;
    explicit NSEProtocolSet(const plat::Protocol* protocol);
    explicit NSEProtocolSet(NSEProtocolList protocols);
    explicit NSEProtocolSet(NSEProtocolArray protocols);
    NSEProtocolSet(AdoptedByTag, const plat::Protocol* protocol);
    NSEProtocolSet(AdoptedByTag, NSEProtocolList protocols);
    NSEProtocolSet(AdoptedByTag, NSEProtocolArray protocols);
    explicit NSEProtocolSet(const NSEProtocolSet* other);
    explicit NSEProtocolSet(plat::Ref<plat::CallbackSet> implementation);

    // Class-side constructors: autoreleased sets.
    static NSEProtocolSet* protocolSet() { return autoreleased<NSEProtocolSet>(); }
    static NSEProtocolSet* protocolSetWithProtocol(const plat::Protocol* protocol)
    {
        return autoreleased<NSEProtocolSet>(protocol);
    }
    static NSEProtocolSet* protocolSetWithProtocols(NSEProtocolList protocols)
    {
        return autoreleased<NSEProtocolSet>(protocols);
    }
    static NSEProtocolSet* protocolSetWithProtocolsFromArray(NSEProtocolArray protocols)
    {
        return autoreleased<NSEProtocolSet>(protocols);
    }
    static NSEProtocolSet* protocolSetWithProtocolsAdoptedByProtocol(const plat::Protocol* protocol)
    {
        return autoreleased<NSEProtocolSet>(adoptedBy, protocol);
    }
    static NSEProtocolSet* protocolSetWithProtocolsAdoptedByProtocols(NSEProtocolList protocols)
    {
        return autoreleased<NSEProtocolSet>(adoptedBy, protocols);
    }
    static NSEProtocolSet* protocolSetWithProtocolsAdoptedByProtocolsFromArray(NSEProtocolArray protocols)
    {
        return autoreleased<NSEProtocolSet>(adoptedBy, protocols);
    }

    // Queries.
    size_t count() const { return implementation_ ? implementation_->count() : 0; }
    bool containsProtocol(const plat::Protocol* protocol) const;
    // The first member in enumeration order, null when empty.
    const plat::Protocol* anyProtocol() const;
    // The members followed by a null entry (only the null entry when empty).
    std::vector<const plat::Protocol*> allProtocols() const;
    bool isSubsetOfProtocolSet(const NSEProtocolSet* other) const;
    bool intersectsProtocolSet(const NSEProtocolSet* other) const;
    // Whether the set has a member that the list does not name; with an empty list (or a null
    // first entry), whether the set has members.
    bool containsProtocolsExludingProtocols(NSEProtocolList protocols) const;
    bool containsProtocolsExludingProtocolsFromArray(NSEProtocolArray protocols) const;
    bool isEqualToProtocolSet(const NSEProtocolSet* other) const;

    // Enumeration in the storage's order (changing the set while enumerating is not allowed).
    class const_iterator {
    public:
        explicit const_iterator(plat::CallbackSet::const_iterator at)
            : at_(at)
        {
        }
        const plat::Protocol* operator*() const { return static_cast<const plat::Protocol*>(*at_); }
        const_iterator& operator++()
        {
            ++at_;
            return *this;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }

    private:
        plat::CallbackSet::const_iterator at_;
    };
    const_iterator begin() const;
    const_iterator end() const;

    // A new immutable set (owned by the caller) with the members and every interface they
    // adopt, directly or not; the receiver's copy when that adds nothing.
    plat::Ref<NSEProtocolSet> copyAdoptedProtocols() const;

    // NSObject.
    bool isEqual(const plat::Object* object) const override;
    size_t hash() const override { return count(); }
    // "<NSEProtocolSet: 0x...>{KXA, KXB}".
    std::string description() const override;
    // An immutable set answers itself; a mutable copy shares the storage.
    plat::Ref<plat::Object> copyObject() const override;
    plat::Ref<plat::Object> mutableCopyObject() const override;

    // The storage, or null (the original's private `_NSE_implementation`).
    plat::CallbackSet* NSEProtocolSet_implementation() const { return implementation_.get(); }

protected:
    ~NSEProtocolSet() override = default;

    template <class T, class... A> static T* autoreleased(A&&... args)
    {
        T* set = new T(std::forward<A>(args)...);
        set->autorelease();
        return set;
    }

    bool isEmpty() const { return !implementation_ || implementation_->empty(); }
    bool isShared() const { return implementation_ && implementation_->retainCount() > 1; }

    // `_NSE_setImplementation:`: takes a reference to the storage (the same storage: nothing).
    void NSEProtocolSet_setImplementation(plat::Ref<plat::CallbackSet> implementation);
    // `_NSE_mutableImplementationIfExists`: the storage when present and not shared, else null.
    plat::CallbackSet* NSEProtocolSet_mutableImplementationIfExists() const;
    // `_NSE_mutableImplementationForExpanding:`: a shared storage is replaced by a private copy,
    // which is answered; an unshared one answers null; an absent one is made (and answered)
    // when `expanding`, else null.
    plat::CallbackSet* NSEProtocolSet_mutableImplementationForExpanding(bool expanding);
    // A storage this set may change: its own unshared one, a private copy, or a new one.
    plat::CallbackSet& writableImplementation();

    static plat::Ref<plat::CallbackSet> makeImplementation(size_t capacity = 0);

    plat::Ref<plat::CallbackSet> implementation_;
};

using NSEProtocolTraversalCallback = bool (*)(void* context, const plat::Protocol* protocol);

// Walks the adoption graph from `protocol`: `callback` is called with `protocol` first; when it
// answers true it is called for each interface that protocol adopts, in order, descending into
// each one for which it answers true. Depth-first, pre-order, with no record of visited
// interfaces: an interface reachable on two paths is offered twice unless the callback prunes.
void NSETraverseAdoptedProtocols(const plat::Protocol* protocol, NSEProtocolTraversalCallback callback, void* context);

// The same with any callable `bool(const plat::Protocol*)`.
template <class Visit> void NSETraverseAdoptedProtocols(const plat::Protocol* protocol, Visit&& visit)
{
    NSETraverseAdoptedProtocols(
        protocol,
        [](void* context, const plat::Protocol* p) -> bool {
            return (*static_cast<std::remove_reference_t<Visit>*>(context))(p);
        },
        const_cast<void*>(static_cast<const void*>(&visit)));
}
