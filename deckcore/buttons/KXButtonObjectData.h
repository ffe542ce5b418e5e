// The stored state of a button object. On top of the square button's control (title, font,
// flags, image position) and icon media it keeps the title's styling, the visibility of title
// and icon, the background style with its two backgrounds (made together on first use, owned by
// this data through a link that does not retain it) and a table of flag bits per button type.
//
// Flag bits: 1 highlight, 2 title visible. A change writes the same bit into all thirteen types,
// so they always agree; a type outside the table (or no type: no background) reads 0. The
// cached attributed title is dropped whenever a title style value really changes; "changed" for
// the shadow offset means not nearly equal (5e-4 relative), for the other floats any difference.
//
// Values only: the button object records undo and announces.
#pragma once

#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/controls/KXSystemObjectData.h"

// The style identifiers (KXButtonObjectSystemBackgroundStyle, KXButtonObjectShapeBackgroundStyle)
// are in KXButtonObjectAttributes.h.
// Spelled so in stored stacks.
inline constexpr const char* KXButtonBackgroundDictionaryKey = "backgroundStyleToBackroundDictionary";

class KXButtonObjectData : public KXSystemSquareButtonData {
    QUOR_OBJECT(KXButtonObjectData, KXSystemSquareButtonData)
public:
    KXButtonObjectData() = default;

    static const std::vector<std::string>& allButtonTypes();

    // Opaque black on the first read when unset, and kept.
    plat::Color* titleColor();
    void setTitleColor(plat::Color* color);
    bool isQuorUnderlined() const { return underlined_; }
    void setQuorUnderlined(bool flag);
    bool isQuorOutlineEnabled() const { return outlineEnabled_; }
    void setQuorOutlineEnabled(bool flag);
    plat::Color* quorOutlineColor() const { return outlineColor_.get(); }
    void setQuorOutlineColor(plat::Color* color);
    float quorOutlineWidth() const { return outlineWidth_; }
    void setQuorOutlineWidth(float width);
    bool isTitleShadowEnabled() const { return titleShadowEnabled_; }
    void setTitleShadowEnabled(bool flag);
    plat::Size titleShadowOffset() const { return titleShadowOffset_; }
    void setTitleShadowOffset(plat::Size offset);
    std::string titleShadowOffsetAsString() const;
    void setTitleShadowOffsetAsString(const std::string& text);
    float titleShadowBlurRadius() const { return titleShadowBlurRadius_; }
    void setTitleShadowBlurRadius(float radius);
    float quorSpaceBetweenCharacters() const { return spaceBetweenCharacters_; }
    void setQuorSpaceBetweenCharacters(float space);

    bool isIconVisible() const { return iconVisible_; }
    void setIconVisible(bool flag) { iconVisible_ = flag; }
    bool contentOverlapsBackground() const { return contentOverlapsBackground_; }
    void setContentOverlapsBackground(bool flag) { contentOverlapsBackground_ = flag; }
    bool isHiddenInEditor() const { return hiddenInEditor_; }
    void setHiddenIEditor(bool flag) { hiddenInEditor_ = flag; }

    // One of the two styles, or empty (no background).
    const std::string& backgroundStyle() const { return backgroundStyle_; }
    void setBackgroundStyle(const std::string& style) { backgroundStyle_ = style; }
    // Style -> background, made on first use with both styles.
    const plat::Dictionary& backgroundStyleToBackroundDictionary() { return backgroundsValue().asDictionary(); }
    void setBackgroundStyleToBackroundDictionary(const plat::Dictionary& dictionary);
    // The same dictionary as a value that shares it: what storing reads, without a copy.
    const plat::Value& backgroundsValue();
    // The entry of the current style; null without one.
    KXButtonObjectBackground* background();
    // The current background's type; empty without a background.
    std::string buttonType() { return std::string(buttonTypeName()); }

    const plat::Dictionary& buttonTypeToButtonFlagsMaskDictionary();
    uint32_t buttonFlagsMaskForButtonType(std::string_view type);
    bool hasHighlightForButtonType(std::string_view type) { return buttonFlagsMaskForButtonType(type) & 1; }
    bool isTitleVisibleForButtonType(std::string_view type) { return buttonFlagsMaskForButtonType(type) & 2; }
    bool hasHighlight() { return hasHighlightForButtonType(buttonTypeName()); }
    void setHasHighlight(bool flag) { setFlagBit(1, flag); }
    bool isTitleVisible() { return isTitleVisibleForButtonType(buttonTypeName()); }
    void setTitleVisible(bool flag) { setFlagBit(2, flag); }

    // The current background's size (zero without one); nearly equal sizes are left alone.
    plat::Size size();
    plat::Size backgroundSize() { return size(); }
    void setSize(plat::Size size);
    std::string sizeAsString() { return KXSizeText(size()); }
    void setSizeAsString(const std::string& text);

    // The natural size of title and icon laid out as `visualIconPosition` says, measured with the
    // control's font (Pango), plus the bezel's margins when bordered.
    plat::Size contentSize();
    // The title's rectangle in `bounds` as the content cell lays it out (the icon at
    // `visualIconPosition`); an empty title is laid out as one blank.
    plat::Rect titleRectForBounds(plat::Rect bounds);
    // Zero for a zero background; else the larger of background and content in each dimension.
    plat::Size sizeIncludingContent();
    // Both visible: the control's image position; only the icon: 1; icon hidden: 0.
    int64_t visualIconPosition();

    plat::Object* cachedAttributedTitle() const { return cachedAttributedTitle_.get(); }
    void setCachedAttributedTitle(plat::Object* title);
    // The outline width kept while the outline is off (a number), or null.
    const plat::Value& cachedUnusedOutlineWidthValue() const { return cachedUnusedOutlineWidth_; }
    void setCachedUnusedOutlineWidthValue(const plat::Value& value) { cachedUnusedOutlineWidth_ = value; }

    // The object that uses this data; the backgrounds find their button through it.
    KXNode* buttonObjectForButtonObjectBackground(const KXButtonObjectBackground* background) const;

    plat::Dictionary nodeDataKeysToNodeKeysMap() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // The keys of the whole chain depend on the pass's operation only (a style leaves the
    // identity out), never on the button's state.
    const plat::Class* extraClassWithFixedStoringKeys() const override { return &classObject(); }

protected:
    ~KXButtonObjectData() override;

private:
    static std::string KXSizeText(plat::Size size);
    // buttonType without a string made: valid while the current background keeps its type.
    std::string_view buttonTypeName();
    void setFlagBit(uint32_t bit, bool flag);
    void titleStyleChanged() { cachedAttributedTitle_ = nullptr; }

    plat::Ref<plat::Color> titleColor_;
    bool underlined_ = false;
    bool outlineEnabled_ = false;
    plat::Ref<plat::Color> outlineColor_;
    float outlineWidth_ = 0;
    bool titleShadowEnabled_ = false;
    plat::Size titleShadowOffset_;
    float titleShadowBlurRadius_ = 0;
    float spaceBetweenCharacters_ = 0;
    bool iconVisible_ = false;
    bool contentOverlapsBackground_ = false;
    bool hiddenInEditor_ = false;
    std::string backgroundStyle_;
    plat::Value backgrounds_; // a dictionary once made
    std::optional<plat::Dictionary> flags_;
    plat::Ref<plat::Object> cachedAttributedTitle_;
    plat::Value cachedUnusedOutlineWidth_;
};
