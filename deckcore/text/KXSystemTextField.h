// A text-field object on a card: one line of text with a placeholder shown while it is empty, a
// font whose size always follows the control size (only the face can be chosen), text and
// background colours, a border, an alignment, and whether the text can be selected and edited in
// the player. Node data KXSystemTextFieldData (template "VisualSystemTextField"); every value but
// the border type lives in the live text-field control and its duplicates.
//
// Setters are undoable in the common form (KXSystemObject_setUndoably) with the names "Change
// Text", "Change Placeholder String", "Placeholder String Font", "Change Bezel Style", "Change
// Boreder Type" (bordered), "Text Alignment", "Bezel Style", "Change Border Type", "Background
// Color", "Text Color", "Change Control Size", "Change Editabling", "Change Selectabling".
//
// Tables: the border type picks an entry of the resource "KXSystemTextFieldBorders" (0
// "KXNoSystemBorder", 1 "KXLineSystemBorder", 2 "KXBezelSystemBorder", 3 "KXGrooveSystemBorder",
// any other "KXUnknownSystemBorderType"), whose booleans "bordered" and "bezeled" set the look:
// "bordered" wins when both are set. The height for a control size is the number under "regular",
// "small" or "mini" of "KXSystemTextFieldSizes" (0 when missing). Both are read on first use and
// kept in the node data; while a table cannot be found nothing is kept and the next use looks again.
//
// Player: a field that takes text (selectable or editable) cannot be dragged, resized or rotated
// there; its item edits a field editor over the object and writes the text back through
// setQuorStringValue.
#pragma once

#include "deckcore/controls/KXSystemControlAttributes.h"
#include "deckcore/controls/KXSystemObject.h"
#include "deckcore/model/KXGenericFontAttributes.h"
#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/model/KXTextObjectAttributes.h"
#include "deckcore/node/KXAttribute.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "platform/ui/NativeControlView.h"
#include "platform/ui/View.h"

#include <functional>
#include <string>
#include <vector>

namespace plat {
class UndoManager;
}
class KXTextFieldView;
class KXSystemTextFieldData;

class KXSystemTextFieldAttributes : public virtual KXTitleMutableAttributes,
                                    public virtual KXSystemTextFieldVisualPlaceholderAttribute,
                                    public virtual KXSystemTextFieldBorderTypeAttribute,
                                    public virtual KXSystemTextFieldBezelStyleAttribute,
                                    public virtual KXSystemTextFieldAlignmentAttribute,
                                    public virtual KXSystemControlSizeAttribute,
                                    public virtual KXSystemTextFieldSelectableAttribute,
                                    public virtual KXSystemEditableAttribute,
                                    public virtual KXSystemTextFieldBorderedAttribute,
                                    public virtual KXSystemTextFieldBezeledAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual std::string quorStringValue() = 0;
    // Undoable on the object's undo manager ("Change Text").
    virtual void setQuorStringValue(const std::string& value) = 0;
    // A field editor over the object showing its string, for the player's item, until it is
    // handed back.
    virtual plat::Ref<KXTextFieldView> addFieldEditorView() = 0;
    virtual void removeFieldEditorView(KXTextFieldView* field) = 0;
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

// The editing state of a field in the player: its string, whether the field editor holds it and
// the editor's selection; Return fires the field's action. Where a display is, a real entry (the
// widget of a duplicate of the object's control) lies over the field as its subview: what the user
// types there becomes the field's string (one undo registration a change), its Return fires the
// action and its losing the focus tells the delegate that editing ended.
class KXTextFieldView : public plat::View, private plat::NativeControlViewDelegate {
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

    // MARK: The embedded entry
    // Shows `entry` over the whole field, kept in step with the string (null: none).
    void setEntry(plat::NativeControlView* entry);
    plat::NativeControlView* entry() const { return entry_.get(); }
    // The entry's Return (its action).
    void quorEntryAction(plat::Object* sender);
    void drawRect(plat::Rect dirtyRect) override;
    void viewDidMoveToWindow() override;

protected:
    KXTextFieldView() = default;
    ~KXTextFieldView() override;

private:
    void registerUndoOfCurrentState();
    // The entry shows the field's string and covers its bounds.
    void updateEntry();
    void controlTextDidChange(plat::NativeControlView* entry) override;
    void controlTextDidEndEditing(plat::NativeControlView* entry) override;

    std::string string_;
    plat::Range selection_;
    bool editing_ = false;
    KXTextFieldDelegate* delegate_ = nullptr;
    std::function<void(KXTextFieldView*)> action_;
    plat::Ref<plat::NativeControlView> entry_;
};

class KXSystemTextField : public KXSystemObject,
                          public virtual KXSystemTextFieldAttributes,
                          public virtual KXSystemObjectTitleAttributes,
                          public virtual KXGenericObjectStringAttribute,
                          public virtual KXGenericFontAttributes,
                          public virtual KXResizingBehaviorSubattributes,
                          public virtual KXDefaultSizeSubattributes {
    QUOR_OBJECT(KXSystemTextField, KXSystemObject)
public:
    KXSystemTextField() = default;

    const plat::Class& nodeDataClass() const override;
    KXSystemTextFieldData* textFieldData();

    // The player's item: editing over the card.
    plat::Object* queryInteractivePlayerItem() override;

    // MARK: String and placeholder
    std::string quorStringValue() override { return stringValue(); }
    void setQuorStringValue(const std::string& value) override;
    std::string quorPlaceholderString() override { return placeholderString(); }
    // Announces the placeholder attribute while the field has text, else the visual one.
    void setQuorPlaceholderString(const std::string& value);
    std::string title() override { return quorStringValue(); }
    void setTitle(const std::string& title) override { setQuorStringValue(title); }
    std::string objectString() override { return quorStringValue(); }
    void setObjectString(const std::string& string) override { setQuorStringValue(string); }
    // Each UTF-16 range replaced by `string`, from the last location down (KXSystemObject_
    // stringReplacingRanges), as one "Change Text" step; none when nothing changed.
    void replaceObjectStringInRanges(const std::string& string, const std::vector<plat::Range>& ranges) override;

    // MARK: Font (face only; the size follows the control size)
    float fontSize();
    // The stored font's face at fontSize.
    plat::Ref<plat::Font> quorFont() override;
    plat::Ref<plat::Font> titleFont() override { return quorFont(); }
    // The new font's face at fontSize ("Placeholder String Font"); nothing when that is the font.
    void setQuorFont(plat::Font* font) override;
    void setTitleFont(plat::Font*) override { }
    float quorFontSize() override { return fontSize(); }
    void setQuorFontSize(float) override { }
    // Family and traits (bold 2, italic 1, expanded 32, condensed 64) read quorFont; the setters
    // convert it through plat::FontManager and end in setQuorFont.
    std::string quorFontFamily() override;
    bool isQuorBold() override;
    bool isQuorItalic() override;
    bool isQuorCondensed() override;
    bool isQuorExpanded() override;
    void setQuorFontFamily(const std::string& family) override;
    void setQuorBold(bool flag) override;
    void setQuorItalic(bool flag) override;
    void setQuorCondensed(bool flag) override;
    void setQuorExpanded(bool flag) override;
    // quorFont, never mixed.
    plat::Ref<plat::Font> fontForSystemFontPanelIsMultiple(bool* multiple) override;
    void applyFontWithFontConverter(const plat::FontConverter& converter) override;
    void applySystemFontPanelDocumentBackgroundColor(plat::Color* color) override { setBackgroundColor(color); }

    // MARK: Colours (compared by identity)
    plat::Ref<plat::Color> textColor();
    plat::Ref<plat::Color> backgroundColor();
    void setTextColor(plat::Color* color);
    void setBackgroundColor(plat::Color* color);

    // MARK: Border and look
    int64_t quorBorderType() override;
    void setQuorBorderType(int64_t type);
    bool isQuorBordered() override;
    void setQuorBordered(bool flag);
    bool isQuorBezeled() override;
    void setQuorBezeled(bool flag);
    int64_t quorTextFieldBezelStyle() override;
    void setQuorTextFieldBezelStyle(int64_t style);
    int64_t quorTextAlignment() override;
    void setQuorTextAlignment(int64_t alignment);
    int64_t quorTitleAlignment() override { return quorTextAlignment(); }
    bool hasQuorTitle() override { return true; }
    int64_t controlSize() override;
    void setControlSize(int64_t size);

    // MARK: Player flags
    bool isSelectable() override;
    bool isEditable() override;
    // Undoable; an editable field is also made selectable by the control, so undo restores both.
    void setEditable(bool flag);
    void setSelectable(bool flag);
    bool canBeDraggable() override;
    bool canBeResizable() override;
    bool canBeRotatable() override;

    // MARK: Plain setters (no undo, no announcement)
    std::string stringValue();
    void setStringValue(const std::string& value);
    std::string placeholderString();
    void setPlaceholderString(const std::string& value);
    void setFont(plat::Font* font);
    void setTextAlignment(int64_t alignment);
    void setBezeled(bool flag);
    void setBordered(bool flag);
    // Writes every copy, then setSizeForControlSize.
    void setBezelStyle(int64_t style);
    // The node data's border type, then the look its border-table entry gives.
    void setBorderType(int64_t type);

    // MARK: Tables
    // The border table and the height table (read on first use; empty while missing).
    plat::Dictionary textFieldBorderTypesInfo();
    plat::Dictionary textFieldSizesInfo();
    // The width kept, the height of the control size from the height table (control sizes out
    // of range keep the height); the font reset to its face at fontSize.
    void setSizeForControlSize();

    // MARK: Sizing
    void quorAutoSizeToFitTitle() override { quorSizeToFitContentHorizontallyVertically(true, false); }
    void quorSizeToFitContent() { quorSizeToFitContentHorizontallyVertically(true, true); }
    // To the live view's cell size, the side opposite the alignment kept.
    void quorSizeToFitContentHorizontallyVertically(bool horizontally, bool vertically);
    plat::Rect untransformedTitleRect() override;
    // "{cell height, mini height}"; registered as "quorSizeMinValue".
    std::string quorSizeMinValue();

    // MARK: Search metadata and hit testing
    // The base's, with "kMDItemTextContent" added when missing.
    std::vector<std::string> supportedMDAttributes() override;
    // For "kMDItemTextContent" the base's values and then the field's text when it has one.
    plat::Array valuesForMDAttribute(const std::string& attribute) override;
    plat::Object* queryTextViewObjectHitTester() override { return queryDefaultHitTester(); }

    // MARK: Storing
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    void loadExtraDictionaryRepresentationWithCodingContext(
        const plat::Value& dictionary, const EXCodingContext* context) override;
    std::vector<std::string> nameBaseTemplates() override;
    void didCreateSystemView() override;

    // MARK: Field editors of the player
    // A field editor of the object's size showing its string, with the widget of a new duplicate
    // of the live control as its entry; the duplicate goes when the editor is handed back.
    plat::Ref<KXTextFieldView> addFieldEditorView() override;
    void removeFieldEditorView(KXTextFieldView* field) override;

    bool canBreakSizeAspectRatio() const override { return true; }
    bool canResizeHorizontally() const override { return true; }
    bool canResizeVertically() const override { return false; }
    bool canRotate() const override { return false; }
    plat::Size defaultSize() const override { return { 89, 22 }; }

protected:
    ~KXSystemTextField() override = default;
    // A stored field (its node data read back from a file) keeps its border type but not the look
    // the border table gives it: the type is applied again.
    void didLoadExtraDictionaryRepresentation(const EXCodingContext* context) override;

private:
    void setPlayerFlag(bool flag, bool editable);
    struct FieldEditor {
        plat::Ref<KXTextFieldView> field;
        plat::Ref<plat::Object> duplicate;
    };
    std::vector<FieldEditor> fieldEditors_;
};
