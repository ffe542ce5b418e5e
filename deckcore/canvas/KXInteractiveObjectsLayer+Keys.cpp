// The interaction layer's keys (mapped keys, Option+Escape, Escape, Return for the default push
// button, Command+Option for shape-button borders) and trackpad gestures.
#include "deckcore/canvas/KXCanvasActionsEngine.h"
#include "deckcore/canvas/KXCanvasLayerContext.h"
#include "deckcore/canvas/KXInteractiveCanvasLayerContext.h"
#include "deckcore/canvas/KXInteractiveObjectKinds.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXGenericFontAttributes.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeInterfaces.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <cmath>
#include <numbers>

namespace {

constexpr uint64_t kOptionKeyMask = 0x80000;
constexpr uint64_t kCommandKeyMask = 0x100000;
constexpr char kEscapeCharacter = 27;
// The largest width or height a pinch may give an object, in points.
constexpr double kLargestExtent = 1e6;
// A pinch never makes text smaller than this: a font of no size cannot be laid out.
constexpr float kSmallestScaledFontSize = 1;

// The applier that changes the geometry of the item's object (the node it serves) as its
// behaviour allows, or null.
plat::Ref<KXGeometryBehaviorApplier> geometryApplierOf(plat::Object* item)
{
    plat::Object* node = item ? item->quorObject() : nullptr;
    auto* adaptor = node ? plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
                        node->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()))
                         : nullptr;
    return adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr;
}

} // namespace

// MARK: - Keys

bool KXInteractiveObjectsLayer::handleRawKeyDownEvent(plat::Event* event)
{
    if (!event) return false;
    plat::Ref<KXInteractiveObjectsLayer> keep(this);
    // Option+Escape stops the automatic timers, even while the layer is disabled.
    const std::string& characters = event->characters();
    if ((event->modifierFlags() & kOptionKeyMask) && !characters.empty() && characters[0] == kEscapeCharacter)
        if (auto* manager
            = KXCanvasActionExecutionManager::of(KXActionExecutionManagerObject(actionExecutionManager())))
            manager->stopAllAutomaticActionTimers();
    if (disabled_) return false;
    return performActionForKeyEvent(event);
}

bool KXInteractiveObjectsLayer::handleRawKeyUpEvent(plat::Event* event)
{
    if (disabled_ || !event) return false;
    KXCanvasActionExecutionContext* executionContext = actionExecutionContext();
    return executionContext && executionContext->handleKeyUpEvent(event);
}

bool KXInteractiveObjectsLayer::handleKeyEquivalent(plat::Event* event) { return performActionForKeyEvent(event); }

bool KXInteractiveObjectsLayer::performActionForKeyEvent(plat::Event* event)
{
    KXCanvasActionExecutionContext* executionContext = actionExecutionContext();
    plat::Ref<plat::Object> keepExecutionContext(dynamic_cast<plat::Object*>(executionContext));
    return event && executionContext && executionContext->runActionsForKeyEvent(event);
}

bool KXInteractiveObjectsLayer::handleKeyEventSelector(plat::Sel selector)
{
    if (selector == plat::Sel("cancelOperation:")) {
        // Escape stops what it can, and still goes on to the other layers and the view.
        KXCanvasActionExecutionContext* executionContext = actionExecutionContext();
        if (executionContext && executionContext->canCancelOperation()) cancelOperation(nullptr);
        return false;
    }
    if (selector == plat::Sel("insertNewline:")) {
        insertNewline(nullptr);
        return true;
    }
    return KXObservingNodesCanvasSublayer::handleKeyEventSelector(selector);
}

void KXInteractiveObjectsLayer::cancelOperation(plat::Object* sender)
{
    if (KXCanvasActionExecutionContext* executionContext = actionExecutionContext()) {
        plat::Ref<plat::Object> keepExecutionContext(dynamic_cast<plat::Object*>(executionContext));
        executionContext->cancelOperation(sender);
    }
}

void KXInteractiveObjectsLayer::insertNewline(plat::Object*)
{
    plat::Ref<KXInteractiveObjectsLayer> keep(this);
    KXNodeContainer* root = rootRepresentedNode();
    const size_t count = root ? root->quorCount() : 0;
    for (size_t i = 0; i < count; ++i) {
        plat::Object* node = rootRepresentedNodeChildAtIndex(i);
        if (!KXIsDefaultPushButton(node)) continue;
        // A button the user could not click (hidden in the player, or every card object hidden
        // by the stack) is passed over for the next one.
        plat::Ref<plat::Object> item = canvasItemForNode(node);
        if (!itemCouldBeHit(item.get())) continue;
        sendClickActionsForItemIfNeeded(item.get());
        return;
    }
}

bool KXInteractiveObjectsLayer::handleFlagsChangedAtPoint(plat::Event* event, plat::Point)
{
    if (!event) return false;
    const uint64_t flags = event->modifierFlags();
    const bool show = (flags & kCommandKeyMask) && (flags & kOptionKeyMask);
    plat::View* view = context() ? context()->renderingView() : nullptr;
    KXInteractiveCanvasLayerContext* host = KXInteractiveCanvasLayerContext::of(view);
    if (!host) return false;
    host->updateShapeButtonsShowBorder(show);
    return true;
}

// MARK: - Gestures

bool KXInteractiveObjectsLayer::handleRotationGestureWithEventHitTestInfo(plat::Event* event, plat::Object* info)
{
    if (!event || !info || !itemIsRotatable(info)) return false;
    // The event's degrees, counter-clockwise, become radians in the card's y-down space.
    const double radians = event->rotation() * std::numbers::pi / -180.0;
    return rotateObjectAboutCenterBy(info, radians);
}

bool KXInteractiveObjectsLayer::handleMagnificationGestureWithEventHitTestInfo(plat::Event* event, plat::Object* info)
{
    if (!event || !info || !itemIsResizable(info)) return false;
    return scaleObjectAboutCenterBy(info, 1 + event->magnification());
}

bool KXInteractiveObjectsLayer::rotateObjectAboutCenterBy(plat::Object* item, double radians)
{
    // An angle that is not finite would store a transform of NaNs in the document.
    if (!std::isfinite(radians)) return false;
    if (plat::Ref<KXGeometryBehaviorApplier> applier = geometryApplierOf(item)) {
        applier->rotateBy(radians, plat::Point(0.5, 0.5));
        return true;
    }
    // Kinds without a behaviour adaptor (shapes, pictures) turn through their geometry directly,
    // about the frame's centre on the card.
    auto* geometry = plat::query<KXMutableGeometryAttributes>(item);
    if (!geometry) return false;
    const plat::Rect frame = geometry->frameBoundingRect();
    const double cx = frame.origin.x + frame.size.width / 2, cy = frame.origin.y + frame.size.height / 2;
    const plat::AffineTransform aboutCentre = plat::transformConcat(
        plat::transformConcat(plat::transformMakeTranslation(-cx, -cy), plat::transformMakeRotation(radians)),
        plat::transformMakeTranslation(cx, cy));
    const plat::AffineTransform turned = plat::transformConcat(geometry->affineTransform(), aboutCentre);
    if (!plat::transformIsFinite(turned)) return false;
    geometry->setAffineTransform(turned);
    return true;
}

bool KXInteractiveObjectsLayer::scaleObjectAboutCenterBy(plat::Object* item, double factor)
{
    // A factor of zero or less would flip or collapse the frame; one not finite would store NaNs.
    if (!std::isfinite(factor) || factor <= 0) return false;
    plat::Ref<KXGeometryBehaviorApplier> applier = geometryApplierOf(item);
    auto* geometry = plat::query<KXMutableGeometryAttributes>(item);
    if (!applier && !geometry) return false;
    if (!applier) {
        // Kinds without a behaviour adaptor scale through their geometry directly; a size past
        // the largest extent a card object may have is refused.
        const plat::Size size = geometry->size();
        const plat::Size scaled(size.width * factor, size.height * factor);
        if (!(scaled.width <= kLargestExtent && scaled.height <= kLargestExtent)) return false;
        if (plat::Object* textObject = textViewObjectOf(item)) scaleTextObjectAboutCenterBy(textObject, factor);
        geometry->setSizeAboutRelativePoint(scaled, plat::Point(0.5, 0.5));
        return true;
    }
    if (plat::Object* textObject = textViewObjectOf(item)) scaleTextObjectAboutCenterBy(textObject, factor);
    applier->resizeFrameBy(plat::Size(factor, factor), plat::Point(0.5, 0.5));
    return true;
}

void KXInteractiveObjectsLayer::scaleTextObjectAboutCenterBy(plat::Object* textObject, double factor)
{
    auto* font = textObject ? plat::query<KXGenericFontAttributes>(textObject) : nullptr;
    if (!font || !std::isfinite(factor) || factor <= 0) return;
    const double size = double(font->quorFontSize()) * factor;
    if (!std::isfinite(size)) return;
    font->setQuorFontSize(std::max(kSmallestScaledFontSize, float(size)));
}
