#include "basekit/foundation/CFEAssociatedObjects.h"

#include "basekit/foundation/NSELazyValue.h"
#include "basekit/foundation/NSEModuleFinalizers.h"
#include "platform/foundation/CallbackCollections.h"
#include "platform/runtime/Format.h"
#include "platform/runtime/ObjectEndHooks.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// One association, stored by value: the per-owner table copies it into a block of its own.
struct AssociationRecord {
    uint64_t policy;
    plat::Object* value;
};

bool isSupported(uint64_t policy)
{
    switch (policy) {
    case CFEAssociationPolicyAssign:
    case CFEAssociationPolicyRetainNonatomic:
    case CFEAssociationPolicyCopyNonatomic:
    case CFEAssociationPolicyRetain:
    case CFEAssociationPolicyCopy:
        return true;
    default:
        return false;
    }
}

void reportUnsupported(uint64_t policy)
{
    plat::log(plat::format("Invalid / unsupported association policy %u.", { policy }));
}

const char* policyName(uint64_t policy)
{
    switch (policy) {
    case CFEAssociationPolicyAssign:
        return "assign";
    case CFEAssociationPolicyRetainNonatomic:
        return "non-atomic retain";
    case CFEAssociationPolicyCopyNonatomic:
        return "non-atomic copy";
    case CFEAssociationPolicyRetain:
        return "retain";
    case CFEAssociationPolicyCopy:
        return "copy";
    default:
        reportUnsupported(policy);
        return "";
    }
}

// Gives up the reference a record held, by its policy (outside the lock: the value's end may
// call back in).
void dropValue(const AssociationRecord& record)
{
    switch (record.policy) {
    case CFEAssociationPolicyAssign:
        return;
    case CFEAssociationPolicyRetainNonatomic:
    case CFEAssociationPolicyCopyNonatomic:
    case CFEAssociationPolicyRetain:
    case CFEAssociationPolicyCopy:
        if (record.value) record.value->release();
        return;
    default:
        reportUnsupported(record.policy);
    }
}

// Value callbacks of the per-owner tables: copy the record in, free it out, describe it; every
// two records count as equal.
const void* copyRecordIn(const void* record)
{
    return new AssociationRecord(*static_cast<const AssociationRecord*>(record));
}
void freeRecord(const void* record) { delete static_cast<const AssociationRecord*>(record); }
std::string describeRecord(const void* element)
{
    const auto* record = static_cast<const AssociationRecord*>(element);
    return plat::format("{%s: %@}", { policyName(record->policy), record->value });
}
bool recordsAreEqual(const void*, const void*) { return true; }

const plat::DictionaryValueCallBacks kRecordCallBacks { 0, copyRecordIn, freeRecord, describeRecord, recordsAreEqual };

// An owner's associations and the owner's weak-control block, which tells whether the owner is
// still the object at that address.
struct OwnerEntry {
    plat::WeakControl* control = nullptr;
    plat::Ref<plat::CallbackDictionary> records;

    OwnerEntry() = default;
    OwnerEntry(const OwnerEntry&) = delete;
    OwnerEntry& operator=(const OwnerEntry&) = delete;
    OwnerEntry(OwnerEntry&& other) noexcept
        : control(std::exchange(other.control, nullptr))
        , records(std::move(other.records))
    {
    }
    ~OwnerEntry()
    {
        if (control) control->release();
    }

    bool ownerIsAlive(const plat::Object* owner) const { return control && control->peek() == owner; }
    void takeRecords(std::vector<AssociationRecord>& out) const
    {
        for (auto [key, record] : *records) out.push_back(*static_cast<const AssociationRecord*>(record));
    }
};

struct AssociationTable {
    std::unordered_map<const plat::Object*, OwnerEntry> owners;
    size_t sweepAt = 64;
};

NSELazyPointer<std::mutex> gAssociationLock;
AssociationTable* gTable = nullptr; // guarded by the association lock
std::atomic<size_t> gOwnerCount { 0 };
bool gFinalizerAdded = false; // guarded by the association lock

std::mutex* associationLock()
{
    return gAssociationLock.get([] { return new (std::nothrow) std::mutex; });
}

void ownerWillEnd(const plat::Object* owner)
{
    if (gOwnerCount.load(std::memory_order_acquire) == 0) return;
    CFERemoveAllAssociatedObjects(owner);
}

using OwnerIterator = std::unordered_map<const plat::Object*, OwnerEntry>::iterator;

// Lock held. Takes an owner's entry out of the table; its records are not dropped here.
OwnerIterator eraseOwner(AssociationTable& table, OwnerIterator it)
{
    OwnerIterator next = table.owners.erase(it);
    gOwnerCount.fetch_sub(1, std::memory_order_acq_rel);
    return next;
}

// Lock held. Takes the entries of owners that have ended out of the table.
void sweepEndedOwners(AssociationTable& table, std::vector<AssociationRecord>& dropped)
{
    for (auto it = table.owners.begin(); it != table.owners.end();) {
        if (it->second.ownerIsAlive(it->first)) {
            ++it;
            continue;
        }
        it->second.takeRecords(dropped);
        it = eraseOwner(table, it);
    }
    table.sweepAt = std::max<size_t>(64, 2 * table.owners.size());
}

// Lock held. The entry of a live owner, or end(); an entry left by an ended owner at the same
// address is taken out on the way.
OwnerIterator findOwner(AssociationTable& table, const plat::Object* owner, std::vector<AssociationRecord>& dropped)
{
    auto it = table.owners.find(owner);
    if (it == table.owners.end() || it->second.ownerIsAlive(owner)) return it;
    it->second.takeRecords(dropped);
    eraseOwner(table, it);
    return table.owners.end();
}

void dropAll(const std::vector<AssociationRecord>& dropped)
{
    for (const AssociationRecord& record : dropped) dropValue(record);
}

// Runs `visit` on the live entry of `owner`, when the table has one, under the lock; the
// records it takes out (and those of an ended owner met on the way) are dropped after unlocking.
template <class Visit> void withOwnerEntry(const plat::Object* owner, Visit visit)
{
    std::mutex* lock = gAssociationLock.peek();
    if (!owner || !lock) return;
    std::vector<AssociationRecord> dropped;
    {
        std::lock_guard<std::mutex> guard(*lock);
        if (!gTable) return;
        auto it = findOwner(*gTable, owner, dropped);
        if (it != gTable->owners.end()) visit(it, dropped);
    }
    dropAll(dropped);
}

// At unload: the lock and the table go. Owners that have already ended get their values dropped
// (they are owed that); values of owners still alive are left as they are, since their code may
// be going away too.
void finalizeAssociations()
{
    plat::ObjectEndHooks::remove(ownerWillEnd);
    std::mutex* lock = gAssociationLock.take();
    if (!lock) return;
    AssociationTable* table = nullptr;
    {
        std::lock_guard<std::mutex> guard(*lock);
        table = std::exchange(gTable, nullptr);
        gFinalizerAdded = false;
    }
    delete lock;
    if (!table) return;
    std::vector<AssociationRecord> dropped;
    sweepEndedOwners(*table, dropped);
    gOwnerCount.store(0, std::memory_order_release);
    delete table;
    dropAll(dropped);
}

} // namespace

void CFESetAssociatedObjectForKey(const plat::Object* owner, const void* key, plat::Object* value, uint64_t policy)
{
    if (!owner) return;
    if (!value) {
        if (isSupported(policy))
            CFERemoveAssociatedObjectForKey(owner, key);
        else
            reportUnsupported(policy);
        return;
    }

    // The reference the record will own.
    AssociationRecord record { policy, nullptr };
    switch (policy) {
    case CFEAssociationPolicyAssign:
        record.value = value;
        break;
    case CFEAssociationPolicyRetainNonatomic:
    case CFEAssociationPolicyRetain:
        value->retain();
        record.value = value;
        break;
    case CFEAssociationPolicyCopyNonatomic:
    case CFEAssociationPolicyCopy:
        record.value = value->copyObject().leak(); // the record's own reference
        if (!record.value) return; // the copy gave nothing: nothing to associate
        break;
    default:
        reportUnsupported(policy);
        return;
    }

    std::mutex* lock = associationLock();
    if (!lock) {
        dropValue(record);
        return;
    }
    std::vector<AssociationRecord> dropped;
    {
        std::lock_guard<std::mutex> guard(*lock);
        if (!gTable && (gTable = new (std::nothrow) AssociationTable)) {
            plat::ObjectEndHooks::add(ownerWillEnd);
            if (!gFinalizerAdded) {
                gFinalizerAdded = true;
                NSEAddModuleFinalizer(finalizeAssociations);
            }
        }
        if (!gTable) {
            dropped.push_back(record); // no table: nothing is associated
        } else {
            if (gTable->owners.size() >= gTable->sweepAt) sweepEndedOwners(*gTable, dropped);
            auto it = findOwner(*gTable, owner, dropped);
            if (it == gTable->owners.end()) {
                OwnerEntry entry;
                owner->setAnnouncesEnd(); // its associations end with it
                entry.control = owner->weakControl();
                entry.control->retain();
                entry.records = plat::make<plat::CallbackDictionary>(nullptr, &kRecordCallBacks);
                entry.records->set(key, &record);
                gTable->owners.emplace(owner, std::move(entry));
                gOwnerCount.fetch_add(1, std::memory_order_acq_rel);
            } else if (const void* stored = it->second.records->get(key)) {
                // Overwritten in place; the previous value is dropped after unlocking.
                auto* existing = const_cast<AssociationRecord*>(static_cast<const AssociationRecord*>(stored));
                dropped.push_back(*existing);
                *existing = record;
            } else {
                it->second.records->set(key, &record);
            }
        }
    }
    dropAll(dropped);
}

plat::Object* CFEGetAssociatedObjectForKey(const plat::Object* owner, const void* key)
{
    plat::Object* value = nullptr;
    withOwnerEntry(owner, [&](OwnerIterator it, std::vector<AssociationRecord>&) {
        if (const void* stored = it->second.records->get(key))
            value = static_cast<const AssociationRecord*>(stored)->value;
    });
    return value;
}

void CFERemoveAssociatedObjectForKey(const plat::Object* owner, const void* key)
{
    withOwnerEntry(owner, [&](OwnerIterator it, std::vector<AssociationRecord>& dropped) {
        const void* stored = it->second.records->get(key);
        if (!stored) return;
        dropped.push_back(*static_cast<const AssociationRecord*>(stored));
        if (it->second.records->count() == 1)
            eraseOwner(*gTable, it);
        else
            it->second.records->remove(key);
    });
}

void CFERemoveAllAssociatedObjects(const plat::Object* owner)
{
    // An ended owner's entry is taken by findOwner itself; a live one's here.
    withOwnerEntry(owner, [](OwnerIterator it, std::vector<AssociationRecord>& dropped) {
        it->second.takeRecords(dropped);
        eraseOwner(*gTable, it);
    });
}

std::string CFECopyAssociationsDescription(const plat::Object* owner)
{
    std::mutex* lock = gAssociationLock.peek();
    if (!owner || !lock) return {};
    std::lock_guard<std::mutex> guard(*lock);
    if (!gTable) return {};
    auto it = gTable->owners.find(owner);
    if (it == gTable->owners.end() || !it->second.ownerIsAlive(owner)) return {};
    return it->second.records->description();
}

size_t CFEGetAssociationOwnerCount() { return gOwnerCount.load(std::memory_order_acquire); }
