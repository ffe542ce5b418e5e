/*
 * Implements protocol sets on top of a reference-counted CallbackSet. Constructors fill a new
 * storage from a list or an adoption walk, or take a reference to an existing one, and queries
 * treat a missing storage as empty. Since several sets may hold one storage, a change has to start
 * from the storage access functions near the end, which copy a shared storage before handing it
 * out. The storage finds members through protocolHash and protocolsEqual, so those two must stay
 * in agreement.
 */
#include "basekit/foundation/NSEProtocolSet.h"

#include "basekit/foundation/NSEMutableProtocolSet.h"
#include "basekit/foundation/NSEPlatformProtocols.h"
#include "basekit/foundation/NSEProtocolSetSupport.h"
#include "platform/runtime/Format.h"

#include <unordered_set>

QUOR_DEFINE_CLASS(NSEProtocolSet, "NSEProtocolSet", [](plat::Class& c) {
    c.adopt(NSECopyingProtocol());
    c.adopt(NSEMutableCopyingProtocol());
    c.adopt(NSEFastEnumerationProtocol());
})

// MARK: Storage callbacks

namespace {

std::string describeProtocol(const void* e)
{
    const auto* p = static_cast<const plat::Protocol*>(e);
    return p ? p->name() : std::string("(null)");
}

bool equalProtocols(const void* a, const void* b)
{
    return NSEProtocolSet::protocolsEqual(static_cast<const plat::Protocol*>(a), static_cast<const plat::Protocol*>(b));
}

size_t hashProtocol(const void* e) { return NSEProtocolSet::protocolHash(static_cast<const plat::Protocol*>(e)); }

// Without retain and release callbacks a set does not keep its members alive, so a protocol must
// outlive the sets that hold it.
const plat::SetCallBacks kProtocolSetCallBacks { 0, nullptr, nullptr, describeProtocol, equalProtocols, hashProtocol };

} // namespace

const plat::SetCallBacks& NSEProtocolSet::implementationCallBacks() { return kProtocolSetCallBacks; }

size_t NSEProtocolSet::protocolHash(const plat::Protocol* protocol)
{
    if (!protocol) return 0;
    const std::string& s = protocol->name();
    size_t n = s.size();
    // Must precede the sampling below, where n - 1 would wrap around for an empty name.
    if (n == 0) return 0;
    // Signed bytes widened to 64 bits: a byte of 0x80 or more carries its sign into every
    // higher bit (the name bytes were read as plain, signed, chars).
    auto sbyte = [&](size_t i) { return uint64_t(int64_t(int8_t(s[i]))); };
    // For "NSCopying", n is 9 and the sampled indices are 0, 1, 3, 4, 6, 7 and 8. Names of that
    // length that differ only at index 2 or 5 therefore collide, and protocolsEqual has to tell
    // them apart.
    uint64_t h = uint64_t(n) | sbyte(0) << 8 | sbyte(n / 6) << 16 | sbyte(n / 3) << 24 | sbyte(n / 2) << 32
        | sbyte(2 * n / 3) << 40 | sbyte(5 * n / 6) << 48 | uint64_t(uint8_t(s[n - 1])) << 56;
    return size_t(h);
}

bool NSEProtocolSet::protocolsEqual(const plat::Protocol* a, const plat::Protocol* b)
{
    if (a == b) return true;
    // A nameless protocol equals only itself, which the identity test above has already settled.
    if (!a || !b || a->name().empty() || b->name().empty()) return false;
    // Demanding equal names keeps equality in step with protocolHash, which reads nothing but the
    // name: equal protocols must hash alike or lookups would miss them.
    return a->name() == b->name() && a->isEqual(*b);
}

plat::Ref<plat::CallbackSet> NSEProtocolSet::makeImplementation(size_t capacity)
{
    return plat::make<plat::CallbackSet>(&kProtocolSetCallBacks, capacity);
}

// MARK: Traversal

namespace {

// Offers only what the protocol adopts, since the caller has already offered the protocol itself.
// A false answer skips that branch while its siblings are still offered. Nothing here stops a
// cycle; the callback must do so.
void traverseAdopted(const plat::Protocol* protocol, NSEProtocolTraversalCallback callback, void* context)
{
    for (const plat::Protocol* adopted : protocol->adoptedProtocols())
        if (adopted && callback(context, adopted)) traverseAdopted(adopted, callback, context);
}

} // namespace

void NSETraverseAdoptedProtocols(const plat::Protocol* protocol, NSEProtocolTraversalCallback callback, void* context)
{
    if (!protocol || !callback) return;
    // The starting protocol is offered as well, which is why an adoption closure contains its own
    // root.
    if (callback(context, protocol)) traverseAdopted(protocol, callback, context);
}

void NSEVisitAdoptionClosure(const plat::Protocol* protocol, const std::function<void(const plat::Protocol*)>& visit)
{
    // Every interface reachable from `protocol`, each once. Which interfaces are reached does
    // not depend on pruning at ones seen before (an interface adopts the same ones whichever way
    // it is reached), and it keeps diamond-shaped adoption graphs from costing exponential time.
    std::unordered_set<const plat::Protocol*> seen;
    // Answering false for a repeat cuts that branch. If A adopts B and C, and both adopt D, the
    // visits run A, B, D, C, and D's second offer under C ends there. Repeats are recognised by
    // pointer, so two descriptors that are merely equal are both visited.
    NSETraverseAdoptedProtocols(protocol, [&](const plat::Protocol* p) {
        if (!seen.insert(p).second) return false;
        visit(p);
        return true;
    });
}

// MARK: Construction

namespace {

template <class Range> plat::Ref<plat::CallbackSet> setFromList(const Range& protocols)
{
    auto first = std::begin(protocols);
    // A leading null means an empty list, and both give no storage rather than an empty one.
    if (first == std::end(protocols) || !*first) return {};
    // The capacity also counts entries behind a null, so it is an upper bound on the members
    // added.
    auto set = plat::make<plat::CallbackSet>(&kProtocolSetCallBacks, size_t(std::end(protocols) - first));
    for (const plat::Protocol* p : protocols) {
        // The first null ends the list: {A, null, B} stores only A.
        if (!p) break;
        set->add(p);
    }
    return set;
}

template <class Range> plat::Ref<plat::CallbackSet> closureFromList(const Range& protocols)
{
    auto first = std::begin(protocols);
    if (first == std::end(protocols) || !*first) return {};
    auto set = plat::make<plat::CallbackSet>(&kProtocolSetCallBacks);
    for (const plat::Protocol* p : protocols) {
        if (!p) break;
        // Each root is walked with its own record of visited protocols, so one reachable from two
        // roots is passed to add twice and the set has to fold the repeat.
        NSEVisitAdoptionClosure(p, [&](const plat::Protocol* q) { set->add(q); });
    }
    return set;
}

} // namespace

NSEProtocolSet::NSEProtocolSet(const plat::Protocol* protocol)
{
    if (!protocol) return;
    implementation_ = makeImplementation(1);
    implementation_->add(protocol);
}

NSEProtocolSet::NSEProtocolSet(NSEProtocolList protocols)
    : implementation_(setFromList(protocols))
{
}
NSEProtocolSet::NSEProtocolSet(NSEProtocolArray protocols)
    : implementation_(setFromList(protocols))
{
}

// The single protocol becomes a one-entry list, so a null one takes the empty-list path and leaves
// the set without storage.
NSEProtocolSet::NSEProtocolSet(AdoptedByTag, const plat::Protocol* protocol)
    : implementation_(closureFromList(NSEProtocolList { protocol }))
{
}

NSEProtocolSet::NSEProtocolSet(AdoptedByTag, NSEProtocolList protocols)
    : implementation_(closureFromList(protocols))
{
}
NSEProtocolSet::NSEProtocolSet(AdoptedByTag, NSEProtocolArray protocols)
    : implementation_(closureFromList(protocols))
{
}

// Takes a reference to the other set's storage instead of copying members. The raised retain count
// is what makes a mutable set on either side copy before its next change.
NSEProtocolSet::NSEProtocolSet(const NSEProtocolSet* other)
    : implementation_(other ? other->implementation_ : nullptr)
{
}

NSEProtocolSet::NSEProtocolSet(plat::Ref<plat::CallbackSet> implementation)
    : implementation_(std::move(implementation))
{
}

// MARK: Queries

bool NSEProtocolSet::containsProtocol(const plat::Protocol* protocol) const
{
    return protocol && implementation_ && implementation_->contains(protocol);
}

const plat::Protocol* NSEProtocolSet::anyProtocol() const
{
    return implementation_ ? static_cast<const plat::Protocol*>(implementation_->any()) : nullptr;
}

std::vector<const plat::Protocol*> NSEProtocolSet::allProtocols() const
{
    std::vector<const plat::Protocol*> all;
    all.reserve(count() + 1);
    for (const plat::Protocol* p : *this) all.push_back(p);
    all.push_back(nullptr);
    return all;
}

namespace {
// What an absent storage enumerates.
const plat::CallbackSet& noMembers()
{
    // Iterators are comparable only within one storage, so begin and end of a set without storage
    // must both use this single instance. Its reference is given up by leak, so it is never
    // destroyed.
    static const plat::CallbackSet* empty = plat::make<plat::CallbackSet>(&kProtocolSetCallBacks).leak();
    return *empty;
}
} // namespace

NSEProtocolSet::const_iterator NSEProtocolSet::begin() const
{
    return const_iterator((implementation_ ? *implementation_ : noMembers()).begin());
}

NSEProtocolSet::const_iterator NSEProtocolSet::end() const
{
    return const_iterator((implementation_ ? *implementation_ : noMembers()).end());
}

bool NSEProtocolSet::isSubsetOfProtocolSet(const NSEProtocolSet* other) const
{
    if (isEmpty()) return true;
    // Past this check both sets have members and hence a storage, which lets the code below
    // dereference them freely.
    if (!other || other->isEmpty()) return false;
    if (implementation_ == other->implementation_) return true;
    if (other->count() < count()) return false;
    for (const plat::Protocol* p : *this)
        if (!other->implementation_->contains(p)) return false;
    return true;
}

bool NSEProtocolSet::intersectsProtocolSet(const NSEProtocolSet* other) const
{
    if (isEmpty() || !other || other->isEmpty()) return false;
    // Neither set is empty here, so a common storage guarantees a common member.
    if (implementation_ == other->implementation_) return true;
    // The smaller set is enumerated, the larger one asked.
    const NSEProtocolSet* small = count() <= other->count() ? this : other;
    const NSEProtocolSet* large = small == this ? other : this;
    for (const plat::Protocol* p : *small)
        if (large->implementation_->contains(p)) return true;
    return false;
}

namespace {

// Counts down the members not yet named by the list and answers false as soon as none remain.
template <class Range> bool hasMemberOutside(const plat::CallbackSet* set, const Range& protocols)
{
    size_t remaining = set ? set->count() : 0;
    auto first = std::begin(protocols);
    if (first == std::end(protocols) || !*first) return remaining > 0;
    if (remaining == 0) return false;
    // Each member named by the list counts once, however often the list names it (or an
    // interface equal to it).
    std::vector<const void*> named;
    for (const plat::Protocol* p : protocols) {
        if (!p) break;
        const void* stored;
        if (!set->getValueIfPresent(p, stored)) continue;
        // Compares the set's own stored pointer, not p, so equal descriptors collapse into one.
        // For the set {A, B} and the list A, A, remaining drops from 2 to 1 and the answer is
        // true; counting the repeat would reach 0 and wrongly answer false.
        if (std::find(named.begin(), named.end(), stored) != named.end()) continue;
        named.push_back(stored);
        if (--remaining == 0) return false;
    }
    return true;
}

} // namespace

bool NSEProtocolSet::containsProtocolsExludingProtocols(NSEProtocolList protocols) const
{
    return hasMemberOutside(implementation_.get(), protocols);
}

bool NSEProtocolSet::containsProtocolsExludingProtocolsFromArray(NSEProtocolArray protocols) const
{
    return hasMemberOutside(implementation_.get(), protocols);
}

bool NSEProtocolSet::isEqualToProtocolSet(const NSEProtocolSet* other) const
{
    if (other == this) return true;
    // A missing storage, an empty storage and a null argument all count as no members, so they
    // compare equal.
    if (isEmpty()) return !other || other->count() == 0;
    if (!other || !other->implementation_) return count() == 0;
    return implementation_->isEqualToSet(*other->implementation_);
}

bool NSEProtocolSet::isEqual(const plat::Object* object) const
{
    if (object == this) return true;
    const auto* other = plat::objectCast<NSEProtocolSet>(object);
    if (!other) return false;
    // The more derived class decides.
    if (&other->isa() != &isa() && other->isa().isSubclassOf(isa())) return other->isEqual(this);
    // The hand-over above goes only to a strict subclass, so the swapped call cannot be handed
    // back and ends here.
    return isEqualToProtocolSet(other);
}

std::string NSEProtocolSet::description() const
{
    std::string names;
    for (const plat::Protocol* p : *this) {
        if (!names.empty()) names += ", ";
        names += p->name();
    }
    return plat::format("<%@: 0x%x>{%@}", { className(), uint64_t(reinterpret_cast<uintptr_t>(this)), names });
}

plat::Ref<plat::Object> NSEProtocolSet::copyObject() const
{
    // Sound only while the members cannot change, so NSEMutableProtocolSet overrides this to
    // answer a separate set.
    return plat::Ref<plat::Object>(const_cast<NSEProtocolSet*>(this));
}

plat::Ref<plat::Object> NSEProtocolSet::mutableCopyObject() const
{
    return plat::adopt(new NSEMutableProtocolSet(this));
}

// MARK: Storage access

void NSEProtocolSet::NSEProtocolSet_setImplementation(plat::Ref<plat::CallbackSet> implementation)
{
    if (implementation_ == implementation) return;
    implementation_ = std::move(implementation);
}

plat::CallbackSet* NSEProtocolSet::NSEProtocolSet_mutableImplementationIfExists() const
{
    return implementation_ && !isShared() ? implementation_.get() : nullptr;
}

plat::CallbackSet* NSEProtocolSet::NSEProtocolSet_mutableImplementationForExpanding(bool expanding)
{
    if (implementation_) {
        // Null here means the storage is already private, not that it is missing. Callers need to
        // try NSEProtocolSet_mutableImplementationIfExists first, as writableImplementation does.
        if (!isShared()) return nullptr;
        // Other holders keep the old storage unchanged; this set merely drops its reference to it.
        implementation_ = implementation_->mutableCopy();
        return implementation_.get();
    }
    if (!expanding) return nullptr;
    implementation_ = makeImplementation();
    return implementation_.get();
}

plat::CallbackSet& NSEProtocolSet::writableImplementation()
{
    if (plat::CallbackSet* own = NSEProtocolSet_mutableImplementationIfExists()) return *own;
    // Cannot be null: the unshared case returned above, a shared storage is copied, and passing
    // true creates a missing one.
    return *NSEProtocolSet_mutableImplementationForExpanding(true);
}

// MARK: Adoption closures

plat::Ref<NSEProtocolSet> NSEProtocolSet::copyAdoptedProtocols() const
{
    NSEProtocolSetCopyOnWrite work(implementation_.get(), nullptr);
    // The guard is needed because an empty set may have no storage to ask for its members.
    if (!isEmpty()) NSEAddAdoptedProtocols(work, implementation_->members());
    if (plat::Ref<plat::CallbackSet> made = work.made()) return plat::make<NSEProtocolSet>(std::move(made));
    // For a mutable receiver the override answers a new immutable set, so the result never changes
    // along with the receiver.
    return plat::staticCast<NSEProtocolSet>(copyObject());
}
