/*
 * Keeps a card object's text, selection, scroll position and links in plain members and pushes
 * them into text views on request. Text edits, restyling and font changes all go through
 * setQuorText, which registers the undo and refits the selection. Attribute and font reads go
 * through quorTextAttributes, which answers from the first character or, without text, from the
 * stored attributes. The setters touch no view: the object's own view catches up at the next
 * quorSystemView call, and a duplicate is filled once, when it is made.
 */
#include "deckcore/text/KXSystemTextViewStandIn.h"

#include "deckcore/canvas/KXInteractiveTextViewObject.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_PROTOCOL(KXStandInTextViewAttributes, "KXStandInTextViewAttributes", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXHypertextLinkContainerAttributes, "KXHypertextLinkContainerAttributes", &KXAttribute::protocol())
QUOR_DEFINE_CLASS(KXHypertextLink, "KXHypertextLink")
QUOR_DEFINE_CLASS(KXStandInTextView, "KXStandInTextView", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXStandInTextView(); });
    c.adopt(KXStandInTextViewAttributes::protocol());
    c.adopt(KXHypertextLinkContainerAttributes::protocol());
    c.adopt(KXGenericFontAttributes::protocol());
})

plat::Object* KXStandInTextView::queryInteractivePlayerItem()
{
    // Each call makes a new item and returns it autoreleased, so a caller that needs it past the
    // current pool has to retain it.
    return plat::autoreleased(plat::make<KXInteractiveTextViewObject>(this));
}

plat::Dictionary KXStandInTextView::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" } };
}

void KXStandInTextView::setQuorText(const KXAttributedString& text)
{
    // An equal text leaves before the undo is registered, so it adds no undo step and leaves the
    // selection as it is.
    if (text_ == text) return;
    if (plat::UndoManager* undo = undoManager()) {
        // The old text is captured before it is overwritten. Undoing runs this setter again, which
        // registers the text it replaces and so provides the redo.
        undo->registerUndo(this, [this, old = text_] { setQuorText(old); });
    }
    text_ = text;
    // The selection is cut to the new text: {8, 5} becomes {8, 2} in a text of length 10 and {4,
    // 0} in one of length 4.
    const uint64_t location = std::min(selection_.location, text_.length());
    selection_ = { location, std::min(selection_.length, text_.length() - location) };
}

plat::Dictionary KXStandInTextView::quorTextAttributes()
{
    return text_.empty() ? emptyTextAttributes_ : text_.attributesAtIndex(0);
}

void KXStandInTextView::applyQuorTextAttributesDictionary(const plat::Dictionary& attributes)
{
    // Kept even while there is text, so that they apply once the text has been emptied.
    emptyTextAttributes_ = attributes;
    if (text_.empty()) return;
    // The change is made on a copy because setQuorText compares with text_ and saves it for the
    // undo.
    KXAttributedString restyled = text_;
    restyled.setAttributesInRange({ 0, restyled.length() }, attributes);
    setQuorText(restyled);
}

void KXStandInTextView::setVerticalScrollPosition(double position)
{
    // std::clamp would let NaN through, so non-finite positions are dropped first; a finite 1.5
    // becomes 1.
    if (!std::isfinite(position)) return;
    scrollPosition_ = std::clamp(position, 0.0, 1.0);
}

void KXStandInTextView::setSelectedRange(plat::Range range)
{
    // Clamping the location first keeps the unsigned subtraction below from wrapping: {12, 3} in a
    // text of length 10 gives {10, 0}.
    const uint64_t location = std::min(range.location, text_.length());
    selection_ = { location, std::min(range.length, text_.length() - location) };
}

float KXStandInTextView::quorFontSize()
{
    // The dictionary needs a local copy because the pointer from find points into it.
    const plat::Dictionary attributes = quorTextAttributes();
    const plat::Value* size = attributes.find(KXFontSizeTextAttribute);
    return size && size->isNumber() ? size->asFloat() : 12.0f;
}

void KXStandInTextView::setQuorFontSize(float size)
{
    if (!std::isfinite(size) || !(size > 0)) return;
    emptyTextAttributes_.set(KXFontSizeTextAttribute, plat::Value(double(size)));
    if (text_.empty()) return;
    KXAttributedString resized = text_;
    // Only the size is set, so runs that differ in other attributes stay different.
    resized.setAttributeInRange(KXFontSizeTextAttribute, plat::Value(double(size)), { 0, resized.length() });
    setQuorText(resized);
}

plat::Ref<plat::Font> KXStandInTextView::quorFont()
{
    const plat::Dictionary attributes = quorTextAttributes();
    const plat::Value* family = attributes.find(KXFontNameTextAttribute);
    // Without a family there is no font, and the trait queries below then answer false.
    if (!family || !family->isString() || family->asString().empty()) return nullptr;
    return plat::Font::createWithFamily(family->asString(), 0, quorFontSize());
}

std::string KXStandInTextView::quorFontFamily()
{
    const plat::Dictionary attributes = quorTextAttributes();
    const plat::Value* family = attributes.find(KXFontNameTextAttribute);
    return family && family->isString() ? family->asString() : std::string();
}

namespace {

bool fontHasTrait(plat::Font* font, uint64_t trait)
{
    return font && (plat::FontManager::shared().traitsOfFont(*font) & trait) != 0;
}

} // namespace

// These four test the font quorFont builds from family and size with no traits requested, so they
// describe the face the family yields, not a trait kept in the text.
bool KXStandInTextView::isQuorBold() { return fontHasTrait(quorFont().get(), plat::FontManager::BoldTrait); }
bool KXStandInTextView::isQuorItalic() { return fontHasTrait(quorFont().get(), plat::FontManager::ItalicTrait); }
bool KXStandInTextView::isQuorCondensed() { return fontHasTrait(quorFont().get(), plat::FontManager::CondensedTrait); }
bool KXStandInTextView::isQuorExpanded() { return fontHasTrait(quorFont().get(), plat::FontManager::ExpandedTrait); }

void KXStandInTextView::setQuorFont(plat::Font* font)
{
    if (!font) return;
    // Family and size go through setQuorText separately, so changing both in a non-empty text
    // registers two undo operations.
    setQuorFontFamily(font->familyName());
    setQuorFontSize(float(font->size()));
}

void KXStandInTextView::setQuorFontFamily(const std::string& family)
{
    if (family.empty()) return;
    emptyTextAttributes_.set(KXFontNameTextAttribute, plat::Value(family));
    if (text_.empty()) return;
    KXAttributedString changed = text_;
    changed.setAttributeInRange(KXFontNameTextAttribute, plat::Value(family), { 0, changed.length() });
    setQuorText(changed);
}

plat::Ref<plat::Font> KXStandInTextView::fontForSystemFontPanelIsMultiple(bool* multiple)
{
    // Mixed fonts are not reported: the answer is the first character's font, with the flag
    // cleared.
    if (multiple) *multiple = false;
    return quorFont();
}

void KXStandInTextView::addHypertextLink(KXHypertextLink* link, plat::Range range)
{
    if (link && range.length > 0) links_.push_back({ link, range });
}

KXHypertextLink* KXStandInTextView::hypertextLinkAtPositionInTextStartPosition(
    uint64_t position, const KXAttributedString& text, uint64_t* start)
{
    // The position is checked against the text passed in, so a link range reaching past its end
    // gives no hit there.
    if (position >= text.length()) return nullptr;
    for (const Link& link : links_) {
        // Ranges are half-open: a link at {5, 3} covers 5, 6 and 7 but not 8. Where links overlap,
        // the one added first wins.
        if (position < link.range.location || position >= link.range.end()) continue;
        if (start) *start = link.range.location;
        return link.link.get();
    }
    return nullptr;
}

plat::Size KXStandInTextView::objectSize()
{
    auto* size = plat::query<KXSizeAttributes>(this);
    return size ? size->size() : plat::Size {};
}

void KXStandInTextView::fillView(KXTextScrollView* view)
{
    const plat::Size size = objectSize();
    // The origin is kept so that refilling does not move a view its host has placed; only the size
    // follows the object.
    view->setFrame({ view->frame().origin, size });
    view->quorContentView()->setFrame({ { 0, 0 }, size });
    KXNonOpaqueTextView* textView = view->documentView();
    textView->setFrame({ { 0, 0 }, size });
    textView->setTextStorage(text_);
    textView->setTypingAttributes(quorTextAttributes());
    // Comes after the frames and the text because the position is a fraction of the text's
    // scrollable height.
    textView->setQuorScrollPosition(scrollPosition_);
    textView->setBackgroundColor(backgroundColor_.get());
}

KXTextScrollView* KXStandInTextView::quorSystemView()
{
    // Made at the first request and reused, but refilled at every call, so callers see the current
    // state.
    if (!ownView_) ownView_ = KXTextScrollView::create({});
    fillView(ownView_.get());
    // The object's own view shows the selection it keeps (a program's, not the user's).
    ownView_->documentView()->setSelectedRange(selection_);
    return ownView_.get();
}

plat::Ref<KXTextScrollView> KXStandInTextView::addDuplicateQuorSystemView()
{
    plat::Ref<KXTextScrollView> duplicate = KXTextScrollView::create({});
    fillView(duplicate.get());
    // The list holds its own reference, so the duplicate lives until it is removed here and its
    // other holders let go.
    duplicates_.push_back(duplicate);
    return duplicate;
}

void KXStandInTextView::removeDuplicateQuorSystemView(KXTextScrollView* duplicate)
{
    // Matches by identity; a view that is not in the list changes nothing.
    std::erase_if(duplicates_, [&](const plat::Ref<KXTextScrollView>& d) { return d.get() == duplicate; });
}
