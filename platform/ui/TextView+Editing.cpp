// The text view's selection, marked text, typing, commands, typing undo and mouse selection.
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/UTF8.h"
#include "platform/ui/Event.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/TextView.h"
#include "platform/ui/TextViewPrivate.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <glib.h>
#include <map>
#include <memory>

namespace plat {

using textview::clip;
using textview::isHighSurrogate;
using textview::isLowSurrogate;

// What one undoable change of the text needs to be taken back: the characters it covers now and
// what they replaced. Typing grows one of these while it coalesces.
struct TextViewUndoStep {
    // Counted in the text as it stands after the change, so it fits only while later edits are
    // either merged into the step or undone before it.
    Range range;
    // Kept with attributes, so that undoing brings back the styling along with the characters.
    Ref<AttributedString> replaced;
};

// Stateless helpers behind the caret commands, deletions and click selection. Indices are UTF-16
// units, as in the text storage; the functions that take a string do not touch the view.
struct TextViewEditing {
    // Steps over a surrogate pair as one character, so a caret is not left inside it: with a pair
    // at 1 and 2, index 1 goes to 3. At or past the end it stays at the text's length.
    static uint64_t nextBoundary(const std::u16string& s, uint64_t i)
    {
        if (i >= s.size()) return s.size();
        if (isHighSurrogate(s[i]) && i + 1 < s.size() && isLowSurrogate(s[i + 1])) return i + 2;
        return i + 1;
    }
    // The mirror of nextBoundary: with a pair at 1 and 2, index 3 goes to 1. An index past the end
    // is first brought back to the end, and 0 stays 0.
    static uint64_t previousBoundary(const std::u16string& s, uint64_t i)
    {
        if (i == 0) return 0;
        i = std::min<uint64_t>(i, s.size());
        if (i >= 2 && isLowSurrogate(s[i - 1]) && isHighSurrogate(s[i - 2])) return i - 2;
        return i - 1;
    }
    // The index must be below the length. A pair is joined into one code point: D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner is returned as it
    // is.
    static char32_t codePointAt(const std::u16string& s, uint64_t i)
    {
        char16_t c = s[i];
        if (isHighSurrogate(c) && i + 1 < s.size() && isLowSurrogate(s[i + 1]))
            return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00);
        return c;
    }
    // Both apostrophes, straight and typographic, count as part of a word, so "don't" is passed
    // over in one move. The index must be below the length.
    static bool isWordCharacter(const std::u16string& s, uint64_t i)
    {
        char32_t c = codePointAt(s, i);
        return g_unichar_isalnum(gunichar(c)) || c == '_' || c == '\'' || c == 0x2019;
    }
    // Skips what lies before the next word, then the word itself, and stops right after it: in
    // "foo, bar" index 0 goes to 3, and 3 goes to 8.
    static uint64_t wordForward(const std::u16string& s, uint64_t i)
    {
        while (i < s.size() && !isWordCharacter(s, i)) i = nextBoundary(s, i);
        while (i < s.size() && isWordCharacter(s, i)) i = nextBoundary(s, i);
        return i;
    }
    // Looks at the character before the index, so it stops on a word's first character: in "foo,
    // bar" index 8 goes to 5, and 5 goes to 0.
    static uint64_t wordBackward(const std::u16string& s, uint64_t i)
    {
        while (i > 0 && !isWordCharacter(s, previousBoundary(s, i))) i = previousBoundary(s, i);
        while (i > 0 && isWordCharacter(s, previousBoundary(s, i))) i = previousBoundary(s, i);
        return i;
    }
    // The line separator U+2028 is not listed, so a break inserted by insertLineBreak: stays
    // inside its paragraph.
    static bool isParagraphEnd(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2029; }
    // Walks back until the unit before the index ends a paragraph; the result is the first index
    // after that end, or 0.
    static uint64_t paragraphStart(const std::u16string& s, uint64_t i)
    {
        i = std::min<uint64_t>(i, s.size());
        while (i > 0 && !isParagraphEnd(s[i - 1])) --i;
        return i;
    }
    // Stops on the terminator, not after it, or at the text's length for the last paragraph.
    // Callers that want the terminator included step over it themselves.
    static uint64_t paragraphEnd(const std::u16string& s, uint64_t i)
    {
        while (i < s.size() && !isParagraphEnd(s[i])) ++i;
        return i;
    }

    // The characters of the line fragment holding the caret at `index` (a caret at the end of a
    // wrapped line belongs to the line it ends when `beforeEnd`).
    static Range lineCharacters(TextView& view, uint64_t index)
    {
        const std::u16string& s = view.d_->storage->characters();
        LayoutManager* manager = view.d_->manager.get();
        if (s.empty()) return {};
        // A caret at the very end has no character of its own, so the last character is used to
        // find its line.
        uint64_t probe = std::min<uint64_t>(index, s.size() - 1);
        // After a final line break the caret stands on an empty line that holds no character:
        // "ab\n" with index 3 gives the empty range at 3, not the line of "ab".
        if (index == s.size() && isParagraphEnd(s[probe])) return { s.size(), 0 };
        // The layout manager finds lines by glyph, so the character is turned into a glyph, the
        // glyph into its line's glyph range, and that range back into characters.
        Range glyph = manager->glyphRangeForCharacterRange({ probe, 1 });
        Range line;
        manager->lineFragmentRectForGlyphAtIndex(glyph.location, &line);
        return manager->characterRangeForGlyphRange(line);
    }

    static uint64_t lineStart(TextView& view, uint64_t index) { return lineCharacters(view, index).location; }
    static uint64_t lineEnd(TextView& view, uint64_t index)
    {
        const std::u16string& s = view.d_->storage->characters();
        Range line = lineCharacters(view, index);
        uint64_t end = std::min<uint64_t>(line.end(), s.size());
        // The caret goes before the line break, not after it. With "ab\r\n" the end drops from 4
        // to 3 for the \n and then to 2 for the \r, so the pair is not split.
        if (end > line.location && isParagraphEnd(s[end - 1])) {
            --end;
            if (end > line.location && s[end] == u'\n' && s[end - 1] == u'\r') --end;
        }
        return end;
    }

    // The caret one line up (`direction` −1) or down (+1), keeping the goal column.
    static uint64_t verticalMove(TextView& view, uint64_t index, int direction)
    {
        uint64_t length = view.d_->storage->length();
        // insertionPointRect works from the current selection, so a caret at the index is put
        // there for the measurement. It is assigned directly, not through applySelection, so
        // neither the delegate nor observers hear of it; it must be put back before returning.
        std::vector<Range> saved = view.selection_;
        view.selection_ = { Range { index, 0 } };
        Rect caret = view.insertionPointRect();
        view.selection_ = saved;
        // The column is remembered at the first vertical move and reused by the following ones, so
        // that passing a short line does not pull the caret left for good. performMove and
        // setSelectedRanges discard it.
        if (!view.d_->hasGoalX) {
            view.d_->goalX = caret.origin.x;
            view.d_->hasGoalX = true;
        }
        // One point beyond the caret's edge falls in the neighbouring line: a caret from y 20 to
        // 35 probes 19 going up and 36 going down.
        double y = direction < 0 ? caret.origin.y - 1 : caret.maxY() + 1;
        // Up from the first line goes to the start of the text, and down from the last line to its
        // end.
        if (y < view.textContainerOrigin().y) return 0;
        Rect used = view.d_->manager->usedRectForTextContainer(view.d_->container.get());
        if (y >= used.maxY() + view.textContainerOrigin().y) return length;
        return view.characterIndexForPoint(Point(view.d_->goalX, y));
    }

    using Mover = uint64_t (*)(TextView&, uint64_t);
    // A move maps one caret index to another and leaves the selection alone; performMove decides
    // which index goes in and what becomes of the result.
    struct Move {
        Mover move;
        bool vertical;
        // Which end of a selection a plain move starts from: −1 the start, +1 the end, 0 the
        // direction's own end.
        int collapseTo;
    };

    // Keys are command names without the colon and without the "AndModifySelection" ending.
    // performMove and respondsToCommand both look names up here, so one new entry provides the
    // plain and the extending command together. The table is built on first use.
    static const std::map<std::string, Move>& moves()
    {
        static const std::map<std::string, Move> table = {
            { "moveLeft",
                { [](TextView& v, uint64_t i) { return previousBoundary(v.d_->storage->characters(), i); }, false,
                    -1 } },
            { "moveBackward",
                { [](TextView& v, uint64_t i) { return previousBoundary(v.d_->storage->characters(), i); }, false,
                    -1 } },
            { "moveRight",
                { [](TextView& v, uint64_t i) { return nextBoundary(v.d_->storage->characters(), i); }, false, 1 } },
            { "moveForward",
                { [](TextView& v, uint64_t i) { return nextBoundary(v.d_->storage->characters(), i); }, false, 1 } },
            { "moveWordLeft",
                { [](TextView& v, uint64_t i) { return wordBackward(v.d_->storage->characters(), i); }, false, 0 } },
            { "moveWordBackward",
                { [](TextView& v, uint64_t i) { return wordBackward(v.d_->storage->characters(), i); }, false, 0 } },
            { "moveWordRight",
                { [](TextView& v, uint64_t i) { return wordForward(v.d_->storage->characters(), i); }, false, 0 } },
            { "moveWordForward",
                { [](TextView& v, uint64_t i) { return wordForward(v.d_->storage->characters(), i); }, false, 0 } },
            { "moveUp", { [](TextView& v, uint64_t i) { return verticalMove(v, i, -1); }, true, -1 } },
            { "moveDown", { [](TextView& v, uint64_t i) { return verticalMove(v, i, 1); }, true, 1 } },
            { "moveToBeginningOfLine", { &lineStart, false, -1 } },
            { "moveToLeftEndOfLine", { &lineStart, false, -1 } },
            { "moveToEndOfLine", { &lineEnd, false, 1 } },
            { "moveToRightEndOfLine", { &lineEnd, false, 1 } },
            { "moveToBeginningOfParagraph",
                { [](TextView& v, uint64_t i) { return paragraphStart(v.d_->storage->characters(), i); }, false, -1 } },
            { "moveToEndOfParagraph",
                { [](TextView& v, uint64_t i) { return paragraphEnd(v.d_->storage->characters(), i); }, false, 1 } },
            { "moveToBeginningOfDocument", { [](TextView&, uint64_t) { return uint64_t(0); }, false, -1 } },
            { "moveToEndOfDocument",
                { [](TextView& v, uint64_t) { return uint64_t(v.d_->storage->length()); }, false, 1 } },
        };
        return table;
    }

    // Runs a caret command by its full name and answers false, with nothing changed, for a name
    // that is not in the table, so that doCommandBySelector can try its other commands.
    static bool performMove(TextView& view, const std::string& name)
    {
        static const std::string suffix = "AndModifySelection:";
        // Both forms reduce to one key: "moveLeft:" and "moveLeftAndModifySelection:" become
        // "moveLeft", and the ending decides whether the selection is extended.
        bool modify = name.size() > suffix.size() && name.ends_with(suffix);
        std::string base = modify ? name.substr(0, name.size() - suffix.size())
                                  : (name.ends_with(":") ? name.substr(0, name.size() - 1) : name);
        auto it = moves().find(base);
        if (it == moves().end()) return false;
        const Move& m = it->second;
        if (!m.vertical) view.d_->hasGoalX = false;
        Range sel = view.selectedRange();
        uint64_t anchor = view.d_->anchor;
        // The anchor has to be one end of the range for the other end to move; if it is neither,
        // the start is taken.
        if (anchor != sel.location && anchor != sel.end()) anchor = sel.location;
        if (modify) {
            // The end opposite the anchor moves, and it may cross over: anchor 5 with {5, 1}
            // selected and a move to 2 gives {2, 3}, still anchored at 5.
            uint64_t moving = anchor == sel.location ? sel.end() : sel.location;
            uint64_t to = m.move(view, moving);
            Range next { std::min(anchor, to), std::max(anchor, to) - std::min(anchor, to) };
            view.setSelectedRangeKeepingGoal(next, anchor);
            return true;
        }
        uint64_t to;
        // Left and right with a selection go to its edge and no further: with {2, 3} selected,
        // left gives 2 and right gives 5.
        if (sel.length > 0 && m.collapseTo != 0
            && (base == "moveLeft" || base == "moveRight" || base == "moveBackward" || base == "moveForward"))
            to = m.collapseTo < 0 ? sel.location : sel.end();
        else
            to = m.move(view, m.collapseTo > 0 ? sel.end() : sel.location);
        view.setSelectedRangeKeepingGoal({ to, 0 }, to);
        return true;
    }
};

// MARK: Selection

namespace {

// Turns arbitrary ranges into a valid selection: inside the text, not splitting a surrogate pair,
// and with at least one range. Several ranges come out sorted and apart from each other, while a
// single range may be an empty caret.
std::vector<Range> normalisedSelection(const std::u16string& text, std::vector<Range> ranges)
{
    uint64_t total = text.size();
    std::vector<Range> out;
    for (Range r : ranges) {
        r = clip(r, total);
        uint64_t start = textview::characterBoundary(text, r.location);
        uint64_t end = r.end();
        // A range ending inside a pair takes the whole character; a caret stays before it.
        if (r.length > 0 && end < total && end > 0 && isLowSurrogate(text[end]) && isHighSurrogate(text[end - 1]))
            ++end;
        if (r.length == 0) end = start;
        out.push_back({ start, end - start });
    }
    if (out.size() > 1) {
        std::sort(out.begin(), out.end(), [](const Range& a, const Range& b) { return a.location < b.location; });
        std::vector<Range> merged;
        for (const Range& r : out) {
            // Carets are dropped from a selection of several ranges; if there is nothing else, the
            // lowest one survives below.
            if (r.length == 0) continue;
            // Ranges that merely touch are joined as well: {0, 2} and {2, 1} become {0, 3}.
            if (!merged.empty() && r.location <= merged.back().end()) {
                uint64_t end = std::max(merged.back().end(), r.end());
                merged.back().length = end - merged.back().location;
            } else {
                merged.push_back(r);
            }
        }
        out = merged.empty() ? std::vector<Range> { out.front() } : merged;
    }
    if (out.empty()) out.push_back({ 0, 0 });
    return out;
}

} // namespace

// The entry point for selections that do not come from vertical moves, hence the remembered column
// is discarded. With stillSelecting the change notices are held back, and mouseUp sends them.
void TextView::setSelectedRanges(std::vector<Range> ranges, bool stillSelecting)
{
    d_->hasGoalX = false;
    applySelection(std::move(ranges), stillSelecting, true);
}

void TextView::setSelectedRange(Range range) { setSelectedRanges({ range }); }

void TextView::setSelectedRangeKeepingGoal(Range range, uint64_t anchor)
{
    applySelection({ range }, false, true);
    // Set after applySelection, which resets the anchor to the start of the first range.
    d_->anchor = anchor;
}

// The path on which a new selection takes effect. With fromUser the delegate may alter the
// proposal, the typing step ends and the typing attributes are picked up again; afterEdit passes
// false so that an edit does none of this. Change notices go out in both cases.
void TextView::applySelection(std::vector<Range> ranges, bool stillSelecting, bool fromUser)
{
    const std::u16string& text = d_->storage->characters();
    std::vector<Range> next = normalisedSelection(text, std::move(ranges));
    std::vector<Range> old = selection_;
    if (delegate_ && fromUser)
        next = normalisedSelection(text, delegate_->textViewWillChangeSelection(this, old, next));
    bool changed = next != old;
    selection_ = next;
    d_->anchor = selection_.front().location;
    // The anchor has been reset even when the ranges are the same, so callers that need another
    // anchor set it after this call.
    if (!changed) return;
    if (fromUser) {
        breakUndoCoalescing();
        // Typing goes on in the attributes of the character before the caret (the first
        // character of a selection).
        Range first = selection_.front();
        // A caret at 5 takes the attributes of character 4, a caret at 0 those of character 0, and
        // a selection {3, 2} those of character 3. In an empty text the typing attributes stay as
        // they are.
        uint64_t from = first.length > 0 ? first.location : (first.location > 0 ? first.location - 1 : 0);
        if (from < text.size() && !hasMarkedText()) typing_ = d_->storage->attributesAtIndex(from);
    }
    // The caret is shown at once after a move, whatever phase its blinking was in.
    d_->caretOn = true;
    setNeedsDisplay(true);
    selectionDidMove();
    if (stillSelecting) return;
    if (delegate_) delegate_->textViewDidChangeSelection(this, old);
    NotificationCenter::defaultCenter().postNotificationName(TextViewDidChangeSelectionNotification, this);
}

// Takes a point in the view's coordinates. Points above the text give 0, and points below it or
// not finite give the length.
uint64_t TextView::characterIndexForPoint(Point point)
{
    uint64_t length = d_->storage->length();
    if (length == 0 || !ui::finite(point.x) || !ui::finite(point.y)) return length == 0 ? 0 : length;
    // The width must be current before the layout is asked about its extent, because the line
    // breaks depend on it.
    syncContainerWidth();
    Point origin = textContainerOrigin();
    Point p(point.x - origin.x, point.y - origin.y);
    LayoutManager* manager = d_->manager.get();
    Rect used = manager->usedRectForTextContainer(d_->container.get());
    if (p.y >= used.maxY()) return length;
    if (p.y < 0) return 0;
    uint64_t index = manager->characterIndexForPoint(p, d_->container.get());
    // The index is moved to a character boundary, so a click cannot put the caret inside a
    // surrogate pair.
    return textview::characterBoundary(d_->storage->characters(), std::min(index, length));
}

// MARK: Marked text

void TextView::setMarkedText(std::string_view text, Range selectedRange)
{
    setMarkedText(*AttributedString::createWithUTF8(text, typing_), selectedRange);
}

// Shows text that is still being composed. The first call replaces the first selected range, and
// later calls replace the previous composition. No undo step is recorded here: what the first call
// replaced is kept in markedReplaced, and editAsUser uses it on commit. Selecting "ab", composing
// "k" and then "ka", and committing gives one step that brings back "ab".
void TextView::setMarkedText(const AttributedString& text, Range selectedRange)
{
    Range target = hasMarkedText() ? marked_ : selection_.front();
    if (!editable_) return;
    if (!hasMarkedText()) {
        // With no composition under way an empty text has nothing to start, and the selection must
        // not be deleted for it.
        if (!text.length()) return;
        breakUndoCoalescing();
        // Copied before the storage changes, while the replaced characters are still there.
        d_->markedReplaced = d_->storage->attributedSubstringFromRange(target);
    }
    std::string utf8 = text.string();
    if (!shouldChangeTextInRange(target, &utf8)) return;
    auto replacement = MutableAttributedString::createWithAttributedString(text);
    // The text takes the typing attributes in place of any that came with it.
    replacement->setAttributes(typing_, { 0, replacement->length() });
    d_->storage->replaceCharactersInRange(target, *replacement);
    marked_ = { target.location, replacement->length() };
    // The given selection counts from the start of the marked text, so it is limited to that
    // length here and shifted by the target's location below.
    Range inside = clip(selectedRange, marked_.length);
    if (marked_.length == 0) {
        // An empty composition takes its characters away and ends.
        marked_ = {};
        d_->markedReplaced = nullptr;
    }
    afterEdit({ target.location + inside.location, inside.length });
}

// The composed characters stay in the text as ordinary ones; the mark and the remembered
// replacement go.
void TextView::unmarkText()
{
    if (!hasMarkedText()) return;
    marked_ = {};
    d_->markedReplaced = nullptr;
    setNeedsDisplay(true);
}

// An empty mark is reported as NotFound, since location 0 would be a real place in the text.
Range TextView::markedRange() const { return marked_.length ? marked_ : Range { NotFound, 0 }; }

// MARK: Typing attributes

void TextView::setTypingAttributes(const Dictionary& attributes) { typing_ = attributes; }

// MARK: Editing

bool TextView::editAsUser(Range range, const AttributedString* replacement, EditKind kind)
{
    // The common route for changes made as the user: ask for permission, record undo, announce the
    // first edit, change the storage, place the caret, report the change. A null replacement
    // deletes the range. False means that permission was refused; a change with nothing to remove
    // or insert answers true.
    const std::u16string& chars = d_->storage->characters();
    range = clip(range, chars.size());
    std::string utf8 = replacement ? replacement->string() : std::string();
    if (!shouldChangeTextInRange(range, &utf8)) return false;
    uint64_t newLength = replacement ? replacement->length() : 0;
    if (range.length == 0 && newLength == 0) return true;

    // Marked characters give way to the commit; what they stand in for is what the step undoes.
    Ref<AttributedString> replacedByComposition;
    if (hasMarkedText()) {
        replacedByComposition = d_->markedReplaced;
        marked_ = {};
        d_->markedReplaced = nullptr;
    }
    // Recorded before the storage changes, because the step copies the characters about to be
    // replaced.
    recordUndo(range, newLength, kind, replacedByComposition.get());
    // The begin notice goes out once per stay in focus; becomeFirstResponder and
    // resignFirstResponder reset the flag.
    if (!d_->editedSinceFocus) {
        d_->editedSinceFocus = true;
        if (delegate_) delegate_->textDidBeginEditing(this);
        NotificationCenter::defaultCenter().postNotificationName(TextDidBeginEditingNotification, this);
    }
    if (replacement)
        d_->storage->replaceCharactersInRange(range, *replacement);
    else
        d_->storage->deleteCharactersInRange(range);
    // The caret goes right after the inserted text: 3 units put at 5 leave it at 8.
    afterEdit({ range.location + newLength, 0 });
    didChangeText();
    return true;
}

void TextView::afterEdit(Range caret)
{
    // The view is fitted to the new text before the selection is applied.
    sizeToFit();
    // Not marked as a user's change; otherwise each typed character would end the typing step it
    // has just extended.
    applySelection({ caret }, false, false);
    d_->anchor = selection_.front().location;
    setNeedsDisplay(true);
}

// Called before the storage changes, with the range to be replaced and the length of its
// replacement. Either extends the current typing step in place or registers a new one.
void TextView::recordUndo(Range range, uint64_t newLength, EditKind kind, const AttributedString* replacedByComposition)
{
    UndoManager* undo = allowsUndo_ ? undoManager() : nullptr;
    if (!undo || !undo->isUndoRegistrationEnabled()) {
        // This change goes unrecorded, so an older typing step must not grow past it: its range
        // would no longer match the text.
        breakUndoCoalescing();
        return;
    }
    Ref<AttributedString> replaced = replacedByComposition
        ? Ref<AttributedString>(const_cast<AttributedString*>(replacedByComposition))
        : d_->storage->attributedSubstringFromRange(range);
    // The registered undo action keeps the step alive and the view refers to it weakly, so an
    // action dropped by the manager ends the merging too.
    std::shared_ptr<TextViewUndoStep> step = d_->typingStep.lock();
    // Merging needs a typing edit on the same manager, outside undo and redo, that overlaps or
    // touches the step's range, with at most one more undo group than was noted with the step. The
    // commit of a composition gets its own step.
    bool coalesce = kind == EditKind::Typing && coalescing_ && step && d_->typingUndo.get() == undo
        && !undo->isUndoing() && !undo->isRedoing() && undo->undoGroupCount() <= d_->typingGroupCount + 1
        && range.location <= step->range.end() && range.end() >= step->range.location && !replacedByComposition;
    if (coalesce) {
        const AttributedString& text = *d_->storage;
        auto merged = MutableAttributedString::create();
        // Characters outside the step's range were there before the typing began, so they join
        // what undo brings back. Characters inside it were typed during the step and are left out.
        if (range.location < step->range.location)
            merged->appendAttributedString(
                *text.attributedSubstringFromRange({ range.location, step->range.location - range.location }));
        merged->appendAttributedString(*step->replaced);
        if (range.end() > step->range.end())
            merged->appendAttributedString(
                *text.attributedSubstringFromRange({ step->range.end(), range.end() - step->range.end() }));
        uint64_t start = std::min(range.location, step->range.location);
        uint64_t end = std::max(range.end(), step->range.end());
        // The step covers both ranges, adjusted by the change in length. Typing one character at 6
        // after a step {5, 1} gives 6 - 5 + 1 - 0 = 2, so {5, 2}; deleting character 4 next to an
        // empty step at 5 gives 5 - 4 + 0 - 1 = 0, so {4, 0}.
        step->range = { start, end - start + newLength - range.length };
        step->replaced = merged;
        // The registered action holds this same step object, so changing it is enough and nothing
        // new is registered.
        return;
    }
    breakUndoCoalescing();
    auto fresh = std::make_shared<TextViewUndoStep>();
    // Describes the text as it will be once the caller has made the change.
    fresh->range = { range.location, newLength };
    fresh->replaced = replaced;
    registerUndoStep(undo, fresh);
    undo->setActionName(kind == EditKind::Typing ? "Typing"
            : kind == EditKind::Paste            ? "Paste"
            : kind == EditKind::Cut              ? "Cut"
                                                 : "Change");
    // Paste, cut and other changes stay closed steps, and typing after them starts a new one.
    if (kind == EditKind::Typing) {
        coalescing_ = true;
        d_->typingStep = fresh;
        d_->typingUndo = undo;
        // Read after the registration, as the mark that later edits are compared with.
        d_->typingGroupCount = undo->undoGroupCount();
    }
}

// Registers an action that swaps the step's range for what it replaced. While running, the action
// registers its own inverse with the same manager, so undo and redo are served by the same code.
void TextView::registerUndoStep(UndoManager* undo, std::shared_ptr<TextViewUndoStep> step)
{
    // Weak, so that a pending undo action does not keep a closed view alive.
    WeakRef<TextView> weak(this);
    // The manager is not retained by its own action; it is the one running it.
    undo->registerUndo(this, [weak, step, undo] {
        Ref<TextView> view = weak.get();
        if (!view) return;
        view->breakUndoCoalescing();
        view->marked_ = {};
        // The range is cut to the current length in case the text has become shorter.
        Range now = clip(step->range, view->d_->storage->length());
        auto inverse = std::make_shared<TextViewUndoStep>();
        // The inverse mirrors the step: for "abc" typed at 5 the step is {5, 3} replacing nothing,
        // and its inverse is {5, 0} replacing "abc". Its text has to be read before the storage
        // changes below.
        inverse->range = { now.location, step->replaced->length() };
        inverse->replaced = view->d_->storage->attributedSubstringFromRange(now);
        view->registerUndoStep(undo, inverse);
        view->d_->storage->replaceCharactersInRange(now, *step->replaced);
        // The restored characters are left selected, or a caret is left when there are none.
        view->afterEdit({ now.location, step->replaced->length() });
        view->didChangeText();
    });
}

// Typed or committed text. A composition under way is replaced as a whole, otherwise the first
// selected range is, and the text takes the typing attributes.
void TextView::insertText(const std::string& text)
{
    if (!editable_) return;
    std::vector<Range> ranges = rangesForUserTextChange();
    if (ranges.empty()) return;
    Range target = hasMarkedText() ? marked_ : ranges.front();
    auto replacement = AttributedString::createWithUTF8(text, typing_);
    if (!hasMarkedText() && ranges.size() > 1) {
        // Several selected ranges: the later ones are emptied, last first, so the places of the
        // earlier ones hold.
        for (size_t i = ranges.size(); i-- > 1;)
            if (!editAsUser(ranges[i], nullptr, EditKind::Change)) return;
    }
    if (replacement->length() == 0 && target.length == 0 && !hasMarkedText()) return;
    editAsUser(target, replacement.get(), EditKind::Typing);
}

// Replaces a given range, whatever is selected. The kind Change keeps it out of the typing step,
// and a view that is not editable refuses it in shouldChangeTextInRanges.
bool TextView::replaceCharactersAsUser(Range range, std::string_view text)
{
    auto replacement = AttributedString::createWithUTF8(text, typing_);
    return editAsUser(range, replacement.get(), EditKind::Change);
}

// Like insertText, but the text keeps its own attributes and the caller names the kind of edit. An
// empty text simply deletes the selection, which is how cut uses it.
bool TextView::insertAttributedStringAsUser(const AttributedString& text, EditKind kind)
{
    std::vector<Range> ranges = rangesForUserTextChange();
    if (ranges.empty()) return false;
    // The later ranges are emptied from the last to the second, so the locations still to be used
    // do not shift.
    for (size_t i = ranges.size(); i-- > 1;)
        if (!editAsUser(ranges[i], nullptr, kind)) return false;
    return editAsUser(ranges.front(), &text, kind);
}

void TextView::deleteInDirection(bool forward, bool byWord)
{
    std::vector<Range> ranges = rangesForUserTextChange();
    if (ranges.empty()) return;
    if (hasMarkedText()) unmarkText();
    Range sel = ranges.front();
    if (ranges.size() > 1 || sel.length > 0) {
        insertAttributedStringAsUser(*AttributedString::create(u"", typing_), EditKind::Typing);
        return;
    }
    const std::u16string& s = d_->storage->characters();
    uint64_t at = sel.location;
    // With a caret, the range runs to the next boundary in the given direction: in "hello world" a
    // backward word deletion at 5 reaches 0 and removes {0, 5}.
    uint64_t other = forward
        ? (byWord ? TextViewEditing::wordForward(s, at) : TextViewEditing::nextBoundary(s, at))
        : (byWord ? TextViewEditing::wordBackward(s, at) : TextViewEditing::previousBoundary(s, at));
    // Nothing lies in that direction, at the start or the end of the text.
    if (other == at) {
        beep();
        return;
    }
    Range range { std::min(at, other), std::max(at, other) - std::min(at, other) };
    // Counted as typing, so a correction made while typing is undone together with it.
    editAsUser(range, nullptr, EditKind::Typing);
}

// Closes the typing step without removing it from the undo manager: it can still be undone but no
// longer grows.
void TextView::breakUndoCoalescing()
{
    coalescing_ = false;
    d_->typingStep.reset();
    d_->typingUndo = nullptr;
}

// The delegate supplies the manager; without a delegate, edits are not recorded.
UndoManager* TextView::undoManager() { return delegate_ ? delegate_->undoManagerForTextView(this) : nullptr; }

// MARK: Commands

namespace {

// Commands that go on typing (they do not end the typing step).
bool isTypingCommand(const std::string& name)
{
    // The word deletions are not listed, so doCommandBySelector closes the step before them and
    // they begin a new one.
    return name == "deleteBackward:" || name == "deleteForward:" || name == "insertNewline:"
        || name == "insertLineBreak:" || name == "insertTab:" || name == "insertNewlineIgnoringFieldEditor:"
        || name == "insertTabIgnoringFieldEditor:";
}

} // namespace

bool TextView::respondsToCommand(const Sel& selector) const
{
    // These names match the chain in doCommandBySelector. A command added there must be added here
    // too, or it is passed on to Responder before the chain is reached.
    static const char* const names[] = { "insertNewline:", "insertNewlineIgnoringFieldEditor:", "insertLineBreak:",
        "insertTab:", "insertTabIgnoringFieldEditor:", "deleteBackward:", "deleteForward:", "deleteWordBackward:",
        "deleteWordForward:", "selectAll:", "cut:", "copy:", "paste:", "pasteAsPlainText:", "undo:", "redo:" };
    if (selector.isNull()) return false;
    const std::string& name = selector.name();
    for (const char* n : names)
        if (name == n) return true;
    static const std::string suffix = "AndModifySelection:";
    // A name without a colon gives an empty base and is refused, so "moveLeft" is no command while
    // "moveLeft:" is.
    std::string base = name.ends_with(suffix) ? name.substr(0, name.size() - suffix.size())
                                              : (name.ends_with(":") ? name.substr(0, name.size() - 1) : std::string());
    return !base.empty() && TextViewEditing::moves().count(base);
}

void TextView::doCommandBySelector(const Sel& selector)
{
    if (selector.isNull()) return;
    // The delegate or the command itself may release the view while this is still running.
    Ref<TextView> keep(this);
    // The delegate comes first and can take over a command, including ones the view does not know.
    if (delegate_ && delegate_->textViewDoCommandBySelector(this, selector)) return;
    if (!respondsToCommand(selector)) {
        Responder::doCommandBySelector(selector);
        return;
    }
    const std::string& name = selector.name();
    // Done before the move is tried, so a caret command ends the typing step even when the caret
    // cannot go further.
    if (!isTypingCommand(name)) breakUndoCoalescing();
    if (TextViewEditing::performMove(*this, name)) return;
    if (name == "insertNewline:" || name == "insertNewlineIgnoringFieldEditor:")
        insertText("\n");
    else if (name == "insertLineBreak:")
        insertText("\u2028");
    else if (name == "insertTab:" || name == "insertTabIgnoringFieldEditor:")
        insertText("\t");
    else if (name == "deleteBackward:")
        deleteInDirection(false, false);
    else if (name == "deleteForward:")
        deleteInDirection(true, false);
    else if (name == "deleteWordBackward:")
        deleteInDirection(false, true);
    else if (name == "deleteWordForward:")
        deleteInDirection(true, true);
    else if (name == "selectAll:")
        selectAll();
    else if (name == "cut:")
        cut();
    else if (name == "copy:")
        copy();
    else if (name == "paste:")
        paste();
    else if (name == "pasteAsPlainText:")
        pasteAsPlainText();
    else if (name == "undo:") {
        if (UndoManager* undo = undoManager(); undo && undo->canUndo()) undo->undo();
    } else if (name == "redo:") {
        if (UndoManager* undo = undoManager(); undo && undo->canRedo()) undo->redo();
    }
}

void TextView::selectAll()
{
    // Selecting needs a selectable view, not an editable one.
    if (!selectable_) return;
    setSelectedRange({ 0, d_->storage->length() });
}

void TextView::copy()
{
    Range sel = selectedRange();
    // A lone caret leaves the pasteboard as it is, instead of replacing its content with nothing.
    if (sel.length == 0 && selection_.size() == 1) return;
    writeSelectionToPasteboard(Pasteboard::generalPasteboard(), writablePasteboardTypes());
}

void TextView::cut()
{
    if (rangesForUserTextChange().empty()) return;
    Range sel = selectedRange();
    if (sel.length == 0 && selection_.size() == 1) return;
    // The text is removed only after the pasteboard has taken it, so a failed write loses nothing.
    if (!writeSelectionToPasteboard(Pasteboard::generalPasteboard(), writablePasteboardTypes())) return;
    insertAttributedStringAsUser(*AttributedString::create(u"", typing_), EditKind::Cut);
}

void TextView::paste() { readSelectionFromPasteboard(Pasteboard::generalPasteboard()); }

void TextView::pasteAsPlainText()
{
    Pasteboard* board = Pasteboard::generalPasteboard();
    // Without a plain string on the pasteboard nothing is pasted.
    if (board->availableTypeFromArray({ StringPasteboardType }))
        readSelectionFromPasteboard(board, StringPasteboardType);
}

// Maps a key press to a command without running it. A null selector means that the key is no
// command.
Sel TextView::commandForKeyEvent(const Event* event)
{
    if (!event || event->type() != EventType::KeyDown) return Sel();
    const uint64_t flags = event->modifierFlags();
    const bool control = flags & EventModifier::Control;
    const bool shift = flags & EventModifier::Shift;
    const bool command = flags & EventModifier::Command;
    std::u16string chars = utf16FromUTF8(event->characters());
    // The first code point decides; an event without characters gives 0, which matches none of the
    // view's own cases.
    char32_t c = chars.empty() ? 0 : TextViewEditing::codePointAt(chars, 0);
    auto pick = [&](const char* plain, const char* shifted) { return Sel(shift ? shifted : plain); };
    // Home and End move the caret where the standard table scrolls: along the line, and with
    // Control or Command through the document.
    if (c == 0xF729)
        return control || command ? pick("moveToBeginningOfDocument:", "moveToBeginningOfDocumentAndModifySelection:")
                                  : pick("moveToBeginningOfLine:", "moveToBeginningOfLineAndModifySelection:");
    if (c == 0xF72B)
        return control || command ? pick("moveToEndOfDocument:", "moveToEndOfDocumentAndModifySelection:")
                                  : pick("moveToEndOfLine:", "moveToEndOfLineAndModifySelection:");
    // The other unmodified keys, and the Command arrows, are the standard table's.
    const bool arrow = c >= 0xF700 && c <= 0xF703;
    // Control sends a key to the switch below. Command does so too, except with the arrows, which
    // stay with the standard table.
    if (!control && (!command || arrow)) return standardCommandForKeyEvent(event);
    // What the text view adds: the editing shortcuts, word moves and deletions with Control, and
    // the vertical arrows to the document's ends. Other modified keys are no command.
    switch (c) {
    // Both letter cases are listed because Shift and Caps Lock change the character; the choice
    // between undo and redo, or paste and plain paste, depends on the Shift flag.
    case 'a':
    case 'A':
        return Sel("selectAll:");
    case 'c':
    case 'C':
        return Sel("copy:");
    case 'x':
    case 'X':
        return Sel("cut:");
    case 'v':
    case 'V':
        return Sel(shift ? "pasteAsPlainText:" : "paste:");
    case 'z':
    case 'Z':
        return Sel(shift ? "redo:" : "undo:");
    case 'y':
    case 'Y':
        return Sel("redo:");
    case 0xF702:
        return pick("moveWordLeft:", "moveWordLeftAndModifySelection:");
    case 0xF703:
        return pick("moveWordRight:", "moveWordRightAndModifySelection:");
    case 0xF700:
        return pick("moveToBeginningOfDocument:", "moveToBeginningOfDocumentAndModifySelection:");
    case 0xF701:
        return pick("moveToEndOfDocument:", "moveToEndOfDocumentAndModifySelection:");
    case 0x7F:
        return Sel("deleteWordBackward:");
    case 0xF728:
        return Sel("deleteWordForward:");
    default:
        return Sel();
    }
}

// MARK: User-change checks

std::vector<Range> TextView::rangesForUserTextChange() const
{
    // An empty list tells the callers that the text may not be changed. A composition takes the
    // place of the selection, so that the next edit replaces it.
    if (!editable_) return {};
    if (hasMarkedText()) return { marked_ };
    return selection_;
}

std::vector<Range> TextView::rangesForUserCharacterAttributeChange() const
{
    // Plain text has no attributes per range, so a view without rich text offers nothing to
    // change.
    if (!editable_ || !richText_) return {};
    return selection_;
}

std::vector<Range> TextView::rangesForUserParagraphAttributeChange() const
{
    if (!editable_ || !richText_) return {};
    const std::u16string& s = d_->storage->characters();
    std::vector<Range> out;
    for (const Range& r : selection_) {
        uint64_t start = TextViewEditing::paragraphStart(s, r.location);
        uint64_t end = TextViewEditing::paragraphEnd(s, r.end());
        // The terminator belongs to the range: in "ab\ncd" a caret at 1 gives 0 to 2, widened to
        // {0, 3}.
        if (end < s.size()) end = TextViewEditing::nextBoundary(s, end);
        out.push_back({ start, end - start });
    }
    return out;
}

bool TextView::shouldChangeTextInRanges(const std::vector<Range>& ranges, const std::vector<std::string>* strings)
{
    // Checked before the delegate is asked, so a delegate cannot allow edits in a view that is not
    // editable.
    if (!editable_) return false;
    return delegate_ ? delegate_->textViewShouldChangeTextInRanges(this, ranges, strings) : true;
}

bool TextView::shouldChangeTextInRange(Range range, const std::string* string)
{
    std::vector<std::string> strings;
    if (string) strings.push_back(*string);
    // Without a string the delegate gets a null list, which differs from the empty string
    // editAsUser passes for a deletion.
    return shouldChangeTextInRanges({ range }, string ? &strings : nullptr);
}

// Called once the storage and the caret are settled, so the delegate and the observers see the
// finished state.
void TextView::didChangeText()
{
    if (delegate_) delegate_->textDidChange(this);
    NotificationCenter::defaultCenter().postNotificationName(TextDidChangeNotification, this);
}

// MARK: Focus

bool TextView::becomeFirstResponder()
{
    // The next edit counts as the first one of this focus and sends the begin notice.
    d_->editedSinceFocus = false;
    d_->caretOn = true;
    setNeedsDisplay(true);
    return true;
}

bool TextView::resignFirstResponder()
{
    // The composed characters stay in the text when the focus leaves.
    if (hasMarkedText()) unmarkText();
    breakUndoCoalescing();
    // The end notice pairs with the begin notice, so a visit without edits sends neither. The flag
    // is cleared first, so a nested call does not send the notice twice.
    if (d_->editedSinceFocus) {
        d_->editedSinceFocus = false;
        if (delegate_) delegate_->textDidEndEditing(this);
        NotificationCenter::defaultCenter().postNotificationName(TextDidEndEditingNotification, this);
    }
    setNeedsDisplay(true);
    return true;
}

bool TextView::isFirstResponder() const { return window() && window()->firstResponder() == this; }

bool TextView::performKeyEquivalent(Event*) { return false; }

// MARK: Mouse

void TextView::mouseDown(Event* event)
{
    if (!event || !selectable_) return;
    if (hasMarkedText()) unmarkText();
    Point p = convertPointFromView(event->locationInWindow(), nullptr);
    uint64_t index = characterIndexForPoint(p);
    const std::u16string& s = d_->storage->characters();
    if (event->clickCount() >= 3) {
        uint64_t start = TextViewEditing::paragraphStart(s, index);
        uint64_t end = TextViewEditing::paragraphEnd(s, index);
        // A triple click takes the line break along with the paragraph, except in the last one,
        // which has none.
        if (end < s.size()) end = TextViewEditing::nextBoundary(s, end);
        setSelectedRange({ start, end - start });
    } else if (event->clickCount() == 2) {
        // The end is found first and the start by going back from it: in "foo bar" index 5 gives 7
        // and then 4. A click on the space at 3 also selects "bar".
        uint64_t end = TextViewEditing::wordForward(s, index);
        uint64_t start = TextViewEditing::wordBackward(s, end);
        // The anchor may be left over from a longer text, hence the check against the length;
        // without it a plain caret is set.
        setSelectedRange({ start, end - start });
    } else if ((event->modifierFlags() & EventModifier::Shift) && d_->anchor <= s.size()) {
        uint64_t anchor = d_->anchor;
        setSelectedRanges({ { std::min(anchor, index), std::max(anchor, index) - std::min(anchor, index) } }, true);
        // setSelectedRanges has moved the anchor to the start of the range. With the anchor at 8
        // and a click at 3 the range is {3, 5}, and the anchor must go back to 8 for the next
        // extension.
        d_->anchor = anchor;
    } else {
        setSelectedRanges({ { index, 0 } }, true);
    }
    // The drag keeps its own copy, because the anchor is reset with each new selection.
    d_->dragAnchor = d_->anchor;
    d_->dragging = true;
}

void TextView::mouseDragged(Event* event)
{
    if (!event || !d_->dragging) return;
    Point p = convertPointFromView(event->locationInWindow(), nullptr);
    uint64_t index = characterIndexForPoint(p);
    uint64_t anchor = d_->dragAnchor;
    // The range is built anew from the fixed anchor, so the pointer may pass to its other side:
    // anchor 4 and index 1 give {1, 3}.
    setSelectedRanges({ { std::min(anchor, index), std::max(anchor, index) - std::min(anchor, index) } }, true);
    d_->anchor = anchor;
    // Scrolls after the selection has been updated for the current pointer position.
    autoscroll(event);
}

void TextView::mouseUp(Event*)
{
    if (!d_->dragging) return;
    // Cleared before the notices go out, so code they run finds the drag finished.
    d_->dragging = false;
    uint64_t anchor = d_->anchor;
    // The notices held back during the drag are sent once, here.
    if (delegate_) delegate_->textViewDidChangeSelection(this, selection_);
    NotificationCenter::defaultCenter().postNotificationName(TextViewDidChangeSelectionNotification, this);
    // The delegate or an observer may have set a selection, which resets the anchor; the drag's
    // anchor is put back for a later Shift click.
    d_->anchor = anchor;
}

} // namespace plat
