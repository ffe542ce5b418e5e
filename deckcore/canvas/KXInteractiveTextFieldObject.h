// The interactive item of a text-field object in the player.
//
// A click into a selectable or editable field activates it: a live duplicate of the field lies
// over the card and its field editor takes the typing. Return writes the string back and runs the
// object's click actions. The editor's steps are mirrored into the document's undo manager while
// editing lasts, as for text views; every write-back outside a session (the end of editing, a
// save) makes the change since the previous write-back one undoable step of the document.
// Reactivation puts the caret where it was left, within the string as it is now.
//
// Until the view-embedding items take it over, the item hosts its duplicate field itself.
#pragma once

#include "deckcore/app/KXRunTimeEditorUndoManager.h"
#include "deckcore/canvas/KXInteractiveCanvasItem.h"
#include "deckcore/canvas/KXInteractiveTextObject.h"
#include "deckcore/text/KXSystemTextField.h"

#include <optional>

class KXInteractiveTextFieldObject : public KXInteractiveCanvasItem,
                                     public KXCanvasItemActivation,
                                     public KXInteractivePlayerItemActivation,
                                     public KXInteractiveTextObject,
                                     public KXTextFieldDelegate,
                                     public KXRunTimeEditorUndoManagerDelegate {
    QUOR_OBJECT(KXInteractiveTextFieldObject, KXInteractiveCanvasItem)
public:
    KXInteractiveTextFieldObject() = default;
    // Null unless the node is a text field (answers KXSystemTextFieldAttributes).
    static plat::Ref<KXInteractiveTextFieldObject> itemWithNode(plat::Object* node);
    explicit KXInteractiveTextFieldObject(plat::Object* node)
        : KXInteractiveCanvasItem(node)
    {
    }

    KXSystemTextFieldAttributes* textFieldAttributes();
    plat::UndoManager* documentUndoManager();
    KXRunTimeEditorUndoManager* undoManager();
    KXEditModeUndoHelper* undoHelper();
    bool hasUndoHelper() const { return bool(undoHelper_); }

    // MARK: Activation
    bool isActive() const { return bool(fieldView_); }
    KXTextFieldView* activeFieldView() const { return fieldView_.get(); }
    uint32_t lastCursorLocation() const { return lastCursorLocation_; }
    bool canBeActivated() override { return true; }
    bool objectCanBeActivated();
    bool wantsToActivateWithMouseInInteractiveContext(KXInteractiveCanvasContext*) override
    {
        return objectCanBeActivated();
    }
    bool wantsToActivateImplicitlyInInteractiveContext(KXInteractiveCanvasContext*) override
    {
        return objectCanBeActivated();
    }
    void activateInCanvasLayer(KXCanvasSublayer* layer) override;
    void deactivate() override;
    void invalidateParentCanvasLayer() override { activeContext_ = nullptr; }

    // MARK: Text operations
    void insertText(const std::string& text) override;
    void selectRange(plat::Range range) override;
    plat::Range selectedRange() override;
    void saveEditingState() override;
    void doCommandBySelector(const plat::Sel& selector);

    // Return in the field: the string goes back, then the click actions.
    void interactiveTextFieldAction(KXTextFieldView* field);
    void updateQuorObjectWithVisualStringValue();

    // MARK: Delegates
    void controlTextDidEndEditing(KXTextFieldView*) override;
    plat::UndoManager* undoManagerForTextField(KXTextFieldView*) override { return undoManager(); }
    void didRegisterUndoInUndoManager(KXRunTimeEditorUndoManager*) override;

    void awakeInPlayer() override { lastCursorLocation_ = 0; }

protected:
    ~KXInteractiveTextFieldObject() override;

private:
    void willDisposeView();

    plat::Ref<KXRunTimeEditorUndoManager> undoManager_;
    plat::Ref<KXEditModeUndoHelper> undoHelper_;
    std::optional<std::string> initialText_;
    bool saving_ = false;
    uint32_t lastCursorLocation_ = 0;

    plat::Ref<KXTextFieldView> fieldView_;
    KXInteractiveCanvasContext* activeContext_ = nullptr;
};
