/*
 * Finds which children of a root node lie under a point or rectangle by walking hit-testing items
 * from the last child to the first. setRootNode prepares the walk: it looks up the node's
 * container and, under the interactive interface, its size, which cardRect turns into a limit in
 * view coordinates. queryCanvasItemForNode wraps a child's hit tester, and attribute notifications
 * drop that item so the next question builds a fresh one. While a PointScope is open,
 * isOutsideCard and userPointOfViewPoint share their results through scoped_. Without a root node
 * there are no children, so nothing is found.
 */
#include "deckcore/canvas/KXCanvasHitTester.h"

#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXHitTestingCanvasItem.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/render/KXView.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/graphics/Geometry.h"

#include <cstdio>
#include <cstring>

QUOR_DEFINE_PROTOCOL(KXCanvasHitTesting, "KXCanvasHitTesting")
QUOR_DEFINE_PROTOCOL(KXCanvasEditorHitTesting, "KXCanvasEditorHitTesting", &KXCanvasHitTesting::protocol())

QUOR_DEFINE_CLASS(KXCanvasHitTester, "KXCanvasHitTester", [](plat::Class& c) {
    c.adopt(KXCanvasHitTesting::protocol());
    c.adopt(KXCanvasEditorHitTesting::protocol());
    // These two names must stay the same as the selector strings below, which the observers are
    // registered with.
    c.method("userObjectHitTesterAttributeDidChange:", &KXCanvasHitTester::userObjectHitTesterAttributeDidChange);
    c.method("hiddenAttributeDidChange:", &KXCanvasHitTester::hiddenAttributeDidChange);
})

namespace {

// Before the views' generic observers of the children, so that a stale item is gone before
// anyone asks again while redrawing.
constexpr float kChildrenPriority = -0.25f;

const plat::Sel& hitTesterDidChange()
{
    static const plat::Sel sel("userObjectHitTesterAttributeDidChange:");
    return sel;
}
const plat::Sel& hiddenDidChange()
{
    static const plat::Sel sel("hiddenAttributeDidChange:");
    return sel;
}

} // namespace

KXCanvasHitTester::KXCanvasHitTester(const plat::Protocol* interface)
    : interface_(interface)
{
}

KXCanvasHitTester::~KXCanvasHitTester()
{
    // The registrations made in observeChildren name this object as observer, so they must be gone
    // before it is.
    if (rootNode_) stopObservingChildren(rootNode_.get());
}

bool KXCanvasHitTester::isEditorHitTestingEnabledForInterface(const plat::Protocol* interface)
{
    return interface && interface->conformsTo(KXUserObjectEditorHitTesting::protocol());
}

void KXCanvasHitTester::setCanvasLayerContext(KXCanvasLayerContext* context)
{
    if (context == context_) return;
    // The will-change hook runs while the old context is still in place and the did-change hook
    // once the new one is; keep the assignment between them.
    contextWillChange();
    context_ = context;
    contextDidChange();
}

void KXCanvasHitTester::setRootNode(plat::Object* node)
{
    if (node == rootNode_.get()) return;
    // The old root, its container and its size are still readable here; the matching did-change
    // call comes last, when all of the new ones are in place.
    representedObjectWillChange();
    if (rootNode_) stopObservingChildren(rootNode_.get());
    rootNode_ = node;
    cardSizeObject_ = nullptr;
    cardSize_ = nullptr;
    // The raw container_ pointer relies on containerObject_ keeping the answering object alive, so
    // the two are replaced together, and both end up null for a node without children.
    containerObject_ = node ? node->queryQuorInterface(KXNodeContainer::protocol()) : nullptr;
    container_ = plat::query<KXNodeContainer>(node);
    if (!container_) containerObject_ = nullptr;
    if (node) {
        observeChildren(node);
        // Under another interface cardSize_ stays null, cardRect is then empty and no point counts
        // as outside the card.
        if (KXProtocolsEqual(interface_, &KXUserObjectInteractiveHitTesting::protocol())) {
            cardSizeObject_ = node->queryQuorInterface(KXSizeAttributes::protocol());
            cardSize_ = plat::query<KXSizeAttributes>(node);
            if (!cardSize_) cardSizeObject_ = nullptr;
        }
    }
    representedObjectDidChange();
}

void KXCanvasHitTester::observeChildren(plat::Object* node)
{
    auto* container = plat::query<KXNodeContainer>(node);
    if (!container) return;
    // Two attributes are watched, each with its own selector. A node that is no container is
    // skipped, here and on removal alike.
    container->addObserverSelectorOfChangesOfChildrenAttributeWithPriority(this, hitTesterDidChange(),
        KXActualDidAttributeChanges, &KXUserObjectHitTesterAttribute::protocol(), kChildrenPriority);
    container->addObserverSelectorOfChangesOfChildrenAttributeWithPriority(this, hiddenDidChange(),
        KXActualDidAttributeChanges, &KXCardObjectHiddenAttribute::protocol(), kChildrenPriority);
}

void KXCanvasHitTester::stopObservingChildren(plat::Object* node)
{
    auto* container = plat::query<KXNodeContainer>(node);
    if (!container) return;
    // Removal has to repeat the observer, selector, kind of change and attribute used in
    // observeChildren; change the two methods together.
    container->removeObserverSelectorOfChangesOfChildrenAttribute(
        this, hitTesterDidChange(), KXActualDidAttributeChanges, &KXUserObjectHitTesterAttribute::protocol());
    container->removeObserverSelectorOfChangesOfChildrenAttribute(
        this, hiddenDidChange(), KXActualDidAttributeChanges, &KXCardObjectHiddenAttribute::protocol());
}

void KXCanvasHitTester::setHitTestingInterface(const plat::Protocol* interface)
{
    if (KXProtocolsEqual(interface, interface_)) return;
    interface_ = interface;
    // The existing items wrap hit testers obtained for the previous interface, so none of them can
    // be kept.
    unregisterAllCanvasItems();
}

plat::Object* KXCanvasHitTester::queryQuorInterface(const plat::Protocol& protocol)
{
    // The class record adopts the editor protocol for all instances, so this check is what hides
    // it from callers while the current interface is not an editor one. Other protocols go to the
    // base class.
    if (protocol.isEqual(KXCanvasEditorHitTesting::protocol()) && !isEditorHitTestingEnabledForInterface(interface_))
        return nullptr;
    return super::queryQuorInterface(protocol);
}

size_t KXCanvasHitTester::countOfRepresentedObjects() { return container_ ? container_->quorCount() : 0; }

plat::Object* KXCanvasHitTester::objectInRepresentedObjectsAtIndex(size_t index)
{
    return container_ && index < container_->quorCount() ? container_->quorChildAtIndex(index) : nullptr;
}

plat::Ref<plat::Object> KXCanvasHitTester::queryCanvasItemForNode(plat::Object* node)
{
    if (!node || !interface_) return nullptr;
    plat::Object* hitTester = node->queryQuorInterface(*interface_);
    // A child may offer no hit tester for the interface. It then has no item, which is why the
    // walks below skip null items.
    if (!hitTester) return nullptr;
    return plat::make<KXHitTestingCanvasItem>(hitTester);
}

KXHitTestingCanvasItem* KXCanvasHitTester::hitTestingItemForNode(plat::Object* node)
{
    return plat::objectCast<KXHitTestingCanvasItem>(canvasItemForNode(node));
}

KXHitTestingCanvasItem* KXCanvasHitTester::hitTestingItemAtIndex(size_t index)
{
    return plat::objectCast<KXHitTestingCanvasItem>(canvasItemAtIndex(index));
}

plat::Object* KXCanvasHitTester::hitTesterForNode(plat::Object* node)
{
    KXHitTestingCanvasItem* item = node ? hitTestingItemForNode(node) : nullptr;
    return item ? item->hitTester() : nullptr;
}

plat::Rect KXCanvasHitTester::cardRect() const
{
    plat::View* view = renderingView();
    // An empty rectangle means "no limit" to the callers. For a 1000 by 600 card in a KXView that
    // scales user space by 0.5, the result is 500 by 300 at the view's origin; a view that is no
    // KXView keeps the card's size unscaled.
    if (!cardSize_ || !view) return {};
    plat::AffineTransform userToView;
    if (auto* kxView = plat::objectCast<KXView>(view)) userToView = kxView->userSpaceToViewSpaceCGAffineTransform();
    return plat::rectApplyTransform(plat::Rect({ 0, 0 }, cardSize_->size()), userToView);
}

bool KXCanvasHitTester::isOutsideCard(plat::Point point) const
{
    const bool scoped = isScopedPoint(point);
    // The cached answer serves just the scope's own point; for other points the card rectangle is
    // computed anew and nothing is stored.
    if (scoped && scoped_.outsideKnown) return scoped_.outside;
    plat::Rect card = cardRect();
    const bool outside = !plat::rectIsEmpty(card) && !plat::rectContainsPoint(card, point);
    if (scoped) {
        scoped_.outsideKnown = true;
        scoped_.outside = outside;
    }
    return outside;
}

// MARK: Many questions about one point

KXCanvasHitTester::PointScope::PointScope(KXCanvasHitTester* tester, plat::Point point)
    : tester_(tester)
{
    // A null tester makes the scope do nothing, at both ends.
    if (!tester_) return;
    ScopedPoint& scoped = tester_->scoped_;
    // Only the flag and point of an enclosing scope are saved. Resetting the whole record clears
    // the "known" flags, so no answer about the outer point can be given for the inner one.
    wasOpen_ = scoped.open;
    oldPoint_ = scoped.point;
    scoped = ScopedPoint();
    scoped.open = true;
    scoped.point = point;
}

KXCanvasHitTester::PointScope::~PointScope()
{
    if (!tester_) return;
    // An enclosing scope's point is worked out again on its next question.
    tester_->scoped_ = ScopedPoint();
    // For scopes on A and then B, closing B leaves A open again with nothing known about it;
    // closing A restores the closed state.
    tester_->scoped_.open = wasOpen_;
    tester_->scoped_.point = oldPoint_;
}

bool KXCanvasHitTester::isScopedPoint(plat::Point point) const
{
    // The very same bits: a point that only compares equal (0 and −0) is another question.
    return scoped_.open && std::memcmp(&point, &scoped_.point, sizeof point) == 0;
}

plat::Point KXCanvasHitTester::userPointOfViewPoint(plat::View* view, plat::Point point)
{
    const bool scoped = isScopedPoint(point);
    // The result depends on the view as well as the point, so a question about another view is
    // worked out again and replaces the stored one.
    if (scoped && scoped_.userKnown && scoped_.view == view) return scoped_.user;
    plat::Point user = point;
    if (auto* kxView = plat::objectCast<KXView>(view)) user = kxView->convertPointFromViewSpaceToUserSpace(point);
    if (scoped) {
        scoped_.userKnown = true;
        scoped_.view = view;
        scoped_.user = user;
    }
    return user;
}

plat::Object* KXCanvasHitTester::hitTestNodeAtPoint(plat::Point point)
{
    // The card limit comes first, so a child reaching past the card's edge cannot be hit there.
    if (isOutsideCard(point)) return nullptr;
    // The walk of hitTestItem, with the point converted to user space once rather than by each
    // item: without a rendering view every item is hit.
    plat::View* view = renderingView();
    plat::Point user = point;
    if (auto* kxView = plat::objectCast<KXView>(view)) user = kxView->convertPointFromViewSpaceToUserSpace(point);
    // Counting down from the last child makes the topmost hit win. The test-then-decrement form
    // ends cleanly at index 0 and runs no step when there are no items.
    for (size_t index = numberOfCanvasItems(); index-- > 0;) {
        plat::Object* item = canvasItemAtIndex(index);
        if (!item) continue;
        auto* hitTestingItem = plat::objectCast<KXHitTestingCanvasItem>(item);
        const bool hit
            = hitTestingItem ? !view || hitTestingItem->hitTestUserPoint(user) : hitTestPointInItem(point, item);
        if (hit) return representedObjectForCanvasItem(item);
    }
    return nullptr;
}

plat::Object* KXCanvasHitTester::hitTesterForNodePoint(plat::Object* node, plat::Point point)
{
    // The node's shape is not tested here, just the card limit; a point on the card but far from
    // the node still yields its hit tester.
    if (isOutsideCard(point)) return nullptr;
    return hitTesterForNode(node);
}

std::vector<plat::Ref<plat::Object>> KXCanvasHitTester::hitTestNodesInRect(plat::Rect rect)
{
    std::vector<plat::Ref<plat::Object>> nodes;
    if (!isEditorHitTestingEnabledForInterface(interface_)) {
        std::fprintf(stderr, "-[%s hitTestNodesInRect:]: unrecognized selector sent to instance %p\n",
            className().c_str(), static_cast<const void*>(this));
        return nodes;
    }
    plat::Rect card = cardRect();
    // Clipping keeps parts of children beyond the card from being found. With a card 500 wide, a
    // rectangle from x 400 to 700 is tested from 400 to 500; one wholly outside becomes empty and
    // finds nothing.
    if (!plat::rectIsEmpty(card)) rect = plat::rectIntersection(rect, card);
    if (plat::rectIsEmpty(rect)) return nodes;
    // Top down, each found node put in front, so the answer lists the children bottom first.
    for (size_t index = numberOfCanvasItems(); index-- > 0;) {
        KXHitTestingCanvasItem* item = hitTestingItemAtIndex(index);
        if (!item || !item->hitTestRectInCanvasLayer(rect, this)) continue;
        if (plat::Object* node = representedObjectForCanvasItem(item)) nodes.insert(nodes.begin(), plat::Ref(node));
    }
    return nodes;
}

void KXCanvasHitTester::dropItemOfNotificationObject(KXAttributeNotification* notification)
{
    plat::Object* object = notification ? notification->object() : nullptr;
    // Items are registered by node, so the notifying object is first resolved to its node
    // interface; if it has none, there is nothing to drop.
    plat::Object* node = object ? object->queryQuorInterface(KXNodeAttributes::protocol()) : nullptr;
    if (node) unregisterCanvasItemForNode(node);
}

void KXCanvasHitTester::userObjectHitTesterAttributeDidChange(KXAttributeNotification* notification)
{
    dropItemOfNotificationObject(notification);
}

void KXCanvasHitTester::hiddenAttributeDidChange(KXAttributeNotification* notification)
{
    dropItemOfNotificationObject(notification);
}
