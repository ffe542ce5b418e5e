// The text view: a flipped view that shows and edits the text of a TextStorage through its
// LayoutManager and one TextContainer that follows the view's width.
//
//   auto view = plat::TextView::create({ 0, 0, 300, 200 });
//   view->setTypingAttributes({ { plat::FontAttributeName, font } });
//   view->insertText("Hello");            // as if typed: checks, undo, delegate, notification
//   view->setSelectedRange({ 0, 5 });
//   view->writeSelectionToPasteboard(board, plat::StringPasteboardType);
//
// Positions and ranges count UTF-16 units. Selections are clipped to the text and their ends
// moved off the second half of a surrogate pair, so a caret never stands inside a character.
//
// Editing by the user (typing, commands, paste, input methods) goes through the user-change
// checks: `rangesForUserTextChange` (nothing when the view is not editable) and
// `shouldChangeTextInRanges` (the delegate's word), then `didChangeText`, which posts
// TextDidChangeNotification. Consecutive typing and deletions make one undo step "Typing" on
// the delegate's undo manager; a selection change, a command or `breakUndoCoalescing` ends it.
//
// Key events that carry the toolkit's key event go first to the window's input-method context;
// what it takes comes back as `insertText` (a commit) and `setMarkedText`/`unmarkText` (the
// text being composed). Other keys go through the key table (`commandForKeyEvent`), else their
// characters are typed. Events made in code carry no toolkit event and skip the context.
//
// Keyed archive (class "NSTextView"): frame, flags, background colour, the text with its
// attributes, typing attributes, the container's size; a view read back has its own storage,
// manager and container.
//
// Main thread only.
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/runtime/Sel.h"
#include "platform/runtime/Value.h"
#include "platform/ui/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class AttributedString;
class Color;
class Event;
class LayoutManager;
class Pasteboard;
class TextContainer;
class TextStorage;
class TextView;
class UndoManager;

// Posted (object: the view) after each change of the text made through the view.
inline constexpr const char* TextDidChangeNotification = "NSTextDidChangeNotification";
// Posted (object: the view) at the first change after the view became first responder, and when
// it resigns after such a change.
inline constexpr const char* TextDidBeginEditingNotification = "NSTextDidBeginEditingNotification";
inline constexpr const char* TextDidEndEditingNotification = "NSTextDidEndEditingNotification";
// Posted (object: the view) after the selection changed.
inline constexpr const char* TextViewDidChangeSelectionNotification = "NSTextViewDidChangeSelectionNotification";

// Pasteboard types of styled text that the text view and its subclasses read.
inline constexpr const char* RTFPasteboardType = "NSRTFPboardType";
inline constexpr const char* RTFDPasteboardType = "NSRTFDPboardType";
inline constexpr const char* HTMLPasteboardType = "Apple HTML pasteboard type";
inline constexpr const char* TabularTextPasteboardType = "NSTabularTextPboardType";

// What the view asks and tells its delegate (not retained). Every operation answers what a view
// without a delegate does.
class TextViewDelegate {
public:
    // `strings` holds one replacement per range, or is null for a change of attributes only.
    virtual bool textViewShouldChangeTextInRanges(
        TextView*, const std::vector<Range>& /*ranges*/, const std::vector<std::string>* /*strings*/)
    {
        return true;
    }
    virtual void textDidBeginEditing(TextView*) { }
    virtual void textDidChange(TextView*) { }
    virtual void textDidEndEditing(TextView*) { }
    // The selection about to be set (already clipped); the answer is clipped again.
    virtual std::vector<Range> textViewWillChangeSelection(
        TextView*, const std::vector<Range>& /*oldRanges*/, const std::vector<Range>& newRanges)
    {
        return newRanges;
    }
    virtual void textViewDidChangeSelection(TextView*, const std::vector<Range>& /*oldRanges*/) { }
    // True when the delegate performed the command itself (the view then does nothing).
    virtual bool textViewDoCommandBySelector(TextView*, const Sel&) { return false; }
    // The undo manager of the view's edits; null: the view registers no undo.
    virtual UndoManager* undoManagerForTextView(TextView*) { return nullptr; }

protected:
    ~TextViewDelegate() = default;
};

class TextView : public View, public Coding {
    QUOR_OBJECT(TextView, View)
public:
    TextView();
    static Ref<TextView> create(Rect frame);
    // A view over `container`, its layout manager and storage (made when missing).
    static Ref<TextView> createWithTextContainer(Rect frame, TextContainer* container);
    // Sets the view up; the base constructor leaves it with an empty text system of its own.
    void initWithFrame(Rect frame, TextContainer* container = nullptr);

    // MARK: Text system
    TextStorage* textStorage() const;
    LayoutManager* layoutManager() const;
    TextContainer* textContainer() const;
    // Puts `manager` in place of the current layout manager (same storage and container), as
    // templates do to draw through a manager of their own.
    void replaceLayoutManager(LayoutManager* manager);
    // The container's origin in the view: the inset.
    Point textContainerOrigin() const;
    Size textContainerInset() const { return inset_; }
    void setTextContainerInset(Size inset);
    // The text as UTF-8; setting it replaces the text in the typing attributes (no checks, no
    // undo) and puts the caret at its end.
    std::string string() const;
    void setString(std::string_view text);

    // MARK: Flags and appearance
    bool isEditable() const { return editable_; }
    void setEditable(bool flag);
    // Turning selectable off turns editable off; turning editable on turns selectable on.
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool flag);
    bool isRichText() const { return richText_; }
    void setRichText(bool flag) { richText_ = flag; }
    bool allowsUndo() const { return allowsUndo_; }
    void setAllowsUndo(bool flag) { allowsUndo_ = flag; }
    bool drawsBackground() const { return drawsBackground_; }
    void setDrawsBackground(bool flag);
    Color* backgroundColor() const;
    void setBackgroundColor(Color* color);
    Color* insertionPointColor() const;
    void setInsertionPointColor(Color* color);
    // The caret blinks while the view is first responder of the key window; off, it stays on.
    bool insertionPointBlinks() const { return blinks_; }
    void setInsertionPointBlinks(bool flag);
    // Kept and archived; no checker marks words.
    // While on, the words the shared spell checker finds misspelled are underlined in red
    // (dotted), and found again as the text or the learned words change.
    bool isContinuousSpellCheckingEnabled() const { return spellChecking_; }
    void setContinuousSpellCheckingEnabled(bool flag);
    // The words marked as misspelled (none while checking is off), in order.
    std::vector<Range> misspelledRanges();
    bool isFlipped() const override { return true; }
    bool isOpaque() const override;

    // MARK: Sizing
    // The view follows its text's height (vertically resizable, the default) within min and max.
    bool isVerticallyResizable() const { return verticallyResizable_; }
    void setVerticallyResizable(bool flag) { verticallyResizable_ = flag; }
    bool isHorizontallyResizable() const { return horizontallyResizable_; }
    void setHorizontallyResizable(bool flag) { horizontallyResizable_ = flag; }
    Size minSize() const { return minSize_; }
    void setMinSize(Size size) { minSize_ = size; }
    Size maxSize() const { return maxSize_; }
    void setMaxSize(Size size) { maxSize_ = size; }
    // Sizes the view to its text within the limits; called after every change of the text.
    void sizeToFit();
    // Where sizeToFit ends: the frame size the text asks for (subclasses may keep it taller).
    virtual void setConstrainedFrameSize(Size size);

    // MARK: Selection
    const std::vector<Range>& selectedRanges() const { return selection_; }
    Range selectedRange() const { return selection_.front(); }
    // Clipped to the text, ends moved off surrogate halves, passed through the delegate;
    // `stillSelecting` while the mouse is down (no did-change yet).
    void setSelectedRanges(std::vector<Range> ranges, bool stillSelecting = false);
    void setSelectedRange(Range range);
    // The character whose caret place is nearest `point` (view coordinates); the text's length
    // for points past the end.
    virtual uint64_t characterIndexForPoint(Point point);
    // The caret's rectangle in view coordinates (empty when the selection is not a caret).
    Rect insertionPointRect();
    // The part of the range on its first line, in view coordinates; for an empty range the
    // caret's rectangle at its place.
    Rect firstRectForCharacterRange(Range range);

    // MARK: Marked text (what an input method is composing)
    // Replaces the marked text (else the selection) with `text`, marked, and selects
    // `selectedRange` inside it. An empty text unmarks.
    void setMarkedText(const AttributedString& text, Range selectedRange);
    void setMarkedText(std::string_view text, Range selectedRange);
    // Keeps the characters and drops the mark.
    void unmarkText();
    bool hasMarkedText() const { return marked_.length > 0; }
    // { NotFound, 0 } without marked text.
    Range markedRange() const;
    static constexpr uint64_t NotFound = INT64_MAX;

    // MARK: Typing attributes
    // What typed text gets; taken from the character before the caret when the selection moves.
    const Dictionary& typingAttributes() const { return typing_; }
    void setTypingAttributes(const Dictionary& attributes);

    // MARK: Editing
    // Typing: replaces the selection (or marked text) with `text` through the user-change checks.
    void insertText(const std::string& text) override;
    // Runs an editing command by name (insertNewline:, deleteBackward:, moveLeft:, selectAll:,
    // copy:, paste:, undo: ...); the delegate may take it first. Unknown ones go up the chain.
    void doCommandBySelector(const Sel& selector) override;
    bool respondsToCommand(const Sel& selector) const;
    // The command the key table gives a key-down event, or null: the responder's standard table
    // (`standardCommandForKeyEvent`) with the text view's own keys before it (Home and End on
    // the line, the Control shortcuts, word moves and deletions).
    static Sel commandForKeyEvent(const Event* event);
    // The commands' work, for callers that name them directly.
    void selectAll();
    void copy();
    void cut();
    void paste();
    void pasteAsPlainText();
    void breakUndoCoalescing();
    bool isCoalescingUndo() const { return coalescing_; }
    UndoManager* undoManager();

    // MARK: Fonts
    // The font panel's change: each font of the selection (or the typing font at a caret) goes
    // through `sender` as a FontConverter (FontManager.h), through the user-change checks;
    // nothing when the sender converts nothing.
    virtual void changeFont(Object* sender);

    // MARK: Finding
    // The find panel's commands, with the shared find panel's strings (FindPanel.h).
    enum : int64_t {
        FindPanelActionShowFindPanel = 1,
        FindPanelActionNext = 2, // the next match after the selection, wrapping round
        FindPanelActionPrevious = 3, // the match before the selection, wrapping round
        FindPanelActionReplaceAll = 4, // every match, as one undo step "Replace All"
        FindPanelActionReplace = 5, // the selection when it is a match
        FindPanelActionReplaceAndFind = 6,
        FindPanelActionSetFindString = 7, // the selected text becomes the find string
        FindPanelActionSelectAll = 9, // every match selected
    };
    // Answers whether it found (or replaced) something; a search that finds nothing beeps and sets
    // the panel's status "Not found". Other tags do nothing and answer false.
    bool performFindPanelAction(int64_t tag);
    // Every match of `text` in the view's text, in order, not overlapping.
    std::vector<Range> rangesOfString(std::u16string_view text, bool ignoreCase) const;

    // MARK: User-change checks
    // The selection when editable, else nothing.
    std::vector<Range> rangesForUserTextChange() const;
    std::vector<Range> rangesForUserCharacterAttributeChange() const;
    std::vector<Range> rangesForUserParagraphAttributeChange() const;
    // False when the view is not editable, else the delegate's answer; `strings` as for
    // TextViewDelegate::textViewShouldChangeTextInRanges.
    virtual bool shouldChangeTextInRanges(const std::vector<Range>& ranges, const std::vector<std::string>* strings);
    bool shouldChangeTextInRange(Range range, const std::string* string);
    // After a change made through the checks: tells the delegate, posts TextDidChangeNotification.
    virtual void didChangeText();
    // Replaces characters as the user would (checks, undo, didChangeText); answers whether it did.
    bool replaceCharactersAsUser(Range range, std::string_view text);
    // What an edit made as the user is named in the undo menu.
    enum class EditKind { Typing, Paste, Cut, Change };
    // Puts `text` (with its attributes) in place of the ranges for a user text change (the first
    // gets the text, the others are emptied); answers whether the text changed.
    bool insertAttributedStringAsUser(const AttributedString& text, EditKind kind);
    // One replacement through the user-change checks, undo (coalescing for typing), delegate and
    // notification; null `replacement` deletes. Answers false when the change was refused.
    bool editAsUser(Range range, const AttributedString* replacement, EditKind kind);

    // MARK: Pasteboard
    // The base reads and writes the plain string type and the RTF type.
    virtual std::vector<std::string> readablePasteboardTypes() const;
    virtual std::vector<std::string> writablePasteboardTypes() const;
    // The first readable type the pasteboard offers (within `restrictedTo` when given).
    virtual std::optional<std::string> preferredPasteboardTypeFromArray(
        const std::vector<std::string>& types, const std::vector<std::string>* restrictedTo) const;
    virtual bool readSelectionFromPasteboard(Pasteboard* pasteboard, const std::string& type);
    // With the preferred type the pasteboard offers.
    bool readSelectionFromPasteboard(Pasteboard* pasteboard);
    virtual bool writeSelectionToPasteboard(Pasteboard* pasteboard, const std::string& type);
    // Declares the types and writes each; answers whether any was written.
    virtual bool writeSelectionToPasteboard(Pasteboard* pasteboard, const std::vector<std::string>& types);
    // The selected text with its attributes; separate selections joined by line feeds.
    Ref<AttributedString> selectedAttributedString() const;

    // MARK: Delegate
    TextViewDelegate* delegate() const { return delegate_; }
    void setDelegate(TextViewDelegate* delegate) { delegate_ = delegate; }

    // MARK: Events and focus
    bool acceptsFirstResponder() const override { return selectable_; }
    // Told by the window as the view gains and loses first responder; answers whether it agrees.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;
    void keyDown(Event* event) override;
    void keyUp(Event* event) override;
    void flagsChanged(Event* event) override;
    // A key with Control or Command held before it reaches the key table; false by default.
    virtual bool performKeyEquivalent(Event* event);
    void mouseDown(Event* event) override;
    void mouseDragged(Event* event) override;
    void mouseUp(Event* event) override;

    // MARK: Drawing
    // Into the current context, window or not: background, the text's backgrounds and glyphs
    // for the dirty rectangle, selection, marked-text underline, caret.
    void drawRect(Rect dirtyRect) override;
    // Fills `rect` with the background colour when the view draws its background.
    virtual void drawViewBackgroundInRect(Rect rect);
    void viewDidMoveToWindow() override;

    // MARK: Archive
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;

    struct Private;

protected:
    ~TextView() override;

private:
    friend struct TextViewEditing;
    friend struct TextViewInput;

    void applySelection(std::vector<Range> ranges, bool stillSelecting, bool fromUser);
    void setSelectedRangeKeepingGoal(Range range, uint64_t anchor);
    // After the text changed: size, caret, redisplay.
    void afterEdit(Range caret);
    void recordUndo(Range range, uint64_t newLength, EditKind kind, const AttributedString* replacedByComposition);
    void registerUndoStep(UndoManager* undo, std::shared_ptr<struct TextViewUndoStep> step);
    void deleteInDirection(bool forward, bool byWord);
    // Tells the input method where the caret went.
    void selectionDidMove();
    // Starts or stops the caret's timer as blinking, editing and focus say.
    void updateBlinking();
    // The container's width made the bounds' width less the insets (when it tracks the view).
    void syncContainerWidth();
    bool shouldDrawInsertionPoint() const;
    // One rectangle per line fragment the characters cover, in view coordinates.
    std::vector<Rect> selectionRects(Range range);

    std::unique_ptr<Private> d_;
    TextViewDelegate* delegate_ = nullptr;
    std::vector<Range> selection_ { Range {} };
    Range marked_;
    Dictionary typing_;
    Size inset_;
    Size minSize_;
    Size maxSize_ { 1e7, 1e7 };
    bool editable_ = true;
    bool selectable_ = true;
    bool richText_ = true;
    bool allowsUndo_ = true;
    bool drawsBackground_ = true;
    bool blinks_ = true;
    bool spellChecking_ = false;
    bool verticallyResizable_ = true;
    bool horizontallyResizable_ = false;
    bool coalescing_ = false;
};

// What a window's input-method context was last told, for tests.
struct InputMethodStateForTesting {
    bool hasContext = false;
    bool focused = false;
    // The last cursor location given to the context, in the toolkit window's top-left space.
    int cursorX = 0, cursorY = 0, cursorWidth = 0, cursorHeight = 0;
    // The toolkit's context (a GtkIMContext), for tests that ask it as an input method would.
    void* toolkitContext = nullptr;
};
InputMethodStateForTesting inputMethodStateForTesting(const Window* window);

} // namespace plat
