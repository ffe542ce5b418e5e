// The player's stand-in for a text-view object's live text view, and the scroll view that holds
// it, until the interactive text item works on the text-view object's own live views
// (KXNonOpaqueTextView in a KXScrollView).
//
// The text view keeps an attributed text, a selection and typing attributes, lays its text out
// with Pango (one line box as wide as the view) and answers which character lies under a point.
// Every edit is registered with the undo manager its delegate hands it, so an editing session's
// steps can be mirrored elsewhere; the delegate hears each change of text, each click and each
// raw key. Tests and scripted sessions drive it as a user would (`typeString`, `setSelection`,
// `clickAtGlyph`).
//
// The scroll view posts the four scrolling notifications around a scroll (a scroller dragged,
// a wheel turned) and the content view's bounds change in between.
#pragma once

#include "deckcore/text/KXAttributedString.h"
#include "deckcore/text/KXScrollView.h"
#include "platform/runtime/Sel.h"
#include "platform/text/TextLayout.h"
#include "platform/ui/View.h"

#include <optional>

namespace plat {
class Font;
class UndoManager;
} // namespace plat
class KXStandInTextEditor;

// Optional operations, with the answers a text view without delegate gets.
class KXTextViewDelegate {
public:
    virtual void textDidChange(KXStandInTextEditor*) { }
    virtual void textDidEndEditing(KXStandInTextEditor*) { }
    virtual plat::Range textViewWillChangeSelection(KXStandInTextEditor*, plat::Range, plat::Range proposed)
    {
        return proposed;
    }
    // A click at `location` (the text view's coordinates) that set the selection.
    virtual void textViewDidPerformClick(KXStandInTextEditor*, plat::Point) { }
    // False keeps a key from being typed.
    virtual bool textViewShouldHandleRawKeyDownEvent(KXStandInTextEditor*, plat::Event*) { return true; }
    virtual plat::UndoManager* undoManagerForTextView(KXStandInTextEditor*) { return nullptr; }

protected:
    virtual ~KXTextViewDelegate() = default;
};

class KXStandInTextEditor : public plat::View {
    QUOR_OBJECT(KXStandInTextEditor, plat::View)
public:
    static plat::Ref<KXStandInTextEditor> create(plat::Rect frame);

    bool isFlipped() const override { return true; }
    bool acceptsFirstResponder() const override { return true; }
    // Its window's first responder; without a window, as set by setFirstResponderWithoutWindow
    // (views laid over a card in a test without a display).
    bool isFirstResponder() const;
    void setFirstResponderWithoutWindow(bool flag) { firstResponderWithoutWindow_ = flag; }

    KXTextViewDelegate* delegate() const { return delegate_; }
    void setDelegate(KXTextViewDelegate* delegate) { delegate_ = delegate; }

    // MARK: Text
    const KXAttributedString& textStorage() const { return text_; }
    // Replaces the text as a program does: no undo, no delegate report; the selection is kept
    // within the new text.
    void setTextStorage(const KXAttributedString& text);
    plat::Range selectedRange() const { return selection_; }
    // Through the delegate's selection check; clamped to the text.
    void setSelectedRange(plat::Range range);
    const plat::Dictionary& typingAttributes() const { return typingAttributes_; }
    void setTypingAttributes(const plat::Dictionary& attributes) { typingAttributes_ = attributes; }
    // The font the text is laid out in: the one set with setFont, else the one the first
    // character (else the typing attributes) asks for.
    plat::Ref<plat::Font> layoutFont() const;
    plat::Font* font() const { return font_.get(); }
    void setFont(plat::Font* font);
    // The text without attributes.
    std::string string() const { return text_.string(); }
    // Replaces the text with plain text (as setTextStorage does).
    void setString(const std::string& text);
    // The room the text takes laid out at `width` (the width itself); no room for empty text.
    plat::Size sizeForWidth(double width) const;
    // The background when drawsBackground (the colour, else white), then the text, black.
    void drawRect(plat::Rect dirtyRect) override;

    // MARK: Editing (each is one registration with the undo manager when undo is allowed)
    void insertText(const std::string& text) override;
    // Removes the selection, else the character (a surrogate pair whole) before the caret.
    void deleteBackward();
    void doCommandBySelector(const plat::Sel& selector) override;
    // A key the delegate lets through is interpreted (typed, or its command performed).
    void keyDown(plat::Event* event) override;
    bool allowsUndo() const { return allowsUndo_; }
    void setAllowsUndo(bool flag) { allowsUndo_ = flag; }
    plat::UndoManager* undoManager() const;
    // Ends the typing run in progress: the next typing starts a new undo step.
    void breakUndoCoalescing() { ++undoCoalescingBreaks_; }
    int undoCoalescingBreaks() const { return undoCoalescingBreaks_; }
    // Puts back a state an undo registration kept (registered by name, so it is undoable again).
    void quorRestoreTextState(plat::Object* state);

    // MARK: Scrolling and zoom
    double quorScrollPosition() const { return scrollPosition_; }
    void setQuorScrollPosition(double position);
    plat::Size scaleFactor() const { return scaleFactor_; }
    void setScaleFactor(plat::Size factor) { scaleFactor_ = factor; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool flag) { drawsBackground_ = flag; }
    plat::Color* backgroundColor() const { return backgroundColor_.get(); }
    void setBackgroundColor(plat::Color* color);

    // MARK: Layout
    // Every character's glyph rectangle, in the view's (flipped) coordinates.
    std::vector<plat::LaidOutCharacter> laidOutCharacters() const;
    // The character whose glyph rectangle holds `point`.
    std::optional<plat::LaidOutCharacter> characterAtPoint(plat::Point point) const;

    // MARK: Scripting
    void typeString(const std::string& text);
    void setSelection(plat::Range range) { setSelectedRange(range); }
    // A click in the middle of the glyph of the character at `index`: the caret goes before it
    // and the delegate hears the click. Nothing beyond the text.
    void clickAtGlyph(uint64_t index);

protected:
    KXStandInTextEditor() = default;
    ~KXStandInTextEditor() override = default;

private:
    void replaceSelection(plat::Range range, const KXAttributedString& replacement, plat::Range newSelection);
    void registerUndoOfCurrentState();

    KXAttributedString text_;
    plat::Range selection_;
    plat::Dictionary typingAttributes_;
    KXTextViewDelegate* delegate_ = nullptr;
    bool allowsUndo_ = false;
    bool drawsBackground_ = true;
    bool firstResponderWithoutWindow_ = false;
    int undoCoalescingBreaks_ = 0;
    double scrollPosition_ = 0;
    plat::Size scaleFactor_ { 1, 1 };
    plat::Ref<plat::Color> backgroundColor_;
    plat::Ref<plat::Font> font_;
};

class KXTextScrollView : public plat::View {
    QUOR_OBJECT(KXTextScrollView, plat::View)
public:
    // A scroll view filling `frame` whose document view is a new text view of the same size.
    static plat::Ref<KXTextScrollView> create(plat::Rect frame);

    KXStandInTextEditor* documentView() const { return documentView_.get(); }
    // The clip view holding the document view; its bounds-change notification marks a scroll.
    plat::View* quorContentView() const { return contentView_.get(); }
    // The vertical scroller as a view; none is drawn by this view.
    plat::View* verticalScroller() const { return nullptr; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool flag) { drawsBackground_ = flag; }

    void willStartTrackingScroller(plat::View* scroller);
    void didFinishTrackingScroller(plat::View* scroller);
    // A scroller drag to `position` (0 top, 1 bottom): start, bounds change, end.
    void scrollToPositionWithScroller(double position);
    // A wheel turn: the wheel notifications around the move; down (negative delta) goes towards
    // the bottom, by a tenth of the text a line of delta.
    void scrollWheel(plat::Event* event) override;

protected:
    KXTextScrollView() = default;
    ~KXTextScrollView() override = default;

private:
    void setPositionPostingBoundsChange(double position);

    plat::Ref<plat::View> contentView_;
    plat::Ref<KXStandInTextEditor> documentView_;
    bool drawsBackground_ = true;
};
