/*
 * Connects one node to the canvas layer that plays it: activation records the layer as the active
 * context, and later steps work through that pointer. Geometry is observed from the moment the
 * item has a node, visibility from activation to deactivation. Both notifications end in a request
 * to the context, not in a direct call of deactivate. A press is passed into the item's view as a
 * nested call, which may end the activation before it returns, so what is needed afterwards is
 * fetched and held beforehand.
 */
#include "deckcore/canvas/KXInteractiveViewItem.h"

#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCanvasLayer.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "deckcore/render/KXUserObjectView.h"
#include "deckcore/render/KXView.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

QUOR_DEFINE_CLASS(KXInteractiveViewItem, "KXInteractiveViewItem", [](plat::Class& c) {
    c.adopt(KXInteractivePlayerItem::protocol());
    c.adopt(KXInteractivePlayerItemActivation::protocol());
    // Observers are registered by selector, so these two names must stay equal to the strings of
    // the selector constants below.
    c.method("geometryWillChange:", &KXInteractiveViewItem::geometryWillChange);
    c.method("nodeVisibilityDidChange:", &KXInteractiveViewItem::nodeVisibilityDidChange);
})

namespace {

const plat::Sel kGeometryWillChange("geometryWillChange:");
const plat::Sel kNodeVisibilityDidChange("nodeVisibilityDidChange:");
// The item leaves before other observers of the geometry see the change, and hears of hiding
// after them.
constexpr float kGeometryPriority = -0.25f;
constexpr float kVisibilityPriority = 0.25f;

KXView* renderingKXViewOf(KXCanvasSublayer* layer)
{
    // A missing layer or context gives a null view, as does a rendering view of another class;
    // setupViewFrameInCanvasLayer then leaves the frame as it is.
    KXCanvasLayerContext* context = layer ? layer->context() : nullptr;
    return plat::objectCast<KXView>(context ? context->renderingView() : nullptr);
}

} // namespace

KXInteractiveViewItem::KXInteractiveViewItem(plat::Object* node)
    : node_(node)
{
    startObservingGeometry();
}

KXInteractiveViewItem::~KXInteractiveViewItem()
{
    // The node may outlive the item, so its controller must forget the item here. No selector is
    // named, unlike in deactivate, so the removal is not limited to one notification.
    if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(node_.get()))
        controller->removeAttributeObserver(this);
}

void KXInteractiveViewItem::startObservingGeometry()
{
    if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(node_.get()))
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(
            this, kGeometryWillChange, KXAttributeWillChange, &KXGeometryAttribute::protocol(), kGeometryPriority);
}

plat::Ref<KXInteractiveViewItem> KXInteractiveViewItem::implementationForQuorObject(plat::Object* object)
{
    if (!object) return nullptr;
    if (object == node_.get()) return this;
    plat::Object* attributes = object->queryQuorInterface(KXNodeAttributes::protocol());
    if (!attributes) return nullptr;
    if (attributes == node_.get()) return this;
    plat::Ref<KXInteractiveViewItem> made = plat::objectCast<KXInteractiveViewItem>(isa().make().get());
    if (!made) return nullptr;
    // The default constructor neither sets nor observes a node. The node has to come first,
    // because startObservingGeometry finds the controller through node_.
    made->node_ = attributes;
    made->startObservingGeometry();
    return made;
}

// MARK: - Items

plat::Ref<KXCursor> KXInteractiveViewItem::cursorAtPointModifierFlagsInCanvasLayer(
    plat::Point, uint32_t, KXCanvasSublayer*)
{
    auto* attributes = plat::query<KXCursorAttribute>(node_.get());
    return attributes ? plat::Ref<KXCursor>(attributes->quorCursor()) : nullptr;
}

bool KXInteractiveViewItem::hitTestPointInCanvasLayer(plat::Point point, KXCanvasSublayer* layer)
{
    KXCanvasLayerContext* context = layer ? layer->context() : nullptr;
    KXCanvasHitTester* hitTester = context ? context->canvasHitTester() : nullptr;
    if (!hitTester) return false;
    // The tester is looked up with the point in view coordinates but works in user coordinates, so
    // the point is converted before the final test.
    KXUserObjectHitTesting* tester = pointTester_.of(hitTester->hitTesterForNodePoint(node_.get(), point));
    if (!tester) return false;
    return tester->hitTestUserPoint(hitTester->userPointOfViewPoint(context->renderingView(), point));
}

// MARK: - Activation

void KXInteractiveViewItem::activateInCanvasLayer(KXCanvasSublayer* layer)
{
    KXViewEmbeddingCanvasItem::activateInCanvasLayer(layer);
    // A layer that is no interactive context leaves this null. The node then stays in the card's
    // rendering, and deactivateThroughContext returns without doing anything.
    activeItemContext_ = dynamic_cast<KXInteractiveCanvasContext*>(layer);
    if (KXUserObjectView* view = activeItemContext_ ? activeItemContext_->nodeVisualizationDisabling() : nullptr)
        view->beginViewBasedInteractionForNodeChild(node_.get());
    // The flag keeps a second activation without a deactivate between from registering twice. It
    // is set only once a controller was found, so deactivate removes only what was added.
    if (!observesVisibility_)
        if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(node_.get())) {
            controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, kNodeVisibilityDidChange,
                KXActualDidAttributeChanges, &KXCardObjectHiddenAttribute::protocol(), kVisibilityPriority);
            observesVisibility_ = true;
        }
}

void KXInteractiveViewItem::deactivate()
{
    if (observesVisibility_) {
        if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(node_.get()))
            controller->removeAttributeObserverSelector(this, kNodeVisibilityDidChange);
        // Cleared even when no controller is found any more, so that the next activation registers
        // again.
        observesVisibility_ = false;
    }
    // A node that left its card is no child of the view any more: there is nothing to bring back.
    auto* child = plat::query<KXNodeChild>(node_.get());
    if (child && child->quorParent())
        if (KXUserObjectView* view = activeItemContext_ ? activeItemContext_->nodeVisualizationDisabling() : nullptr)
            view->endViewBasedInteractionForNodeChild(node_.get());
    // Cleared after the view lookup above, which still needs it, and before the base class runs,
    // so a notification arriving during the base deactivation finds no context and stops.
    activeItemContext_ = nullptr;
    KXViewEmbeddingCanvasItem::deactivate();
}

void KXInteractiveViewItem::invalidateParentCanvasLayer()
{
    KXViewEmbeddingCanvasItem::invalidateParentCanvasLayer();
    // The pointer is not retained, so it must not outlast the link to the layer. This method
    // leaves observesVisibility_ alone; a visibility change that comes later finds no context and
    // is ignored.
    activeItemContext_ = nullptr;
}

void KXInteractiveViewItem::setupViewFrameInCanvasLayer(KXCanvasSublayer* layer)
{
    auto* geometry = plat::query<KXGeometryAttributes>(node_.get());
    KXView* renderingView = renderingKXViewOf(layer);
    if (!geometry || !view() || !renderingView) return;
    // The node's rectangle is in user coordinates, and the rendering view maps it to the view
    // coordinates that the frame needs.
    view()->setFrame(renderingView->viewBoundingRectForUserRect(geometry->frameBoundingRect()));
}

// MARK: - Observation

void KXInteractiveViewItem::deactivateThroughContext()
{
    // Geometry is observed for inactive items too, so their notifications end here.
    if (!isActive() || !activeItemContext_) return;
    plat::Ref<KXInteractiveViewItem> keep(this);
    activeItemContext_->deactivateInteractiveItem(this);
}

void KXInteractiveViewItem::geometryWillChange(KXAttributeNotification*) { deactivateThroughContext(); }

void KXInteractiveViewItem::nodeVisibilityDidChange(KXAttributeNotification*)
{
    auto* attributes = plat::query<KXCardObjectAttributes>(node_.get());
    // The notification tells of a change in either direction, so the present state is read from
    // the node: an object that was just shown again stays active.
    if (attributes && attributes->isHiddenInPlayer()) deactivateThroughContext();
}

// MARK: - Presses

void KXInteractiveViewItem::trackMouseWithMouseDownEventInInteractiveContext(
    plat::Event* event, KXInteractiveCanvasContext* context)
{
    // While a press is inside the subview's mouseDown the flag is set, so a nested press is
    // dropped here, and no click actions are sent for it.
    if (!isActive() || isHandlingMouseEvent_ || !event) return;
    // The view's own loop may run actions that remove the object, and with it this item, from
    // the layer: the item lives until the press is over. The context to send the click actions
    // through is the one the item is active in now; the press may end the activation.
    plat::Ref<KXInteractiveViewItem> keep(this);
    KXInteractiveCanvasContext* sender = activeItemContext_ ? activeItemContext_ : context;
    plat::Ref<plat::Object> keepSender(dynamic_cast<plat::Object*>(sender));
    // Held locally because the press may end the activation while the view is still handling the
    // event.
    plat::Ref<plat::View> view(this->view());
    plat::View* superview = view ? view->superview() : nullptr;
    if (superview) {
        // The event's location is in window coordinates, which the null source view stands for.
        // The view's hitTest takes a point in its superview's coordinates, hence the conversion
        // through the superview.
        const plat::Point point = superview->convertPointFromView(event->locationInWindow(), nullptr);
        if (plat::Ref<plat::View> hit = view->hitTest(point)) {
            isHandlingMouseEvent_ = true;
            hit->mouseDown(event);
            isHandlingMouseEvent_ = false;
        }
    }
    // Reached also when the view has no superview or no subview was hit, so the click actions do
    // not depend on the press being delivered.
    if (sender) sender->sendClickActionsForItemIfNeeded(this);
}
