/*
 * Holds what the cards of one group have in common: an ordered list of node data, a map from unit
 * UID text to a unit and its role, a cursor, and the UID that ties the cards to the group. The
 * class registration binds the stored keys to getters and setters, so saving, loading and
 * copyObject share one path. Units are spread over two keys, and their setters park the values
 * until both have arrived; loadPendingUnits then rebuilds the units through addNodeUnitForRole.
 * Raw pointers handed out by the look-ups are borrowed from the references the group holds.
 */
#include "deckcore/model/KXCardGroup.h"

#include "deckcore/media/KXNewMedia.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXCardGroup, "KXCardGroup", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXCardGroup(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXNodeDataProvider::protocol());
    // A stored UID that is not one leaves the group the UID it was made with.
    c.key<KXCardGroup>(
        "groupUID", [](const KXCardGroup& g) { return plat::Value(g.groupUID()); },
        [](KXCardGroup& g, const plat::Value& value) {
            if (auto* uid = value.asObject<KXUID>())
                g.setGroupUID(uid);
            else if (value.isString())
                if (plat::Ref<KXUID> parsed = KXUID::UIDWithString(value.asString())) g.setGroupUID(parsed.get());
        });
    c.key<KXCardGroup>(
        "groupData",
        [](const KXCardGroup& g) {
            plat::Array data;
            for (const auto& item : g.groupData()) data.emplace_back(item);
            return plat::Value(std::move(data));
        },
        [](KXCardGroup& g, const plat::Value& value) {
            // A value that is no array ends up as an empty list and so clears the group data.
            // Items of another class are dropped, while the rest keep their order.
            std::vector<plat::Ref<KXNodeData>> data;
            if (value.isArray())
                for (const plat::Value& item : value.asArray())
                    if (auto* nodeData = item.asObject<KXNodeData>()) data.emplace_back(nodeData);
            g.setGroupData(std::move(data));
        });
    c.key<KXCardGroup>(
        "cursor", [](const KXCardGroup& g) { return plat::Value(g.storedCursor()); },
        [](KXCardGroup& g, const plat::Value& value) { g.setCursor(value.asObject<KXCursor>()); });
    c.key<KXCardGroup>(
        "actor", [](const KXCardGroup&) { return plat::Value(); }, [](KXCardGroup&, const plat::Value&) {});
    c.key<KXCardGroup>(
        "nodeUnits", [](const KXCardGroup& g) { return g.storedNodeUnits(); },
        [](KXCardGroup& g, const plat::Value& value) { g.setStoredNodeUnits(value); });
    c.key<KXCardGroup>(
        "nodeUnitRoles", [](const KXCardGroup& g) { return g.storedNodeUnitRoles(); },
        [](KXCardGroup& g, const plat::Value& value) { g.setStoredNodeUnitRoles(value); });
})

KXCardGroup::KXCardGroup()
    : groupUID_(KXUID::UID())
{
}

// MARK: Shared node data

void KXCardGroup::addData(KXNodeData* data)
{
    if (data) groupData_.emplace_back(data);
}

void KXCardGroup::removeData(KXNodeData* data)
{
    // Compares pointers, not UIDs, so different data with an equal UID stays. addData does not
    // look for duplicates; data that was added twice loses both entries here.
    std::erase_if(groupData_, [data](const plat::Ref<KXNodeData>& item) { return item.get() == data; });
}

KXNodeData* KXCardGroup::nodeDataWithUID(const KXUID* uid)
{
    for (const auto* list : { &groupData_, &oldVersionData_ })
        for (const auto& data : *list)
            if (KXSameUID(data->nodeDataUID(), uid)) return data.get();
    return nullptr;
}

// MARK: Shared units

void KXCardGroup::addNodeUnitForRole(KXNodeUnit* unit, const std::string& role)
{
    if (!unit || !unit->UID()) return;
    units_[unit->UID()->stringValue()] = SharedUnit { plat::Ref<KXNodeUnit>(unit), role };
}

void KXCardGroup::removeNodeUnit(KXNodeUnit* unit)
{
    // The entry is found by UID text, so a copy that carries the same UID removes it just as the
    // shared unit itself would.
    if (unit && unit->UID()) units_.erase(unit->UID()->stringValue());
}

KXNodeUnit* KXCardGroup::nodeUnitWithUID(const KXUID* uid)
{
    if (!uid) return nullptr;
    auto it = units_.find(uid->stringValue());
    return it == units_.end() ? nullptr : it->second.unit.get();
}

// No value means that the unit is not shared here, which differs from a shared unit whose role is
// an empty string.
std::optional<std::string> KXCardGroup::roleOfNodeUnitWithUID(const KXUID* uid) const
{
    if (!uid) return std::nullopt;
    auto it = units_.find(uid->stringValue());
    if (it == units_.end()) return std::nullopt;
    return it->second.role;
}

std::vector<plat::Ref<KXNodeUnit>> KXCardGroup::nodeUnitEnumerator() const
{
    // The order is that of the UID texts in the map, not the order in which units were added.
    std::vector<plat::Ref<KXNodeUnit>> units;
    for (const auto& [uid, entry] : units_) units.push_back(entry.unit);
    return units;
}

// MARK: Cursor

KXCursor* KXCardGroup::cursor()
{
    // The media item is set on the cursor itself, so later calls find it and skip this step.
    // Storing reads storedCursor instead and does not create one.
    if (cursor_ && !cursor_->imageMedia() && cursor_->image())
        cursor_->setImageMedia(KXNewMedia::mediaWithImage(cursor_->image()).get());
    return cursor_.get();
}

plat::Ref<plat::Object> KXCardGroup::copyObject() const
{
    // Only what the stored keys carry reaches the copy, so the replaced data in oldVersionData_
    // stays behind.
    return objectWithExtraDictionary(KXCardGroup::classObject(), extraDictionaryRepresentation(this));
}

// MARK: Storing

std::vector<std::string> KXCardGroup::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // "actor" is listed for readers of the form; its value is always none, so it is never
    // written.
    std::vector<std::string> keys = { "groupUID", extraKeyForCollection("groupData"), "actor", "cursor" };
    if (!units_.empty()) keys.insert(keys.end(), { "nodeUnits", "nodeUnitRoles" });
    return keys;
}

std::vector<std::string> KXCardGroup::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    return { "groupUID", extraKeyForCollection("groupData"), "actor", "cursor", "nodeUnits", "nodeUnitRoles" };
}

plat::Value KXCardGroup::storedNodeUnits() const
{
    // Gives no value, rather than an empty dictionary, when no unit could be represented;
    // storedNodeUnitRoles relies on that to return none as well.
    plat::Dictionary units;
    for (const auto& [uid, entry] : units_) {
        if (uid.empty()) continue;
        plat::Value stored
            = extraDictionaryRepresentationWithCodingContext(entry.unit.get(), EXCodingContext::defaultCodingContext());
        if (stored.isDictionary()) units.set(uid, std::move(stored));
    }
    return units.empty() ? plat::Value() : plat::Value(std::move(units));
}

plat::Value KXCardGroup::storedNodeUnitRoles() const
{
    // The same units as "nodeUnits": one whose dictionary cannot be made is left out of both.
    const plat::Value units = storedNodeUnits();
    if (!units.isDictionary()) return {};
    plat::Dictionary roles;
    for (const auto& [uid, entry] : units_)
        if (units.asDictionary().find(uid)) roles.set(uid, plat::Value(entry.role));
    return plat::Value(std::move(roles));
}

void KXCardGroup::setStoredNodeUnits(const plat::Value& units)
{
    pendingUnits_ = units;
    loadPendingUnits();
}

void KXCardGroup::setStoredNodeUnitRoles(const plat::Value& roles)
{
    pendingRoles_ = roles;
    loadPendingUnits();
}

// Called by both setters, so the two keys may arrive in either order. If "nodeUnits" comes first,
// pendingRoles_ is still unset and the call returns; the setter for "nodeUnitRoles" then calls
// again and the units are made.
void KXCardGroup::loadPendingUnits()
{
    if (!pendingUnits_ || !pendingRoles_) return;
    // Both parked values are taken out and reset before they are examined, so even an unusable
    // pair is used up and a later load has to bring both keys again.
    const plat::Value units = std::move(*pendingUnits_);
    const plat::Value roles = std::move(*pendingRoles_);
    pendingUnits_.reset();
    pendingRoles_.reset();
    if (!units.isDictionary() || !roles.isDictionary()) return;
    // Pairs the dictionaries by UID text and adds to the units already there. With units A and B
    // but a role for A alone, B is skipped.
    for (const auto& [uid, stored] : units.asDictionary()) {
        const plat::Value* role = roles.asDictionary().find(uid);
        if (!role || !role->isString()) continue;
        plat::Ref<KXNodeUnit> unit;
        // An entry may already be a unit object, which is then used as it is; a dictionary is
        // turned into a new unit.
        if (auto* made = stored.asObject<KXNodeUnit>()) {
            unit = made;
        } else if (stored.isDictionary()) {
            // A failure is caught per unit, so one that cannot be made is logged and the loop goes
            // on with the next.
            try {
                unit = plat::objectCast<KXNodeUnit>(objectWithExtraDictionary(plat::Object::classObject(), stored));
            } catch (const plat::Exception& e) {
                plat::log(plat::format("A shared unit of a card group cannot be made: %@", { e.reason() }));
            }
        }
        if (unit) addNodeUnitForRole(unit.get(), role->asString());
    }
}
