// A card group: cards of a stack that share their actions, their shareable node units and their
// group objects. A group object stands on every card of the group and all its instances use one
// node data, which the group keeps (not any one object); the cards carry the group's UID as
// their card-group UID. The stack's card-group controller finds shared node data and units
// here by UID.
//
// Stored with "groupUID", "groupData-EXConformedCollection" (the shared node data in order),
// "cursor", and, when the group has units, "nodeUnits" (unit UID text -> unit dictionary) with
// "nodeUnitRoles" (unit UID text -> role). The group's actions live in the cards' actors, so the
// group's own actor is always none and never stored.
#pragma once

#include "deckcore/model/KXCursor.h"
#include "deckcore/node/KXNodeData.h"
#include "deckcore/node/KXNodeDataProvider.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

class KXActor;

class KXCardGroup : public plat::Object, public EXKeyValueCoding, public KXNodeDataProvider {
    QUOR_OBJECT(KXCardGroup, plat::Object)
public:
    // A new group UID, nothing shared yet.
    KXCardGroup();

    KXUID* groupUID() const { return groupUID_.get(); }
    void setGroupUID(KXUID* uid) { groupUID_ = uid; }

    // MARK: Shared node data

    const std::vector<plat::Ref<KXNodeData>>& groupData() const { return groupData_; }
    void setGroupData(std::vector<plat::Ref<KXNodeData>> data) { groupData_ = std::move(data); }
    void addData(KXNodeData* data);
    void removeData(KXNodeData* data);
    // Node data that the conversion of older text objects replaced: still found by UID, never
    // stored.
    std::vector<plat::Ref<KXNodeData>>& nodeDataForOldVersionsSupport() { return oldVersionData_; }

    // MARK: Shared units

    // Keyed by the unit's UID: a unit added again under the same UID replaces the entry. A unit
    // without UID cannot be found again and is not added.
    void addNodeUnitForRole(KXNodeUnit* unit, const std::string& role);
    void removeNodeUnit(KXNodeUnit* unit);
    std::optional<std::string> roleOfNodeUnitWithUID(const KXUID* uid) const;
    std::vector<plat::Ref<KXNodeUnit>> nodeUnitEnumerator() const;
    size_t nodeUnitCount() const { return units_.size(); }

    // KXNodeDataProvider: the group data first, then the replaced data of older versions.
    KXNodeData* nodeDataWithUID(const KXUID* uid) override;
    KXNodeUnit* nodeUnitWithUID(const KXUID* uid) override;

    // MARK: Cursor

    // A cursor with a picture but no media item for it gets one before it is handed out.
    KXCursor* cursor();
    KXCursor* storedCursor() const { return cursor_.get(); }
    void setCursor(KXCursor* cursor) { cursor_ = cursor; }

    // The group's actions are the cards' (shared between their actors): none here.
    KXActor* actor() const { return nullptr; }
    void setActor(KXActor*) { }

    // A group loaded from this group's stored dictionary: the same UIDs, copies of the data and
    // units.
    plat::Ref<plat::Object> copyObject() const override;

    // MARK: Storing

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    // Loading: the units are made only once both "nodeUnits" and "nodeUnitRoles" were read (a
    // dictionary with one of them alone loads no units).
    void setStoredNodeUnits(const plat::Value& units);
    void setStoredNodeUnitRoles(const plat::Value& roles);
    plat::Value storedNodeUnits() const;
    plat::Value storedNodeUnitRoles() const;

protected:
    ~KXCardGroup() override = default;

private:
    struct SharedUnit {
        plat::Ref<KXNodeUnit> unit;
        std::string role;
    };
    void loadPendingUnits();

    plat::Ref<KXUID> groupUID_;
    std::vector<plat::Ref<KXNodeData>> groupData_;
    std::vector<plat::Ref<KXNodeData>> oldVersionData_;
    std::map<std::string, SharedUnit> units_; // by the unit's UID text
    plat::Ref<KXCursor> cursor_;
    std::optional<plat::Value> pendingUnits_, pendingRoles_;
};
