/*
 * Decides how a plain card object takes part in presses, hit tests and cursor choice, by querying
 * the item itself for the interfaces each decision needs. A hit test walks from the layer through
 * its context to the canvas hit tester, and a missing link on the way means no hit. Dragging is
 * handed to the interactive context passed in, which tracks the mouse and then sends the actions.
 */
#include "deckcore/canvas/KXInteractiveCanvasItem.h"

#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCanvasLayer.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/model/KXActionEventTypes.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXUserObjectActor.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXView.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

QUOR_DEFINE_CLASS(KXInteractiveCanvasItem, "KXInteractiveCanvasItem",
    [](plat::Class& c) { c.adopt(KXInteractivePlayerItem::protocol()); })

namespace {

// A null item gives null, so callers need one check for both a missing item and an interface it
// does not answer.
template <class I> I* interfaceOf(plat::Object* item) { return item ? plat::query<I>(item) : nullptr; }

KXCardObjectAttributes* cardObjectAttributesOf(plat::Object* item) { return interfaceOf<KXCardObjectAttributes>(item); }

} // namespace

void KXInteractiveCanvasItem::trackDragThenSendActions(
    KXInteractiveCanvasContext* context, plat::Event* event, const std::function<void(bool)>& setHighlighted)
{
    setHighlighted(true);
    bool dragged = false;
    context->trackMouseForDraggableItemWithMouseDownEventWasDragged(this, event, &dragged);
    // The light goes off before any action is sent, so actions run with the object unlit.
    setHighlighted(false);
    context->sendClickActionsForItemIfNeeded(this);
    if (dragged) context->sendDropOffActionsFromItemIfNeeded(this);
}

bool KXInteractiveCanvasItem::objectHasClickActions()
{
    auto* actor = interfaceOf<KXUserObjectActor>(this);
    return actor && actor->hasQuorActionsForEventType(kKXClickActionEventType);
}

bool KXInteractiveCanvasItem::wantsToPassThroughMouseDownEventInInteractiveContext(
    plat::Event* event, KXInteractiveCanvasContext*)
{
    if (event && (event->modifierFlags() & plat::EventModifier::Option)) return false;
    if (objectHasClickActions()) return false;
    KXCardObjectAttributes* attributes = cardObjectAttributesOf(this);
    // An item without card-object flags lets the press through too. One flag is enough to keep it:
    // draggable but neither resizable nor rotatable gives false.
    return !attributes || !(attributes->isDraggable() || attributes->isResizable() || attributes->isRotatable());
}

bool KXInteractiveCanvasItem::hitTestPointInCanvasLayer(plat::Point point, KXCanvasSublayer* layer)
{
    KXCanvasLayerContext* context = layer ? layer->context() : nullptr;
    KXCanvasHitTester* hitTester = context ? context->canvasHitTester() : nullptr;
    if (!hitTester) return false;
    // The tester is looked up with the view point; only the test below needs the point in user
    // space.
    KXUserObjectHitTesting* tester = pointTester_.of(hitTester->hitTesterForNodePoint(node(), point));
    if (!tester) return false;
    // Views that know no user space (none in the player) see the point as it is.
    return tester->hitTestUserPoint(hitTester->userPointOfViewPoint(context->renderingView(), point));
}

plat::Ref<KXCursor> KXInteractiveCanvasItem::cursorAtPointModifierFlagsInCanvasLayer(
    plat::Point, uint32_t, KXCanvasSublayer*)
{
    auto* attributes = interfaceOf<KXCursorAttribute>(this);
    // Null leaves the choice to the caller: the layer's drag tracking then falls back to the
    // dragging cursor.
    return attributes ? plat::Ref<KXCursor>(attributes->quorCursor()) : nullptr;
}
