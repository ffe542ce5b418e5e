#include "deckcore/node/KXAttributeNotificationCenter.h"

#include "deckcore/node/KXAttribute.h"
#include "deckcore/node/KXProtocolMap.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

namespace {

uint64_t addressOf(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

// The target of one registration: the observer (not retained) and its selector. Removing the
// registration invalidates the record, and a delivery that still holds it skips it.
class KXAttributeNotificationCenter_KXObserverRecord : public plat::Object {
    QUOR_OBJECT(KXAttributeNotificationCenter_KXObserverRecord, plat::Object)
public:
    KXAttributeNotificationCenter_KXObserverRecord(plat::Object* observer, plat::Sel selector)
        : observer_(observer)
        , selector_(selector)
    {
    }
    plat::Object* observer() const { return observer_; }
    plat::Sel selector() const { return selector_; }
    void invalidate() { observer_ = nullptr; }

    std::string description() const override
    {
        if (!observer_) return plat::format("<%@: 0x%x> {<invalid>}", { className(), addressOf(this) });
        return plat::format("<%@: 0x%x> {observer: <%@: 0x%x>, selector: %@}",
            { className(), addressOf(this), observer_->className(), addressOf(observer_), selector_.name() });
    }

protected:
    ~KXAttributeNotificationCenter_KXObserverRecord() override = default;

private:
    plat::Object* observer_;
    plat::Sel selector_;
};

using ObserverRecord = KXAttributeNotificationCenter_KXObserverRecord;
using RecordRef = plat::Ref<ObserverRecord>;

} // namespace

QUOR_DEFINE_CLASS(KXAttributeNotificationCenter_KXObserverRecord, "KXAttributeNotificationCenter_KXObserverRecord")

QUOR_DEFINE_CLASS(KXAttributeNotificationCenter, "KXAttributeNotificationCenter", [](plat::Class& c) {
    c.method("postAttributeChangeNotification:", &KXAttributeNotificationCenter::postAttributeChangeNotification);
    c.method("hasObservers", &KXAttributeNotificationCenter::hasObservers);
})

// MARK: The registry
//
// object -> attribute -> priority key -> observer -> selector -> the kinds registered. A
// registration is held once for all its kinds: nodes register every child for all ten kinds,
// and an entry per kind made a tree of several hundred thousand small blocks for a stack of a
// few thousand objects, built while the stack loads and taken apart when it closes. Each object
// counts its registrations per kind, so a post of a kind nobody registered for stops there.
// No level is kept empty: removal prunes every map it empties, and the whole registry goes
// when the last registration does.

namespace {

// One observer's selector at one priority of one attribute, and the kinds it was registered
// for. A delivery calls a record per kind, made by the first delivery of that kind (most
// registrations of a loaded stack never see one); taking a kind away invalidates its record,
// so a delivery that holds it skips it, and a kind registered again gets a new one.
struct Registration {
    plat::Sel selector;
    uint32_t kinds = 0;
    std::vector<std::pair<uint32_t, RecordRef>> records; // by kind bit

    explicit Registration(plat::Sel sel)
        : selector(sel)
    {
    }
    Registration(Registration&& other) noexcept
        : selector(other.selector)
        , kinds(other.kinds)
        , records(std::move(other.records))
    {
        other.records.clear();
    }
    Registration& operator=(Registration&& other) noexcept
    {
        if (this != &other) {
            dropRecords(~0u);
            selector = other.selector;
            kinds = other.kinds;
            records = std::move(other.records);
            other.records.clear();
        }
        return *this;
    }
    ~Registration() { dropRecords(~0u); }

    void dropRecords(uint32_t mask)
    {
        std::erase_if(records, [&](std::pair<uint32_t, RecordRef>& record) {
            if (!(mask & (1u << record.first))) return false;
            record.second->invalidate();
            return true;
        });
    }
    const RecordRef& recordFor(uint32_t bit, plat::Object* observer)
    {
        for (const auto& record : records)
            if (record.first == bit) return record.second;
        records.emplace_back(bit, plat::make<ObserverRecord>(observer, selector));
        return records.back().second;
    }
};

using ObserverEntry = std::vector<Registration>; // one per selector
using PriorityEntry = std::unordered_map<plat::Object*, ObserverEntry>;
using AttributeEntry = std::map<int32_t, PriorityEntry, std::greater<int32_t>>;
// Attribute keys hash by name and compare by interface equality.
using AttributesEntry = KXProtocolMap<AttributeEntry>;

struct ObjectEntry {
    // The registrations for any attribute are held in the entry itself, apart from the named
    // attributes: every post and every question looks for them first, most entries of a loaded
    // stack hold nothing else (a node's centres for its children observe every attribute of
    // each child), and a table lookup for them cost two cache misses per object when a change
    // is passed down a whole tree.
    AttributeEntry anyAttribute;
    AttributesEntry attributes; // named attributes
    // The registrations (attribute, priority, observer, selector) holding each kind bit.
    std::array<uint32_t, KXAttributeChangeTypeCount> kindCounts {};

    bool empty() const { return anyAttribute.empty() && attributes.empty(); }
    // The registrations for the attribute (null: any attribute), made when missing.
    AttributeEntry& slot(const plat::Protocol* attribute) { return attribute ? attributes[attribute] : anyAttribute; }
    // The registrations for the attribute (null: any attribute), or null when it has none.
    AttributeEntry* find(const plat::Protocol* attribute)
    {
        if (!attribute) return anyAttribute.empty() ? nullptr : &anyAttribute;
        if (attributes.empty()) return nullptr;
        auto found = attributes.find(attribute);
        return found == attributes.end() ? nullptr : &found->second;
    }
    const AttributeEntry* find(const plat::Protocol* attribute) const
    {
        return const_cast<ObjectEntry*>(this)->find(attribute);
    }
    // Every attribute holding registrations, any attribute (null) first.
    template <class Visit> void forEachAttribute(Visit visit) const
    {
        if (!anyAttribute.empty()) visit(nullptr, anyAttribute);
        for (const auto& [attribute, priorities] : attributes) visit(attribute, priorities);
    }
    void count(uint32_t kinds, int step)
    {
        for (uint32_t bit = 0; bit < KXAttributeChangeTypeCount; ++bit)
            if (kinds & (1u << bit)) kindCounts[bit] = uint32_t(int64_t(kindCounts[bit]) + step);
    }
};

constexpr uint32_t kExaminedKinds = (1u << KXAttributeChangeTypeCount) - 1;

// The bit of a posted change: a post is of one examined kind, anything else reaches nobody.
std::optional<size_t> examinedBit(uint32_t change)
{
    if (!std::has_single_bit(change) || (change & ~kExaminedKinds)) return std::nullopt;
    return size_t(std::countr_zero(change));
}

// A centre chained to another (a node's observers of its children) observes it by this selector.
const plat::Sel& chainingSelector()
{
    static const plat::Sel selector("postAttributeChangeNotification:");
    return selector;
}

// The observer as a chained centre when it is one called by that selector, which is then called
// directly (a node's post passes through one such centre per priority observed in its parent).
KXAttributeNotificationCenter* chainedCentre(plat::Object* observer, plat::Sel selector)
{
    if (selector != chainingSelector() || &observer->isa() != &KXAttributeNotificationCenter::classObject())
        return nullptr;
    return static_cast<KXAttributeNotificationCenter*>(observer);
}

// The list up to its first null.
NSEProtocolArray untilNull(NSEProtocolArray list)
{
    auto end = std::find(list.begin(), list.end(), nullptr);
    return list.first(size_t(end - list.begin()));
}

// Takes the kinds of `mask` from the observer's registrations (one selector's, or all) at every
// priority of one attribute; answers whether the attribute's entry is left empty.
bool removeFromAttribute(ObjectEntry& entry, AttributeEntry& attribute, plat::Object* observer, plat::Sel selector,
    uint32_t mask, uint32_t& erased)
{
    for (auto at = attribute.begin(); at != attribute.end();) {
        PriorityEntry& observers = at->second;
        if (auto found = observers.find(observer); found != observers.end()) {
            ObserverEntry& registrations = found->second;
            std::erase_if(registrations, [&](Registration& registration) {
                if (selector && registration.selector != selector) return false;
                const uint32_t removed = registration.kinds & mask;
                if (!removed) return false;
                entry.count(removed, -1);
                registration.kinds &= ~removed;
                registration.dropRecords(removed);
                if (registration.kinds != 0) return false;
                ++erased;
                return true;
            });
            if (registrations.empty()) observers.erase(found);
        }
        at = observers.empty() ? attribute.erase(at) : std::next(at);
    }
    return attribute.empty();
}

bool removeFromObject(ObjectEntry& entry, plat::Object* observer, plat::Sel selector, uint32_t mask,
    const std::optional<NSEProtocolArray>& attributes, uint32_t& erased)
{
    AttributesEntry& map = entry.attributes;
    if (!attributes) {
        removeFromAttribute(entry, entry.anyAttribute, observer, selector, mask, erased);
        for (auto at = map.begin(); at != map.end();)
            at = removeFromAttribute(entry, at->second, observer, selector, mask, erased) ? map.erase(at)
                                                                                          : std::next(at);
    } else {
        for (const plat::Protocol* attribute : untilNull(*attributes)) {
            auto found = map.find(attribute);
            if (found != map.end() && removeFromAttribute(entry, found->second, observer, selector, mask, erased))
                map.erase(found);
        }
    }
    return entry.empty();
}

// "{ key = value; ... }", the form of the platform's dictionaries.
template <class Map, class Key, class Value>
std::string describeMap(const Map& map, Key describeKey, Value describeValue)
{
    std::string out = "{ ";
    for (const auto& [key, value] : map) {
        out += describeKey(key);
        out += " = ";
        out += describeValue(value);
        out += "; ";
    }
    return out + "}";
}

std::string describeObjectKey(const plat::Object* object)
{
    if (!object) return "(null)";
    return plat::format("<%@: 0x%x>", { object->className(), addressOf(object) });
}

// A collected call of one delivery: the priority, observer and selector it belongs to, and the
// record that is called unless it was invalidated meanwhile.
struct Call {
    int32_t priority;
    plat::Object* observer;
    const void* selector;
    RecordRef record;
};

void logIgnoredException(const std::string& text)
{
    plat::log("Exception was raised while posting an attribute notification. Ignored.");
    plat::log(plat::format("(%@)", { text }));
}

} // namespace

struct KXAttributeNotificationCenter::Registry {
    using Objects = std::unordered_map<const plat::Object*, ObjectEntry>;
    Objects objects; // null: any object
    // The entry of the null key, or null: most posts ask for it and most centres have none.
    ObjectEntry* anyObject = nullptr;
    // For each observer, the objects it has registrations for and how many (observer and
    // selector pairs, summed over attributes and priorities). Removing an observer from every
    // object visits its own objects, not every object of the centre: a tree that goes away
    // takes its observers out one by one, and a centre observing a whole stack holds
    // thousands of objects.
    std::unordered_map<const plat::Object*, std::unordered_map<const plat::Object*, uint32_t>> observed;

    ObjectEntry* entryFor(const plat::Object* object)
    {
        if (!object) return anyObject;
        if (objects.size() == (anyObject ? 1u : 0u)) return nullptr;
        auto found = objects.find(object);
        return found == objects.end() ? nullptr : &found->second;
    }
    void forget(const plat::Object* observer, const plat::Object* object, uint32_t erased)
    {
        if (!erased) return;
        auto byObserver = observed.find(observer);
        if (byObserver == observed.end()) return;
        auto count = byObserver->second.find(object);
        if (count == byObserver->second.end()) return;
        if (count->second > erased) {
            count->second -= erased;
            return;
        }
        byObserver->second.erase(count);
        if (byObserver->second.empty()) observed.erase(byObserver);
    }
    // Takes the registrations out of one object's entry, dropping the entry when emptied.
    void removeFromEntry(Objects::iterator at, plat::Object* observer, plat::Sel selector, uint32_t mask,
        const std::optional<NSEProtocolArray>& attributes)
    {
        uint32_t erased = 0;
        const plat::Object* object = at->first;
        const bool emptied = removeFromObject(at->second, observer, selector, mask, attributes, erased);
        forget(observer, object, erased);
        if (!emptied) return;
        if (!object) anyObject = nullptr;
        objects.erase(at);
    }
};

KXAttributeNotificationCenter::KXAttributeNotificationCenter() = default;
KXAttributeNotificationCenter::~KXAttributeNotificationCenter() = default;

KXAttributeNotificationCenter* KXAttributeNotificationCenter::defaultCenter()
{
    static KXAttributeNotificationCenter* center = plat::make<KXAttributeNotificationCenter>().leak();
    return center;
}

int32_t KXAttributeNotificationCenter::priorityKey(float priority)
{
    const float scaled = priority * 10000.0f;
    if (std::isnan(scaled)) return 0;
    if (scaled >= 2147483648.0f) return INT32_MAX;
    if (scaled <= -2147483648.0f) return INT32_MIN;
    return int32_t(std::lroundf(scaled));
}

// MARK: Registration

void KXAttributeNotificationCenter::addRegistration(plat::Object* observer, plat::Sel selector, uint32_t changes,
    const std::optional<NSEProtocolArray>& attributes, const plat::Object* object, float priority)
{
    QUOR_ASSERT_MAIN_THREAD("KXAttributeNotificationCenter");
    const uint32_t mask = changes & kExaminedKinds;
    if (!observer || !selector || !mask) return;
    static const plat::Protocol* const anyAttribute[] = { nullptr };
    NSEProtocolArray keys = attributes ? untilNull(*attributes) : NSEProtocolArray(anyAttribute);
    if (keys.empty()) return;
    const int32_t key = priorityKey(priority);

    if (!registry_) registry_ = std::make_unique<Registry>();
    ObjectEntry& entry = registry_->objects[object];
    if (!object) registry_->anyObject = &entry;
    for (const plat::Protocol* attribute : keys) {
        ObserverEntry& registrations = entry.slot(attribute)[key][observer];
        // The same registration made twice is held once.
        auto found = std::find_if(
            registrations.begin(), registrations.end(), [&](const Registration& r) { return r.selector == selector; });
        if (found == registrations.end()) {
            found = registrations.emplace(registrations.end(), selector);
            ++registry_->observed[observer][object];
        }
        entry.count(mask & ~found->kinds, +1);
        found->kinds |= mask;
    }
}

void KXAttributeNotificationCenter::addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(plat::Object* observer,
    plat::Sel selector, uint32_t changes, const plat::Protocol* attribute, const plat::Object* object, float priority)
{
    const plat::Protocol* const list[] = { attribute };
    addRegistration(observer, selector, changes, attribute ? std::optional<NSEProtocolArray>(list) : std::nullopt,
        object, priority);
}

void KXAttributeNotificationCenter::addObserverSelectorOfChangesOfAttributesOfObjectWithPriority(plat::Object* observer,
    plat::Sel selector, uint32_t changes, std::optional<NSEProtocolArray> attributes, const plat::Object* object,
    float priority)
{
    addRegistration(observer, selector, changes, attributes, object, priority);
}

void KXAttributeNotificationCenter::addObserverSelectorOfChangesOfAttributesOfObjectWithPriority(plat::Object* observer,
    plat::Sel selector, uint32_t changes, NSEProtocolList attributes, const plat::Object* object, float priority)
{
    addRegistration(
        observer, selector, changes, NSEProtocolArray(attributes.begin(), attributes.size()), object, priority);
}

void KXAttributeNotificationCenter::addObserverSelectorOfChangesOfAttributesFromSetOfObjectWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const NSEProtocolSet* attributes,
    const plat::Object* object, float priority)
{
    if (!attributes || attributes->count() == 0) return;
    std::vector<const plat::Protocol*> members = attributes->allProtocols();
    addRegistration(observer, selector, changes, NSEProtocolArray(members), object, priority);
}

void KXAttributeNotificationCenter::addObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfObjectWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface,
    const plat::Object* object, float priority)
{
    const plat::Protocol* const list[] = { interface };
    addObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObjectWithPriority(
        observer, selector, changes, NSEProtocolArray(list), object, priority);
}

void KXAttributeNotificationCenter::addObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObjectWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces,
    const plat::Object* object, float priority)
{
    std::vector<const plat::Protocol*> attributes = KXAttributesOfQuorInterfaces(interfaces);
    if (attributes.empty()) return;
    addRegistration(observer, selector, changes, NSEProtocolArray(attributes), object, priority);
}

void KXAttributeNotificationCenter::addObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObjectWithPriority(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolList interfaces,
    const plat::Object* object, float priority)
{
    addObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObjectWithPriority(
        observer, selector, changes, NSEProtocolArray(interfaces.begin(), interfaces.size()), object, priority);
}

// MARK: Removal

void KXAttributeNotificationCenter::removeRegistrations(plat::Object* observer, plat::Sel selector, uint32_t changes,
    const std::optional<NSEProtocolArray>& attributes, const plat::Object* object)
{
    QUOR_ASSERT_MAIN_THREAD("KXAttributeNotificationCenter");
    const uint32_t mask = changes & kExaminedKinds;
    if (!registry_ || !observer || !mask) return;
    Registry& registry = *registry_;
    auto& objects = registry.objects;
    if (object) {
        auto found = objects.find(object);
        if (found != objects.end()) registry.removeFromEntry(found, observer, selector, mask, attributes);
    } else if (auto byObserver = registry.observed.find(observer); byObserver != registry.observed.end()) {
        // Only the objects the observer registered for; the list is copied as removal edits it.
        std::vector<const plat::Object*> observedObjects;
        observedObjects.reserve(byObserver->second.size());
        for (const auto& [observedObject, count] : byObserver->second) observedObjects.push_back(observedObject);
        for (const plat::Object* observedObject : observedObjects) {
            auto found = objects.find(observedObject);
            if (found != objects.end()) registry.removeFromEntry(found, observer, selector, mask, attributes);
        }
    }
    if (objects.empty()) registry_.reset();
}

void KXAttributeNotificationCenter::removeObserverSelectorOfChangesOfAttributeOfObject(plat::Object* observer,
    plat::Sel selector, uint32_t changes, const plat::Protocol* attribute, const plat::Object* object)
{
    const plat::Protocol* const list[] = { attribute };
    removeRegistrations(
        observer, selector, changes, attribute ? std::optional<NSEProtocolArray>(list) : std::nullopt, object);
}

void KXAttributeNotificationCenter::removeObserverSelectorOfChangesOfAttributesOfObject(plat::Object* observer,
    plat::Sel selector, uint32_t changes, std::optional<NSEProtocolArray> attributes, const plat::Object* object)
{
    removeRegistrations(observer, selector, changes, attributes, object);
}

void KXAttributeNotificationCenter::removeObserverSelectorOfChangesOfAttributesOfObject(plat::Object* observer,
    plat::Sel selector, uint32_t changes, NSEProtocolList attributes, const plat::Object* object)
{
    removeRegistrations(observer, selector, changes, NSEProtocolArray(attributes.begin(), attributes.size()), object);
}

void KXAttributeNotificationCenter::removeObserverSelectorOfChangesOfAttributesFromSetOfObject(plat::Object* observer,
    plat::Sel selector, uint32_t changes, const NSEProtocolSet* attributes, const plat::Object* object)
{
    if (!attributes || attributes->count() == 0) return;
    std::vector<const plat::Protocol*> members = attributes->allProtocols();
    removeRegistrations(observer, selector, changes, NSEProtocolArray(members), object);
}

void KXAttributeNotificationCenter::removeObserverSelectorOfChangesOfAttributesOfQuorInterfaceOfObject(
    plat::Object* observer, plat::Sel selector, uint32_t changes, const plat::Protocol* interface,
    const plat::Object* object)
{
    const plat::Protocol* const list[] = { interface };
    removeObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObject(
        observer, selector, changes, NSEProtocolArray(list), object);
}

void KXAttributeNotificationCenter::removeObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObject(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolArray interfaces,
    const plat::Object* object)
{
    std::vector<const plat::Protocol*> attributes = KXAttributesOfQuorInterfaces(interfaces);
    if (attributes.empty()) return;
    removeRegistrations(observer, selector, changes, NSEProtocolArray(attributes), object);
}

void KXAttributeNotificationCenter::removeObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObject(
    plat::Object* observer, plat::Sel selector, uint32_t changes, NSEProtocolList interfaces,
    const plat::Object* object)
{
    removeObserverSelectorOfChangesOfAttributesOfQuorInterfacesOfObject(
        observer, selector, changes, NSEProtocolArray(interfaces.begin(), interfaces.size()), object);
}

// Every examined bit, not only the eight named kinds: an observer of the unnamed bits 8 and 9
// that removes itself this way before it goes must not be left behind in the registry.
void KXAttributeNotificationCenter::removeObserverSelector(plat::Object* observer, plat::Sel selector)
{
    removeRegistrations(observer, selector, kExaminedKinds, std::nullopt, nullptr);
}

void KXAttributeNotificationCenter::removeObserver(plat::Object* observer)
{
    removeRegistrations(observer, plat::Sel(), kExaminedKinds, std::nullopt, nullptr);
}

// MARK: Posting

void KXAttributeNotificationCenter::notifyChangeOfAttributeOfObjectWithUserInfo(
    uint32_t change, const plat::Protocol* attribute, plat::Object* object, plat::Value userInfo)
{
    if (!hasObservers()) return;
    auto attributes = plat::make<NSEProtocolSet>(attribute);
    postAttributeChangeNotification(
        plat::make<KXAttributeNotification>(change, *attributes, object, std::move(userInfo)).get());
}

void KXAttributeNotificationCenter::notifyChangeOfAttributeSetOfObjectWithUserInfo(
    uint32_t change, const NSEProtocolSet* attributes, plat::Object* object, plat::Value userInfo)
{
    if (!hasObservers() || !attributes) return;
    postAttributeChangeNotification(
        plat::make<KXAttributeNotification>(change, *attributes, object, std::move(userInfo)).get());
}

void KXAttributeNotificationCenter::notifyChangeOfAttributeOfObjectWithUserInfoInvocation(
    uint32_t change, const plat::Protocol* attribute, plat::Object* object, plat::Invocation userInfoInvocation)
{
    if (!hasObservers()) return;
    auto attributes = plat::make<NSEProtocolSet>(attribute);
    auto notification = plat::make<KXAttributeNotification>(change, *attributes, object, plat::Value(),
        KXAttributeNotification::userInfoProviderWithInvocation(std::move(userInfoInvocation)));
    postAttributeChangeNotification(notification.get());
}

void KXAttributeNotificationCenter::notifyChangeOfAttributeSetOfObjectWithUserInfoInvocation(
    uint32_t change, const NSEProtocolSet* attributes, plat::Object* object, plat::Invocation userInfoInvocation)
{
    if (!hasObservers() || !attributes) return;
    auto notification = plat::make<KXAttributeNotification>(change, *attributes, object, plat::Value(),
        KXAttributeNotification::userInfoProviderWithInvocation(std::move(userInfoInvocation)));
    postAttributeChangeNotification(notification.get());
}

void KXAttributeNotificationCenter::postAttributeChangeNotification(KXAttributeNotification* notification)
{
    // Nothing registered, or a kind that no registration can have: done before any allocation.
    if (!hasObservers() || !notification) return;
    const uint32_t change = notification->attributeChange();
    const std::optional<size_t> examined = examinedBit(change);
    if (!examined) return;
    const size_t bit = *examined;

    // Gather the records that match, for the object and then for any object. The changed
    // attributes are matched together with every interface they adopt (an observer of X hears
    // the changes of attributes that adopt X), computed once per notification (a node's post
    // passes through its parent's centres too), on the first object entry found.
    std::vector<Call> calls;
    NSEProtocolSet* hierarchy = nullptr;
    auto merge = [&](ObjectEntry& entry, const plat::Protocol* attribute) {
        AttributeEntry* found = entry.find(attribute);
        if (!found) return;
        for (auto& [priority, observers] : *found)
            for (auto& [observer, registrations] : observers)
                for (Registration& registration : registrations)
                    if (registration.kinds & change)
                        calls.push_back({ priority, observer, registration.selector.key(),
                            registration.recordFor(uint32_t(bit), observer) });
    };
    auto gather = [&](const plat::Object* object) {
        ObjectEntry* entry = registry_->entryFor(object);
        if (!entry || entry->kindCounts[size_t(bit)] == 0) return;
        if (!hierarchy) hierarchy = notification->adoptedAttributeProtocolSet();
        merge(*entry, nullptr);
        for (const plat::Protocol* attribute : *hierarchy) merge(*entry, attribute);
    };
    gather(notification->object());
    if (notification->object()) gather(nullptr);
    if (calls.empty()) return;

    // Highest priority first; the records of one observer and selector at one priority side by
    // side, in the order they were found, so that each pair is called once per priority.
    std::stable_sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) {
        if (a.priority != b.priority) return a.priority > b.priority;
        if (a.observer != b.observer) return std::less<>()(a.observer, b.observer);
        return std::less<>()(a.selector, b.selector);
    });

    // The calls may release the notification or this centre, and change the registry: the
    // collected records are the snapshot, and a record removed meanwhile is invalidated.
    plat::Ref<KXAttributeNotificationCenter> keepCenter(this);
    plat::Ref<KXAttributeNotification> keepNotification(notification);
    plat::AutoreleasePool pool;
    const plat::Value argument(static_cast<const plat::Object*>(notification));
    for (size_t first = 0; first < calls.size();) {
        size_t end = first + 1;
        while (end < calls.size() && calls[end].priority == calls[first].priority
            && calls[end].observer == calls[first].observer && calls[end].selector == calls[first].selector)
            ++end;
        for (size_t i = first; i < end; ++i) {
            plat::Object* observer = calls[i].record->observer();
            if (!observer) continue; // removed during this delivery
            try {
                if (KXAttributeNotificationCenter* chained
                    = chainedCentre(observer, plat::Sel::fromKey(calls[i].selector)))
                    chained->postAttributeChangeNotification(notification);
                else
                    observer->perform(plat::Sel::fromKey(calls[i].selector), argument);
            } catch (const plat::Exception& e) {
                logIgnoredException(e.reason());
            } catch (const std::exception& e) {
                logIgnoredException(e.what());
            }
            break;
        }
        first = end;
    }
}

// Every posting asks this first, so it is where a post from another thread is caught.
bool KXAttributeNotificationCenter::hasObservers() const
{
    QUOR_ASSERT_MAIN_THREAD("KXAttributeNotificationCenter");
    return registry_ && !registry_->objects.empty();
}

bool KXAttributeNotificationCenter::hasObserversOfChangeOfObject(uint32_t change, const plat::Object* object) const
{
    const std::optional<size_t> examined = examinedBit(change);
    if (!hasObservers() || !examined) return false;
    const size_t bit = *examined;
    if (registry_->anyObject && registry_->anyObject->kindCounts[bit] != 0) return true;
    const ObjectEntry* entry = object ? registry_->entryFor(object) : nullptr;
    return entry && entry->kindCounts[bit] != 0;
}

bool KXAttributeNotificationCenter::wouldCall(uint32_t change, const NSEProtocolSet& adopted,
    const plat::Object* object, const std::function<bool(plat::Object*, plat::Sel)>& calls) const
{
    const std::optional<size_t> examined = examinedBit(change);
    if (!hasObservers() || !examined) return false;
    const size_t bit = *examined;
    // The registrations the post would gather (see postAttributeChangeNotification).
    auto attributeCalls = [&](const ObjectEntry& entry, const plat::Protocol* attribute) {
        const AttributeEntry* found = entry.find(attribute);
        if (!found) return false;
        for (const auto& [priority, observers] : *found)
            for (const auto& [observer, registrations] : observers)
                for (const Registration& registration : registrations) {
                    if (!(registration.kinds & change)) continue;
                    if (const KXAttributeNotificationCenter* chained = chainedCentre(observer, registration.selector)) {
                        if (chained->wouldCall(change, adopted, object, calls)) return true;
                    } else if (calls(observer, registration.selector)) {
                        return true;
                    }
                }
        return false;
    };
    auto entryCalls = [&](const ObjectEntry* entry) {
        if (!entry || entry->kindCounts[bit] == 0) return false;
        if (attributeCalls(*entry, nullptr)) return true;
        for (const plat::Protocol* attribute : adopted)
            if (attributeCalls(*entry, attribute)) return true;
        return false;
    };
    return entryCalls(object ? registry_->entryFor(object) : nullptr) || entryCalls(registry_->anyObject);
}

std::string KXAttributeNotificationCenter::description() const
{
    std::string registry = "(null)";
    if (hasObservers()) {
        registry = describeMap(registry_->objects, describeObjectKey, [](const ObjectEntry& entry) {
            std::string out = "{ ";
            for (uint32_t bit = 0; bit < KXAttributeChangeTypeCount; ++bit) {
                if (!entry.kindCounts[bit]) continue;
                const uint32_t kind = 1u << bit;
                // The attributes, priorities and observers holding this kind.
                auto holds = [&](const ObserverEntry& registrations) {
                    return std::any_of(registrations.begin(), registrations.end(),
                        [&](const Registration& r) { return (r.kinds & kind) != 0; });
                };
                auto holdsAny = [&](const PriorityEntry& observers) {
                    return std::any_of(
                        observers.begin(), observers.end(), [&](const auto& o) { return holds(o.second); });
                };
                out += std::to_string(kind) + " = { ";
                entry.forEachAttribute([&](const plat::Protocol* attribute, const AttributeEntry& priorities) {
                    if (std::none_of(
                            priorities.begin(), priorities.end(), [&](const auto& p) { return holdsAny(p.second); }))
                        return;
                    out += (attribute ? attribute->name() : std::string("(null)")) + " = { ";
                    for (const auto& [priority, observers] : priorities) {
                        if (!holdsAny(observers)) continue;
                        out += std::to_string(priority) + " = { ";
                        for (const auto& [observer, registrations] : observers) {
                            if (!holds(registrations)) continue;
                            out += describeObjectKey(observer) + " = { ";
                            for (const Registration& r : registrations)
                                if (r.kinds & kind)
                                    out += r.selector.name() + " = {observer: " + describeObjectKey(observer)
                                        + ", selector: " + r.selector.name() + "}; ";
                            out += "}; ";
                        }
                        out += "}; ";
                    }
                    out += "}; ";
                });
                out += "}; ";
            }
            return out + "}";
        });
    }
    return plat::format("<%@: 0x%x>{%@}", { className(), addressOf(this), registry });
}
