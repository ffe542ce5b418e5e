// The interaction layer's text requests: which text view keys and typing actions go to, and the
// requests of typing actions (insert, command, select) aimed at a node or at the current text
// view.
//
// A request naming a node that is not a direct child of the card (a field in a group, an object
// of another card) is served by a passing item: made for the request, used inactive and
// released, never registered with the layer, so no stray item stays behind and no live view of
// an object off the card appears on it. A node that cannot be hit (hidden in the player, all card
// objects hidden) is not activated either: its item takes the text into the stored text, as
// rotated text does.
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/model/KXSystemTextViewAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/text/KXInteractiveTextObject.h"
#include "deckcore/text/KXInteractiveTextViewObject.h"
#include "deckcore/util/text/NSString+KXExtensions.h"

bool KXInteractiveObjectsLayer::isCorrectInteractiveTextViewItem(plat::Object* item)
{
    auto* textView = plat::objectCast<KXInteractiveTextViewObject>(item);
    if (!textView || !itemCouldBeHit(item)) return false;
    KXSystemTextViewAttributes* attributes = textView->textViewAttributes();
    return attributes && attributes->isEditable() && !attributes->isRotatableText();
}

plat::Object* KXInteractiveObjectsLayer::textViewObjectOf(plat::Object* item)
{
    auto* textView = plat::objectCast<KXInteractiveTextViewObject>(item);
    return textView && textView->textViewAttributes() ? textView->node() : nullptr;
}

plat::Object* KXInteractiveObjectsLayer::activeInteractiveTextView()
{
    if (plat::Object* active = activeItem(); active && isCorrectInteractiveTextViewItem(active)) return active;
    auto* rootNode = plat::objectCast<KXNode>(representedObject());
    if (!rootNode) return nullptr;
    const KXNode::NodeArray nodes = rootNode->quorChildren();
    // The text view active before a click elsewhere, while it still qualifies and is still one of
    // the card's.
    if (plat::Ref<plat::Object> last = lastActiveTextViewItem_) {
        if (isCorrectInteractiveTextViewItem(last.get())) {
            for (const plat::Ref<KXNode>& node : nodes) {
                if (canvasItemForNodeIfExists(node.get()) != last.get()) continue;
                setActiveItem(last.get());
                return activeItem() == last.get() ? last.get() : nullptr;
            }
        }
        lastActiveTextViewItem_ = nullptr;
    }
    for (const plat::Ref<KXNode>& node : nodes) {
        plat::Object* item = canvasItemForNode(node.get());
        if (!isCorrectInteractiveTextViewItem(item)) continue;
        plat::Ref<plat::Object> keep = item;
        setActiveItem(item);
        return activeItem() == item ? item : nullptr;
    }
    return nullptr;
}

plat::Object* KXInteractiveObjectsLayer::activeTextField()
{
    auto* textView = plat::objectCast<KXInteractiveTextViewObject>(activeInteractiveTextView());
    return textView ? textView->node() : nullptr;
}

namespace {

// The item a request naming `node` acts on, and whether the layer may activate it.
struct TextRequestItem {
    plat::Ref<plat::Object> item;
    bool onCard = false;
};

} // namespace

// Registered items for the card's own objects; a passing item for any other node.
static TextRequestItem textRequestItem(KXInteractiveObjectsLayer* layer, plat::Object* node)
{
    TextRequestItem request;
    auto* child = plat::query<KXNodeChild>(node);
    if (child && child->quorParent() == layer->representedObject()) {
        request.item = layer->canvasItemForNode(node);
        request.onCard = true;
    } else {
        request.item = layer->queryCanvasItemForNode(node);
    }
    if (auto* player = KXInteractivePlayerItem::of(request.item.get()); player && !request.onCard)
        player->awakeInPlayer();
    return request;
}

void KXInteractiveObjectsLayer::insertTextToNode(const std::optional<std::string>& text, plat::Object* node)
{
    if (!node) {
        plat::Ref<plat::Object> item = activeInteractiveTextView();
        auto* textObject = KXInteractiveTextObject::of(item.get());
        if (textObject && text) textObject->insertText(*text);
        return;
    }
    TextRequestItem request = textRequestItem(this, node);
    auto* textObject = KXInteractiveTextObject::of(request.item.get());
    if (request.onCard && request.item.get() != activeItem() && textObject && textObject->canBeActivated()
        && itemCouldBeHit(request.item.get()))
        setActiveItem(request.item.get());
    if (textObject && text) textObject->insertText(*text);
}

void KXInteractiveObjectsLayer::doCommandBySelectorForNode(const plat::Sel& selector, plat::Object* node)
{
    plat::Ref<plat::Object> item;
    if (!node) {
        item = activeInteractiveTextView();
    } else {
        TextRequestItem request = textRequestItem(this, node);
        auto* textObject = KXInteractiveTextObject::of(request.item.get());
        const bool allowed = !textObject || textObject->canBeActivated();
        if (request.onCard && request.item.get() != activeItem() && allowed && itemCouldBeHit(request.item.get()))
            setActiveItem(request.item.get());
        item = request.item;
    }
    if (auto* systemView = dynamic_cast<KXInteractiveSystemViewItemInterface*>(item.get()))
        systemView->doCommandBySelector(selector);
}

void KXInteractiveObjectsLayer::selectRangeInNode(plat::Range range, plat::Object* node)
{
    plat::Ref<plat::Object> item;
    if (!node) {
        item = activeItem();
    } else {
        // As for the other requests, only the card's own objects are activated: a node elsewhere
        // gets a passing item, whose selection (inactive) does nothing.
        TextRequestItem request = textRequestItem(this, node);
        auto* textObject = KXInteractiveTextObject::of(request.item.get());
        if (request.onCard && request.item.get() != activeItem() && textObject && textObject->canBeActivated()
            && itemCouldBeHit(request.item.get()))
            setActiveItem(request.item.get());
        item = request.item;
    }
    if (auto* textObject = KXInteractiveTextObject::of(item.get())) textObject->selectRange(range);
}

plat::Range KXInteractiveObjectsLayer::selectedRangeInNode(plat::Object* node)
{
    plat::Ref<plat::Object> item = node ? plat::Ref<plat::Object>(canvasItemForNodeIfExists(node)) : activeItem();
    auto* textObject = KXInteractiveTextObject::of(item.get());
    return textObject ? textObject->selectedRange() : KXNotFoundRange;
}

void KXInteractiveObjectsLayer::saveEditingState()
{
    if (auto* textObject = KXInteractiveTextObject::of(activeItem())) textObject->saveEditingState();
}
