// What the player asks of a text-view object and its links: the text with its attributes, the
// flags that say how the user may use it, its scroll position and selection, and the hypertext
// links its text holds. The text-view object of deckcore/text/KXSystemTextView.h answers them;
// the interactive items use nothing else of it.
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
class KXStandInTextEditor;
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

class KXSystemTextViewAttributes : public virtual KXAttribute {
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
