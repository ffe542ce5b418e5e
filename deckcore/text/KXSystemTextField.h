// A text-field object on a card: one line of text the user may select or edit in the player, and
// whose Return runs the object's click actions.
//
// This form keeps its string in the object (stored fields load with KXSystemTextFieldData's
// settings; their string is not carried over yet) and answers what the player's interactive
// field item asks of it. Its live duplicates are KXTextFieldView: a field with a field editor
// (the editing state, the editor's selection) whose Return fires the field's action.
#pragma once

#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/node/KXAttribute.h"
#include "platform/ui/View.h"

#include <functional>
#include <string>
#include <vector>

namespace plat {
class UndoManager;
}
class KXTextFieldView;

class KXSystemTextFieldAttributes : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isSelectable() = 0;
    virtual bool isEditable() = 0;
    virtual std::string quorStringValue() = 0;
    // Undoable on the object's undo manager.
    virtual void setQuorStringValue(const std::string& value) = 0;
    // A new live duplicate of the object's field, showing its string, until it is removed.
    virtual plat::Ref<KXTextFieldView> addDuplicateQuorSystemView() = 0;
    virtual void removeDuplicateQuorSystemView(KXTextFieldView* duplicate) = 0;
};

// Optional operations of a field's delegate.
class KXTextFieldDelegate {
public:
    // The field editor gave the field up (editing ended).
    virtual void controlTextDidEndEditing(KXTextFieldView*) { }
    // The undo manager of the field editor's edits.
    virtual plat::UndoManager* undoManagerForTextField(KXTextFieldView*) { return nullptr; }

protected:
    virtual ~KXTextFieldDelegate() = default;
};

class KXTextFieldView : public plat::View {
    QUOR_OBJECT(KXTextFieldView, plat::View)
public:
    static plat::Ref<KXTextFieldView> create(plat::Rect frame);
    bool acceptsFirstResponder() const override { return true; }

    KXTextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(KXTextFieldDelegate* delegate) { delegate_ = delegate; }
    // What Return runs (the target's action); empty: nothing.
    void setAction(std::function<void(KXTextFieldView*)> action) { action_ = std::move(action); }
    bool hasAction() const { return bool(action_); }

    // The string of the field's cell (UTF-8).
    const std::string& stringValue() const { return string_; }
    void setStringValue(const std::string& value);

    // MARK: The field editor
    // While editing the field editor holds the field: typing reaches it and it has a selection.
    bool isEditing() const { return editing_; }
    void beginEditing();
    // Ends editing; the delegate hears it.
    void endEditing();
    plat::Range fieldEditorSelectedRange() const { return editing_ ? selection_ : plat::Range {}; }
    // Clamped to the string; nothing unless editing.
    void setFieldEditorSelectedRange(plat::Range range);

    // MARK: Editing (while editing; each a registration with the delegate's undo manager)
    void insertText(const std::string& text) override;
    void deleteBackward();
    // Return: the field's action; deleteBackward: as above.
    void doCommandBySelector(const plat::Sel& selector) override;
    void quorRestoreFieldState(plat::Object* state);

    // MARK: Scripting
    void typeString(const std::string& text) { insertText(text); }
    void setSelection(plat::Range range) { setFieldEditorSelectedRange(range); }
    void pressReturn();

protected:
    KXTextFieldView() = default;
    ~KXTextFieldView() override = default;

private:
    void registerUndoOfCurrentState();

    std::string string_;
    plat::Range selection_;
    bool editing_ = false;
    KXTextFieldDelegate* delegate_ = nullptr;
    std::function<void(KXTextFieldView*)> action_;
};

class KXSystemTextField : public KXConcreteCardObject, public KXSystemTextFieldAttributes {
    QUOR_OBJECT(KXSystemTextField, KXConcreteCardObject)
public:
    KXSystemTextField() = default;
    plat::Dictionary defaultUnitClassNames() const override;
    // The player's item: live editing over the card.
    plat::Object* queryInteractivePlayerItem() override;

    bool isSelectable() override { return selectable_; }
    void setSelectable(bool flag) { selectable_ = flag; }
    bool isEditable() override { return editable_; }
    void setEditable(bool flag) { editable_ = flag; }
    std::string quorStringValue() override { return string_; }
    void setQuorStringValue(const std::string& value) override;

    plat::Ref<KXTextFieldView> addDuplicateQuorSystemView() override;
    void removeDuplicateQuorSystemView(KXTextFieldView* duplicate) override;
    const std::vector<plat::Ref<KXTextFieldView>>& duplicateViews() const { return duplicates_; }

protected:
    ~KXSystemTextField() override = default;

private:
    bool selectable_ = true;
    bool editable_ = true;
    std::string string_;
    std::vector<plat::Ref<KXTextFieldView>> duplicates_;
};
