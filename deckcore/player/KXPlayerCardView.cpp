/*
 * Draws a card as the player shows it, on screen, in a picture or on paper, and turns mouse,
 * wheel, gesture and key events into actions on the card, its objects or its document. The live
 * objects are reached through the interactive layer of a KXPlayerRootCanvasLayer; when the root
 * layer is missing or of another class, the activation and text methods do nothing. Drawing meets
 * in drawQuartzRect, which either draws the view's own content or places one finished card image
 * on a white page. A drag copies the nodes, publishes the copies through a pasteboard provider
 * held in a field, and lets that provider go when the drag ends or cannot start.
 */
#include "deckcore/player/KXPlayerCardView.h"

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/canvas/KXCanvasHitTester.h"
#include "deckcore/canvas/KXCanvasRootLayerMixin.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXPlayerRootCanvasLayer.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardAttributes.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXImageObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/node/NSMutableArray+KXWeightBehaviors.h"
#include "deckcore/player/KXMainWindowController.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/player/KXPasteboardDataProvider.h"
#include "deckcore/player/KXPlayerView.h"
#include "deckcore/render/KXCoreGraphicsImageRep.h"
#include "deckcore/render/KXPresentationContext.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"
#include "deckcore/render/KXUserObjectInPlayerPreviewView.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/text/KXInteractiveTextObject.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/ui/DocumentController.h"
#include "platform/ui/DragSource.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

using plat::Point;
using plat::Rect;
using plat::Size;

namespace {

constexpr float kStackObservingPriority = -0.75f;
// The largest side of a drag image, as for every bitmap the project makes.
constexpr double kLargestImageSide = 32768;

// The text must equal the name given to the method in the class definition below. Observers are
// called by this name, so a mismatch would compile and fail only when the password changes.
const plat::Sel& stackPasswordDidChangeSelector()
{
    static const plat::Sel selector("stackPasswordDidChange:");
    return selector;
}

const plat::Sel& invalidateCursorSelector()
{
    static const plat::Sel selector("invalidateCursor");
    return selector;
}

// The open document that holds the card's stack.
KXDocument* documentOfCard(KXCard* card)
{
    // Documents are matched by the identity of their stack, not by its contents. The result is
    // null without a card, for a card outside any stack, and when no open document holds the
    // stack; callers then go on as if no presentation were running.
    plat::DocumentController* controller = plat::DocumentController::sharedDocumentController();
    KXNode* stack = card ? card->stack() : nullptr;
    if (!controller || !stack) return nullptr;
    for (const plat::Ref<plat::Document>& document : controller->documents())
        if (auto* kxDocument = plat::objectCast<KXDocument>(document.get()))
            if (kxDocument->stack() == stack) return kxDocument;
    return nullptr;
}

bool isFiniteRect(const Rect& r)
{
    // One NaN or infinity in any of the four numbers is enough to refuse the rectangle. It is
    // asked before scaling and rounding, where such a value would spread into every result.
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width)
        && std::isfinite(r.size.height);
}

// A card pictured as the player shows it is drawn by a player card view.
struct CardDrawing {
    plat::Ref<KXPlayerCardView> view;
    plat::Size size;
    // Takes the card away while the view is still whole, before the view member releases its
    // reference.
    ~CardDrawing() { view->setCard(nullptr); }
};

// Gives back a closure that shares ownership of the view, so the view and its card last as long as
// any copy of the closure and the same drawing can be run more than once.
std::function<void()> makeCardDrawing(KXCard* card, plat::Size size)
{
    // The braces build a temporary that is copied into the shared object, and the temporary's
    // destructor clears the view's card at the end of this statement. The card must therefore be
    // set after it, as below; set any earlier, it would be lost again.
    auto drawing = std::make_shared<CardDrawing>(CardDrawing { plat::make<KXPlayerCardView>(), size });
    drawing->view->initWithFrameIgnoreCreateRootCanvasLayer({ 0, 0, size.width, size.height }, true);
    drawing->view->setCard(card);
    return [drawing] {
        // The view's drawing hook itself: the display pass around it chooses between the view's
        // surfaces and their screen's colour profile, which a picture has none of.
        drawing->view->drawQuartzRect({ 0, 0, drawing->size.width, drawing->size.height });
    };
}

// The variable exists so that its initializer runs during static initialization and registers the
// maker. Nothing reads its value.
[[maybe_unused]] const bool cardDrawingInstalled = [] {
    KXUserObjectVisualExtensions::setPlayerCardDrawingMaker(makeCardDrawing);
    return true;
}();

} // namespace

QUOR_DEFINE_CLASS(KXPlayerCardView, "KXPlayerCardView", [](plat::Class& c) {
    c.adopt(KXInteractiveCanvasLayerContext::protocol());
    c.adopt(KXActionCardView::protocol());
    c.adopt(KXNodeDragSource::protocol());
    c.method("stackPasswordDidChange:", &KXPlayerCardView::stackPasswordDidChange);
    c.method("invalidateCursor", &KXPlayerCardView::invalidateCursor);
    c.method("insertNewline:", &KXPlayerCardView::insertNewline);
    c.method("insertTab:", &KXPlayerCardView::insertTab);
    c.method("insertBacktab:", &KXPlayerCardView::insertBacktab);
})

KXPlayerCardView::KXPlayerCardView() = default;

KXPlayerCardView::~KXPlayerCardView()
{
    // Every observation ends before the stack is let go: its last release notifies the card's
    // observers, which this view must no longer be. (A pending cursor update keeps the view
    // alive, so none is left here.)
    if (userObject() || observedStackAttributes_) unregisterObservingUserObjectAttributesChange();
}

plat::Ref<KXPlayerCardView> KXPlayerCardView::create(Rect frame)
{
    auto view = plat::make<KXPlayerCardView>();
    view->initWithFrame(frame);
    return view;
}

void KXPlayerCardView::initWithFrameIgnoreCreateRootCanvasLayer(Rect frame, bool ignoreCreateRootCanvasLayer)
{
    KXCardView::initWithFrameIgnoreCreateRootCanvasLayer(frame, ignoreCreateRootCanvasLayer);
    // A repeated call passes the frame to the base class again but leaves the presentation context
    // alone.
    if (inited_) return;
    inited_ = true;
    presentationContextDidChange();
}

const plat::Protocol& KXPlayerCardView::visualizationProtocol() const { return KXPlayerVisualization::protocol(); }

// MARK: Presentation

void KXPlayerCardView::presentationContextDidChange()
{
    // A notification raised by the setPresentationContext call below returns here at once. The
    // outer call then refreshes the layers one time, with the new context already in place.
    if (settingPlaybackContext_) return;
    if (!presentationContext()) {
        // Playback unless the player view gives another context; clearing that one comes back here.
        settingPlaybackContext_ = true;
        setPresentationContext(KXPlaybackContext::presentationContext().get());
        settingPlaybackContext_ = false;
    }
    refreshCanvasLayersIfNeededWithWindow(window());
}

void KXPlayerCardView::viewWillMoveToWindow(plat::Window* window)
{
    // When the view leaves its window, the layers are refreshed before the base class handles the
    // move. The null is passed on explicitly, since the move has not happened yet at this point.
    if (!window) refreshCanvasLayersIfNeededWithWindow(nullptr);
    KXCardView::viewWillMoveToWindow(window);
}

void KXPlayerCardView::viewDidMoveToWindow()
{
    KXCardView::viewDidMoveToWindow();
    refreshCanvasLayersIfNeededWithWindow(window());
}

// The class matters: interactiveObjectsLayer() and refreshCanvasLayersIfNeededWithWindow() cast
// the root layer to it, and with another class both would find nothing and interaction would stop
// without an error.
plat::Ref<KXCanvasRootLayerMixin> KXPlayerCardView::createRootCanvasLayer()
{
    return plat::make<KXPlayerRootCanvasLayer>();
}

plat::Ref<KXCanvasHitTester> KXPlayerCardView::createCanvasHitTester()
{
    return plat::make<KXCanvasHitTester>(&KXUserObjectInteractiveHitTesting::protocol());
}

KXInteractiveObjectsLayer* KXPlayerCardView::interactiveObjectsLayer()
{
    auto* root = plat::objectCast<KXPlayerRootCanvasLayer>(rootCanvasLayer());
    return root ? root->interactiveObjectsLayer() : nullptr;
}

// Names the interactive player layer as the enabled sublayer when there is a window and the
// context is interactive, and hands over null in every other case. Both conditions can change
// separately, so it is called after a context change and on moves into and out of a window.
void KXPlayerCardView::refreshCanvasLayersIfNeededWithWindow(plat::Window* window)
{
    auto* root = plat::objectCast<KXPlayerRootCanvasLayer>(rootCanvasLayer());
    if (!root) return;
    KXPresentationContext* context = presentationContext();
    if (window && context && context->isInteractive()) {
        const KXNamedSublayersCanvasLayer::IdentifierSet identifiers { KXInteractivePlayerCanvasLayerIdentifier };
        root->setEnabledSublayerIdentifiers(&identifiers);
    } else {
        root->setEnabledSublayerIdentifiers(nullptr);
    }
}

std::vector<plat::Ref<plat::Object>> KXPlayerCardView::userObjectChildren() const
{
    std::vector<plat::Ref<plat::Object>> children;
    if (auto* node = plat::objectCast<KXNode>(userObject()))
        for (const plat::Ref<KXNode>& child : node->quorChildren()) children.emplace_back(child.get());
    return children;
}

// MARK: Card and object

void KXPlayerCardView::setCard(KXCard* card)
{
    // Setting the same card again changes nothing, so it does not resize or recentre the card
    // either.
    if (card == this->card()) return;
    KXCardView::setCard(card);
    adjustCardFrame();
}

void KXPlayerCardView::adjustCardFrame()
{
    // Without a player view the frame stays as it was given, which is what a view made just for a
    // picture needs. The size is adjusted before centring, or the card would be placed by its old
    // size.
    if (!playerView_) return;
    playerView_->adjustCardViewSize();
    playerView_->centrateCardView();
}

void KXPlayerCardView::setUserObject(KXUserObject* object)
{
    if (object == userObject()) return;
    // Editing ends before the base class swaps the object, while the edited text still belongs to
    // the current one.
    deactivateActiveTextField();
    KXCardView::setUserObject(object);
    setNeedsDisplay(true);
    // The cursor follows on the next turn of the run loop, once the new card's layers are set up.
    plat::Thread::cancelPreviousPerformRequests(this, invalidateCursorSelector(), {});
    // Cancelling the earlier request first merges several changes within one turn into one update.
    // Setting A, then B, then null runs invalidateCursor once, and it finds no object.
    plat::Thread::performAfterDelay(this, invalidateCursorSelector(), {}, 0);
    cursorInvalidationScheduled_ = true;
}

// Looks at the object held when the delayed request fires, not the one that caused the request.
// With an object the cursor is worked out from the card; with none the default cursor is set.
void KXPlayerCardView::invalidateCursor()
{
    cursorInvalidationScheduled_ = false;
    if (userObject()) {
        updateCursor();
    } else if (KXCursor* cursor = KXCursor::defaultCursor()) {
        cursor->set();
    }
}

void KXPlayerCardView::registerObservingUserObjectAttributesChange()
{
    KXCardView::registerObservingUserObjectAttributesChange();
    auto* support = plat::query<KXUserObjectSupport>(userObject());
    KXNode* stack = support ? support->stack() : nullptr;
    // The stack is remembered because the object may have lost its support, or have another stack,
    // by the time observing ends; removal has to reach the node that was registered with. Null is
    // stored when there is no stack, and unregistering tests for that.
    observedStackAttributes_ = stack;
    if (!stack) return;
    if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(stack))
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, stackPasswordDidChangeSelector(),
            KXActualDidAttributeChanges, &KXStackPasswordAttribute::protocol(), kStackObservingPriority);
}

void KXPlayerCardView::unregisterObservingUserObjectAttributesChange()
{
    KXCardView::unregisterObservingUserObjectAttributesChange();
    if (!observedStackAttributes_) return;
    // Selector, kind of change and protocol repeat those of the registration, since together they
    // name the observation to remove. Clearing the field afterwards makes a second call skip this
    // part.
    if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(observedStackAttributes_.get()))
        controller->removeObserverSelectorOfChangesOfAttribute(
            this, stackPasswordDidChangeSelector(), KXActualDidAttributeChanges, &KXStackPasswordAttribute::protocol());
    observedStackAttributes_ = nullptr;
}

void KXPlayerCardView::stackPasswordDidChange(KXAttributeNotification*)
{
    auto* stack = plat::objectCast<KXStack>(observedStackAttributes_.get());
    if (stack && !stack->isStackProtected() && buttonBorderVisibilityFlag_) updateShapeButtonsShowBorder(true);
}

void KXPlayerCardView::cardSizeDidChange(KXAttributeNotification*)
{
    setNeedsDisplayOpenGLSurface(true);
    setNeedsDisplay(true);
}

// MARK: Activation

void KXPlayerCardView::activate()
{
    KXCardView::activate();
    enableInteractivity();
}

void KXPlayerCardView::deactivate()
{
    KXCardView::deactivate();
    disableInteractivity();
}

void KXPlayerCardView::enableInteractivity()
{
    if (KXInteractiveObjectsLayer* layer = interactiveObjectsLayer()) layer->setDisabled(false);
}

void KXPlayerCardView::disableInteractivity()
{
    if (KXInteractiveObjectsLayer* layer = interactiveObjectsLayer()) layer->setDisabled(true);
}

bool KXPlayerCardView::acceptsFirstResponder() const { return true; }

// MARK: Rounded corners

void KXPlayerCardView::setRoundsCardCorners(bool flag)
{
    if (flag != roundsCardCorners_) changeRoundsCardCorners(flag);
}

// The radius is 16 but never more than half the shorter side, so that the two arcs on one side
// cannot overlap. A card of 1024 by 768 gets 16, one of 20 by 100 gets 10.
double KXPlayerCardView::KXPlayerInEditorCardView_cornerRoundingRadiusForCardSize(Size size)
{
    return std::min(16.0, std::min(size.width, size.height) / 2);
}

// Adds to the current path without starting or painting one; that is left to the caller. Each arc
// ends where the next line begins: for 100 by 60 at the origin the radius is 16, the path starts
// at (0, 16), rounds the corner (0, 0) to (16, 0) and runs straight to (84, 0), and so on round
// the card.
void KXPlayerCardView::addCardRectToContext(Rect rect, plat::GraphicsContext* context)
{
    if (!context) return;
    if (!roundsCardCorners_) {
        context->addRect(rect);
        return;
    }
    const double r = KXPlayerInEditorCardView_cornerRoundingRadiusForCardSize(rect.size);
    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    context->moveToPoint({ x, y + r });
    context->addArcToPoint({ x, y }, { x + r, y }, r);
    context->addLineToPoint({ x + w - r, y });
    context->addArcToPoint({ x + w, y }, { x + w, y + r }, r);
    context->addLineToPoint({ x + w, y + h - r });
    context->addArcToPoint({ x + w, y + h }, { x + w - r, y + h }, r);
    context->addLineToPoint({ x + r, y + h });
    context->addArcToPoint({ x, y + h }, { x, y + h - r }, r);
    context->closePath();
}

// Leaves the clip in force on return, so a caller has to save the graphics state before and
// restore it after. A card with both sides zero sets no clip at all.
void KXPlayerCardView::KXPlayerCardView_clipToCardBounds()
{
    const Size size = cardSize();
    if (size.width == 0 && size.height == 0) return;
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    context->beginPath();
    context->saveGState();
    context->concatCTM(userSpaceToViewSpaceCGAffineTransform());
    addCardRectToContext(Rect({ 0, 0 }, size), context);
    // The path is not part of the saved state and its points were transformed as they were added,
    // so it survives this restore. The clip is part of the state: applied before the restore, it
    // would be undone at once.
    context->restoreGState();
    context->clip();
}

// MARK: Drawing

void KXPlayerCardView::clearQuartzSurfaceRect(Rect rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    context->saveGState();
    // Limits the clearing to the card's outline, so that with rounded corners the pixels outside
    // them keep what they had.
    KXPlayerCardView_clipToCardBounds();
    context->clearRect(rect);
    context->restoreGState();
}

void KXPlayerCardView::drawQuartzSurfaceRect(Rect rect)
{
    // Preparation runs for either surface; the Quartz drawing that follows is left out while the
    // OpenGL surface is the one displayed.
    preDrawContentRect(rect);
    if (!isOpenGLSurfaceDisplayed()) drawQuartzRect(rect);
}

void KXPlayerCardView::drawViewLayerContentRect(Rect rect)
{
    // The clip is not undone here. It ends with the state that drawQuartzRect saves around this
    // call.
    KXPlayerCardView_clipToCardBounds();
    KXCardView::drawViewLayerContentRect(rect);
}

// Tests for PDF output and for printing, not for a real screen. A bitmap context therefore counts
// as the screen, and card pictures made through makeCardDrawing take that branch unless their
// presentation context is a printing one.
bool KXPlayerCardView::isDrawingToScreen() const
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (context && context->kind() == plat::GraphicsContext::Kind::PDF) return false;
    KXPresentationContext* presentation = presentationContext();
    return !(presentation && presentation->isPrinting());
}

void KXPlayerCardView::drawQuartzRect(Rect rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    if (isDrawingToScreen()) {
        context->saveGState();
        drawViewLayerContentRect(rect);
        context->restoreGState();
        // Runs after the restore, so what it draws is not cut to the card's outline.
        if (!hasWindowLayer()) postDrawContentRect(rect);
        return;
    }
    context->saveGState();
    // The page is filled first, so a card without an image prints as white and the margins around
    // a smaller image are white too.
    context->setRGBFillColor(1, 1, 1, 1);
    context->fillRect(rect);
    if (plat::Ref<plat::Image> image = getCardImageForCard(card())) {
        const Rect placed
            = printedImageRectForImageSizeInRect(Size(double(image->width()), double(image->height())), rect);
        context->setBlendMode(plat::BlendMode::Normal);
        context->setAlpha(1);
        if (plat::currentGraphicsContextIsFlipped()) {
            // The image's first row goes to the top of the page, which a flipped view has at
            // its smallest y.
            context->translateCTM(0, placed.origin.y * 2 + placed.size.height);
            // Together with the translation this maps y to 2 * origin + height - y, which turns
            // the image over inside its own rectangle. With origin 10 and height 50 the shift is
            // 70, so 10 goes to 60 and 60 to 10.
            context->scaleCTM(1, -1);
        }
        context->drawImage(placed, *image);
    }
    context->restoreGState();
}

// Shrinks an image to fit and centres it, keeping its proportions, but never enlarges it: 100 by
// 100 in a page of 500 by 200 stays that size at (200, 50). An image without area, or a page
// rectangle that is not finite, gives an empty rectangle.
Rect KXPlayerCardView::printedImageRectForImageSizeInRect(Size imageSize, Rect rect)
{
    if (!(imageSize.width > 0 && imageSize.height > 0) || !isFiniteRect(rect)) return {};
    double scale = 1;
    if (imageSize.width * scale > rect.size.width) scale = rect.size.width / imageSize.width;
    // Tested with the scale already chosen for the width, so the tighter limit wins. For 2000 by
    // 1000 in 500 by 200 the width gives 0.25, the height would then be 250, and the scale drops
    // to 0.2: the image becomes 400 by 200, 50 in from the left.
    if (imageSize.height * scale > rect.size.height) scale = rect.size.height / imageSize.height;
    const Size size(imageSize.width * scale, imageSize.height * scale);
    return { rect.origin.x + (rect.size.width - size.width) / 2, rect.origin.y + (rect.size.height - size.height) / 2,
        size.width, size.height };
}

// MARK: Input

void KXPlayerCardView::mouseDown(plat::Event* event)
{
    if (playerView_ && playerView_->handleMouseDownEvent(event)) return;
    KXCardView::mouseDown(event);
}

void KXPlayerCardView::rightMouseDown(plat::Event* event)
{
    KXDocument* document = documentOfCard(card());
    if (document && document->isInPresentationMode()) {
        static const plat::Sel previous("goToPreviousCard:");
        KXNavigationController* navigation = document->navigationController();
        // The command is validated before it is performed; when it is not available at the moment,
        // the click goes on to the base class like an ordinary right click.
        if (navigation && navigation->validateUserInterfaceItem(previous)) {
            navigation->performCommand(previous, nullptr);
            return;
        }
    }
    KXCardView::rightMouseDown(event);
}

void KXPlayerCardView::scrollWheel(plat::Event* event)
{
    KXDocument* document = documentOfCard(card());
    if (plat::ScrollView::enclosingScrollView(this) || (document && document->isInPresentationMode())) {
        KXCardView::scrollWheel(event);
        return;
    }
    if (!event || !playerView_ || playerView_->isInFullScreenMode() || !superview()) return;
    const Rect f = frame();
    const Rect b = superview()->bounds();
    // The card moves with the wheel but always covers the container where it is larger than it:
    // neither edge comes inside the container's.
    auto limited = [](double position, double boundsStart, double boundsLength, double frameLength) {
        // A position that is not finite goes to the container's start. For a card 1000 wide in a
        // container 600 wide starting at 0, positions run from -400 to 0: -50 is kept, 30 becomes
        // 0 and -500 becomes -400.
        if (!std::isfinite(position)) return boundsStart;
        if (position > boundsStart) return boundsStart;
        if (boundsStart + boundsLength - frameLength > position) return boundsStart + boundsLength - frameLength;
        return position;
    };
    const double x = limited(f.origin.x - event->deltaX(), b.origin.x, b.size.width, f.size.width);
    const double y = limited(f.origin.y - event->deltaY(), b.origin.y, b.size.height, f.size.height);
    setFrameOrigin({ x, y });
}

namespace {

// What a resize or rotate gesture changes continuously.
NSEProtocolSet* gestureAttributes()
{
    // Beginning and ending a continuous change both take their set from here, so that what was
    // opened is exactly what gets closed.
    return NSEProtocolSet::protocolSetWithProtocols({ &KXWidthAttribute::protocol(), &KXHeightAttribute::protocol(),
        &KXWidthScaleAttribute::protocol(), &KXHeightScaleAttribute::protocol(),
        &KXHorizontalScaleAttribute::protocol(), &KXVerticalScaleAttribute::protocol() });
}

} // namespace

void KXPlayerCardView::beginGestureWithEvent(plat::Event* event)
{
    KXCardView::beginGestureWithEvent(event);
    if (!event) return;
    // A picture drawn from its cache is kept while a gesture resizes or turns it, so that the
    // changes are one continuous change.
    plat::Object* node = nullptr;
    if (KXCanvasHitTester* tester = canvasHitTester())
        node = tester->hitTestNodeAtPoint(convertPointFromView(event->locationInWindow(), nullptr));
    auto* image = plat::query<KXImageObjectAttributes>(node);
    auto* attributes = plat::query<KXCardObjectAttributes>(node);
    if (!(image && image->isEnabledCacheImage() && attributes
            && (attributes->isResizable() || attributes->isRotatable())))
        return;
    // Remembered because the pointer may be over another object when the gesture ends, and the end
    // has to reach the node whose change was begun. Objects that are not cached images, or can be
    // neither resized nor turned, never get this far.
    nodeForGesture_ = node;
    if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(node))
        controller->beginContinuousChangeOfAttributeSet(gestureAttributes());
}

void KXPlayerCardView::endGestureWithEvent(plat::Event* event)
{
    // The node leaves the field before its change is ended, and a gesture that remembered none
    // goes straight to the base class.
    if (plat::Ref<plat::Object> node = std::move(nodeForGesture_))
        if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(node.get()))
            controller->endContinuousChangeOfAttributeSet(gestureAttributes());
    KXCardView::endGestureWithEvent(event);
}

// Offers the command to the window controller first and then, whether or not that took it, to the
// key handler of the card. Both may act on one key press, yet didHandleKeyEvent is called once at
// most.
void KXPlayerCardView::passKeyCommand(const char* name)
{
    const plat::Sel selector(name);
    bool handled = false;
    if (KXDocument* document = documentOfCard(card()))
        if (KXMainWindowController* controller = document->currentWindowController())
            if (controller->respondsToSelector(selector)) {
                controller->perform(selector, plat::Value(static_cast<plat::Object*>(this)));
                handled = true;
            }
    if (handleKeyEventSelector(selector)) handled = true;
    if (handled) didHandleKeyEvent();
}

void KXPlayerCardView::insertNewline(plat::Object*) { passKeyCommand("insertNewline:"); }
void KXPlayerCardView::insertTab(plat::Object*) { passKeyCommand("insertTab:"); }
void KXPlayerCardView::insertBacktab(plat::Object*) { passKeyCommand("insertBacktab:"); }

// MARK: The interaction layer

void KXPlayerCardView::updateShapeButtonsShowBorder(bool show)
{
    buttonBorderVisibilityFlag_ = show;
    KXDocument* document = documentOfCard(card());
    if (document && document->isStackProtected()) return;
    // The shape buttons whose borders change come with the buttons; nothing else on a card has
    // a border shown only in the player.
}

// The text requests of typing actions go to the interaction layer.
bool KXPlayerCardView::isTextObjectSelected()
{
    KXInteractiveObjectsLayer* layer = interactiveObjectsLayer();
    return layer && KXInteractiveTextObject::of(layer->activeItem());
}

KXActionPlayerView* KXPlayerCardView::actionPlayerView() const { return playerView_; }

void KXPlayerCardView::deactivateActiveTextField()
{
    // Clears whatever item is active in the layer, whether or not it is a text field.
    if (KXInteractiveObjectsLayer* layer = interactiveObjectsLayer()) layer->setActiveItem(nullptr);
}

plat::Object* KXPlayerCardView::activeTextField()
{
    KXInteractiveObjectsLayer* layer = interactiveObjectsLayer();
    return layer ? layer->activeTextField() : nullptr;
}

void KXPlayerCardView::saveEditingState()
{
    if (KXInteractiveObjectsLayer* layer = interactiveObjectsLayer()) layer->saveEditingState();
}

std::optional<plat::Range> KXPlayerCardView::selectedRangeInNode(plat::Object* node)
{
    KXInteractiveObjectsLayer* layer = interactiveObjectsLayer();
    if (!layer) return std::nullopt;
    const plat::Range range = layer->selectedRangeInNode(node);
    // Turns the layer's "not found" location into no value. A bare insertion point, with length
    // zero, is still a range and is returned.
    if (range.location == KXNotFound) return std::nullopt;
    return range;
}

void KXPlayerCardView::selectRangeInNode(plat::Range range, plat::Object* node)
{
    if (KXInteractiveObjectsLayer* layer = interactiveObjectsLayer()) layer->selectRangeInNode(range, node);
}

void KXPlayerCardView::doCommandBySelectorForNode(const plat::Sel& selector, plat::Object* node)
{
    if (KXInteractiveObjectsLayer* layer = interactiveObjectsLayer()) layer->doCommandBySelectorForNode(selector, node);
}

void KXPlayerCardView::insertTextToNode(const std::optional<std::string>& text, plat::Object* node)
{
    if (KXInteractiveObjectsLayer* layer = interactiveObjectsLayer()) layer->insertTextToNode(text, node);
}

// MARK: Dragging objects out

std::optional<plat::Data> KXPlayerCardView::originOffsetsDataForObjectsFromPoint(
    const std::vector<plat::Ref<plat::Object>>& objects, Point point)
{
    // The offsets come from a preview view made for this call alone. The point is expected in the
    // card's user space, as the drag code passes it, not in view coordinates.
    auto preview = KXUserObjectInPlayerPreviewView::create({});
    for (const auto& object : objects) preview->addUserObject(object.get());
    return preview->offsetsFromPoint(point);
}

bool KXPlayerCardView::startDragWithNodesEvent(const std::vector<plat::Ref<KXNode>>& nodes, plat::Event* event)
{
    if (!event) return false;
    // The user starts a drag by moving the mouse; releasing it or changing the modifiers first
    // is a click.
    const uint64_t mask = plat::EventMask::of(plat::EventType::LeftMouseUp)
        | plat::EventMask::of(plat::EventType::LeftMouseDragged) | plat::EventMask::of(plat::EventType::FlagsChanged);
    // Waits here without a time limit for the next of the three events. Nothing has been copied or
    // put on the pasteboard yet, so a plain click leaves no trace.
    plat::Ref<plat::Event> next = plat::EventQueue::nextEventMatchingMask(
        mask, plat::RunLoop::distantFuture(), plat::EventTrackingRunLoopMode, true);
    if (!next || next->type() != plat::EventType::LeftMouseDragged) return false;

    // Measured from the event that pressed the button, not from the drag event just received, so
    // the offsets refer to the spot the user took hold of.
    const Point p = convertPointFromView(event->locationInWindow(), nullptr);
    KXNode::NodeArray copies;
    for (const plat::Ref<KXNode>& node : nodes) {
        if (!node) continue;
        plat::Ref<KXNode> copy = node->localCopyIncludingNodeUnits(false);
        if (!copy) continue;
        // The copy borrows the original's support while its dictionary, name and picture are made;
        // it is taken away again before the drag begins.
        copy->setSupport(node->support());
        copies.push_back(copy);
    }
    if (copies.empty()) return false;
    // The order set here carries through to the dictionaries and the preview, and decides which
    // copy is last and so names the drag.
    sortByQuorOrder(copies);

    std::vector<plat::Value> representations;
    std::vector<plat::Ref<KXUID>> mediaUIDs;
    // Keeps each medium once, by the text of its UID and in order of first use: objects using A, B
    // and then B, C give A, B, C. Without it a shared medium would be declared twice.
    std::set<std::string> seenUIDs;
    for (const auto& copy : copies) {
        representations.push_back(copy->fullDictionaryRepresentation());
        if (auto* media = plat::query<KXMediaCopySupport>(copy.get()))
            for (const plat::Ref<KXUID>& uid : media->mediaUIDs())
                if (uid && seenUIDs.insert(uid->stringValue()).second) mediaUIDs.push_back(uid);
    }
    auto* named = plat::query<KXObjectAttributes>(copies.back().get());
    // An object without a name gives an empty string, not a missing one. The difference matters
    // because initWithObjects returns null when there is no drag name, and the result is used
    // right away.
    const std::string dragName = named ? named->quorName() : std::string();
    plat::Pasteboard* pasteboard = plat::Pasteboard::pasteboardWithName(plat::DragPasteboardName);
    draggingPasteboardDataProvider_
        = KXPasteboardDataProvider::initWithObjects(std::move(representations), mediaUIDs, dragName);
    draggingPasteboardDataProvider_->declareTypesForPasteboard(pasteboard);

    plat::DragImage dragImage;
    {
        auto preview = KXUserObjectInPlayerPreviewView::create({});
        preview->setBackgroundColor(plat::Color::clear().get());
        for (const auto& copy : copies) preview->addUserObject(copy.get());
        const Point cardPoint = convertPointFromViewSpaceToUserSpace(p);
        std::vector<plat::Ref<plat::Object>> objects(copies.begin(), copies.end());
        if (std::optional<plat::Data> offsets = originOffsetsDataForObjectsFromPoint(objects, cardPoint)) {
            // Added after the provider's declaration, because declaring again would replace the
            // provider's types. The data is set at once, as this type is not among those the
            // provider makes on demand.
            pasteboard->addTypes({ KXObjectsOriginOffsetsPasteboardType });
            pasteboard->setDataForType(*offsets, KXObjectsOriginOffsetsPasteboardType);
        }
        Rect q = preview->renderersBoundingRect();
        // An empty, non-finite or oversized outline only costs the picture; the drag still starts
        // with its data.
        if (!q.isEmpty() && isFiniteRect(q)) {
            q = plat::rectIntegral(q);
            if (q.size.width <= kLargestImageSide && q.size.height <= kLargestImageSide) {
                Point origin;
                plat::Ref<plat::PlatformImage> image
                    = KXUserObjectPreviewView::previewImageWithViewForObjects(preview.get(), copies, &origin);
                if (image) dragImage = makeDragImage(image.get(), 0.5f);
                // Where the image lies in the view, so that it starts under the objects.
                const Point corner = convertPointFromUserSpaceToViewSpace(q.origin);
                // The location is the image's top left corner. With the corner at y 40 and a
                // height of 30, a flipped view has the top at 40 and an unflipped one at 70.
                dragImage.location = { corner.x, isFlipped() ? corner.y : corner.y + q.size.height };
            }
        }
    }

    // The preview ended with its block and the provider holds dictionaries rather than these
    // copies, so nothing below needs the support any longer.
    for (const auto& copy : copies) copy->setSupport(nullptr);
    plat::DragSource::Request request;
    request.window = window();
    request.event = event;
    request.pasteboard = pasteboard;
    request.image = std::move(dragImage);
    // Up to here the location was in the view's coordinates; the drag source works with the
    // window's, which a null view stands for.
    request.image.location = convertPointToView(request.image.location, nullptr);
    request.operationMask = draggingSourceOperationMaskForLocal(false);
    // The request may outlast this method, and a strong reference would keep the view alive for
    // the whole drag. If the view has gone by the end, the callback does nothing.
    plat::WeakRef<KXPlayerCardView> weakSelf(this);
    request.ended = [weakSelf](Point at, uint32_t operation) {
        if (plat::Ref<KXPlayerCardView> self = weakSelf.lock()) self->draggedImageEndedAtOperation(at, operation);
    };
    if (!plat::DragSource::beginDrag(std::move(request))) {
        // No drag session could start (no display, no window): the objects stay where they are.
        draggingPasteboardDataProvider_ = nullptr;
        return false;
    }
    return true;
}

plat::DragImage KXPlayerCardView::makeDragImage(plat::PlatformImage* image, float opacity)
{
    plat::DragImage result;
    if (!image) return result;
    const Size size = image->size();
    // Written as a negated comparison so that a NaN size is refused too. The caller gets an image
    // without pixels.
    if (!(size.width >= 1 && size.height >= 1) || size.width > kLargestImageSide || size.height > kLargestImageSide)
        return result;
    // Rounded up so that a partly covered last row or column is kept: 100.2 becomes 101.
    const auto width = size_t(std::ceil(size.width)), height = size_t(std::ceil(size.height));
    auto context
        = plat::BitmapContext::create(nullptr, width, height, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (!context) return result;
    auto rep = KXSemiTransparentImageRep::create(image, opacity);
    rep->draw(*context);
    context->flush();
    result.width = width;
    result.height = height;
    // The context chose its own row length, which may include padding, so readers must step by
    // this value and not by width times the pixel size. The bytes are copied because the context
    // is gone once the method returns.
    result.bytesPerRow = context->bytesPerRow();
    const auto* bytes = static_cast<const uint8_t*>(context->data());
    result.pixels.assign(bytes, bytes + result.bytesPerRow * height);
    return result;
}

Point KXPlayerCardView::convertPointFromDragHostToCard(Point point) const
{
    return convertPointFromViewSpaceToUserSpace(point);
}

uint32_t KXPlayerCardView::draggingSourceOperationMaskForLocal(bool isLocal)
{
    return isLocal ? plat::DragOperation::None : plat::DragOperation::Copy;
}

void KXPlayerCardView::draggedImageEndedAtOperation(Point, uint32_t) { draggingPasteboardDataProvider_ = nullptr; }
