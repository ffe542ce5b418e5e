/*
 * Changes a set of protocols whose storage may be shared with other sets, and copies that storage
 * only when a change needs it. A null implementation_ stands for the empty set. The operations
 * look first for a cheap way out, such as no change, dropping the reference or taking over the
 * other set's storage, and otherwise edit storage of their own. Those that follow adoption work
 * through an NSEProtocolSetCopyOnWrite and store the set it made, if it made one.
 */
#include "basekit/foundation/NSEMutableProtocolSet.h"

#include "basekit/foundation/NSEProtocolSetSupport.h"

QUOR_DEFINE_CLASS(NSEMutableProtocolSet, "NSEMutableProtocolSet")

void NSEAddAdoptedProtocols(NSEProtocolSetCopyOnWrite& work, const std::vector<const void*>& members)
{
    // The first callback of each walk is taken to be the member itself and is passed over with
    // true, so only what it adopts is tested and added. Going over a vector rather than the set
    // keeps additions from disturbing the loop.
    for (const void* member : members) {
        bool start = true;
        NSETraverseAdoptedProtocols(static_cast<const plat::Protocol*>(member), [&](const plat::Protocol* p) {
            if (start) {
                start = false;
                return true;
            }
            if (work.contains(p)) return false;
            work.writable().add(p);
            return true;
        });
    }
}

plat::Ref<plat::Object> NSEMutableProtocolSet::copyObject() const { return plat::adopt(new NSEProtocolSet(this)); }

void NSEMutableProtocolSet::addProtocol(const plat::Protocol* protocol)
{
    if (!protocol || containsProtocol(protocol)) return;
    writableImplementation().add(protocol);
}

void NSEMutableProtocolSet::removeProtocol(const plat::Protocol* protocol)
{
    // isEmpty comes before the pointer is used, since an empty set may have no storage. Asking
    // contains first spares shared storage a needless copy.
    if (!protocol || isEmpty() || !implementation_->contains(protocol)) return;
    if (implementation_->count() == 1 && isShared()) {
        implementation_ = nullptr; // dropping the reference beats copying a set to empty it
        return;
    }
    writableImplementation().remove(protocol);
}

void NSEMutableProtocolSet::removeAllProtocols()
{
    // Storage of our own is emptied in place; shared storage is only let go, so the other sets
    // keep their members.
    if (plat::CallbackSet* own = NSEProtocolSet_mutableImplementationIfExists())
        own->removeAll();
    else
        implementation_ = nullptr;
}

void NSEMutableProtocolSet::setProtocolSet(const NSEProtocolSet* other)
{
    NSEProtocolSet_setImplementation(
        other ? plat::Ref<plat::CallbackSet>(other->NSEProtocolSet_implementation()) : nullptr);
}

void NSEMutableProtocolSet::unionProtocolSet(const NSEProtocolSet* other)
{
    plat::CallbackSet* theirs = other ? other->NSEProtocolSet_implementation() : nullptr;
    if (!theirs || theirs->empty()) return;
    if (isEmpty()) {
        implementation_ = theirs;
        return;
    }
    if (implementation_.get() == theirs) return;
    if (plat::CallbackSet* own = NSEProtocolSet_mutableImplementationIfExists()) {
        for (const void* p : *theirs) own->add(p);
        return;
    }
    // Our storage is shared: build on the larger storage (ours when the sizes are equal) and
    // copy it only at the first member it lacks; when it lacks none, it is the result.
    plat::CallbackSet* base = theirs->count() > implementation_->count() ? theirs : implementation_.get();
    const plat::CallbackSet* enumerated = base == theirs ? implementation_.get() : theirs;
    plat::Ref<plat::CallbackSet> copy;
    // Ours {A, B} and theirs {B, C, D}: theirs is the base and lacks A, so a copy of theirs gains
    // A. With ours {B} nothing is lacking and theirs is taken over uncopied.
    for (const void* p : *enumerated) {
        if (copy) {
            copy->add(p);
        } else if (!base->contains(p)) {
            copy = base->mutableCopy();
            copy->add(p);
        }
    }
    // base may be our own storage, so the temporary Ref keeps it alive during the assignment.
    implementation_ = copy ? copy : plat::Ref<plat::CallbackSet>(base);
}

void NSEMutableProtocolSet::minusProtocolSet(const NSEProtocolSet* other)
{
    plat::CallbackSet* theirs = other ? other->NSEProtocolSet_implementation() : nullptr;
    if (isEmpty() || !theirs) return;
    if (implementation_.get() == theirs) {
        removeAllProtocols();
        return;
    }
    // The smaller set is enumerated, the larger one asked.
    std::vector<const void*> leaving;
    // Leaving members are collected first, because removing them during the walk would change the
    // set being enumerated.
    if (implementation_->count() <= theirs->count()) {
        for (const void* p : *implementation_)
            if (theirs->contains(p)) leaving.push_back(p);
    } else {
        for (const void* p : *theirs)
            if (implementation_->contains(p)) leaving.push_back(p);
    }
    if (leaving.empty()) return;
    if (leaving.size() == implementation_->count()) {
        removeAllProtocols();
        return;
    }
    plat::CallbackSet& set = writableImplementation();
    for (const void* p : leaving) set.remove(p);
}

void NSEMutableProtocolSet::intersectProtocolSet(const NSEProtocolSet* other)
{
    if (isEmpty()) return;
    plat::CallbackSet* theirs = other ? other->NSEProtocolSet_implementation() : nullptr;
    if (!theirs || theirs->empty()) {
        removeAllProtocols();
        return;
    }
    if (implementation_.get() == theirs) return;
    bool enumerateOurs = implementation_->count() <= theirs->count();
    plat::CallbackSet* enumerated = enumerateOurs ? implementation_.get() : theirs;
    const plat::CallbackSet* asked = enumerateOurs ? theirs : implementation_.get();
    std::vector<const void*> common, missing;
    bool firstCommon = false;
    for (const void* p : *enumerated) {
        bool shared = asked->contains(p);
        // Both lists are empty only at the first member, so firstCommon records the result for
        // that one.
        if (common.empty() && missing.empty()) firstCommon = shared;
        (shared ? common : missing).push_back(p);
    }
    if (missing.empty()) {
        // Every enumerated member is common: the result is the enumerated storage.
        if (!enumerateOurs) implementation_ = theirs;
        return;
    }
    if (common.empty()) {
        removeAllProtocols();
        return;
    }
    if (enumerateOurs) {
        plat::CallbackSet& set = writableImplementation();
        for (const void* p : missing) set.remove(p);
    } else if (firstCommon) {
        // Ours {A, B, C, D} and theirs {B, C, X}: theirs is smaller and is enumerated. If B comes
        // first, a copy of theirs loses X; if X comes first, the branch below builds a new set
        // from B and C. Both give {B, C}, and the other set stays unchanged.
        auto copy = theirs->mutableCopy();
        for (const void* p : missing) copy->remove(p);
        implementation_ = std::move(copy);
    } else {
        auto fresh = makeImplementation(common.size());
        for (const void* p : common) fresh->add(p);
        implementation_ = std::move(fresh);
    }
}

void NSEMutableProtocolSet::addProtocolsAdoptedByProtocol(const plat::Protocol* protocol)
{
    if (!protocol) return;
    // An empty set may have no storage, and the helper below is given a set to start from.
    if (!implementation_) implementation_ = makeImplementation();
    NSEProtocolSetCopyOnWrite work(implementation_.get(), NSEProtocolSet_mutableImplementationIfExists());
    NSEVisitAdoptionClosure(protocol, [&](const plat::Protocol* p) {
        if (!work.contains(p)) work.writable().add(p);
    });
    if (auto made = work.made()) implementation_ = std::move(made);
}

void NSEMutableProtocolSet::removeProtocolsAdoptedByProtocol(const plat::Protocol* protocol)
{
    if (!protocol || isEmpty()) return;
    NSEProtocolSetCopyOnWrite work(implementation_.get(), NSEProtocolSet_mutableImplementationIfExists());
    NSEVisitAdoptionClosure(protocol, [&](const plat::Protocol* p) {
        if (work.contains(p)) work.writable().remove(p);
    });
    if (auto made = work.made()) implementation_ = std::move(made);
}

void NSEMutableProtocolSet::addAdoptedProtocols()
{
    if (isEmpty()) return;
    NSEProtocolSetCopyOnWrite work(implementation_.get(), NSEProtocolSet_mutableImplementationIfExists());
    NSEAddAdoptedProtocols(work, implementation_->members());
    // Without a made set, implementation_ already holds the result, either edited in place or
    // unchanged.
    if (auto made = work.made()) implementation_ = std::move(made);
}
