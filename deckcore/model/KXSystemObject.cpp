/*
 * Gives card objects that show a platform view their protocols, default node units and access to
 * that view. The live view is asked of the node data, while duplicates are made and removed by the
 * node data's view manager. Both paths first cast the node data to KXSystemObjectData, so an
 * object with other node data has no view and no duplicates.
 */
#include "deckcore/model/KXSystemObject.h"

#include "deckcore/model/KXSystemObjectData.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"

QUOR_DEFINE_PROTOCOL(KXSystemViewAttribute, "KXSystemViewAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemObjectAttributes, "KXSystemObjectAttributes", &KXAttributes::protocol(), &KXSystemViewAttribute::protocol())
QUOR_DEFINE_CLASS(KXSystemObject, "KXSystemObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemObject(); });
    c.adopt(KXSystemObjectAttributes::protocol());
    c.adopt(KXSystemViewDuplicatingInterface::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
})

plat::Dictionary KXSystemObject::defaultUnitClassNames() const
{
    // Maps each unit role to the name of the class that fills it. The names are plain strings, so
    // renaming a unit class means changing its entry here as well.
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" },
        { "Transition Unit", "KXShowHideTransitionNodeUnit" } };
}

plat::Object* KXSystemObject::quorSystemView()
{
    auto* data = plat::objectCast<KXSystemObjectData>(nodeData());
    return data ? data->systemViewForGetAccessor() : nullptr;
}

plat::Ref<plat::Object> KXSystemObject::addDuplicateQuorSystemView()
{
    auto* data = plat::objectCast<KXSystemObjectData>(nodeData());
    KXSystemViewManager* manager = data ? data->viewManager() : nullptr;
    // Null when there is no manager, or when the manager can make no duplicate. A caller that gets
    // one hands it back through removeDuplicateQuorSystemView.
    return manager ? plat::Ref<plat::Object>(manager->addDuplicateQuorSystemView()) : nullptr;
}

void KXSystemObject::removeDuplicateQuorSystemView(plat::Object* duplicate)
{
    auto* data = plat::objectCast<KXSystemObjectData>(nodeData());
    KXSystemViewManager* manager = data ? data->viewManager() : nullptr;
    // Without a manager or a duplicate there is nothing to remove, so a caller may pass on a null
    // result from addDuplicateQuorSystemView.
    if (manager && duplicate) manager->removeDuplicateQuorSystemView(duplicate);
}

// The limits come with the system-control kinds; until then the constraints table answers alone.
std::string KXSystemObject::quorSizeMaxValue() { return {}; }
