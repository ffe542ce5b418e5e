// A card object showing a standard platform button: the abstract base of the push button, the
// square button and the button object. Its state lives in the live control of its node data
// (KXSystemButtonData, which has no template: a plain system button has no live view), read
// through the data's get view and written through its set view, so that every duplicate changes.
// Only the special-access highlight is the object's own (not stored).
//
// Setters (KXSystemButtonAttributes, the title group) are undoable in the common form
// (KXSystemObject_setUndoably), with the undo names "Change Title", "Title Font", "Button
// Enabling", "Button's Continuesly", "Button's Transparency", "Change Button's Border", "Change
// Button Size" (spelled so: they are the strings table's keys). `setTitle` keeps the text up to
// the first line break and sends userObjectNameBaseTemplateDidChange before its did-change.
//
// Fonts: the font interface reads and converts the title font through plat::FontManager (traits:
// bold 2, italic 1, expanded 32, condensed 64); every font setter ends in `setTitleFont`. The
// font panel's character attributes (colours, underline, strikethrough...) are kept by the
// control over the whole title, which keeps them when it changes; they are not stored.
// Interactive highlight: kinds 4/8 on, 16/32 off, no undo; the player's button item and the
// action engine's click highlight use it. Fixed answers: not rotatable or resizable in the player,
// draggable; has a title, centred (2); default size 89 × 29.
//
// Storing: under the style operation it stores "titleFont" (multi-representation), "bordered" and
// "transparent"; it loads those always and "controlSize", "enabled", "selected", "continuous",
// "title" under every other operation, through its setters; the loaded keys are announced as
// did-changes of their attributes (attributeToNotificationMapForCodingOperation). Main thread
// only.
#pragma once

#include "deckcore/buttons/KXSystemButtonAttributes.h"
#include "deckcore/controls/KXSystemObject.h"
#include "deckcore/model/KXGenericFontAttributes.h"

class KXSystemButtonData;

class KXSystemButton : public KXSystemObject,
                       public virtual KXSystemButtonAttributes,
                       public virtual KXSystemObjectTitleAttributes,
                       public virtual KXSystemButtonInteractiveModeAttributes,
                       public virtual KXSystemButtonSpecialAccessHighlightAttributes,
                       public virtual KXGenericFontAttributes {
    QUOR_OBJECT(KXSystemButton, KXSystemObject)
public:
    KXSystemButton() = default;

    const plat::Class& nodeDataClass() const override;
    // The node data as a button's (null before it is made).
    KXSystemButtonData* buttonData();

    // MARK: Title (the live view's; empty without one)
    std::string title() override;
    plat::Ref<plat::Font> titleFont() override;
    void setTitle(const std::string& title) override;
    void setTitleFont(plat::Font* font) override;
    // The cell's title rectangle for the object's bounding rectangle, measured with a single blank
    // while the title is empty (the title is put back afterwards); zero without geometry.
    plat::Rect untransformedTitleRect() override;
    bool hasQuorTitle() override { return true; }
    int64_t quorTitleAlignment() override { return 2; }
    void quorAutoSizeToFitTitle() override { quorSizeToFitContentHorizontallyVertically(true, false); }
    // A button is named by its title (KXObjectNaming).
    std::string objectName() override { return title(); }
    void setObjectName(const std::string& name) override { setTitle(name); }
    std::vector<std::string> nameBaseTemplates() override { return { title() }; }

    // MARK: Flags and control size (read from the live view; written to it and every duplicate)
    int64_t controlSize() override;
    bool isBordered() override;
    bool isTransparent() override;
    bool isContinuous() override;
    bool isEnabled() override;
    void setControlSize(int64_t size) override;
    void setBordered(bool flag) override;
    void setTransparent(bool flag) override;
    void setContinuous(bool flag) override;
    void setEnabled(bool flag) override;
    // The view's state, without undo or notification.
    virtual bool isSelected();
    virtual void setSelected(bool flag);
    // The platform's font size for the current control size (13, 11, 9).
    virtual float fontSize();
    // The platform's font size for a control size: 13 regular, 11 small, 9 mini (and beyond).
    static float systemQuorFontSizeForControlSize(int64_t controlSize);
    // Sizes the object to the cell of its live view about its centre (each axis when asked).
    void quorSizeToFitContent() override { quorSizeToFitContentHorizontallyVertically(true, true); }
    void quorSizeToFitContentHorizontallyVertically(bool horizontally, bool vertically) override;

    // MARK: Fonts (KXGenericFontAttributes over the title font)
    plat::Ref<plat::Font> quorFont() override { return titleFont(); }
    void setQuorFont(plat::Font* font) override { setTitleFont(font); }
    std::string quorFontFamily() override;
    float quorFontSize() override;
    bool isQuorBold() override;
    bool isQuorItalic() override;
    bool isQuorCondensed() override;
    bool isQuorExpanded() override;
    void setQuorFontFamily(const std::string& family) override;
    void setQuorFontSize(float size) override;
    void setQuorBold(bool flag) override;
    void setQuorItalic(bool flag) override;
    void setQuorCondensed(bool flag) override;
    void setQuorExpanded(bool flag) override;
    plat::Ref<plat::Font> fontForSystemFontPanelIsMultiple(bool* multiple) override;
    void applyFontWithFontConverter(const plat::FontConverter& converter) override;
    // The attributes of the attributed title (the title with the control's title attributes, in
    // the title font); empty for an empty title.
    plat::Dictionary quorTextAttributes() override;
    // Converts quorTextAttributes; when they change, puts the title with the converted attributes
    // on the control and every duplicate between a will-change and a did-change of
    // KXGenericFontAttributesAttribute, without an undo step. The font stays the title font
    // (setTitleFont changes it, undoably).
    void applyCharacterAttributesWithAttributesConverter(const KXAttributesConverter& converter) override;

    // MARK: Highlights (no undo)
    bool isQuorHighlightedInInteractiveMode() override;
    void setQuorHighlightedInInteractiveMode(bool flag) override;
    bool isSpecialAccessHighlightActive() override { return specialAccessHighlightActive_; }
    void setSpecialAccessHighlightActive(bool flag) override;

    // MARK: Storing
    // Under the style operation: "titleFont" (multi-representation), "bordered", "transparent".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // "titleFont", "bordered", "transparent"; under every other operation also "controlSize",
    // "enabled", "selected", "continuous", "title"; loaded through the setters.
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    // Adds "controlSize", "bordered", "hidden", "transparent", "enabled", "continuous" → their
    // attributes.
    plat::Dictionary attributeToNotificationMapForCodingOperation(const std::string& operation) override;

    // MARK: Player and editor answers
    // A new KXInteractiveButtonObject on the button.
    plat::Object* queryInteractivePlayerItem() override;
    plat::Object* queryButtonObjectHitTester() override { return queryDefaultHitTester(); }
    bool canBeRotatable() override { return false; }
    bool canBeResizable() override { return false; }
    bool canBeDraggable() override { return true; }
    virtual plat::Size defaultSize() const { return { 89, 29 }; }

protected:
    ~KXSystemButton() override = default;
    bool specialAccessHighlightActive_ = false;
};
