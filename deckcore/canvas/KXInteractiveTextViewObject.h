// The interactive item of a text-view object in the player.
//
// While inactive the card draws the object; the item still answers clicks on its hypertext and
// web links, scrolls it with the wheel, shows the text cursor over it and takes text typed by
// actions into the stored text. Activated by a click (or before an action hands it text), it lays
// a live duplicate of the object's view over the card; every change goes back into the object at
// once, with registration on the document's undo manager off, while the session's own undo
// manager records the edits and a KXEditModeUndoHelper mirrors them into the document's manager.
// When editing completes the mirrored steps are taken out and the whole session is written back
// as one undoable change, from the text at activation to the text now.
//
// The insertion point is kept between activations (`lastCursorLocation`, UTF-16) and is where
// text typed while inactive goes; it never splits a surrogate pair, and Delete removes the whole
// character before it.
//
// The live view is made at each activation (a duplicate of the object's view, KXTextScrollView)
// and disposed of at deactivation, so every session starts from the object as it is.
#pragma once

#include "deckcore/app/KXRunTimeEditorUndoManager.h"
#include "deckcore/canvas/KXInteractiveSystemViewItem.h"
#include "deckcore/canvas/KXInteractiveTextObject.h"
#include "deckcore/model/KXSystemControl.h"
#include "deckcore/text/KXNonOpaqueTextView.h"

#include <optional>

class KXStandInTextViewAttributes;

// Posted (object: the text-view object) for a click into the text that was not on a link.
inline constexpr const char* KXTextViewDidPerformClickNotification = "KXTextViewDidPerformClickNotification";

class KXInteractiveTextViewObject : public KXInteractiveTextItem,
                                    public KXInteractiveTextObject,
                                    public KXTextViewDelegate,
                                    public KXRunTimeEditorUndoManagerDelegate,
                                    public KXEditModeUndoHelperDelegate {
    QUOR_OBJECT(KXInteractiveTextViewObject, KXInteractiveTextItem)
public:
    KXInteractiveTextViewObject() = default;
    // Null unless the node is a text view (answers KXStandInTextViewAttributes).
    static plat::Ref<KXInteractiveTextViewObject> itemWithNode(plat::Object* node);
    explicit KXInteractiveTextViewObject(plat::Object* node)
        : KXInteractiveTextItem(node)
    {
    }

    KXStandInTextViewAttributes* textViewAttributes();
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
    KXTextScrollView* activeScrollView() const;
    KXNonOpaqueTextView* activeTextView() const;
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
    plat::Ref<plat::View> createView() override;
    void setupView(plat::View* view) override;
    void willDisposeView(plat::View* view) override;
    // The base's, then the duplicate leaves the object and the session's undo manager goes.
    void invalidateView() override;
    // The base's frame, made integral.
    void setupViewFrameInCanvasLayer(KXCanvasSublayer* layer) override;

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
    void textDidChange(KXNonOpaqueTextView*) override { updateQuorObjectWithVisualText(); }
    void textDidEndEditing(KXNonOpaqueTextView* view) override { textViewShouldCompleteEditing(view); }
    plat::Range textViewWillChangeSelection(KXNonOpaqueTextView* view, plat::Range old, plat::Range proposed) override;
    void textViewDidPerformClick(KXNonOpaqueTextView* view, plat::Point location) override;
    bool textViewShouldHandleRawKeyDownEvent(KXNonOpaqueTextView*, plat::Event* event) override;
    plat::UndoManager* undoManagerForTextView(KXNonOpaqueTextView*) override { return undoManager(); }

    // Closes the session: its mirrored steps leave the document and the text is written back.
    void textViewShouldCompleteEditing(KXNonOpaqueTextView* view);
    // Writes the live text into the object (see the .cpp for the undo rules).
    void updateQuorObjectWithVisualText();
    void textViewDidScrolled();

    // A click at `location` (the text view's coordinates) on a link: a hypertext link's title
    // flashes selected (selectable text) and its actions run, answering true; a web link opens
    // and the search goes on. False when the click was not on a hypertext link.
    bool textViewDidPerformClickAtLocationInInteractiveContext(
        KXNonOpaqueTextView* view, plat::Point location, KXInteractiveCanvasContext* context);
    // The click actions, when the press ends on the object (tracked until the release unless
    // `event` is the release already).
    void trackMouseWithMouseDownEventAndPerformActionIfNeededInContext(
        plat::Event* event, KXInteractiveCanvasContext* context);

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

protected:
    ~KXInteractiveTextViewObject() override;
    bool objectIsEditable() override;

private:
    // The point of `event` in the object's own text view (inactive clicks).
    std::optional<plat::Point> pointInObjectTextView(plat::Event* event, KXInteractiveCanvasContext* context);
    void updateQuorObjectWithText(const KXAttributedString& text);

    plat::Ref<KXRunTimeEditorUndoManager> undoManager_;
    plat::Ref<KXEditModeUndoHelper> undoHelper_;
    std::optional<KXAttributedString> initialText_;
    bool deactivating_ = false;
    uint32_t lastCursorLocation_ = 0;
};
