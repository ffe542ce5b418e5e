// The interactive item of a text-field object in the player.
//
// A click into a selectable or editable field activates it: a live duplicate of the field lies
// over the card and its field editor takes the typing. Return writes the string back and runs the
// object's click actions. The editor's steps are mirrored into the document's undo manager while
// editing lasts, as for text views; every write-back outside a session (the end of editing, a
// save) makes the change since the previous write-back one undoable step of the document.
// Reactivation puts the caret where it was left, within the string as it is now.
//
// The live field is a duplicate of the object's, made at each activation and disposed of at
// deactivation (whose end of editing closes the session).
#pragma once

#include "deckcore/controls/KXInteractiveSystemViewItem.h"
#include "deckcore/controls/KXSystemControl.h"
#include "deckcore/model/KXRunTimeEditorUndoManager.h"
#include "deckcore/text/KXInteractiveTextObject.h"
#include "deckcore/text/KXSystemTextField.h"

#include <optional>

class KXInteractiveTextFieldObject : public KXInteractiveTextItem,
                                     public KXInteractiveTextObject,
                                     public KXTextFieldDelegate,
                                     public KXRunTimeEditorUndoManagerDelegate {
    QUOR_OBJECT(KXInteractiveTextFieldObject, KXInteractiveTextItem)
public:
    KXInteractiveTextFieldObject() = default;
    // Null unless the node is a text field (answers KXSystemTextFieldAttributes).
    static plat::Ref<KXInteractiveTextFieldObject> itemWithNode(plat::Object* node);
    explicit KXInteractiveTextFieldObject(plat::Object* node)
        : KXInteractiveTextItem(node)
    {
    }

    KXSystemTextFieldAttributes* textFieldAttributes();
    plat::UndoManager* documentUndoManager();
    KXRunTimeEditorUndoManager* undoManager();
    KXEditModeUndoHelper* undoHelper();
    bool hasUndoHelper() const { return bool(undoHelper_); }

    // MARK: Activation
    KXTextFieldView* activeFieldView() const;
    uint32_t lastCursorLocation() const { return lastCursorLocation_; }
    bool canBeActivated() override { return true; }
    // The base's answer, and the field is selectable or editable.
    bool objectCanBeActivated() override;
    void activateInCanvasLayer(KXCanvasSublayer* layer) override;
    void deactivate() override;

    // MARK: The view
    plat::Ref<plat::View> createView() override;
    void setupView(plat::View* view) override;
    void willDisposeView(plat::View* view) override;
    void invalidateView() override;

    // MARK: Text operations
    void insertText(const std::string& text) override;
    void selectRange(plat::Range range) override;
    plat::Range selectedRange() override;
    void saveEditingState() override;
    void doCommandBySelector(plat::Sel selector) override;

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
    bool objectIsEditable() override;

private:
    plat::Ref<KXRunTimeEditorUndoManager> undoManager_;
    plat::Ref<KXEditModeUndoHelper> undoHelper_;
    std::optional<std::string> initialText_;
    bool saving_ = false;
    uint32_t lastCursorLocation_ = 0;
};
