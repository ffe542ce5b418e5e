/*
 * Lays text out in one reused storage, layout manager and container, and measures, draws or
 * shortens it there. Each of the three text calls first goes through
 * prepareLayoutManagerForAttributedString, which reloads the storage only if the string or its
 * change count differs from the remembered pair, and hands back the glyph range to work on.
 * Fitting also sets the container width and may cut the storage itself, after which it rewrites
 * the remembered pair to match what the storage holds.
 */
#include "deckcore/text/KXAttributedStringRenderer.h"

#include "deckcore/text/KXStringRenderer.h"
#include "platform/text/FontManager.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXAttributedStringRenderer, "KXAttributedStringRenderer")

namespace {

// The constructor uses this as the starting width too, so text wraps at 10000 until
// setContainerWidth narrows it.
constexpr double ContainerHeight = 10000;

} // namespace

KXAttributedStringRenderer::KXAttributedStringRenderer()
{
    auto& fonts = plat::FontManager::shared();
    plat::Dictionary attributes;
    attributes.set(plat::FontAttributeName, fonts.systemFontOfSize(plat::FontManager::smallSystemFontSize()));
    // A blank instead of an empty text gives the storage a character to carry the font.
    textStorage_ = plat::TextStorage::create(u" ", attributes);
    layoutManager_ = plat::LayoutManager::create();
    tc_ = plat::TextContainer::create({ ContainerHeight, ContainerHeight });
    tc_->setHeightTracksTextView(true);
    tc_->setWidthTracksTextView(false);
    tc_->setLineFragmentPadding(2);
    layoutManager_->addTextContainer(tc_);
    textStorage_->addLayoutManager(layoutManager_.get());
}

plat::Ref<KXAttributedStringRenderer> KXAttributedStringRenderer::create()
{
    return plat::make<KXAttributedStringRenderer>();
}

plat::Ref<KXAttributedStringRenderer> KXAttributedStringRenderer::sharedRenderer()
{
    // Weak: the shared renderer lives while someone holds it, and the slot empties with it.
    static plat::WeakRef<KXAttributedStringRenderer> shared;
    plat::Ref<KXAttributedStringRenderer> renderer = shared.lock();
    if (!renderer) {
        // The local strong reference keeps the new renderer alive until it is returned, as the
        // static slot does not own it.
        renderer = create();
        shared = renderer;
    }
    return renderer;
}

void KXAttributedStringRenderer::setContainerWidth(double width)
{
    // Normalised before the comparison: a raw NaN never equals width_ and would resize the
    // container on each call.
    width = KXStringRendererUsableWidth(width);
    if (width == width_) return;
    width_ = width;
    tc_->setContainerSize({ width, ContainerHeight });
}

void KXAttributedStringRenderer::setHyphenationFactor(float factor)
{
    if (layoutManager_->hyphenationFactor() != factor) layoutManager_->setHyphenationFactor(factor);
}

plat::Range KXAttributedStringRenderer::prepareLayoutManagerForAttributedString(const plat::AttributedString* string)
{
    // Identity alone would keep the layout of a mutable string edited since it was laid out:
    // its change count tells.
    bool current = string == attrString_.get() && (!string || string->changeCount() == attrStringChangeCount_);
    // On a new renderer a null string matches the null attrString_, so the constructor's blank is
    // used as it stands.
    if (!current) {
        attrString_ = string;
        attrStringChangeCount_ = string ? string->changeCount() : 0;
        if (string && string->length())
            textStorage_->setAttributedString(*string);
        else
            textStorage_->replaceCharactersInRange({ 0, textStorage_->length() }, std::u16string_view(u" "));
    }
    // The range comes from the storage's length, not the string's, so the blank of an empty text
    // has its glyph counted.
    return layoutManager_->glyphRangeForCharacterRange({ 0, textStorage_->length() });
}

plat::Rect KXAttributedStringRenderer::boundingRectOfAttributedString(const plat::AttributedString* string)
{
    plat::Range glyphs = prepareLayoutManagerForAttributedString(string);
    return KXStringRendererIntegralRect(layoutManager_->boundingRectForGlyphRange(glyphs, tc_.get()));
}

void KXAttributedStringRenderer::drawAttributedStringAtPoint(const plat::AttributedString* string, plat::Point point)
{
    // Wraps at the container width set last; a caller that needs another width sets it first.
    plat::Range glyphs = prepareLayoutManagerForAttributedString(string);
    layoutManager_->drawGlyphsForGlyphRange(glyphs, point);
}

plat::Ref<const plat::AttributedString>
KXAttributedStringRenderer::attributedStringByFittingAttributedStringToSizeBoundingRect(
    const plat::AttributedString* string, plat::Size size, plat::Rect* boundingRect)
{
    setContainerWidth(size.width);
    plat::Range glyphs = prepareLayoutManagerForAttributedString(string);
    // The box takes the normalised width_, not size.width. A height of -5, NaN or infinity gives a
    // box of height 0.
    plat::Rect box { { 0, 0 }, { width_, std::isfinite(size.height) && size.height > 0 ? size.height : 0 } };
    plat::Rect used = layoutManager_->boundingRectForGlyphRange(glyphs, tc_.get());
    if (boundingRect) *boundingRect = used;
    // A rectangle of width 0 does not count as fitting and goes on to the cut.
    if (KXStringRendererRectLiesInside(used, box) && used.size.width != 0) {
        if (string) return string;
        // A null string that fits comes back as an empty one, which leaves null to mean that
        // nothing fits.
        return plat::AttributedString::create();
    }

    plat::Ref<const plat::AttributedString> answer;
    // This edits the storage itself, and it may write boundingRect again over the value set above.
    auto kept = KXStringRendererCutToFit(*textStorage_, *layoutManager_, *tc_, box, boundingRect);
    if (kept) answer = textStorage_->attributedSubstringFromRange(*kept);
    // The storage holds the cut text now, so the caller's string is laid out again next time;
    // the answer counts as laid out only when the storage holds exactly its text.
    bool storageHoldsAnswer = kept && kept->location == 0 && kept->length == textStorage_->length();
    // (A string of our own that no caller holds stands for the cut text otherwise.)
    attrString_
        = storageHoldsAnswer ? answer : plat::Ref<const plat::AttributedString>(plat::AttributedString::create());
    // With kept {0, 12} over a storage of 12 characters this is the answer's count, and drawing
    // the answer next needs no reload; with {0, 9} it is the count of the fresh empty string.
    attrStringChangeCount_ = attrString_->changeCount();
    return answer;
}
