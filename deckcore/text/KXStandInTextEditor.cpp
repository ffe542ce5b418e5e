/*
 * Edits, lays out and draws an attributed text with a selection, and keeps its scroll position
 * between 0 and 1. Typing and deleting go through one replacement step, which registers the old
 * state for undo, changes text and selection, asks for a redraw and then tells the delegate.
 * Undoing such a step registers the state being left, so undo and redo take the same route. Hit
 * testing and scripted clicks use a fresh layout at the view's current width. The scroll view puts
 * the text view inside a content view and brackets a position change with start and end
 * notifications.
 */
#include "deckcore/text/KXStandInTextEditor.h"

#include "deckcore/util/text/KXUnicode.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/Font.h"
#include "platform/text/TextLayout.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>

namespace {

// What an undo of one edit puts back.
class KXTextViewState : public plat::Object {
    QUOR_OBJECT(KXTextViewState, plat::Object)
public:
    KXTextViewState(KXAttributedString text, plat::Range selection)
        : text(std::move(text))
        , selection(selection)
    {
    }
    // The whole text is kept, not just the edited range, so restoring needs no knowledge of what
    // the edit did.
    KXAttributedString text;
    plat::Range selection;
};

// The name must match the one the class registers for quorRestoreTextState, since the undo manager
// reaches the method through this selector.
const plat::Sel& restoreSelector()
{
    static const plat::Sel sel("quorRestoreTextState:");
    return sel;
}

} // namespace

QUOR_DEFINE_CLASS(KXTextViewState, "KXTextViewState")
QUOR_DEFINE_CLASS(KXStandInTextEditor, "KXStandInTextEditor",
    [](plat::Class& c) { c.method("quorRestoreTextState:", &KXStandInTextEditor::quorRestoreTextState); })
QUOR_DEFINE_CLASS(KXTextScrollView, "KXTextScrollView")

plat::Ref<KXStandInTextEditor> KXStandInTextEditor::create(plat::Rect frame)
{
    auto view = plat::Ref<KXStandInTextEditor>::adopt(new KXStandInTextEditor());
    view->setFrame(frame);
    return view;
}

bool KXStandInTextEditor::isFirstResponder() const
{
    // A window's answer takes precedence; the stored flag counts only while the view has no
    // window.
    if (plat::Window* w = window()) return w->firstResponder() == this;
    return firstResponderWithoutWindow_;
}

void KXStandInTextEditor::setTextStorage(const KXAttributedString& text)
{
    text_ = text;
    // Location is clamped first, so the subtraction for the length cannot wrap below zero. A
    // selection at 8 of length 4 becomes 8, 2 in a text of length 10, and 5, 0 in one of length 5.
    const uint64_t location = std::min(selection_.location, text_.length());
    selection_ = { location, std::min(selection_.length, text_.length() - location) };
    setNeedsDisplay(true);
}

void KXStandInTextEditor::setSelectedRange(plat::Range range)
{
    const uint64_t location = std::min(range.location, text_.length());
    range = { location, std::min(range.length, text_.length() - location) };
    // The delegate is asked after clamping and before the change, so it receives the old selection
    // and a proposal that lies within the text.
    if (delegate_) range = delegate_->textViewWillChangeSelection(this, selection_, range);
    selection_ = range;
}

plat::Ref<plat::Font> KXStandInTextEditor::layoutFont() const
{
    // One font serves the whole text. Without a set font, attributes that lack a string name or a
    // numeric size fall back to Helvetica and 12 separately, so one may be given and the other
    // defaulted.
    if (font_) return font_;
    const plat::Dictionary attributes = text_.empty() ? typingAttributes_ : text_.attributesAtIndex(0);
    const plat::Value* name = attributes.find(KXFontNameTextAttribute);
    const plat::Value* size = attributes.find(KXFontSizeTextAttribute);
    return plat::Font::createWithName(name && name->isString() ? name->asString() : std::string("Helvetica"),
        size && size->isNumber() ? size->asDouble() : 12.0);
}

void KXStandInTextEditor::setFont(plat::Font* font)
{
    // The text's own attributes stay untouched, so passing null returns layout to the font they
    // ask for.
    font_ = font;
    setNeedsDisplay(true);
}

// The empty attributes mean that non-empty text set here is laid out in Helvetica 12 unless
// setFont has chosen a font.
void KXStandInTextEditor::setString(const std::string& text) { setTextStorage(KXAttributedString(text, {})); }

plat::Size KXStandInTextEditor::sizeForWidth(double width) const
{
    // NaN, infinite and negative widths become 0 before they can reach the layout.
    if (!std::isfinite(width) || width < 0) width = 0;
    const std::string text = text_.string();
    if (text.empty()) return { width, 0 };
    plat::Ref<plat::Font> font = layoutFont();
    return plat::sizeOfTextLaidOut(text, *font, width, true);
}

void KXStandInTextEditor::drawRect(plat::Rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    const plat::Rect b = bounds();
    if (drawsBackground_) {
        // The fill covers the full bounds, as the dirty rectangle is not consulted.
        context->setFillColorWithColor(backgroundColor_ ? backgroundColor_.get() : plat::Color::white().get());
        context->fillRect(b);
    }
    const std::string text = text_.string();
    if (text.empty()) return;
    plat::Ref<plat::Font> font = layoutFont();
    // The text layer draws with y up; this view is flipped, so its top is at y 0.
    context->saveGState();
    // Together the two transforms map y to twice the origin plus the height, minus y. With origin
    // 20 and height 100 that is 140 - y, so the text's top edge at 120 lands at 20, the top of the
    // flipped view.
    context->translateCTM(0, b.origin.y * 2 + b.size.height);
    context->scaleCTM(1, -1);
    plat::drawTextLaidOut(*context, text, *font, b);
    context->restoreGState();
}

plat::UndoManager* KXStandInTextEditor::undoManager() const
{
    return delegate_ ? delegate_->undoManagerForTextView(const_cast<KXStandInTextEditor*>(this)) : nullptr;
}

void KXStandInTextEditor::registerUndoOfCurrentState()
{
    // Callers must come here before they change anything, because the snapshot is taken from the
    // current text and selection. Without permission or an undo manager the edit still goes ahead,
    // just unregistered.
    if (!allowsUndo_) return;
    plat::UndoManager* undo = undoManager();
    if (!undo) return;
    auto state = plat::make<KXTextViewState>(text_, selection_);
    undo->registerUndoWithTargetSelectorObject(this, restoreSelector(), plat::Value(state.get()));
}

void KXStandInTextEditor::replaceSelection(
    plat::Range range, const KXAttributedString& replacement, plat::Range newSelection)
{
    registerUndoOfCurrentState();
    text_.replaceCharactersInRange(range, replacement);
    selection_ = newSelection;
    setNeedsDisplay(true);
    // The delegate is told last, so it finds the new text and selection in place. Its selection
    // check is not consulted for edits.
    if (delegate_) delegate_->textDidChange(this);
}

void KXStandInTextEditor::insertText(const std::string& text)
{
    const KXAttributedString inserted(text, typingAttributes_);
    // The start moves back to a character boundary and the length is measured from there, so the
    // old end of the selection is kept. Typing two units over a selection at 2 of length 3
    // replaces 2 to 5 and leaves the caret at 4.
    const uint64_t location = text_.characterStartAtOrBefore(selection_.location);
    const plat::Range range { location, std::max(selection_.end(), location) - location };
    replaceSelection(range, inserted, { location + inserted.length(), 0 });
}

void KXStandInTextEditor::deleteBackward()
{
    plat::Range range = selection_;
    if (range.length == 0) range = text_.characterRangeBefore(selection_.location);
    // With nothing to remove, the method leaves before an undo step is registered or the delegate
    // is told.
    if (range.length == 0) return;
    // The typing attributes of what was there stay for the next typing into an emptied text.
    if (range.location == 0) typingAttributes_ = text_.attributesAtIndex(0);
    replaceSelection(range, KXAttributedString(), { range.location, 0 });
}

void KXStandInTextEditor::doCommandBySelector(const plat::Sel& selector)
{
    static const plat::Sel deleteBackwardSelector("deleteBackward:");
    if (selector == deleteBackwardSelector) {
        deleteBackward();
        return;
    }
    plat::View::doCommandBySelector(selector);
}

void KXStandInTextEditor::keyDown(plat::Event* event)
{
    if (!event) return;
    // The delegate or the interpreted key may drop the last outside reference to this view, so one
    // is held until the call returns.
    plat::Ref<KXStandInTextEditor> keepAlive = this;
    if (delegate_ && !delegate_->textViewShouldHandleRawKeyDownEvent(this, event)) return;
    interpretKeyEvents({ event });
}

void KXStandInTextEditor::quorRestoreTextState(plat::Object* state)
{
    auto* kept = plat::objectCast<KXTextViewState>(state);
    if (!kept) return;
    // Registered again with the state being left, so that the undo is redoable.
    plat::Ref<plat::Object> keepAlive = state;
    // This has to precede the two assignments, or the redo step would hold the restored state
    // instead of the one being left. The kept state is read afterwards through a raw pointer,
    // which is why a reference is held above.
    registerUndoOfCurrentState();
    text_ = kept->text;
    selection_ = kept->selection;
    setNeedsDisplay(true);
    if (delegate_) delegate_->textDidChange(this);
}

void KXStandInTextEditor::setQuorScrollPosition(double position)
{
    // Clamping would let NaN through, so non-finite positions are ignored and the old one stays.
    if (!std::isfinite(position)) return;
    scrollPosition_ = std::clamp(position, 0.0, 1.0);
}

void KXStandInTextEditor::setBackgroundColor(plat::Color* color) { backgroundColor_ = color; }

std::vector<plat::LaidOutCharacter> KXStandInTextEditor::laidOutCharacters() const
{
    plat::Ref<plat::Font> font = layoutFont();
    return plat::glyphRectsOfTextLaidOut(text_.string(), *font, bounds().size.width);
}

std::optional<plat::LaidOutCharacter> KXStandInTextEditor::characterAtPoint(plat::Point point) const
{
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    // Each call lays out the whole text again; where rectangles overlap, the first match wins.
    for (const plat::LaidOutCharacter& character : laidOutCharacters())
        if (plat::rectContainsPoint(character.rect, point)) return character;
    return std::nullopt;
}

void KXStandInTextEditor::typeString(const std::string& text)
{
    // One key a character, as typing delivers them.
    const std::u16string units = KXUTF16FromUTF8(text);
    for (size_t i = 0; i < units.size();) {
        // A high surrogate takes the unit after it along, so a pair goes in as one insertion and
        // one undo step. A high surrogate at the very end goes alone.
        const size_t n = (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size()) ? 2 : 1;
        insertText(KXUTF8FromUTF16(std::u16string_view(units).substr(i, n)));
        i += n;
    }
}

void KXStandInTextEditor::clickAtGlyph(uint64_t index)
{
    for (const plat::LaidOutCharacter& character : laidOutCharacters()) {
        // One glyph may stand for several characters. If it covers 4 and 5, index 5 matches it and
        // the caret goes to 4.
        if (index < character.characters.location || index >= character.characters.end()) continue;
        setSelectedRange({ character.characters.location, 0 });
        const plat::Point centre { character.rect.origin.x + character.rect.size.width / 2,
            character.rect.origin.y + character.rect.size.height / 2 };
        if (delegate_) delegate_->textViewDidPerformClick(this, centre);
        return;
    }
}

// MARK: - KXTextScrollView

plat::Ref<KXTextScrollView> KXTextScrollView::create(plat::Rect frame)
{
    auto view = plat::Ref<KXTextScrollView>::adopt(new KXTextScrollView());
    view->setFrame(frame);
    // The inner views are placed in the scroll view's own coordinates, hence the zero origin
    // whatever the frame's origin is.
    const plat::Rect inside { { 0, 0 }, frame.size };
    view->contentView_ = plat::View::create(inside);
    view->documentView_ = KXStandInTextEditor::create(inside);
    view->contentView_->addSubview(view->documentView_.get());
    view->addSubview(view->contentView_.get());
    return view;
}

void KXTextScrollView::willStartTrackingScroller(plat::View*)
{
    plat::NotificationCenter::defaultCenter().postNotificationName(KXScrollViewDidStartScrollingNotification, this);
}

void KXTextScrollView::didFinishTrackingScroller(plat::View*)
{
    plat::NotificationCenter::defaultCenter().postNotificationName(KXScrollViewDidEndScrollingNotification, this);
}

void KXTextScrollView::setPositionPostingBoundsChange(double position)
{
    documentView_->setQuorScrollPosition(position);
    // The content view's bounds are not altered here; the notification alone tells observers of
    // the scroll. It is posted even when clamping leaves the position as it was.
    plat::NotificationCenter::defaultCenter().postNotificationName(
        plat::ViewBoundsDidChangeNotification, contentView_.get());
}

void KXTextScrollView::scrollToPositionWithScroller(double position)
{
    // Observers run during each post and may release this view, so it is held until the end
    // notification is out.
    plat::Ref<KXTextScrollView> keepAlive = this;
    willStartTrackingScroller(nullptr);
    setPositionPostingBoundsChange(position);
    didFinishTrackingScroller(nullptr);
}

void KXTextScrollView::scrollWheel(plat::Event* event)
{
    if (!event || !std::isfinite(event->deltaY())) return;
    plat::Ref<KXTextScrollView> keepAlive = this;
    auto& center = plat::NotificationCenter::defaultCenter();
    center.postNotificationName(KXScrollWheelDidStartScrollingNotification, this);
    // A delta of -1 moves position 0.5 to 0.6, and 0.95 to 1 after clamping.
    setPositionPostingBoundsChange(documentView_->quorScrollPosition() - event->deltaY() / 10);
    center.postNotificationName(KXScrollWheelDidEndScrollingNotification, this);
}
