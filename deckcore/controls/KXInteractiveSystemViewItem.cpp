/*
 * Shows a system object on the canvas through a duplicate control that the object itself hands
 * out. createView asks the node for its duplicating interface, has it add a duplicate and finds
 * the platform view for that. The item holds both the interface and the duplicate, and gives the
 * duplicate back on a new createView, on invalidateView and on destruction, so it has at most one
 * at a time. Text items add rules for activation and for the text cursor.
 */
#include "deckcore/controls/KXInteractiveSystemViewItem.h"

#include "deckcore/controls/KXSystemControl.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXSystemViewDuplicating.h"
#include "deckcore/node/KXNode.h"
#include "platform/ui/NativeControlView.h"
#include "platform/ui/View.h"

QUOR_DEFINE_PROTOCOL(KXSystemControlViewHosting, "KXSystemControlViewHosting")
QUOR_DEFINE_PROTOCOL(KXInteractiveSystemViewItemInterface, "KXInteractiveSystemViewItemInterface")
QUOR_DEFINE_CLASS(KXInteractiveSystemViewItem, "KXInteractiveSystemViewItem",
    [](plat::Class& c) { c.adopt(KXInteractiveSystemViewItemInterface::protocol()); })
QUOR_DEFINE_CLASS(KXInteractiveTextItem, "KXInteractiveTextItem")

// MARK: - System views

KXInteractiveSystemViewItem::~KXInteractiveSystemViewItem() { removeDuplicate(); }

plat::Ref<plat::View> KXInteractiveSystemViewItem::createView()
{
    removeDuplicate();
    plat::Ref<plat::Object> owner(
        node() ? node()->queryQuorInterface(KXSystemViewDuplicatingInterface::protocol()) : nullptr);
    auto* duplicating = plat::query<KXSystemViewDuplicatingInterface>(owner.get());
    if (!duplicating) return nullptr;
    // The owner is kept along with the duplicate because removal needs both; a duplicate that
    // yields no view stays with the object until removeDuplicate runs.
    systemViewInterface_ = owner;
    duplicate_ = duplicating->addDuplicateQuorSystemView();
    return duplicate_ ? viewForSystemControl(duplicate_.get()) : nullptr;
}

plat::Ref<plat::View> KXInteractiveSystemViewItem::viewForSystemControl(plat::Object* duplicate)
{
    // Hosting is asked first, so a control that also hosts a view is shown through that view
    // rather than through its widget.
    if (auto* hosting = dynamic_cast<KXSystemControlViewHosting*>(duplicate))
        return plat::Ref<plat::View>(hosting->systemControlView());
    // A control duplicate is shown by its widget, embedded where the object lies.
    auto* control = plat::objectCast<KXSystemControl>(duplicate);
    return control ? plat::Ref<plat::View>(control->nativeView()) : nullptr;
}

void KXInteractiveSystemViewItem::removeDuplicate()
{
    // Both references move into locals, which keep the objects alive during the call below, while
    // a second call, such as the destructor's after invalidateView, finds nothing left to remove.
    plat::Ref<plat::Object> owner = std::move(systemViewInterface_);
    plat::Ref<plat::Object> duplicate = std::move(duplicate_);
    auto* duplicating = plat::query<KXSystemViewDuplicatingInterface>(owner.get());
    if (duplicating && duplicate) duplicating->removeDuplicateQuorSystemView(duplicate.get());
}

void KXInteractiveSystemViewItem::invalidateView()
{
    removeDuplicate();
    KXInteractiveViewItem::invalidateView();
}

// MARK: - Text items

bool KXInteractiveTextItem::objectCanBeActivated()
{
    auto* object = plat::objectCast<KXNode>(node());
    return !(object && object->isTemporary() && nodeIsAnimatedOnItsCard());
}

bool KXInteractiveTextItem::nodeIsAnimatedOnItsCard()
{
    auto* object = plat::objectCast<KXNode>(node());
    auto* card = object ? plat::objectCast<KXCard>(object->quorParent()) : nullptr;
    // Only a direct child of a card can answer yes: with another kind of parent the cast gives no
    // card, and the node counts as not animated.
    return card && card->animationControllerInterface()->playingAnimationAnimatingObject(object);
}

bool KXInteractiveTextItem::objectIsEditable()
{
    auto* object = plat::objectCast<KXNode>(node());
    plat::Object* data = object ? object->nodeData() : nullptr;
    // Node data of another kind, or none, counts as not editable.
    if (auto* textView = plat::objectCast<KXSystemTextViewData>(data)) return textView->isEditable();
    if (auto* textField = plat::objectCast<KXSystemTextFieldData>(data)) return textField->isEditable();
    return false;
}

plat::Ref<KXCursor> KXInteractiveTextItem::cursorAtPointModifierFlagsInCanvasLayer(
    plat::Point point, uint32_t modifierFlags, KXCanvasSublayer* layer)
{
    if (plat::Ref<KXCursor> own
        = KXInteractiveViewItem::cursorAtPointModifierFlagsInCanvasLayer(point, modifierFlags, layer))
        return own;
    if (objectCanBeActivated() && objectIsEditable()) return defaultCursorAtPointInCanvasLayer(point, layer);
    return nullptr;
}

plat::Ref<KXCursor> KXInteractiveTextItem::defaultCursorAtPointInCanvasLayer(plat::Point, KXCanvasSublayer*)
{
    return KXCursor::textCursor();
}
