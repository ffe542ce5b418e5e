// What the player's interactive text item works on until it moves onto the text-view object's
// live views: a card object that keeps its text (UTF-16 runs), selection, scroll position and
// links in itself, not stored, with views of its own (KXTextScrollView over the Pango-only
// KXNonOpaqueTextView). Text changes are undoable on the object's undo manager. The text-view
// object of deckcore/text/KXSystemTextView.h replaces it; the links and their lookup below make
// way for the stack's hypertext links.
#pragma once

#include "deckcore/node/KXAttribute.h"
#include "deckcore/text/KXAttributedString.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

#include <string>

namespace plat {
class Color;
class View;
} // namespace plat
class KXNonOpaqueTextView;
class KXTextScrollView;

// A link of a text to actions: clicking its title runs the link's click actions.
class KXHypertextLink : public plat::Object {
    QUOR_OBJECT(KXHypertextLink, plat::Object)
public:
    KXHypertextLink() = default;
    explicit KXHypertextLink(std::string title)
        : title_(std::move(title))
    {
    }
    // The linked text.
    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }

protected:
    ~KXHypertextLink() override = default;

private:
    std::string title_;
};

class KXStandInTextViewAttributes : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isSelectable() = 0;
    virtual bool isEditable() = 0;
    virtual bool hasVerticalScroller() = 0;
    virtual bool isScrollable() = 0;
    virtual bool isRotatableText() = 0;

    virtual KXAttributedString quorText() = 0;
    // Undoable on the object's undo manager.
    virtual void setQuorText(const KXAttributedString& text) = 0;
    // The attributes new text takes: those of the first character, else the ones last applied.
    virtual plat::Dictionary quorTextAttributes() = 0;
    // Gives the whole text these attributes, and keeps them for text typed into an empty text.
    virtual void applyQuorTextAttributesDictionary(const plat::Dictionary& attributes) = 0;
    // 0 shows the top of the text, 1 its bottom.
    virtual double verticalScrollPosition() = 0;
    virtual void setVerticalScrollPosition(double position) = 0;
    virtual plat::Range selectedRange() = 0;
    virtual void setSelectedRange(plat::Range range) = 0;
    virtual plat::Color* backgroundColor() = 0;
    virtual void setBackgroundColor(plat::Color* color) = 0;

    // The object's own view (a scroll view over its text view), laid out as the card draws the
    // object; the items map points into it while the object is inactive.
    virtual KXTextScrollView* quorSystemView() = 0;
    // A new live duplicate of the object's view, showing its text, until it is removed.
    virtual plat::Ref<KXTextScrollView> addDuplicateQuorSystemView() = 0;
    virtual void removeDuplicateQuorSystemView(KXTextScrollView* duplicate) = 0;
};

class KXHypertextLinkContainerAttributes : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The link covering the character at `position` of `text` (UTF-16 index), or null; `start`
    // (may be null) receives where the link's title starts.
    virtual KXHypertextLink* hypertextLinkAtPositionInTextStartPosition(
        uint64_t position, const KXAttributedString& text, uint64_t* start)
        = 0;
};

#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXGenericFontAttributes.h"
#include "deckcore/text/KXNonOpaqueTextView.h"

#include <vector>

class KXStandInTextView : public KXConcreteCardObject,
                          public KXStandInTextViewAttributes,
                          public KXHypertextLinkContainerAttributes,
                          public KXGenericFontAttributes {
    QUOR_OBJECT(KXStandInTextView, KXConcreteCardObject)
public:
    KXStandInTextView() = default;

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
    ~KXStandInTextView() override = default;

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
