/*
 * Specializes the card view for playing a card: it names the player's visualization protocol, can
 * become first responder and answers a few actions by selector name. Drawing, mouse, scroll and
 * gesture events go on to KXCardView, as do activation and changes of the card or user object, so
 * the base class keeps control of those paths. What this class adds itself is mostly small policy:
 * one-time setup, corner rounding, placement of printed images and the rules for dragging.
 */
#include "deckcore/render/KXPlayerCardView.h"

#include "deckcore/app/KXPasteboardDataProvider.h"
#include "deckcore/app/KXPlayerView.h"
#include "deckcore/canvas/KXCanvasRootLayerMixin.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/render/KXPresentationContext.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

using plat::Point;
using plat::Rect;
using plat::Size;

QUOR_DEFINE_PROTOCOL(KXInteractiveCanvasLayerContext, "KXInteractiveCanvasLayerContext")

QUOR_DEFINE_CLASS(KXPlayerCardView, "KXPlayerCardView", [](plat::Class& c) {
    // The runtime class must adopt the protocol as well, since conformance asked through the
    // runtime knows only what is registered here.
    c.adopt(KXInteractiveCanvasLayerContext::protocol());
    // Callers that hold only a selector find the methods by these strings, so changing one breaks
    // them without a compile error. A colon stands for one argument: "insertTab:" passes the
    // sender, while "invalidateCursor" passes nothing.
    c.method("stackPasswordDidChange:", &KXPlayerCardView::stackPasswordDidChange);
    c.method("invalidateCursor", &KXPlayerCardView::invalidateCursor);
    c.method("insertNewline:", &KXPlayerCardView::insertNewline);
    c.method("insertTab:", &KXPlayerCardView::insertTab);
    c.method("insertBacktab:", &KXPlayerCardView::insertBacktab);
})

KXPlayerCardView::KXPlayerCardView() = default;
KXPlayerCardView::~KXPlayerCardView() = default;

plat::Ref<KXPlayerCardView> KXPlayerCardView::create(Rect frame)
{
    // Setup runs on the finished object, so virtual calls made during it reach this class's
    // overrides; from a base constructor they would not.
    auto view = plat::make<KXPlayerCardView>();
    view->initWithFrame(frame);
    return view;
}

void KXPlayerCardView::initWithFrameIgnoreCreateRootCanvasLayer(Rect frame, bool ignoreCreateRootCanvasLayer)
{
    KXCardView::initWithFrameIgnoreCreateRootCanvasLayer(frame, ignoreCreateRootCanvasLayer);
    // The base setup runs on every call, but the step below runs only on the first. The flag is
    // set before that step, so a nested call cannot repeat it.
    if (inited_) return;
    inited_ = true;
    // This call is virtual and comes after the base setup, so an override can rely on the frame
    // and base state being in place.
    presentationContextDidChange();
}

const plat::Protocol& KXPlayerCardView::visualizationProtocol() const { return KXPlayerVisualization::protocol(); }

void KXPlayerCardView::presentationContextDidChange() { }
void KXPlayerCardView::viewWillMoveToWindow(plat::Window* window) { KXCardView::viewWillMoveToWindow(window); }
void KXPlayerCardView::viewDidMoveToWindow() { KXCardView::viewDidMoveToWindow(); }
plat::Ref<KXCanvasRootLayerMixin> KXPlayerCardView::createRootCanvasLayer()
{
    return KXCardView::createRootCanvasLayer();
}
void KXPlayerCardView::refreshCanvasLayersIfNeededWithWindow(plat::Window*) { }
std::vector<plat::Ref<plat::Object>> KXPlayerCardView::userObjectChildren() const { return {}; }
void KXPlayerCardView::setCard(KXCard* card) { KXCardView::setCard(card); }
void KXPlayerCardView::setUserObject(KXUserObject* object) { KXCardView::setUserObject(object); }
void KXPlayerCardView::adjustCardFrame() { }
void KXPlayerCardView::invalidateCursor() { }
// Registering and unregistering form a pair: an observation added in one must be removed in the
// other, or it could outlive the view's interest in the object.
void KXPlayerCardView::registerObservingUserObjectAttributesChange()
{
    KXCardView::registerObservingUserObjectAttributesChange();
}
void KXPlayerCardView::unregisterObservingUserObjectAttributesChange()
{
    KXCardView::unregisterObservingUserObjectAttributesChange();
}
void KXPlayerCardView::stackPasswordDidChange(KXAttributeNotification*) { }
void KXPlayerCardView::cardSizeDidChange(KXAttributeNotification* notification)
{
    KXCardView::cardSizeDidChange(notification);
}
void KXPlayerCardView::activate() { KXCardView::activate(); }
void KXPlayerCardView::deactivate() { KXCardView::deactivate(); }
void KXPlayerCardView::enableInteractivity() { }
void KXPlayerCardView::disableInteractivity() { }
bool KXPlayerCardView::acceptsFirstResponder() const { return true; }
void KXPlayerCardView::setRoundsCardCorners(bool flag)
{
    // Setting the value already in force does nothing; only a real change reaches
    // changeRoundsCardCorners.
    if (flag != roundsCardCorners_) changeRoundsCardCorners(flag);
}
double KXPlayerCardView::KXPlayerInEditorCardView_cornerRoundingRadiusForCardSize(Size size)
{
    // The radius is 16 unless half the shorter side is less, so two corners never overlap along a
    // side. A 1024 by 768 card gets 16, a 20 by 40 card gets 10, and a card with a zero side gets
    // 0.
    return std::min(16.0, std::min(size.width, size.height) / 2);
}
void KXPlayerCardView::addCardRectToContext(Rect rect, plat::GraphicsContext* context)
{
    KXCardView::addCardRectToContext(rect, context);
}
void KXPlayerCardView::KXPlayerCardView_clipToCardBounds() { }
void KXPlayerCardView::drawQuartzSurfaceRect(Rect rect) { KXCardView::drawQuartzSurfaceRect(rect); }
void KXPlayerCardView::clearQuartzSurfaceRect(Rect rect) { KXCardView::clearQuartzSurfaceRect(rect); }
void KXPlayerCardView::drawViewLayerContentRect(Rect rect) { KXCardView::drawViewLayerContentRect(rect); }
void KXPlayerCardView::drawQuartzRect(Rect rect) { KXCardView::drawQuartzRect(rect); }
Rect KXPlayerCardView::printedImageRectForImageSizeInRect(Size imageSize, Rect rect)
{
    // The image keeps its own size at the rectangle's origin, neither scaled nor centred: a 300 by
    // 200 image in a 600 by 800 rectangle at (10, 20) gives (10, 20, 300, 200). A larger image
    // extends past the rectangle.
    return { rect.origin, imageSize };
}
void KXPlayerCardView::mouseDown(plat::Event* event) { KXCardView::mouseDown(event); }
void KXPlayerCardView::rightMouseDown(plat::Event* event) { KXCardView::rightMouseDown(event); }
void KXPlayerCardView::scrollWheel(plat::Event* event) { KXCardView::scrollWheel(event); }
void KXPlayerCardView::beginGestureWithEvent(plat::Event* event) { KXCardView::beginGestureWithEvent(event); }
void KXPlayerCardView::endGestureWithEvent(plat::Event* event) { KXCardView::endGestureWithEvent(event); }
void KXPlayerCardView::insertNewline(plat::Object*) { }
void KXPlayerCardView::insertTab(plat::Object*) { }
void KXPlayerCardView::insertBacktab(plat::Object*) { }
// Only records the flag; no redraw is requested here.
void KXPlayerCardView::updateShapeButtonsShowBorder(bool show) { buttonBorderVisibilityFlag_ = show; }
bool KXPlayerCardView::isTextObjectSelected() { return false; }
void KXPlayerCardView::deactivateActiveTextField() { }
plat::Object* KXPlayerCardView::activeTextField() { return nullptr; }
void KXPlayerCardView::saveEditingState() { }
// No value means there is no selection at all, which differs from an empty range marking an
// insertion point.
std::optional<plat::Range> KXPlayerCardView::selectedRangeInNode(plat::Object*) { return std::nullopt; }
void KXPlayerCardView::selectRangeInNode(plat::Range, plat::Object*) { }
void KXPlayerCardView::doCommandBySelectorForNode(const plat::Sel&, plat::Object*) { }
void KXPlayerCardView::insertTextToNode(const std::string&, plat::Object*) { }
bool KXPlayerCardView::startDragWithNodesEvent(const std::vector<plat::Ref<plat::Object>>&, plat::Event*)
{
    return false;
}
Point KXPlayerCardView::convertPointFromDragHostToCard(Point point) const
{
    // Points from the drag host are taken to be in this view's own space, and the result is in the
    // card's user space.
    return convertPointFromViewSpaceToUserSpace(point);
}
// A local drag gets an empty mask, so no operation is allowed; a drag to another application gets
// the operation of the lowest bit.
uint32_t KXPlayerCardView::draggingSourceOperationMaskForLocal(bool isLocal) { return isLocal ? 0 : 1; }
// The provider is let go however the drag ended, since neither the point nor the operation is
// looked at; a cancelled drag clears it too.
void KXPlayerCardView::draggedImageEndedAtOperation(Point, uint32_t) { draggingPasteboardDataProvider_ = nullptr; }
std::optional<plat::Data> KXPlayerCardView::originOffsetsDataForObjectsFromPoint(
    const std::vector<plat::Ref<plat::Object>>&, Point)
{
    return std::nullopt;
}
void KXPlayerCardView::addCardRectToCairo(Rect, void*) const { }
