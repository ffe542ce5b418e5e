/*
 * Defines the card object for a web element and the helpers it hands out on request. An interface
 * query yields a new autoreleased visualization, live for the card and the player, preview for the
 * editor and the object list. Both visualizations and the interactive player item are built around
 * this object and read their data from it.
 */
#include "deckcore/web/KXWebObject.h"

#include "deckcore/model/KXShowHideTransitionAttributes.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/web/KXInteractiveWebObject.h"
#include "deckcore/web/KXWebElementNodeUnit.h"
#include "deckcore/web/KXWebObjectVisualization.h"
#include "platform/runtime/AutoreleasePool.h"

QUOR_DEFINE_CLASS(KXWebObject, "KXWebObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXWebObject(); });
    // These two adoptions match the extra base classes in the class declaration; a change to one
    // list needs the same change in the other.
    c.adopt(KXDefaultSizeSubattributes::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
})

plat::Dictionary KXWebObject::defaultUnitClassNames() const
{
    // Units are given as class name strings, so the compiler does not catch a unit class that has
    // been renamed.
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" },
        { KXShowHideTransitionUnitRole, "KXShowHideTransitionNodeUnit" },
        { KXWebElementUnitRole, "KXWebElementNodeUnit" } };
}

// Tests the four visualization protocols first and leaves every other one to the base class. Each
// match makes a new object, with nothing stored here.
plat::Object* KXWebObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    auto is = [&](const plat::Protocol& p) { return KXProtocolsEqual(&interface, &p); };
    if (is(KXVisualization::protocol()) || is(KXPlayerVisualization::protocol()))
        return plat::autoreleased(plat::make<KXWebObjectVisualization>(this, &interface));
    if (is(KXEditorVisualization::protocol()) || is(KXObjectListPaletteVisualization::protocol()))
        return plat::autoreleased(plat::make<KXWebObjectPreviewVisualization>(this, &interface));
    return KXConcreteCardObject::queryNewQuorInterface(interface);
}

plat::Object* KXWebObject::queryInteractivePlayerItem()
{
    return plat::autoreleased(plat::make<KXInteractiveWebObject>(this));
}

std::string KXWebObject::HTML5UnsupportedFunctionalityDescription()
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        "KXHTML5UnsupportedFeatureWebObject", "", "Export");
}
