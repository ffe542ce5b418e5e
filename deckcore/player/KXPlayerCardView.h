// The card view of the player. It shows the current card for playback (a playback context unless
// the player view gives it another), hosts the player's canvas layers (whose interaction layer
// turns input on card objects into actions), clips the card to its rectangle, optionally with
// rounded corners, lets objects be dragged out of the player as copies (copied into other
// applications, never dropped back onto the player), scrolls a card larger than its container
// with the scroll wheel, and prints the card as its image, reduced to fit the page.
//
//   auto view = KXPlayerCardView::create({ 0, 0, 640, 480 });
//   window->contentView()->addSubview(view.get());
//   view->setCard(card);
//   view->activate();                  // the interaction layer runs from now on
//
// The player view that owns it (KXPlayerView) is not retained; without one, the view keeps its
// frame where it is put. Main thread only.
#pragma once

#include "deckcore/actions/KXActionPlayer.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/canvas/KXInteractiveCanvasLayerContext.h"
#include "deckcore/canvas/KXNodeDragSource.h"
#include "platform/ui/DragSource.h"

#include <optional>
#include <string>
#include <vector>

class KXAttributeNotification;
class KXInteractiveObjectsLayer;
class KXNode;
class KXPasteboardDataProvider;
class KXPlayerView;
namespace plat {
class Event;
class GraphicsContext;
class PlatformImage;
class Window;
}

// The pasteboard type under which a drag out of the player puts the offsets of the dragged
// objects from the mouse: one pair of 32-bit floats per object.
inline constexpr const char* KXObjectsOriginOffsetsPasteboardType = "KXObjectsOriginOffsetsPasteboardType";

class KXPlayerCardView : public KXCardView,
                         public KXInteractiveCanvasLayerContext,
                         public KXNodeDragSource,
                         public KXActionCardView {
    QUOR_OBJECT(KXPlayerCardView, KXCardView)
public:
    static plat::Ref<KXPlayerCardView> create(plat::Rect frame);
    void initWithFrameIgnoreCreateRootCanvasLayer(plat::Rect frame, bool ignoreCreateRootCanvasLayer) override;

    const plat::Protocol& visualizationProtocol() const override;

    // MARK: The player view (not retained; cleared by the player view when it goes away)
    KXPlayerView* playerView() const { return playerView_; }
    void setPlayerView(KXPlayerView* view) { playerView_ = view; }

    // MARK: Presentation
    // With no context given, or the given one cleared, the view presents for playback.
    void presentationContextDidChange() override;
    bool isOpenGLSurfaceOpaque() const override { return true; }
    void viewWillMoveToWindow(plat::Window* window) override;
    void viewDidMoveToWindow() override;
    // A player root canvas layer (KXPlayerRootCanvasLayer).
    plat::Ref<KXCanvasRootLayerMixin> createRootCanvasLayer() override;
    // A canvas hit tester for the player's hit-testing interface.
    plat::Ref<KXCanvasHitTester> createCanvasHitTester() override;
    // The interaction layer (null until the root is made).
    KXInteractiveObjectsLayer* interactiveObjectsLayer();
    // The interactive layer is enabled exactly when `window` is given and the presentation
    // context is interactive.
    void refreshCanvasLayersIfNeededWithWindow(plat::Window* window);
    // The card's children, the objects the view draws.
    std::vector<plat::Ref<plat::Object>> userObjectChildren() const;

    // MARK: Card and object
    void setCard(KXCard* card) override;
    void setUserObject(KXUserObject* object) override;
    // Asks the player view to size and centre the card view.
    void adjustCardFrame();
    // With a user object, the usual cursor update; without one, the default cursor.
    void invalidateCursor();
    // Whether a cursor update waits for the next turn of the run loop (tests).
    bool isCursorInvalidationScheduled() const { return cursorInvalidationScheduled_; }
    void registerObservingUserObjectAttributesChange() override;
    void unregisterObservingUserObjectAttributesChange() override;
    void stackPasswordDidChange(KXAttributeNotification* notification);
    // Both surfaces are redrawn.
    void cardSizeDidChange(KXAttributeNotification* notification) override;

    // MARK: Activation
    void activate() override;
    void deactivate() override;
    void enableInteractivity();
    void disableInteractivity();
    bool acceptsFirstResponder() const override;

    // MARK: Rounded corners
    bool roundsCardCorners() const { return roundsCardCorners_; }
    void setRoundsCardCorners(bool flag);
    virtual void changeRoundsCardCorners(bool flag) { roundsCardCorners_ = flag; }
    // min(16, half the smaller extent of the card).
    static double KXPlayerInEditorCardView_cornerRoundingRadiusForCardSize(plat::Size size);
    void addCardRectToContext(plat::Rect rect, plat::GraphicsContext* context) override;
    // Clips the current context to the card (rounded when asked); no clip for a card of zero size.
    void KXPlayerCardView_clipToCardBounds();

    // MARK: Drawing
    void drawQuartzSurfaceRect(plat::Rect rect) override;
    void clearQuartzSurfaceRect(plat::Rect rect) override;
    void drawViewLayerContentRect(plat::Rect rect) override;
    // On screen: the card clipped to its rectangle, then the layers over it. Printing: the card's
    // image on white, centred in `rect` and reduced to fit it, never enlarged.
    void drawQuartzRect(plat::Rect rect) override;
    // The scale and place at which a picture of `imageSize` is printed into `rect`.
    static plat::Rect printedImageRectForImageSizeInRect(plat::Size imageSize, plat::Rect rect);

    // MARK: Input
    void mouseDown(plat::Event* event) override;
    void rightMouseDown(plat::Event* event) override;
    void scrollWheel(plat::Event* event) override;
    void beginGestureWithEvent(plat::Event* event) override;
    void endGestureWithEvent(plat::Event* event) override;
    void insertNewline(plat::Object* sender);
    void insertTab(plat::Object* sender);
    void insertBacktab(plat::Object* sender);

    // MARK: The interaction layer (KXInteractiveCanvasLayerContext and forwarders)
    void updateShapeButtonsShowBorder(bool show) override;
    bool isTextObjectSelected() override;
    void deactivateActiveTextField() override;
    plat::Object* activeTextField() override;
    void saveEditingState();
    std::optional<plat::Range> selectedRangeInNode(plat::Object* node);
    void selectRangeInNode(plat::Range range, plat::Object* node);
    void doCommandBySelectorForNode(const plat::Sel& selector, plat::Object* node) override;
    void insertTextToNode(const std::optional<std::string>& text, plat::Object* node) override;
    // The player view that holds this view, as the actions drive it.
    KXActionPlayerView* actionPlayerView() const override;

    // MARK: Dragging objects out
    // Waits for the mouse to be dragged: released or modifiers changed first, no drag (false, no
    // provider). Otherwise the copies of `nodes` go on the drag pasteboard and the drag starts.
    bool startDragWithNodesEvent(const std::vector<plat::Ref<KXNode>>& nodes, plat::Event* event) override;
    // View space to card user space.
    plat::Point convertPointFromDragHostToCard(plat::Point point) const;
    // Copy outside the application, nothing inside it.
    static uint32_t draggingSourceOperationMaskForLocal(bool isLocal);
    void draggedImageEndedAtOperation(plat::Point at, uint32_t operation);
    KXPasteboardDataProvider* draggingPasteboardDataProvider() const { return draggingPasteboardDataProvider_.get(); }
    // The offsets of the objects from `point` in their preview's order, as the drag puts them
    // on the pasteboard (tests).
    static std::optional<plat::Data> originOffsetsDataForObjectsFromPoint(
        const std::vector<plat::Ref<plat::Object>>& objects, plat::Point point);

    KXPlayerCardView();

protected:
    ~KXPlayerCardView() override;

private:
    // False while printing (a PDF context, or a printing presentation context).
    bool isDrawingToScreen() const;
    // Offers the key command to the window's controller and to the layers.
    void passKeyCommand(const char* name);
    static plat::DragImage makeDragImage(plat::PlatformImage* image, float opacity);

    plat::Ref<plat::Object> observedStackAttributes_;
    KXPlayerView* playerView_ = nullptr;
    plat::Ref<KXPasteboardDataProvider> draggingPasteboardDataProvider_;
    plat::Ref<plat::Object> nodeForGesture_;
    bool inited_ = false;
    bool buttonBorderVisibilityFlag_ = false;
    bool roundsCardCorners_ = false;
    bool settingPlaybackContext_ = false;
    bool cursorInvalidationScheduled_ = false;
};
