// The interactive item of a text-view object in the player.
//
// While inactive the card draws the object; the item still answers clicks on its hypertext and
// web links, scrolls it with the wheel, shows the text cursor over it and takes text typed by
// actions into the stored text. Activated by a click (or before an action hands it text), it lays
// a live duplicate of the object's view over the card; every change goes back into the object at
// once, with registration on the document's undo manager off, while the session's own undo
// manager records the edits and a KXEditModeUndoHelper mirrors them into the document's manager.
// When editing completes the mirrored steps are taken out and the whole session is written back
// as one undoable change, from the text at activation to the text now. The text view registers
// its steps as closures, which the session's manager does not report: the first change of the
// text after a group opened on that manager (a new event's step, an undo or redo in the view) is
// the step mirrored.
//
// The insertion point is kept between activations (`lastCursorLocation`, UTF-16) and is where
// text typed while inactive goes; it never splits a surrogate pair, and Delete removes the whole
// character before it.
//
// The live view is made at each activation (a duplicate of the object's scroll view, a
// KXScrollView over a KXNonOpaqueTextView) and disposed of at deactivation, so every session
// starts from the object as it is. The item is the text view's delegate; the object's vertical
// position and selection follow the live view as it scrolls, and a scroller drag or a wheel turn
// is one continuous change of the position for the object's observers. A live view laid over a
// card that has no window (no display) counts as first responder while the item is active.
#pragma once

#include "deckcore/controls/KXInteractiveSystemViewItem.h"
#include "deckcore/controls/KXSystemControl.h"
#include "deckcore/model/KXRunTimeEditorUndoManager.h"
#include "deckcore/render/KXOverlayView.h"
#include "deckcore/text/KXInteractiveTextObject.h"
#include "deckcore/text/KXNonOpaqueTextView.h"

#include <optional>

namespace plat {
class AttributedString;
} // namespace plat
class KXScrollView;
class KXSystemTextViewAttributes;

// Posted (object: the text-view object) for a click into the text that was not on a link.
inline constexpr const char* KXTextViewDidPerformClickNotification = "KXTextViewDidPerformClickNotification";

class KXInteractiveTextViewObject : public KXInteractiveTextItem,
                                    public KXInteractiveTextObject,
                                    public KXNonOpaqueTextViewDelegate,
                                    public KXRunTimeEditorUndoManagerDelegate,
                                    public KXEditModeUndoHelperDelegate,
                                    public KXOverlayViewDrawingDelegate {
    QUOR_OBJECT(KXInteractiveTextViewObject, KXInteractiveTextItem)
public:
    KXInteractiveTextViewObject() = default;
    // Null unless the node is a text view (answers KXSystemTextViewAttributes).
    static plat::Ref<KXInteractiveTextViewObject> itemWithNode(plat::Object* node);
    explicit KXInteractiveTextViewObject(plat::Object* node)
        : KXInteractiveTextItem(node)
    {
    }

    KXSystemTextViewAttributes* textViewAttributes();
    // The document's undo manager (the object's).
    plat::UndoManager* documentUndoManager();
    void disableUndoRegistration();
    void enableUndoRegistration();
    // The session's undo manager, made on first use; the helper of the session in progress.
    KXRunTimeEditorUndoManager* undoManager();
    KXEditModeUndoHelper* undoHelper();
    bool hasUndoHelper() const { return bool(undoHelper_); }

    // MARK: Activation
    // The live views while active.
    KXScrollView* activeScrollView() const;
    KXNonOpaqueTextView* activeTextView() const;
    // The live text view is its window's first responder (without a window: the item is active).
    bool activeTextViewIsFirstResponder() const;
    uint32_t lastCursorLocation() const { return lastCursorLocation_; }
    // Rotated text is never edited live: text for it goes into the stored object.
    bool canBeActivated() override;
    // By a click or implicitly: the base's answer, and selectable, editable or with a vertical
    // scroller.
    bool objectCanBeActivated() override;
    // `layer` is the interaction layer (a KXInteractiveCanvasContext).
    void activateInCanvasLayer(KXCanvasSublayer* layer) override;
    void deactivate() override;

    // MARK: The view
    // The overlay (no frame yet), then the duplicate of the object's scroll view.
    plat::Ref<plat::View> createView() override;
    void setupView(plat::View* view) override;
    void willDisposeView(plat::View* view) override;
    // The base's, then the duplicate leaves the object and the session's undo manager goes.
    void invalidateView() override;
    // The base's frame, made integral, for the view and the overlay.
    void setupViewFrameInCanvasLayer(KXCanvasSublayer* layer) override;
    // The plain view laid over the live view while active: each of its drawings tells the
    // rendering view that its interactive subview changed (frame capture follows the typing).
    KXOverlayView* overlayView() const { return overlayView_.get(); }
    void overlayViewDidDraw(KXOverlayView*) override;

    // MARK: Text operations (typing actions and their commands)
    void insertText(const std::string& text) override;
    void selectRange(plat::Range range) override;
    plat::Range selectedRange() override;
    void saveEditingState() override;
    // While active the text view performs it; otherwise deleteBackward: and erase: act on the
    // stored text.
    void doCommandBySelector(plat::Sel selector) override;
    void deleteBackward();
    void erase();

    // MARK: Undo delegates
    void didRegisterUndoInUndoManager(KXRunTimeEditorUndoManager*) override;
    void documentUndoManagerDidRemoveAllActions(KXEditModeUndoHelper*) override;

    // MARK: Text view delegate
    void textDidChange(plat::TextView*) override { updateQuorObjectWithVisualText(); }
    // The object looks for an address the insertion completes.
    void textViewWillInsertText(KXNonOpaqueTextView* view, const plat::Value& text) override;
    void textDidEndEditing(plat::TextView* view) override
    {
        textViewShouldCompleteEditing(plat::objectCast<KXNonOpaqueTextView>(view));
    }
    std::vector<plat::Range> textViewWillChangeSelection(plat::TextView* view,
        const std::vector<plat::Range>& oldRanges, const std::vector<plat::Range>& newRanges) override;
    // The click of the event (a press the view handled) at its place in the view.
    void textViewDidPerformClick(KXNonOpaqueTextView* view, plat::Event* event) override;
    bool textViewShouldHandleRawKeyDownEvent(KXNonOpaqueTextView*, plat::Event* event) override;
    bool textViewShouldHandlePerformKeyEquivalentOutsideOfKeyDown(KXNonOpaqueTextView*, plat::Event* event) override;
    // False when the key runs actions mapped to it on the card: it is not typed then.
    bool textViewShouldProceedWithHandlingKeyEvent(plat::Event* event);
    plat::UndoManager* undoManagerForTextView(plat::TextView*) override { return undoManager(); }

    // Closes the session: its mirrored steps leave the document and the text is written back.
    void textViewShouldCompleteEditing(KXNonOpaqueTextView* view);
    // Writes the live text into the object (see the .cpp for the undo rules).
    void updateQuorObjectWithVisualText();
    // The live view's position and selection into the object.
    void textViewDidScrolled();
    // A scroller drag or a wheel turn of the live view: one continuous change of the object's
    // vertical position.
    void textViewDidStartScrolling();
    void textViewDidEndScrolling();
    // The card view's zoom factor into the live text view.
    void updateZoomFactor();

    // A click at `location` (the text view's coordinates) on a link: a hypertext link's title
    // flashes selected (selectable text) and its actions run, answering true; a web link opens
    // and the search goes on. False when the click was not on a hypertext link.
    bool textViewDidPerformClickAtLocationInInteractiveContext(
        KXNonOpaqueTextView* view, plat::Point location, KXInteractiveCanvasContext* context);
    // The click actions, when the press ends on the object (tracked until the release unless
    // `event` is the release already). `pressedView`, when given, is the view the press began in,
    // which gets the drags and the release while they are tracked.
    void trackMouseWithMouseDownEventAndPerformActionIfNeededInContext(
        plat::Event* event, KXInteractiveCanvasContext* context, plat::View* pressedView = nullptr);

    // MARK: KXInteractivePlayerItem
    bool wantsToPassThroughMouseDownEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override;
    bool wantsToTrackMouseWithMouseDownEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override;
    void trackMouseWithMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context) override;
    bool hasExecutableActionsForMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context) override;
    bool wantsToTrackMouseWithScrollWheelEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override;
    bool trackMouseWithScrollWheelEventInInteractiveContext(plat::Event* event, KXInteractiveCanvasContext*) override;
    void awakeInPlayer() override { lastCursorLocation_ = 0; }
    // Over the text area (the live view's text view, else the object's own, zoomed with the card
    // view) the text cursor; elsewhere on the object (a scroller, the border) the layer's default
    // cursor, else the arrow. `point` is in the rendering view's coordinates.
    plat::Ref<KXCursor> defaultCursorAtPointInCanvasLayer(plat::Point point, KXCanvasSublayer* layer) override;

protected:
    ~KXInteractiveTextViewObject() override;
    bool objectIsEditable() override;

private:
    // The object's own scroll view and its text view (made when missing).
    KXScrollView* objectScrollView();
    KXNonOpaqueTextView* objectTextView();
    // The point of `event` in the object's own text view (inactive clicks).
    std::optional<plat::Point> pointInObjectTextView(plat::Event* event, KXInteractiveCanvasContext* context);
    void updateQuorObjectWithText(const plat::AttributedString& text);

    plat::Ref<KXOverlayView> overlayView_;
    plat::Ref<KXRunTimeEditorUndoManager> undoManager_;
    plat::Ref<KXEditModeUndoHelper> undoHelper_;
    plat::Ref<plat::AttributedString> initialText_;
    bool deactivating_ = false;
    // A continuous change of the vertical position is open on the object.
    bool scrolling_ = false;
    // A group opened on the session's undo manager since the last mirrored step.
    bool editGroupOpened_ = false;
    uint32_t lastCursorLocation_ = 0;
};
