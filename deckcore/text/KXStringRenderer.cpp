/*
 * Lays out one plain string at a time in a reused storage, layout manager and container, then
 * measures, draws or shortens it. Each of these operations first passes through the preparation
 * step, which replaces the storage's text only when the string differs from the remembered one.
 * Font, alignment and colour are kept as attributes on that text and changed only when a different
 * value is given. Shortening rewrites the storage itself, so the remembered string must be
 * corrected afterwards. The free functions work on any storage, layout manager and container
 * passed to them.
 */
#include "deckcore/text/KXStringRenderer.h"

#include "deckcore/util/text/KXUnicode.h"
#include "deckcore/util/text/NSAttributedString+NSAttributedStringFittingExtension.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"
#include "platform/text/TextList.h"
#include "platform/text/TextTab.h"
#include "platform/text/TextTableBlock.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXStringRenderer, "KXStringRenderer")

namespace {

// Also serves as the container's width until setContainerWidth sets another.
constexpr double ContainerHeight = 10000;

} // namespace

plat::Rect KXStringRendererIntegralRect(plat::Rect rect)
{
    // The sizes are tested with a negated comparison so that NaN, which fails every ordering test,
    // counts as empty too.
    if (!(rect.size.width > 0 && rect.size.height > 0) || !std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y)
        || !std::isfinite(rect.size.width) || !std::isfinite(rect.size.height))
        return {};
    double minX = std::floor(rect.origin.x), minY = std::floor(rect.origin.y);
    // The far edges are rounded, not the sizes. From x 0.6 with width 2.6 the edge is 3.2, so the
    // result runs from 0 to 4; rounding the width alone would give 3 and cut off the end.
    double maxX = std::ceil(rect.origin.x + rect.size.width), maxY = std::ceil(rect.origin.y + rect.size.height);
    return { { minX, minY }, { maxX - minX, maxY - minY } };
}

bool KXStringRendererRectLiesInside(plat::Rect rect, plat::Rect box)
{
    auto empty = [](const plat::Rect& r) { return !(r.size.width > 0 && r.size.height > 0); };
    // The order of these two tests decides that an empty rectangle fits even an empty box.
    // Touching edges count as inside.
    if (empty(rect)) return true;
    if (empty(box)) return false;
    return rect.origin.x >= box.origin.x && rect.origin.y >= box.origin.y
        && rect.origin.x + rect.size.width <= box.origin.x + box.size.width
        && rect.origin.y + rect.size.height <= box.origin.y + box.size.height;
}

double KXStringRendererUsableWidth(double width) { return std::isfinite(width) && width > 0 ? width : 0; }

std::optional<plat::Range> KXStringRendererCutToFit(plat::TextStorage& storage, plat::LayoutManager& manager,
    plat::TextContainer& container, plat::Rect box, plat::Rect* lastMeasure)
{
    // Asked again after each change to the storage, because an earlier glyph range no longer
    // describes the new text.
    auto wholeGlyphs = [&] { return manager.glyphRangeForCharacterRange({ 0, storage.length() }); };
    plat::Range glyphs = wholeGlyphs();

    // The lines that fit keep their text; the rest becomes the marker. The marker takes the
    // attributes of the first character it replaces (of the last one kept when none is).
    plat::Range fitting = manager.glyphRangeForBoundingRect(box, &container);
    uint64_t cutGlyph = std::min(fitting.end(), glyphs.end());
    // Glyph and character indexes can differ, so the first glyph that does not fit is mapped back
    // to its character. When all glyphs are in the fitting range and the text is still too large,
    // the cut is the end and the marker is appended.
    uint64_t cut = glyphs.end() > cutGlyph
        ? manager.characterRangeForGlyphRange({ cutGlyph, glyphs.end() - cutGlyph }).location
        : storage.length();
    // The mapped index may fall inside a character, and cutting there would leave half of it
    // before the marker.
    cut = quorCharacterBoundaryAtOrBefore(storage.characters(), cut);
    storage.replaceCharactersInRange({ cut, storage.length() - cut }, std::u16string_view(&KXEllipsisCharacter, 1));

    // Whole characters before the marker go until the text fits.
    plat::Rect measured;
    for (;;) {
        glyphs = wholeGlyphs();
        measured = manager.boundingRectForGlyphRange(glyphs, &container);
        if (KXStringRendererRectLiesInside(measured, box)) break;
        // The marker is one UTF-16 unit and stays last throughout the loop, so its index is the
        // length less one. At 0 nothing is left before it to remove.
        size_t marker = storage.length() - 1;
        if (marker == 0) break;
        // Looking from the unit before the marker finds the start of the last whole character.
        // With the marker at 12 and a surrogate pair at 10 and 11, start is 10 and both units go.
        // Each pass removes at least one unit, so the loop ends.
        size_t start = quorCharacterBoundaryAtOrBefore(storage.characters(), marker - 1);
        storage.deleteCharactersInRange({ start, marker - start });
    }
    // Still too large (a box narrower than the marker): glyphs go from the end.
    while (!KXStringRendererRectLiesInside(measured, box) && glyphs.length) {
        --glyphs.length;
        // Here just the glyph range shrinks, while the storage keeps its text. The range returned
        // can therefore be shorter than the storage.
        measured = glyphs.length ? manager.boundingRectForGlyphRange(glyphs, &container) : plat::Rect();
    }
    if (lastMeasure) *lastMeasure = measured;
    // The glyph count needs its own test, because with no glyphs left the measure is the empty
    // rectangle, which counts as lying inside the box.
    if (!glyphs.length || !KXStringRendererRectLiesInside(measured, box) || measured.size.width == 0)
        return std::nullopt;
    plat::Range characters = manager.characterRangeForGlyphRange(glyphs);
    // Dropping glyphs may have ended the range inside a character, so its end moves back to a
    // boundary; a range that becomes empty gives no result.
    characters.length = quorCharacterBoundaryAtOrBefore(storage.characters(), characters.end()) - characters.location;
    if (!characters.length) return std::nullopt;
    return characters;
}

KXStringRenderer::KXStringRenderer()
{
    auto& fonts = plat::FontManager::shared();
    plat::Dictionary attributes;
    attributes.set(plat::FontAttributeName, fonts.systemFontOfSize(plat::FontManager::systemFontSize()));
    // The storage starts with a space rather than empty so that there is a character to carry the
    // font and alignment.
    textStorage_ = plat::TextStorage::create(u" ", attributes);
    textStorage_->setAlignment(plat::TextAlignmentLeft, { 0, 1 });
    layoutManager_ = plat::LayoutManager::create();
    tc_ = plat::TextContainer::create({ ContainerHeight, ContainerHeight });
    tc_->setHeightTracksTextView(true);
    tc_->setWidthTracksTextView(false);
    tc_->setLineFragmentPadding(2);
    layoutManager_->addTextContainer(tc_);
    textStorage_->addLayoutManager(layoutManager_.get());
}

plat::Ref<KXStringRenderer> KXStringRenderer::create() { return plat::make<KXStringRenderer>(); }

// Holders share the settings as well as the object: a font, width or colour set by one stays in
// force for the next, so each should set what it depends on.
plat::Ref<KXStringRenderer> KXStringRenderer::sharedRenderer()
{
    // Weak: the shared renderer lives while someone holds it, and the slot empties with it.
    static plat::WeakRef<KXStringRenderer> shared;
    plat::Ref<KXStringRenderer> renderer = shared.lock();
    if (!renderer) {
        renderer = create();
        shared = renderer;
    }
    return renderer;
}

void KXStringRenderer::setFont(plat::Font* font)
{
    // Fonts are compared by object, so an equal font in another object is applied again.
    if (font == font_.get()) return;
    font_ = font;
    plat::Range whole { 0, textStorage_->length() };
    if (font)
        textStorage_->addAttribute(plat::FontAttributeName, plat::Value(font), whole);
    else
        textStorage_->removeAttribute(plat::FontAttributeName, whole);
}

void KXStringRenderer::setAlignment(int64_t alignment)
{
    if (alignment == alignment_) return;
    alignment_ = alignment;
    textStorage_->setAlignment(alignment, { 0, textStorage_->length() });
}

void KXStringRenderer::setContainerWidth(double width)
{
    // Normalising comes before the comparison because NaN never equals itself and would otherwise
    // count as a change each time.
    width = KXStringRendererUsableWidth(width);
    if (width == width_) return;
    width_ = width;
    tc_->setContainerSize({ width, ContainerHeight });
}

void KXStringRenderer::setHyphenationFactor(float factor)
{
    if (layoutManager_->hyphenationFactor() != factor) layoutManager_->setHyphenationFactor(factor);
}

plat::Range KXStringRenderer::prepareLayoutManagerForString(const std::optional<std::string>& string)
{
    // Plain strings are values: an equal string is the string laid out.
    std::string text = string.value_or(std::string());
    // An unset string differs from an empty one: it forces the text to be loaded, both on first
    // use and after a cut that left other text in the storage.
    if (!string_ || *string_ != text) {
        string_ = text;
        plat::Range whole { 0, textStorage_->length() };
        // A space stands in for empty text, so the storage keeps a character whose attributes the
        // next string can take over.
        if (text.empty())
            textStorage_->replaceCharactersInRange(whole, std::u16string_view(u" "));
        else
            textStorage_->replaceCharactersInRange(whole, std::string_view(text));
        // Without a font of its own the text keeps the font it has (the system font at first).
        if (font_)
            textStorage_->addAttribute(plat::FontAttributeName, plat::Value(font_), { 0, textStorage_->length() });
    }
    return layoutManager_->glyphRangeForCharacterRange({ 0, textStorage_->length() });
}

plat::Rect KXStringRenderer::boundingRectOfString(const std::optional<std::string>& string)
{
    plat::Range glyphs = prepareLayoutManagerForString(string);
    // Measures at the container width already set, and rounds outward; the fitting method reports
    // its rectangle unrounded.
    return KXStringRendererIntegralRect(layoutManager_->boundingRectForGlyphRange(glyphs, tc_.get()));
}

void KXStringRenderer::drawStringAtPointWithColor(
    const std::optional<std::string>& string, plat::Point point, plat::Color* color)
{
    plat::Range glyphs = prepareLayoutManagerForString(string);
    // The colour goes on after preparation, so that it covers the text about to be drawn and not
    // the one it replaced.
    if (color != color_.get()) {
        color_ = color;
        plat::Range whole { 0, textStorage_->length() };
        if (color)
            textStorage_->addAttribute(plat::ForegroundColorAttributeName, plat::Value(color), whole);
        else
            textStorage_->removeAttribute(plat::ForegroundColorAttributeName, whole);
    }
    layoutManager_->drawGlyphsForGlyphRange(glyphs, point);
}

std::optional<std::string> KXStringRenderer::stringByFittingStringToSizeBoundingRect(
    const std::optional<std::string>& string, plat::Size size, plat::Rect* boundingRect)
{
    // The width has to be set before measuring, since it decides where lines break.
    setContainerWidth(size.width);
    std::string text = string.value_or(std::string());
    plat::Range glyphs = prepareLayoutManagerForString(text);
    // An infinite height reads as 0 here, not as unlimited, and then no text with a visible extent
    // fits. The width comes from the member because that value is already normalised.
    plat::Rect box { { 0, 0 }, { width_, std::isfinite(size.height) && size.height > 0 ? size.height : 0 } };
    plat::Rect used = layoutManager_->boundingRectForGlyphRange(glyphs, tc_.get());
    if (boundingRect) *boundingRect = used;
    // This returns the caller's text, so an absent or empty string comes back empty although a
    // space was measured.
    if (KXStringRendererRectLiesInside(used, box) && used.size.width != 0) return text;

    std::optional<std::string> answer;
    auto kept = KXStringRendererCutToFit(*textStorage_, *layoutManager_, *tc_, box, boundingRect);
    // The range counts UTF-16 units, so it is cut from the storage's characters before conversion
    // to UTF-8.
    if (kept)
        answer = KXUTF8FromUTF16(std::u16string_view(textStorage_->characters()).substr(kept->location, kept->length));
    // The storage holds the cut text now, so the caller's string is laid out again next time;
    // the answer counts as laid out only when the storage holds exactly its text.
    bool storageHoldsAnswer = kept && kept->location == 0 && kept->length == textStorage_->length();
    // After a cut to "abc…" the remembered string is "abc…", and drawing that answer needs no new
    // text in the storage. If glyphs were dropped from the end, the storage holds more than the
    // answer and the string is forgotten.
    string_ = storageHoldsAnswer ? answer : std::nullopt;
    return answer;
}
