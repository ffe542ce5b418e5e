// A text-view object on a card: styled text in a scrollable view, which the user may select,
// edit and scroll in the player as its flags allow, and whose text may hold hypertext links.
//
// This form keeps its text, selection, scroll position and links in the object itself (they are
// not stored with the stack yet: stored text views load with KXSystemTextViewData's settings and
// an empty text). It answers what the player's interactive text item asks of it; text changes are
// undoable on the object's undo manager. Its views are KXTextScrollView over KXStandInTextEditor:
// one of its own, laid out as the card shows the object, and live duplicates for editing.
#pragma once

#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXGenericFontAttributes.h"
#include "deckcore/text/KXStandInTextEditor.h"
#include "deckcore/text/KXSystemTextViewAttributes.h"

#include <vector>

class KXSystemTextView : public KXConcreteCardObject,
                         public KXSystemTextViewAttributes,
                         public KXHypertextLinkContainerAttributes,
                         public KXGenericFontAttributes {
    QUOR_OBJECT(KXSystemTextView, KXConcreteCardObject)
public:
    KXSystemTextView() = default;

    plat::Dictionary defaultUnitClassNames() const override;
    // The player's item: live editing over the card.
    plat::Object* queryInteractivePlayerItem() override;
    // The flags are a text view's, the rotation flag included: rotated text is not edited live.
    bool canBeRotatable() override { return true; }

    // MARK: Settings
    bool isSelectable() override { return selectable_; }
    void setSelectable(bool flag) { selectable_ = flag; }
    bool isEditable() override { return editable_; }
    void setEditable(bool flag) { editable_ = flag; }
    bool hasVerticalScroller() override { return hasVerticalScroller_; }
    void setHasVerticalScroller(bool flag) { hasVerticalScroller_ = flag; }
    bool isScrollable() override { return scrollable_; }
    void setScrollable(bool flag) { scrollable_ = flag; }
    bool isRotatableText() override { return rotatableText_; }
    void setRotatableText(bool flag) { rotatableText_ = flag; }

    // MARK: Text
    KXAttributedString quorText() override { return text_; }
    void setQuorText(const KXAttributedString& text) override;
    plat::Dictionary quorTextAttributes() override;
    void applyQuorTextAttributesDictionary(const plat::Dictionary& attributes) override;
    double verticalScrollPosition() override { return scrollPosition_; }
    void setVerticalScrollPosition(double position) override;
    plat::Range selectedRange() override { return selection_; }
    void setSelectedRange(plat::Range range) override;
    plat::Color* backgroundColor() override { return backgroundColor_.get(); }
    void setBackgroundColor(plat::Color* color) override { backgroundColor_ = color; }
    // MARK: Font (the first character's "NSFontName" and "NSFontSize" as a font; without text,
    // the attributes new text takes)
    // The size of the text's first character (12 without text or size), and a new size for all
    // of it (undoable; ignored unless finite and positive).
    float quorFontSize() override;
    void setQuorFontSize(float size) override;
    // The family's face closest to regular at that size (null without an installed family).
    plat::Ref<plat::Font> quorFont() override;
    std::string quorFontFamily() override;
    bool isQuorBold() override;
    bool isQuorItalic() override;
    bool isQuorCondensed() override;
    bool isQuorExpanded() override;
    // The font's family and size for all of the text (undoable). The text keeps only a family
    // and a size, so trait changes and the font panel's operations change nothing here.
    void setQuorFont(plat::Font* font) override;
    void setQuorFontFamily(const std::string& family) override;
    plat::Ref<plat::Font> fontForSystemFontPanelIsMultiple(bool* multiple) override;

    // MARK: Links
    // `range` (UTF-16) of the text is the title of `link`.
    void addHypertextLink(KXHypertextLink* link, plat::Range range);
    KXHypertextLink* hypertextLinkAtPositionInTextStartPosition(
        uint64_t position, const KXAttributedString& text, uint64_t* start) override;

    // MARK: Views
    KXTextScrollView* quorSystemView() override;
    plat::Ref<KXTextScrollView> addDuplicateQuorSystemView() override;
    void removeDuplicateQuorSystemView(KXTextScrollView* duplicate) override;
    const std::vector<plat::Ref<KXTextScrollView>>& duplicateViews() const { return duplicates_; }

protected:
    ~KXSystemTextView() override = default;

private:
    plat::Size objectSize();
    void fillView(KXTextScrollView* view);

    bool selectable_ = true;
    bool editable_ = true;
    bool hasVerticalScroller_ = false;
    bool scrollable_ = false;
    bool rotatableText_ = false;
    KXAttributedString text_;
    // The attributes text typed into an empty text takes.
    plat::Dictionary emptyTextAttributes_;
    plat::Range selection_;
    double scrollPosition_ = 0;
    plat::Ref<plat::Color> backgroundColor_;
    struct Link {
        plat::Ref<KXHypertextLink> link;
        plat::Range range;
    };
    std::vector<Link> links_;
    plat::Ref<KXTextScrollView> ownView_;
    std::vector<plat::Ref<KXTextScrollView>> duplicates_;
};
