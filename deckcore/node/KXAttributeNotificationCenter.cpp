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
// object -> change-kind bit -> attribute -> priority key -> observer -> selector -> record.
// No level is kept empty: removal prunes every map it empties, and the whole registry goes
// when the last registration does.

namespace {

// The records of one observer at one priority, one per selector. Dropping the entry (with any
// level above it) invalidates its records.
struct ObserverEntry {
    std::vector<RecordRef> records;

    ObserverEntry() = default;
    ObserverEntry(ObserverEntry&& other) noexcept
        : records(std::move(other.records))
    {
        other.records.clear();
    }
    ObserverEntry& operator=(ObserverEntry&&) = delete;
    ~ObserverEntry()
    {
        for (RecordRef& record : records) record->invalidate();
    }
};

using PriorityEntry = std::unordered_map<plat::Object*, ObserverEntry>;
using AttributeEntry = std::map<int32_t, PriorityEntry, std::greater<int32_t>>;
// Attribute keys hash by name and compare by interface equality; the null key is "any attribute".
using KindEntry = KXProtocolMap<AttributeEntry>;

struct ObjectEntry {
    std::array<std::unique_ptr<KindEntry>, KXAttributeChangeTypeCount> kinds; // by bit position
    bool empty() const
    {
        return std::none_of(kinds.begin(), kinds.end(), [](const auto& kind) { return bool(kind); });
    }
};

constexpr uint32_t kExaminedKinds = (1u << KXAttributeChangeTypeCount) - 1;

// The list up to its first null.
NSEProtocolArray untilNull(NSEProtocolArray list)
{
    auto end = std::find(list.begin(), list.end(), nullptr);
    return list.first(size_t(end - list.begin()));
}

// Removes the observer's records (one selector's, or all) at every priority of one attribute;
// answers whether the attribute's entry is left empty.
bool removeFromAttribute(AttributeEntry& attribute, plat::Object* observer, plat::Sel selector)
{
    for (auto at = attribute.begin(); at != attribute.end();) {
        PriorityEntry& observers = at->second;
        if (auto found = observers.find(observer); found != observers.end()) {
            std::vector<RecordRef>& records = found->second.records;
            if (selector) {
                auto record = std::find_if(
                    records.begin(), records.end(), [&](const RecordRef& r) { return r->selector() == selector; });
                if (record != records.end()) {
                    (*record)->invalidate();
                    records.erase(record);
                }
            }
            if (!selector || records.empty()) observers.erase(found);
        }
        at = observers.empty() ? attribute.erase(at) : std::next(at);
    }
    return attribute.empty();
}

bool removeFromKind(
    KindEntry& kind, plat::Object* observer, plat::Sel selector, const std::optional<NSEProtocolArray>& attributes)
{
    if (!attributes) {
        for (auto at = kind.begin(); at != kind.end();)
            at = removeFromAttribute(at->second, observer, selector) ? kind.erase(at) : std::next(at);
    } else {
        for (const plat::Protocol* attribute : untilNull(*attributes)) {
            auto found = kind.find(attribute);
            if (found != kind.end() && removeFromAttribute(found->second, observer, selector)) kind.erase(found);
        }
    }
    return kind.empty();
}

bool removeFromObject(ObjectEntry& entry, plat::Object* observer, plat::Sel selector, uint32_t mask,
    const std::optional<NSEProtocolArray>& attributes)
{
    for (uint32_t bit = 0; bit < KXAttributeChangeTypeCount; ++bit) {
        std::unique_ptr<KindEntry>& kind = entry.kinds[bit];
        if ((mask & (1u << bit)) && kind && removeFromKind(*kind, observer, selector, attributes)) kind.reset();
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
    std::unordered_map<const plat::Object*, ObjectEntry> objects; // null: any object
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
    for (uint32_t bit = 0; bit < KXAttributeChangeTypeCount; ++bit) {
        if (!(mask & (1u << bit))) continue;
        std::unique_ptr<KindEntry>& kind = entry.kinds[bit];
        if (!kind) kind = std::make_unique<KindEntry>();
        for (const plat::Protocol* attribute : keys) {
            std::vector<RecordRef>& records = (*kind)[attribute][key][observer].records;
            // The same registration made twice is held once.
            if (std::none_of(
                    records.begin(), records.end(), [&](const RecordRef& r) { return r->selector() == selector; }))
                records.push_back(plat::make<ObserverRecord>(observer, selector));
        }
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
    auto& objects = registry_->objects;
    if (object) {
        auto found = objects.find(object);
        if (found != objects.end() && removeFromObject(found->second, observer, selector, mask, attributes))
            objects.erase(found);
    } else {
        for (auto at = objects.begin(); at != objects.end();)
            at = removeFromObject(at->second, observer, selector, mask, attributes) ? objects.erase(at) : std::next(at);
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
    if (!std::has_single_bit(change) || (change & ~kExaminedKinds)) return;
    const int bit = std::countr_zero(change);

    // Gather the records that match, for the object and then for any object. The changed
    // attributes are matched together with every interface they adopt (an observer of X hears
    // the changes of attributes that adopt X), computed once, on the first kind entry found.
    std::vector<Call> calls;
    plat::Ref<NSEProtocolSet> hierarchy;
    auto merge = [&](const KindEntry& kind, const plat::Protocol* attribute) {
        auto found = kind.find(attribute);
        if (found == kind.end()) return;
        for (const auto& [priority, observers] : found->second)
            for (const auto& [observer, entry] : observers)
                for (const RecordRef& record : entry.records)
                    calls.push_back({ priority, observer, record->selector().key(), record });
    };
    auto gather = [&](const plat::Object* object) {
        auto found = registry_->objects.find(object);
        if (found == registry_->objects.end()) return;
        const KindEntry* kind = found->second.kinds[bit].get();
        if (!kind) return;
        if (!hierarchy) hierarchy = notification->attributeProtocolSet()->copyAdoptedProtocols();
        merge(*kind, nullptr);
        for (const plat::Protocol* attribute : *hierarchy) merge(*kind, attribute);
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

std::string KXAttributeNotificationCenter::description() const
{
    std::string registry = "(null)";
    if (hasObservers()) {
        registry = describeMap(registry_->objects, describeObjectKey, [](const ObjectEntry& entry) {
            std::string out = "{ ";
            for (uint32_t bit = 0; bit < KXAttributeChangeTypeCount; ++bit) {
                if (!entry.kinds[bit]) continue;
                out += std::to_string(1u << bit) + " = ";
                out += describeMap(
                    *entry.kinds[bit], [](const plat::Protocol* p) { return p ? p->name() : std::string("(null)"); },
                    [](const AttributeEntry& priorities) {
                        return describeMap(
                            priorities, [](int32_t key) { return std::to_string(key); },
                            [](const PriorityEntry& observers) {
                                return describeMap(observers, describeObjectKey, [](const ObserverEntry& entry) {
                                    std::string out = "{ ";
                                    for (const RecordRef& record : entry.records)
                                        out += record->selector().name() + " = " + record->description() + "; ";
                                    return out + "}";
                                });
                            });
                    });
                out += "; ";
            }
            return out + "}";
        });
    }
    return plat::format("<%@: 0x%x>{%@}", { className(), addressOf(this), registry });
}
