// The button object: a title, an optional icon and one of two background styles, the system style
// (a drawn face of one of the system button types) or the shape style (a rectangle or a free-form
// area bounded by a border path, clickable inside the path). It is what clicks, the special-access
// scanner, the player's Return key (the first KXDefaultSystemButtonType button of the card) and
// the older-format import work on.
//
// State: everything but the outline edit's start values lives in the node data
// (KXButtonObjectData): the title style (colour, underline, outline, shadow, character spacing,
// a cached styled title), the icon's position and visibility, content overlap, hidden-in-editor,
// the background style and the dictionary style → background (KXButtonObjectBackground.h), and the
// per-type flag masks (bit 0 highlight, bit 1 title visible; set for every type at once). The
// button's size is its current background's size; `buttonType` its current background's type.
//
// Setters (KXButtonObjectAttributes) are undoable with the names of the strings table
// "UndoManager" and announce kind 1 / kind 2 under their attributes (KXButtonObjectAttributes.h).
// `setSize`: per axis a change beyond 0.0001 × the old value (the smallest normal float for 0);
// "Change Size" is registered even when nothing changed; only changed axes are announced;
// non-finite or negative targets are refused. `sizeToFitContentWithBounds` only grows (content
// width + additionalHorizontalTitleSpace, content height). A switch to the shape style turns the
// object to 0°.
//
// Interfaces handed out (queryNewQuorInterface), in this order: the visualizations
// (KXButtonObjectVisualization, ...EditorVisualization for the editor, object list and hit-testing
// interfaces, ...PlayerVisualization); nothing for KXSystemPushButtonAttributes and
// KXSystemSquareButtonAttributes; interfaces of KXButtonObjectSystemStyleBackgroundAttributes to
// the system-style background, of KXStandaloneMutableSizeAttributes to a size implementation, of
// KXButtonObjectShapeBackgroundAttributes to the shape-style background; else the base's. Hit
// testers in the shape style are KXButtonObjectShapeHitTester.
//
// Title (+Title.cpp): the text interfaces (KXTextAttributes, KXSystemTextViewFontTraitsAttributes)
// map onto the one title style; `startOutlineMutating` / `finishOutlineMutating(keep)` make one
// "Outline Change" of a continuous outline edit (or restore the start). Storing (+Coding.cpp):
// the keys of the style operation and of loading. Exchange (+Exchange.cpp): the element
// "objButton" and the HTML5 dictionary; the exports write the button as an image.
#pragma once

#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/buttons/KXSystemSquareButton.h"
#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/util/coding/KXXMLElement.h"

class KXButtonObjectData;

class KXButtonObject : public KXSystemSquareButton,
                       public virtual KXButtonObjectAttributes,
                       public virtual KXSystemTextViewFontTraitsAttributes,
                       public virtual KXTextAttributes,
                       public virtual KXSizeNodeStorage {
    QUOR_OBJECT(KXButtonObject, KXSystemSquareButton)
public:
    KXButtonObject() = default;

    const plat::Class& nodeDataClass() const override;
    KXButtonObjectData* buttonObjectData();

    // MARK: Button attributes (node data)
    plat::Ref<plat::Color> titleColor() override;
    void setTitleColor(plat::Color* color) override;
    bool isTitleVisible() override;
    bool isTitleVisibleForButtonType(const std::string& type) override;
    void setTitleVisible(bool flag) override;
    plat::PlatformImage* icon() override { return image(); }
    void setIcon(plat::PlatformImage* icon) override { setImage(icon); }
    void setIconFromPath(const std::string& path) override { setImageFromPath(path); }
    bool isIconVisible() override;
    void setIconVisible(bool flag) override;
    int64_t iconPosition() override { return imagePosition(); }
    void setIconPosition(int64_t position) override { setImagePosition(position); }
    int64_t visualIconPosition() override;
    bool contentOverlapsBackground() override;
    void setContentOverlapsBackground(bool flag) override;
    bool hasHighlight() override;
    bool hasHighlightForButtonType(const std::string& type) override;
    void setHasHighlight(bool flag) override;
    bool isHiddenInEditor() override;
    void setHiddenInEditor(bool flag) override;
    // The title's style as text attributes, made on each call: colour, font, underline (a
    // boolean number), kerning; the stroke width only while the outline is on, the outline colour
    // whenever one is set, a shadow (black at 0.75 alpha) only while it is on.
    plat::Dictionary titleAttributes() override;
    // The attribute names titleAttributes can hold.
    static const std::vector<std::string>& supportedTitleAttributes();
    // 3 while the outline is on, else 1.
    double titleStrokeWidth();

    // MARK: Background
    std::string backgroundStyle() override;
    KXButtonObjectBackground* background() override;
    void setBackgroundStyle(const std::string& style) override;
    void setBackgroundStyleNeedsResetRotationAngle(const std::string& style, bool reset) override;
    // "Change Button background" (the inverse through setBackgroundStyle); then a did-change of
    // the hit tester, which depends on the style.
    virtual void setQuorBackgroundStyle(const std::string& style);
    virtual void setBackgroundStyleToBackroundDictionary(const plat::Dictionary& dictionary);
    // The current background's type; empty without a background.
    virtual std::string buttonType();
    bool isButtonInvisible() override;
    bool isButtonNaturallyInvisible() override;

    // MARK: Opacity
    float quorOpacity() override;
    // "Change Button opacity"; values within 5e-4 relative are left alone.
    void setQuorOpacity(float opacity) override;

    // MARK: Size
    plat::Size size() const override;
    void setSize(plat::Size size) override;
    // Grows the button to hold title and icon, on the axes it can resize.
    virtual void sizeToFitContentWithBounds();
    void quorSizeToFitContentHorizontallyVertically(bool horizontally, bool vertically) override;
    void quorAutoSizeToFitTitle() override { sizeToFitContentWithBounds(); }
    // The textured design's (12 by default), else 12.
    virtual double additionalHorizontalTitleSpace();

    // MARK: Title string and font
    // An equal title does nothing; else the styled title is dropped, the square button's setter
    // runs, and a button that can be seen grows to fit it.
    void setTitle(const std::string& title) override;
    // "Title Font" under KXTitleFontAttribute; an equal font does nothing; the styled title is
    // dropped before the font is stored.
    void setTitleFont(plat::Font* font) override;
    // The square button's setter, then the icon shown and the button grown to fit.
    void setMedia(KXNewMedia* media) override;
    // The title's rectangle in the button's own bounds (origin 0, its size), laid out with the
    // icon at visualIconPosition; an empty title is measured as one blank.
    plat::Rect untransformedTitleRect() override;
    // Links the icon and image-position attributes to the square button's, the selection knobs
    // to the style and the two button types, and the image rectangle to title, font and title
    // visibility.
    void didCreateSystemView() override;

    // MARK: Text interfaces over the title style
    plat::Ref<plat::Font> quorFont() override { return currentTitleFont(); }
    float quorFontSize() override { return KXSystemSquareButton::quorFontSize(); }
    void setQuorFontSize(float size) override { KXSystemSquareButton::setQuorFontSize(size); }
    plat::Ref<plat::Color> textColor() override { return titleColor(); }
    void setTextColor(plat::Color* color) override { setTitleColor(color); }
    // The system-style background's tint, whichever style is current.
    plat::Color* backgroundColor() override;
    void setBackgroundColor(plat::Color* color) override;
    // The title as styled text: the cached one, else made from the title and titleAttributes.
    plat::Ref<plat::AttributedString> quorText() override;
    plat::Dictionary quorTextAttributes() override;
    std::string quorPlainText() override { return title(); }
    // The title is plain: styled text changes nothing (setQuorPlainText sets the title).
    void setQuorText(const plat::AttributedString&) override { }
    void setQuorPlainText(const std::string& text) override { setTitle(text); }
    // The styled title becomes the title with these attributes until the next style change; the
    // stored style stays.
    void applyQuorTextAttributesDictionary(const plat::Dictionary& attributes) override;
    void replaceTextInRangeWithAttributedString(plat::Range, const plat::AttributedString&) override { }
    bool hasQuorTitle() override { return isTitleVisible(); }
    // The attributes a converter (font panel, inspectors, pasted style) makes of titleAttributes,
    // applied one by one where they differ.
    void applyCharacterAttributesWithAttributesConverter(const KXAttributesConverter& converter) override;
    // The setter named for the attribute, with `value`: colour, font, underline, stroke width,
    // stroke colour, shadow; other attributes (kerning too) are ignored.
    void applyTitleAttributesReplacementValue(const plat::Value& value, const std::string& name);
    // Underline on exactly when the number is not 0.
    void applyUnderlineValue(const plat::Value& value);
    // A shadow switches the title shadow on with its offset and blur; none switches it off.
    void applyShadowValue(const plat::Value& value);
    bool isQuorUnderlined() override;
    // "Change Title underline".
    void setQuorUnderlined(bool flag) override;
    // Traits of the title font; the setters convert the font (bold 2 / unbold 4, italic 1 /
    // unitalic 16777216, condensed 64 / expanded 32 and back) and set it with setTitleFont.
    bool isQuorBold() override;
    void setQuorBold(bool flag) override;
    bool isQuorCondensed() override;
    void setQuorCondensed(bool flag) override;
    bool isQuorExpanded() override;
    void setQuorExpanded(bool flag) override;
    bool isQuorItalic() override;
    void setQuorItalic(bool flag) override;
    bool isQuorOutlineEnabled() override;
    // "Change Title outline": switching off keeps the width aside, switching on brings it back (the
    // default outline, and the default outline colour where none is set, otherwise).
    void setQuorOutlineEnabled(bool flag) override;
    float quorOutlineWidth() override;
    // "Change Title outline width"; widths within 5e-4 relative are left alone.
    void setQuorOutlineWidth(float width) override;
    plat::Ref<plat::Color> quorOutlineColor() override;
    // "Change Title outline color"; only the same colour object is left alone.
    void setQuorOutlineColor(plat::Color* color) override;
    // One continuous outline edit: the start values are kept; finishing with `keep` leaves one
    // "Outline Change" undo step, without it the outline as at the start and no step.
    void startOutlineMutating() override;
    void finishOutlineMutating(bool keep) override;
    // The outline's stores without naming the step: the inverse is registered and the title style
    // announced around the change.
    void setPrimitiveOutlineEnabled(bool flag);
    void setPrimitiveOutlineWidth(float width);
    // The width kept while the outline is off (registers its inverse; no announcement).
    void setCachedUnusedOutlineWidthValue(const plat::Value& width);
    // Outline on exactly when a width is given, then that width (0 without one).
    void applyOutlineWidthAttributeValue(const plat::Value& width);
    // The outline's replacement value by attribute name (stroke width, stroke colour, the width
    // kept while the outline is off).
    void applyOutlineAttributesReplacementValue(const plat::Value& value, const std::string& name);
    // The alignment of a button's title is its icon position: "Change Icon Position".
    int64_t quorAlignment() override { return iconPosition(); }
    void setQuorAlignment(int64_t position) override;
    bool hasMultipleShadowStyles() override { return false; }
    bool isQuorShadowEnabled() override { return isTitleShadowEnabled(); }
    void setQuorShadowEnabled(bool flag) override { setTitleShadowEnabled(flag); }
    // Angle and distance of the title shadow's offset; setting one keeps the other.
    float quorShadowAngle() override;
    void setQuorShadowAngle(float angle) override;
    float quorShadowDistance() override;
    void setQuorShadowDistance(float distance) override;
    plat::Size quorShadowOffset() override { return titleShadowOffset(); }
    void setQuorShadowOffset(plat::Size offset) override { setTitleShadowOffset(offset); }
    float quorShadowBlurRadius() override { return titleShadowBlurRadius(); }
    void setQuorShadowBlurRadius(float radius) override { setTitleShadowBlurRadius(radius); }
    std::string quorShadowOffsetAsString() { return titleShadowOffsetAsString(); }
    void setQuorShadowOffsetAsString(const std::string& text) { setTitleShadowOffsetAsString(text); }
    // The title shadow: "Change Title shadow", "Change Title shadow offset" (nearly equal sizes
    // are left alone), "Change Title shadow blur radius" (exactly equal left alone), each under
    // KXButtonObjectTitleStyleAttribute.
    bool isTitleShadowEnabled();
    void setTitleShadowEnabled(bool flag);
    plat::Size titleShadowOffset();
    void setTitleShadowOffset(plat::Size offset);
    float titleShadowBlurRadius();
    void setTitleShadowBlurRadius(float radius);
    // The offset in the "{width, height}" form; text that is not the form gives offset zero.
    std::string titleShadowOffsetAsString();
    void setTitleShadowOffsetAsString(const std::string& text);
    float quorSpaceBetweenCharacters() override;
    // "Change Space Between Characters"; within 5e-4 relative: nothing.
    void setQuorSpaceBetweenCharacters(float space) override;
    float quorSpaceBetweenLines() override { return 0; }
    void setQuorSpaceBetweenLines(float) override { }

    // MARK: Interfaces and hit testers (see the header comment)
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    // In the shape style a new KXButtonObjectShapeHitTester (for KXEditorHitTestingVisualization,
    // KXPlayerHitTestingVisualization, and the plain one); the base's in the system style.
    plat::Object* queryEditorHitTester() override;
    plat::Object* queryInteractiveHitTester() override;
    plat::Object* queryDefaultHitTester() override;
    // "Geometry Unit", "Resizing Behavior Unit", "Geometry Behavior Unit", "Transition Unit",
    // "Snap Options Unit" (KXMutableSnapOptionsNodeUnit); no size unit: the size is the background's.
    plat::Dictionary defaultUnitClassNames() const override
    {
        plat::Dictionary units = KXSystemSquareButton::defaultUnitClassNames();
        units.set("Snap Options Unit", plat::Value("KXMutableSnapOptionsNodeUnit"));
        return units;
    }

    // MARK: Storing (+Coding.cpp)
    // Under the style operation: "titleColor" (multi-representation), "quorUnderlined",
    // "quorOutlineEnabled", "quorOutlineColor", "quorOutlineWidth", "quorShadowEnabled",
    // "quorShadowOffsetAsString", "quorShadowBlurRadius", "quorSpaceBetweenCharacters", "opacity".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // "titleColor", "quorUnderlined", "quorOutlineEnabled", "quorOutlineColor", "quorOutlineWidth",
    // "opacity", "titleVisible", "iconVisible", "hasHighlight", "backgroundStyleToBackroundDictionary"
    // (collection), "backgroundStyle", "quorSpaceBetweenCharacters"; then the shadow keys ("quor…"
    // under the style operation, "titleShadow…" otherwise).
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

    // MARK: Exchange XML and the web export (+Exchange.cpp)
    static constexpr const char* kXMLElementName = "objButton";
    const char* XMLElementName() const override { return kXMLElementName; }
    bool canBeStoredAsXMLElement() const override { return true; }
    // The children after the card-object base's, in this order: "icon" (refId of the icon media,
    // when there is one), "iconStyle" ("visible" "1"/"0", "position" "%d"), the styled title (read
    // back as "richText", with "visible"), "buttonStyle" ("type": KXRectangleSystemButtonType for
    // every system type, KXLassoAreaShapeButtonType for a lasso, KXInvisibleShapeButtonType for the
    // other shapes; "hasHighlight"), "tint" ("color" "%.8f" × 4, opaque black when missing or not
    // convertible; "ignore"), "highlightedImageMediaRef", "imageMediaRef", "borderPath" (lasso
    // only: binary path media "<UID>_vg_borderPath", type "path"). Media are added to the export
    // context and shared through it by name or path data; images are rendered for export with the
    // hidden flag cleared and restored.
    void storeLocalPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context) override;
    // Reads the same children through the undoable setters. "hasHighlight" is read when present;
    // an unknown or missing "type" changes neither the title's visibility nor the highlight; a
    // tint with a part that is not a finite number is left as it is, others are clamped to 0…1;
    // an empty "richText" keeps the title and its style.
    void importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement& element, plat::Object* context) override;
    // The base's dictionary plus "type" "button", "style" (the style identifier), "buttonType"
    // (the current background's type, any of the thirteen) and "isHighlight" ("1"/"0").
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    // The exports write a button as its picture.
    bool shouldBeExportedAsImage() override { return true; }

    // MARK: Square button hooks that do nothing on a button
    void controlSizeWillChange() override { }
    void controlSizeDidChange() override { }

    // MARK: Geometry behaviour
    bool canBreakSizeAspectRatio() const override { return true; }
    // System style: yes; shape style: only the invisible type.
    bool canResizeHorizontally() const override;
    // Shape style: as horizontally; system style: the textured design's answer, else yes.
    bool canResizeVertically() const override;
    bool canRotate() const override { return true; }

protected:
    ~KXButtonObject() override = default;

private:
    KXButtonObjectData* data() const;
    // The title font as the control holds it.
    plat::Ref<plat::Font> currentTitleFont() const;
    // The title font converted by a trait mask and set when `flag` differs from `has`.
    void setTitleFontTrait(bool has, bool flag, uint64_t onMask, uint64_t offMask);
    // The common road of the outline switch and width: the outline rules of the text engine on
    // the title's outline attributes, applied through the primitives.
    void setTitleOutlineValue(const plat::Value& outline, const char* actionName);
    // Names the step and registers `inverse` on the support's undo manager; nothing without one.
    void registerButtonUndo(const char* actionName, std::function<void()> inverse);
    // The visibility flag of title or icon: its attribute, plus the button's visibility when the
    // other part is hidden and the background invisible.
    void setPartVisible(bool title, bool flag);

    // The outline at the start of one continuous edit (not stored).
    bool oldIsOutlineEnabled_ = false;
    float oldOutlineWidth_ = 0;
    plat::Ref<plat::Color> oldOutlineColor_;
};
