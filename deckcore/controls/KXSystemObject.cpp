/*
 * Connects a card object to the platform view that draws it. View requests go from the object to
 * its KXSystemObjectData, and duplicates go on to that data's view manager; the object stores no
 * view itself, so without such data these calls answer null or do nothing. Initialisation asks for
 * the live view first and only then lets a kind link its attributes to it. The rest answers
 * visualization queries, works out the size limit and offers a string helper that uses no object
 * state.
 */
#include "deckcore/controls/KXSystemObject.h"

#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/controls/KXSystemViewRenderLayers.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXProtocolMap.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/node/KXValueConstraints.h"
#include "deckcore/node/KXVisualization.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/UTF8.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

QUOR_DEFINE_PROTOCOL(KXSystemViewAttribute, "KXSystemViewAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemObjectAttributes, "KXSystemObjectAttributes", &KXAttributes::protocol(), &KXSystemViewAttribute::protocol())
QUOR_DEFINE_CLASS(KXSystemObject, "KXSystemObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemObject(); });
    // KXSystemViewAttribute comes in as a parent of this protocol and is therefore not adopted
    // separately.
    c.adopt(KXSystemObjectAttributes::protocol());
    c.adopt(KXSystemViewDuplicatingInterface::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
    c.method("quorSizeMaxValue", &KXSystemObject::quorSizeMaxValue);
})

plat::Dictionary KXSystemObject::defaultUnitClassNames() const
{
    // Units are given by class name in strings the compiler cannot check, so renaming a unit class
    // means changing its entry here too.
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

void KXSystemObject::initUserObject()
{
    KXConcreteCardObject::initUserObject();
    // Kinds whose data keeps a control; a text view makes its live views itself.
    auto* data = plat::objectCast<KXSystemObjectData>(nodeData());
    // The test does work of its own: asking for the view is what creates it. It asks the data and
    // not the virtual quorSystemView, so a kind's override of that does not decide whether the
    // hook runs.
    if (data && data->systemViewForGetAccessor()) didCreateSystemView();
}

plat::Ref<plat::Object> KXSystemObject::addDuplicateQuorSystemView()
{
    auto* data = plat::objectCast<KXSystemObjectData>(nodeData());
    KXSystemViewManager* manager = data ? data->viewManager() : nullptr;
    if (!manager) return nullptr;
    plat::Ref<plat::Object> duplicate(manager->addDuplicateQuorSystemView());
    // A copy takes the control's values; its pictures (objects, not values) are put on again.
    auto* live = plat::objectCast<KXSystemControl>(manager->systemViewForGetAccessor());
    auto* copy = plat::objectCast<KXSystemControl>(duplicate.get());
    // Without the inequality test, a manager that returned the live view itself would have its
    // properties written while they are being iterated. When either view is not a KXSystemControl,
    // the duplicate is returned as the manager made it.
    if (live && copy && copy != live)
        for (const auto& [property, value] : live->properties())
            if (value.isObject()) copy->setControlValue(property, value);
    return duplicate;
}

void KXSystemObject::removeDuplicateQuorSystemView(plat::Object* duplicate)
{
    auto* data = plat::objectCast<KXSystemObjectData>(nodeData());
    KXSystemViewManager* manager = data ? data->viewManager() : nullptr;
    if (manager && duplicate) manager->removeDuplicateQuorSystemView(duplicate);
}

plat::Object* KXSystemObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    // Each match builds a new visualization and hands it to the autorelease pool, so a caller that
    // needs it for longer must keep its own reference. The interface is passed along because one
    // class serves all four.
    for (const plat::Protocol* visualization : { &KXVisualization::protocol(), &KXEditorVisualization::protocol(),
             &KXPlayerVisualization::protocol(), &KXObjectListPaletteVisualization::protocol() })
        if (KXProtocolsEqual(&interface, visualization))
            return plat::autoreleased(plat::make<KXSystemObjectVisualization>(this, &interface));
    return KXConcreteCardObject::queryNewQuorInterface(interface);
}

void KXSystemObject::linkSystemViewTo(std::initializer_list<const plat::Protocol*> attributes)
{
    // The dependent attribute comes first: a change of `attribute` announces the view attribute,
    // not the reverse.
    for (const plat::Protocol* attribute : attributes)
        linkAttributeToAttribute(&KXSystemViewAttribute::protocol(), attribute);
}

std::string KXSystemObject::quorSizeMaxValue()
{
    // Each side falls back to "KXDefaultMaxValue" (a square of it without either entry).
    KXValueConstraints* constraints = KXValueConstraints::sharedConstraints();
    // Accepts a number or a string. strtof reads the leading number, so "400 px" gives 400; text
    // without one gives 0 and still counts as an entry.
    auto number = [constraints](const char* key) -> std::optional<float> {
        plat::Value value = constraints->constraintForKey(key);
        if (value.isNumber()) return value.asFloat();
        if (value.isString()) return std::strtof(value.asString().c_str(), nullptr);
        return std::nullopt;
    };
    std::optional<float> width = number("KXSystemObjectWidthMaxValue");
    std::optional<float> height = number("KXSystemObjectHeightMaxValue");
    if (!width && !height) return {};
    return KXStringFromSize({ width.value_or(0), height.value_or(0) });
}

// With "abcdef", the ranges {4,1}, {1,2}, {2,2} and the replacement "X", sorting gives {1,2},
// {2,2}, {4,1}. The second starts before 3, where the first ends, and is dropped. Replacing at 4
// gives "abcdXf", then at 1 "aXdXf".
std::string KXSystemObject_stringReplacingRanges(
    const std::string& text, const std::vector<plat::Range>& ranges, const std::string& replacement)
{
    // Ranges count UTF-16 units, so a character outside the basic plane takes two; indexing the
    // UTF-8 bytes would cut in the wrong places.
    std::u16string units = plat::utf16FromUTF8(text);
    const std::u16string with = plat::utf16FromUTF8(replacement);
    const uint64_t size = units.size();
    // In order of location, cut at the end; a range starting inside one kept before is dropped.
    std::vector<plat::Range> kept;
    std::vector<plat::Range> sorted(ranges);
    // Stable, so of several non-empty ranges with the same start the one given first wins.
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const plat::Range& a, const plat::Range& b) { return a.location < b.location; });
    for (plat::Range range : sorted) {
        // A location equal to the size passes and appends the replacement; anything beyond it
        // would make replace throw.
        if (range.location > size) continue;
        // Subtracting from the size, which the check above keeps from going below zero, avoids the
        // overflow that location plus a huge length could cause.
        range.length = std::min<uint64_t>(range.length, size - range.location);
        // A range starting exactly where the last one ends is kept, so adjacent ranges each get
        // their own replacement.
        if (!kept.empty() && range.location < kept.back().location + kept.back().length) continue;
        kept.push_back(range);
    }
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        units.replace(size_t(it->location), size_t(it->length), with);
    return plat::utf8FromUTF16(units);
}
