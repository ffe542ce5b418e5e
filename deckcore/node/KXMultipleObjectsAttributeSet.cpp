/*
 * Records, for a group of objects, which attributes of each are meant, and registers observers for
 * exactly those. Sets are thin handles on a reference-counted storage that copies and assignments
 * share; a mutable set goes through mutableImplementationForExpanding() before it writes, which
 * makes a private copy when the storage is shared or has handed out observing sessions. A session
 * is one observer registered with the objects that passes each notification on to its own clients.
 * The storage's map keeps the session, and a client holding the session keeps the storage, so the
 * two lifetimes are tied by the counting in retain() and release().
 */
#include "deckcore/node/KXMultipleObjectsAttributeSet.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Class.h"

#include <algorithm>
#include <cstdio>
#include <utility>

QUOR_DEFINE_CLASS(KXMultipleObjectsAttributeSetImplementation,
    "KXMultipleObjectsAttributeSet_KXMultipleObjectsAttributeSetImplementation")
QUOR_DEFINE_CLASS(KXMultipleObjectsAttributeSet, "KXMultipleObjectsAttributeSet")
QUOR_DEFINE_CLASS(KXMutableMultipleObjectsAttributeSet, "KXMutableMultipleObjectsAttributeSet")
QUOR_DEFINE_CLASS(KXMultipleObjectsAttributeSetObservingSession,
    "KXMultipleObjectsAttributeSet_KXMultipleObjectsAttributeSetObservingSession", [](plat::Class& c) {
        // Controllers reach the session by selector, so this name has to stay the same text as the
        // one in forwardSelector(); otherwise a registered session could not be called.
        c.method("forwardAttributeChangeNotification:",
            &KXMultipleObjectsAttributeSetObservingSession::forwardAttributeChangeNotification);
    })

namespace {
const plat::Sel& forwardSelector()
{
    // Built on first use and then shared, so registering in sharedObservingSession() and
    // unregistering in detach() name the same selector.
    static const plat::Sel selector("forwardAttributeChangeNotification:");
    return selector;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Implementation

KXMultipleObjectsAttributeSetImplementation::KXMultipleObjectsAttributeSetImplementation(
    const KXMultipleObjectsAttributeSetImplementation& other)
    : plat::Object()
    , order_(other.order_)
{
    // Attribute sets are copied so that changing an entry of the copy never shows in the
    // original; the objects themselves are shared.
    for (const auto& [key, entry] : other.map_) {
        // Sessions are not carried over: they stay registered for the original's entries, and the
        // copy starts with none.
        map_.emplace(key, Entry { entry.object, plat::make<NSEMutableProtocolSet>(entry.attributes.get()) });
    }
}

// Entries are keyed by the object's identifier, not by equality, so two equal but distinct objects
// have separate entries. Null for a null or unrecorded object.
const KXMultipleObjectsAttributeSetImplementation::Entry* KXMultipleObjectsAttributeSetImplementation::entryFor(
    const plat::Object* object) const
{
    if (!object) return nullptr;
    auto it = map_.find(object->quorIdentifier());
    return it == map_.end() ? nullptr : &it->second;
}

KXMultipleObjectsAttributeSetImplementation::Entry* KXMultipleObjectsAttributeSetImplementation::entryFor(
    const plat::Object* object)
{
    if (!object) return nullptr;
    auto it = map_.find(object->quorIdentifier());
    return it == map_.end() ? nullptr : &it->second;
}

// Finds the object's entry or appends an empty one. The object must not be null. A caller has to
// put at least one attribute into a new entry, since the rest of the code treats a recorded object
// as one that has attributes.
KXMultipleObjectsAttributeSetImplementation::Entry& KXMultipleObjectsAttributeSetImplementation::ensureEntry(
    plat::Object* object)
{
    uintptr_t key = object->quorIdentifier();
    auto it = map_.find(key);
    if (it != map_.end()) return it->second;
    // order_ and map_ hold the same keys: order_ keeps the sequence of first addition, which
    // entries() follows. An object removed and added again goes to the end.
    order_.push_back(key);
    return map_.emplace(key, Entry { plat::Ref<plat::Object>(object), plat::make<NSEMutableProtocolSet>() })
        .first->second;
}

void KXMultipleObjectsAttributeSetImplementation::removeEntry(const plat::Object* object)
{
    if (!object) return;
    // Read the key before erasing: the entry may hold the last reference to the object.
    uintptr_t key = object->quorIdentifier();
    // Stopping here for an unknown object also guarantees that the search below finds the key;
    // erasing at end() would be undefined.
    if (map_.erase(key) == 0) return;
    order_.erase(std::find(order_.begin(), order_.end(), key));
}

std::vector<const KXMultipleObjectsAttributeSetImplementation::Entry*>
KXMultipleObjectsAttributeSetImplementation::entries() const
{
    std::vector<const Entry*> result;
    result.reserve(order_.size());
    // at() relies on order_ naming only keys that are in map_. The pointers lead into the map, so
    // they may be used only while those entries remain.
    for (uintptr_t key : order_) result.push_back(&map_.at(key));
    return result;
}

KXMultipleObjectsAttributeSetImplementation::~KXMultipleObjectsAttributeSetImplementation()
{
    // Nobody outside holds a session now (a held session would keep this storage alive): each
    // unregisters from the objects while the entries still exist, then goes with the map.
    for (auto& [key, session] : sessions_) session->detach();
    // The sessions are detached by now, so dropping the map's references cannot reach back into
    // this half-destroyed storage.
    sessions_.clear();
}

// Registers with each object's own controller, limited to the attributes recorded for that object.
// Objects that are not KXAttributes, or that have no controller, are passed over silently.
void KXMultipleObjectsAttributeSetImplementation::addObserver(
    plat::Object* observer, const plat::Sel& selector, uint32_t changes, float priority) const
{
    for (const auto* entry : entries()) {
        KXAttributes* group = plat::query<KXAttributes>(entry->object.get());
        KXAttributeObserving* controller = group ? group->attributeObservingController() : nullptr;
        if (!controller) continue;
        controller->addObserverSelectorOfChangesOfAttributesFromSetWithPriority(
            observer, selector, changes, entry->attributes.get(), priority);
    }
}

// Mirrors addObserver() and skips the same objects. It uses the attributes recorded now, so the
// storage must still hold what it held at registration for the two to match.
void KXMultipleObjectsAttributeSetImplementation::removeObserver(
    plat::Object* observer, const plat::Sel& selector, uint32_t changes) const
{
    for (const auto* entry : entries()) {
        KXAttributes* group = plat::query<KXAttributes>(entry->object.get());
        KXAttributeObserving* controller = group ? group->attributeObservingController() : nullptr;
        if (!controller) continue;
        controller->removeObserverSelectorOfChangesOfAttributesFromSet(
            observer, selector, changes, entry->attributes.get());
    }
}

plat::Ref<KXMultipleObjectsAttributeSetObservingSession>
KXMultipleObjectsAttributeSetImplementation::sharedObservingSession(uint32_t changes, float priority)
{
    // The mask in the low 16 bits, the notification centre's key of the priority (offset to
    // stay positive) above it.
    const int64_t priorityKey = int64_t(KXAttributeNotificationCenter::priorityKey(priority)) + 10000;
    const uint32_t key = (changes & 0xffffu) | (uint32_t(priorityKey) << 16);
    // From here on a set copies this storage before changing it, even as sole owner. The session
    // is registered for the entries as they are now, and detach() must find the same ones to
    // unregister.
    handedOutSessions_ = true;
    auto it = sessions_.find(key);
    if (it == sessions_.end()) {
        // Kept by the map alone until a client takes it; the client's reference then keeps
        // this storage alive.
        plat::Ref<KXMultipleObjectsAttributeSetObservingSession> made
            = plat::adopt(new KXMultipleObjectsAttributeSetObservingSession(this, changes));
        it = sessions_.emplace(key, std::move(made)).first;
        // Done only when the session is made, so the objects see one observer for this key however
        // many clients share it.
        addObserver(it->second.get(), forwardSelector(), changes, priority);
    }
    return it->second;
}

// ---------------------------------------------------------------------------------------------
// Observing session

KXMultipleObjectsAttributeSetObservingSession::KXMultipleObjectsAttributeSetObservingSession(
    KXMultipleObjectsAttributeSetImplementation* implementation, uint32_t changes)
    : implementation_(implementation)
    , changes_(changes)
{
}

// Trace: the map's reference makes the count 1; the first client raises it to 2 and retains the
// storage; a second client raises it to 3 and leaves the storage alone. The map's own reference
// must not retain the storage, or the two would keep each other alive for ever.
void KXMultipleObjectsAttributeSetObservingSession::retain() const
{
    // The first holder besides the storage's map also holds the storage.
    if (retainCount() == 1 && implementation_) implementation_->retain();
    plat::Object::retain();
}

void KXMultipleObjectsAttributeSetObservingSession::release() const
{
    // A count of 2 means the map's reference and this one, so the last outside holder is leaving
    // and gives back what retain() took. Going from 3 to 2 leaves the storage alone. The count has
    // to be read before the base release changes it.
    auto* implementation = (retainCount() == 2) ? implementation_ : nullptr;
    // Releasing the storage may end it, and with it this session: nothing of `this` after.
    plat::Object::release();
    if (implementation) implementation->release();
}

// Called from the storage's destructor while its entries are still there, because removeObserver()
// walks them. A second call does nothing.
void KXMultipleObjectsAttributeSetObservingSession::detach()
{
    if (!implementation_) return;
    implementation_->removeObserver(this, forwardSelector(), changes_);
    // With the pointer cleared, later retains and releases of the session no longer touch the
    // storage.
    implementation_ = nullptr;
}

bool KXMultipleObjectsAttributeSetObservingSession::isRegistered(
    plat::Object* observer, const plat::Sel& selector) const
{
    for (const auto& [o, selectors] : observers_) {
        // An observer has a single pair in the list, so the first match settles the answer.
        if (o == observer) return std::find(selectors.begin(), selectors.end(), selector) != selectors.end();
    }
    return false;
}

// Adding the same observer and selector twice records them once, so a single removal undoes both.
// A null observer is ignored.
void KXMultipleObjectsAttributeSetObservingSession::addObserverSelector(plat::Object* observer, plat::Sel selector)
{
    if (!observer) return;
    for (auto& [o, selectors] : observers_) {
        if (o != observer) continue;
        if (std::find(selectors.begin(), selectors.end(), selector) == selectors.end()) selectors.push_back(selector);
        return;
    }
    observers_.push_back({ observer, { selector } });
}

void KXMultipleObjectsAttributeSetObservingSession::removeObserverSelector(plat::Object* observer, plat::Sel selector)
{
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
        if (it->first != observer) continue;
        auto& selectors = it->second;
        selectors.erase(std::remove(selectors.begin(), selectors.end(), selector), selectors.end());
        // An observer goes with its last selector. The erase invalidates the iterator, which is
        // harmless only because the loop is left right after it.
        if (selectors.empty()) observers_.erase(it);
        return;
    }
}

void KXMultipleObjectsAttributeSetObservingSession::forwardAttributeChangeNotification(
    KXAttributeNotification* notification)
{
    // Observers may remove themselves or others while being told; work from a snapshot and
    // skip pairs that are gone by their turn. The session itself stays alive for the pass.
    plat::Ref<KXMultipleObjectsAttributeSetObservingSession> self(this);
    // If A's handler removes B, B is still in the snapshot but fails isRegistered() and is not
    // called. A pair added during the pass is not in the snapshot and first hears of the next
    // notification.
    const auto snapshot = observers_;
    const plat::Value argument(static_cast<const plat::Object*>(notification));
    for (const auto& [observer, selectors] : snapshot) {
        for (const auto& selector : selectors) {
            if (!isRegistered(observer, selector)) continue;
            observer->perform(selector, argument);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Immutable set

namespace {

// The search climbs from the attribute asked about, not from the recorded ones: if B adopts A and
// only A is recorded, asking about B finds A one level up. A null attribute is never found.
bool anyAdoptedBy(const NSEProtocolSet* recorded, const plat::Protocol* attribute)
{
    // Whether `recorded` holds `attribute` or an interface it adopts, directly or not.
    if (!attribute) return false;
    if (recorded->containsProtocol(attribute)) return true;
    for (const plat::Protocol* adopted : attribute->adoptedProtocols()) {
        if (anyAdoptedBy(recorded, adopted)) return true;
    }
    return false;
}

std::string hexAddress(const void* p)
{
    char buffer[32];
    // The widest result, 0x with 16 digits and the terminator, takes 19 of the 32 bytes.
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buffer;
}

} // namespace

// Shares the other set's storage instead of copying it; a later change through a mutable set
// separates the two. A null other gives an empty set.
KXMultipleObjectsAttributeSet::KXMultipleObjectsAttributeSet(const KXMultipleObjectsAttributeSet* other)
    : implementation_(other ? other->implementation_ : nullptr)
{
}

size_t KXMultipleObjectsAttributeSet::objectCount() const { return implementation_ ? implementation_->count() : 0; }

std::vector<plat::Ref<plat::Object>> KXMultipleObjectsAttributeSet::allObjects() const
{
    std::vector<plat::Ref<plat::Object>> result;
    if (!implementation_) return result;
    for (const auto* entry : implementation_->entries()) result.push_back(entry->object);
    return result;
}

size_t KXMultipleObjectsAttributeSet::attributeCountForObject(const plat::Object* object) const
{
    const auto* entry = implementation_ ? implementation_->entryFor(object) : nullptr;
    return entry ? entry->attributes->count() : 0;
}

// Answers a new set, so later changes to the entry do not show in it. An unrecorded object gives
// null, where attributeCountForObject() gives 0.
plat::Ref<NSEProtocolSet> KXMultipleObjectsAttributeSet::attributesForObject(const plat::Object* object) const
{
    const auto* entry = implementation_ ? implementation_->entryFor(object) : nullptr;
    if (!entry) return nullptr;
    return plat::make<NSEProtocolSet>(static_cast<const NSEProtocolSet*>(entry->attributes.get()));
}

bool KXMultipleObjectsAttributeSet::containsAttributeForObject(
    const plat::Protocol* attribute, const plat::Object* object) const
{
    const auto* entry = implementation_ ? implementation_->entryFor(object) : nullptr;
    return entry && attribute && entry->attributes->containsProtocol(attribute);
}

// Wider than containsAttributeForObject(): recording an interface that the attribute adopts is
// enough.
bool KXMultipleObjectsAttributeSet::includesAttributeForObject(
    const plat::Protocol* attribute, const plat::Object* object) const
{
    const auto* entry = implementation_ ? implementation_->entryFor(object) : nullptr;
    return entry && anyAdoptedBy(entry->attributes.get(), attribute);
}

bool KXMultipleObjectsAttributeSet::intersectsAttributeSetForObject(
    const NSEProtocolSet* attributes, const plat::Object* object) const
{
    // An empty or null query intersects nothing, and by the same reasoning
    // excludesAttributeSetForObject() answers true for it.
    if (!attributes || attributes->count() == 0) return false;
    const auto* entry = implementation_ ? implementation_->entryFor(object) : nullptr;
    return entry && entry->attributes->intersectsProtocolSet(attributes);
}

bool KXMultipleObjectsAttributeSet::excludesAttributeSetForObject(
    const NSEProtocolSet* attributes, const plat::Object* object) const
{
    if (!attributes || attributes->count() == 0) return true;
    const auto* entry = implementation_ ? implementation_->entryFor(object) : nullptr;
    if (!entry || entry->attributes->count() == 0) return true;
    // The query is widened by what its attributes adopt, so recording an adopted interface already
    // counts as not excluded. This makes it stricter than negating
    // intersectsAttributeSetForObject().
    plat::Ref<NSEProtocolSet> closure = attributes->copyAdoptedProtocols();
    return !entry->attributes->intersectsProtocolSet(closure.get());
}

// Compares contents without regard to order; null equals an empty set.
bool KXMultipleObjectsAttributeSet::isEqualToMultipleObjectsAttributeSet(
    const KXMultipleObjectsAttributeSet* other) const
{
    if (other == this) return true;
    if (!other) return objectCount() == 0;
    if (implementation_ == other->implementation_) return true;
    if (objectCount() != other->objectCount()) return false;
    // Has to come before the loop: an empty set may have no storage at all.
    if (objectCount() == 0) return true;
    // One direction is enough because the counts match: with {a, b} against {a, c}, both counts
    // are 2 and b is not found, so the answer is false.
    for (const auto* entry : implementation_->entries()) {
        const auto* theirs = other->implementation_->entryFor(entry->object.get());
        if (!theirs || !entry->attributes->isEqualToProtocolSet(theirs->attributes.get())) return false;
    }
    return true;
}

void KXMultipleObjectsAttributeSet::addObserverSelectorOfChangesWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, float priority) const
{
    // Held for the whole pass: a controller may call back into code that replaces this set's
    // implementation.
    if (plat::Ref<KXMultipleObjectsAttributeSetImplementation> held = implementation_)
        held->addObserver(observer, selector, changes, priority);
}

void KXMultipleObjectsAttributeSet::removeObserverSelectorOfChanges(
    plat::Object* observer, plat::Sel selector, uint32_t changes) const
{
    if (plat::Ref<KXMultipleObjectsAttributeSetImplementation> held = implementation_)
        held->removeObserver(observer, selector, changes);
}

plat::Ref<KXMultipleObjectsAttributeSetObservingSession>
KXMultipleObjectsAttributeSet::sharedObservingSessionForChangesWithPriority(uint32_t changes, float priority) const
{
    // An empty set without storage has nothing to observe and answers null, so callers must allow
    // for that.
    if (!implementation_) return nullptr;
    return implementation_->sharedObservingSession(changes, priority);
}

// Goes through the virtual copyObject(), so a mutable set answers an immutable copy here and an
// immutable set answers itself.
plat::Ref<KXMultipleObjectsAttributeSet> KXMultipleObjectsAttributeSet::copySet() const
{
    return plat::staticCast<KXMultipleObjectsAttributeSet>(copyObject());
}

plat::Ref<KXMutableMultipleObjectsAttributeSet> KXMultipleObjectsAttributeSet::mutableCopySet() const
{
    return plat::make<KXMutableMultipleObjectsAttributeSet>(this);
}

bool KXMultipleObjectsAttributeSet::isEqual(const plat::Object* object) const
{
    if (object == this) return true;
    const auto* other = plat::objectCast<KXMultipleObjectsAttributeSet>(object);
    if (!other) return false;
    // The more derived class of the two decides, so a subclass's notion of equality is kept
    // whichever side the comparison starts from.
    if (other->isa().isSubclassOf(isa()) && &other->isa() != &isa()) return other->isEqual(this);
    return isEqualToMultipleObjectsAttributeSet(other);
}

std::string KXMultipleObjectsAttributeSet::description() const
{
    std::string text = "<" + isa().name() + ": " + hexAddress(this) + ">{";
    // Returning early also keeps the loop below from using storage that may be null.
    if (objectCount() == 0) return text + " }";
    bool first = true;
    for (const auto* entry : implementation_->entries()) {
        text += first ? "\n<" : ",\n<";
        first = false;
        text += entry->object->isa().name() + ": " + hexAddress(entry->object.get()) + ">: {";
        bool firstName = true;
        for (const plat::Protocol* attribute : *entry->attributes) {
            if (!firstName) text += ", ";
            firstName = false;
            text += attribute->name();
        }
        text += "}";
    }
    return text + "\n}";
}

plat::Ref<plat::Object> KXMultipleObjectsAttributeSet::copyObject() const
{
    // An immutable set can stand for its own copy. The mutable subclass must override this, or a
    // copy would follow its later changes.
    return plat::Ref<plat::Object>(const_cast<KXMultipleObjectsAttributeSet*>(this));
}

plat::Ref<plat::Object> KXMultipleObjectsAttributeSet::mutableCopyObject() const
{
    return new KXMutableMultipleObjectsAttributeSet(this);
}

// The one way to storage that may be written. It may replace implementation_, so entries fetched
// before the call can belong to the old storage and must be looked up again. Without storage, it
// makes one when expanding and otherwise answers null; callers that pass false check first that
// there is something to remove.
KXMultipleObjectsAttributeSetImplementation* KXMultipleObjectsAttributeSet::mutableImplementationForExpanding(
    bool expanding)
{
    if (implementation_) {
        // Sole owner: change in place. Otherwise another set still shows the old contents, so
        // this set moves to a private copy first.
        if (implementation_->retainCount() != 1 || implementation_->hasHandedOutSessions()) {
            implementation_ = plat::make<KXMultipleObjectsAttributeSetImplementation>(*implementation_);
        }
        return implementation_.get();
    }
    if (!expanding) return nullptr;
    implementation_ = plat::make<KXMultipleObjectsAttributeSetImplementation>();
    return implementation_.get();
}

// ---------------------------------------------------------------------------------------------
// Mutable set

void KXMutableMultipleObjectsAttributeSet::addAttributeForObject(const plat::Protocol* attribute, plat::Object* object)
{
    if (!attribute || !object) return;
    // Tested before asking for writable storage, so adding a known attribute does not copy shared
    // storage.
    if (containsAttributeForObject(attribute, object)) return;
    mutableImplementationForExpanding(true)->ensureEntry(object).attributes->addProtocol(attribute);
}

void KXMutableMultipleObjectsAttributeSet::addAttributesForObject(
    const NSEProtocolSet* attributes, plat::Object* object)
{
    if (!attributes || attributes->count() == 0 || !object) return;
    mutableImplementationForExpanding(true)->ensureEntry(object).attributes->unionProtocolSet(attributes);
}

void KXMutableMultipleObjectsAttributeSet::removeAttributeForObject(
    const plat::Protocol* attribute, const plat::Object* object)
{
    // Nothing to do when the attribute is not recorded: no copy of a shared implementation.
    if (!containsAttributeForObject(attribute, object)) return;
    auto* implementation = mutableImplementationForExpanding(false);
    auto* entry = implementation->entryFor(object);
    // An object is recorded only while it has attributes: with two, one is removed and the entry
    // stays; with one, the whole entry goes. objectCount() and the equality test depend on this.
    if (entry->attributes->count() > 1) {
        entry->attributes->removeProtocol(attribute);
    } else {
        implementation->removeEntry(object);
    }
}

void KXMutableMultipleObjectsAttributeSet::removeAttributesForObject(
    const NSEProtocolSet* attributes, const plat::Object* object)
{
    if (!intersectsAttributeSetForObject(attributes, object)) return;
    auto* implementation = mutableImplementationForExpanding(false);
    auto* entry = implementation->entryFor(object);
    // Taking {B, D} from {A, B, C} leaves {A, C}; taking it from {B} leaves nothing, and the entry
    // is removed.
    entry->attributes->minusProtocolSet(attributes);
    if (entry->attributes->count() == 0) implementation->removeEntry(object);
}

void KXMutableMultipleObjectsAttributeSet::removeAllAttributesForObject(const plat::Object* object)
{
    // Looks before asking for writable storage, so an unrecorded object causes no copy.
    if (!implementation_ || !std::as_const(*implementation_).entryFor(object)) return;
    mutableImplementationForExpanding(false)->removeEntry(object);
}

void KXMutableMultipleObjectsAttributeSet::removeAllAttributes()
{
    if (!implementation_) return;
    // Storage that is shared or has sessions is let go instead of emptied, so other sets keep
    // their contents and the sessions their registrations.
    if (implementation_->retainCount() == 1 && !implementation_->hasHandedOutSessions()) {
        implementation_->removeAll();
    } else {
        implementation_ = nullptr;
    }
}

void KXMutableMultipleObjectsAttributeSet::unionMultipleObjectsAttributeSet(const KXMultipleObjectsAttributeSet* other)
{
    if (!other || other->objectCount() == 0 || other == this) return;
    if (objectCount() == 0) {
        // An empty set just takes over the other's storage; nothing is copied until one of them
        // changes.
        setMultipleObjectsAttributeSet(other);
        return;
    }
    // Snapshot the other's entries first: `other` may share this set's implementation.
    plat::Ref<KXMultipleObjectsAttributeSetImplementation> theirs(
        const_cast<KXMultipleObjectsAttributeSetImplementation*>(other->sharedImplementation()));
    if (theirs == implementation_) return;
    for (const auto* entry : theirs->entries()) addAttributesForObject(entry->attributes.get(), entry->object.get());
}

void KXMutableMultipleObjectsAttributeSet::minusMultipleObjectsAttributeSet(const KXMultipleObjectsAttributeSet* other)
{
    if (!other || other->objectCount() == 0 || objectCount() == 0) return;
    // Subtracting a set with the same storage leaves nothing, so it is cleared in one step and the
    // loop below never walks the entries it is removing.
    if (other == this || other->sharedImplementation() == implementation_.get()) {
        removeAllAttributes();
        return;
    }
    plat::Ref<KXMultipleObjectsAttributeSetImplementation> theirs(
        const_cast<KXMultipleObjectsAttributeSetImplementation*>(other->sharedImplementation()));
    for (const auto* entry : theirs->entries()) removeAttributesForObject(entry->attributes.get(), entry->object.get());
}

// Keeps, for objects in both sets, the attributes recorded in both. With x: {A, B} and y: {C}
// against x: {A}, only x: {A} remains.
void KXMutableMultipleObjectsAttributeSet::intersectMultipleObjectsAttributeSet(
    const KXMultipleObjectsAttributeSet* other)
{
    if (!other || other->objectCount() == 0) {
        removeAllAttributes();
        return;
    }
    if (objectCount() == 0 || other == this || other->sharedImplementation() == implementation_.get()) return;
    // Work out the survivors before changing anything, then change only when something differs
    // (so an intersection that keeps everything does not copy a shared implementation).
    struct Kept {
        plat::Ref<plat::Object> object;
        // A separate copy for each survivor, so the stored entries stay untouched until the result
        // is known.
        plat::Ref<NSEMutableProtocolSet> attributes;
    };
    std::vector<Kept> kept;
    bool changed = false;
    for (const auto* entry : implementation_->entries()) {
        const auto* theirs = other->sharedImplementation()->entryFor(entry->object.get());
        if (!theirs) {
            changed = true;
            continue;
        }
        auto attributes
            = plat::make<NSEMutableProtocolSet>(static_cast<const NSEProtocolSet*>(entry->attributes.get()));
        attributes->intersectProtocolSet(theirs->attributes.get());
        // An intersection can only shrink a set, so an equal count means the same attributes.
        if (attributes->count() != entry->attributes->count()) changed = true;
        if (attributes->count() > 0) kept.push_back({ entry->object, attributes });
    }
    if (!changed) return;
    auto* implementation = mutableImplementationForExpanding(false);
    implementation->removeAll();
    // The references in kept carry the objects through removeAll(), and going in the old sequence
    // keeps their order.
    for (auto& k : kept) implementation->ensureEntry(k.object.get()).attributes = k.attributes;
}

void KXMutableMultipleObjectsAttributeSet::setMultipleObjectsAttributeSet(const KXMultipleObjectsAttributeSet* other)
{
    if (other == this) return;
    // Shares the storage even though the other set is const: the extra reference makes either set
    // copy before it writes. Null empties this set.
    implementation_ = other ? plat::Ref<KXMultipleObjectsAttributeSetImplementation>(
                          const_cast<KXMultipleObjectsAttributeSetImplementation*>(other->sharedImplementation()))
                            : nullptr;
}

plat::Ref<plat::Object> KXMutableMultipleObjectsAttributeSet::copyObject() const
{
    // The copy takes a second reference to the storage, so the next change to this set moves it to
    // a private copy and leaves the immutable one as it was.
    return plat::adopt(new KXMultipleObjectsAttributeSet(this));
}
