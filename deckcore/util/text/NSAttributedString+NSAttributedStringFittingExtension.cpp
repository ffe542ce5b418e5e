#include "deckcore/util/text/KXUnicode.h"
#include "deckcore/util/text/NSAttributedString+NSAttributedStringFittingExtension.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include <algorithm>
#include <cmath>
#include <glib.h>
#include <optional>

namespace {

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Characters that belong to the character before them.
bool extendsPrevious(char32_t c)
{
    if (c == 0x200D) return true; // zero-width joiner
    if (c >= 0xE0020 && c <= 0xE007F) return true; // emoji tag sequences
    switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
        return true; // variation selectors are non-spacing marks
    default:
        break;
    }
    return g_unichar_break_type(c) == G_UNICODE_BREAK_EMOJI_MODIFIER;
}

bool joinsHangul(char32_t before, char32_t after)
{
    GUnicodeBreakType a = g_unichar_break_type(before);
    GUnicodeBreakType b = g_unichar_break_type(after);
    switch (a) {
    case G_UNICODE_BREAK_HANGUL_L_JAMO:
        return b == G_UNICODE_BREAK_HANGUL_L_JAMO || b == G_UNICODE_BREAK_HANGUL_V_JAMO
            || b == G_UNICODE_BREAK_HANGUL_LV_SYLLABLE || b == G_UNICODE_BREAK_HANGUL_LVT_SYLLABLE;
    case G_UNICODE_BREAK_HANGUL_LV_SYLLABLE:
    case G_UNICODE_BREAK_HANGUL_V_JAMO:
        return b == G_UNICODE_BREAK_HANGUL_V_JAMO || b == G_UNICODE_BREAK_HANGUL_T_JAMO;
    case G_UNICODE_BREAK_HANGUL_LVT_SYLLABLE:
    case G_UNICODE_BREAK_HANGUL_T_JAMO:
        return b == G_UNICODE_BREAK_HANGUL_T_JAMO;
    default:
        return false;
    }
}

bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// The width of the text laid out on one unbounded line, unrounded.
double widthOfLaidOutText(const plat::AttributedString& text)
{
    auto storage = plat::TextStorage::createWithAttributedString(text);
    auto manager = plat::LayoutManager::create();
    auto container = plat::TextContainer::create({ 1e6, 1e6 });
    container->setLineFragmentPadding(0);
    manager->addTextContainer(container);
    storage->addLayoutManager(manager.get());
    double width = manager->usedRectForTextContainer(container.get()).size.width;
    storage->removeLayoutManager(manager.get());
    return std::isfinite(width) ? width : 0;
}

} // namespace

bool quorIsCharacterBoundary(std::u16string_view text, size_t position)
{
    if (position == 0 || position >= text.size()) return true;
    if (isHighSurrogate(text[position - 1]) && isLowSurrogate(text[position])) return false;
    if (text[position - 1] == u'\r' && text[position] == u'\n') return false;
    char32_t before = KXCodePointBefore(text, position);
    char32_t after = KXCodePointAt(text, position);
    if (before == u'\r' || before == u'\n' || after == u'\r' || after == u'\n') return true;
    if (extendsPrevious(after)) return false;
    // An emoji joined to the one before it.
    if (before == 0x200D) return false;
    if (joinsHangul(before, after)) return false;
    if (isRegionalIndicator(before) && isRegionalIndicator(after)) {
        // Indicators pair up from the start of their run: break after an even count.
        size_t count = 0;
        for (size_t at = position; at > 0;) {
            size_t units = 0;
            if (!isRegionalIndicator(KXCodePointBefore(text, at, &units))) break;
            ++count;
            at -= units;
        }
        return count % 2 == 0;
    }
    return true;
}

size_t quorCharacterBoundaryAtOrBefore(std::u16string_view text, size_t position)
{
    position = std::min(position, text.size());
    while (position > 0 && !quorIsCharacterBoundary(text, position)) --position;
    return position;
}

plat::Ref<plat::TextStorage> textStorageFromAttributedString(const plat::AttributedString& string, plat::Size size)
{
    auto storage = plat::TextStorage::create();
    auto manager = plat::LayoutManager::create();
    auto container = plat::TextContainer::create(size);
    manager->addTextContainer(container);
    storage->addLayoutManager(manager.get());
    storage->setAttributedString(string);

    const std::u16string& characters = string.characters();
    size_t length = characters.size();
    if (length == 0) return storage;

    auto ellipsisAfter = [&](size_t index) {
        return plat::AttributedString::create(std::u16string(1, KXEllipsisCharacter), string.attributesAtIndex(index));
    };

    plat::Range laidOut = manager->glyphRangeForTextContainer(container.get());
    if (laidOut.length == 0) {
        // Not one line fits the box: the mark of the cut alone, in the text's first attributes.
        storage->setAttributedString(*ellipsisAfter(0));
        return storage;
    }

    size_t lastGlyph = laidOut.end() - 1;
    plat::Rect lastLine = manager->lineFragmentRectForGlyphAtIndex(lastGlyph);
    plat::Range visibleGlyphs = manager->glyphRangeForBoundingRect(lastLine, container.get());
    size_t visibleEnd = manager->characterRangeForGlyphRange(visibleGlyphs).end();
    if (visibleEnd >= length) return storage;
    // A line never ends inside a character; this only guards the cut below.
    visibleEnd = quorCharacterBoundaryAtOrBefore(characters, visibleEnd);
    if (visibleEnd == 0) {
        storage->setAttributedString(*ellipsisAfter(0));
        return storage;
    }

    auto ellipsis = ellipsisAfter(visibleEnd - 1);
    double ellipsisWidth = widthOfLaidOutText(*ellipsis);
    plat::Rect lastLineUsed = manager->lineFragmentUsedRectForGlyphAtIndex(lastGlyph);
    // Glyph places and used rectangles are measured from the fragment's left edge, padding
    // included; the text ends the padding short of its right edge.
    double lineEnd = lastLine.size.width - container->lineFragmentPadding();
    double usedEnd = lastLineUsed.origin.x + lastLineUsed.size.width - lastLine.origin.x;
    size_t cut = visibleEnd;
    if (ellipsisWidth > lineEnd - usedEnd) {
        // Walk back to the first character the ellipsis can stand in place of, and take the one
        // before it as well. Cuts fall between whole characters; when the ellipsis fits after
        // none of them, it stands alone.
        std::optional<size_t> fitsAt;
        for (size_t k = 1; k <= visibleEnd; ++k) {
            size_t glyph = manager->glyphRangeForCharacterRange({ visibleEnd - k, 1 }).location;
            double x = manager->locationForGlyphAtIndex(glyph).x;
            if (!(ellipsisWidth > lineEnd - x)) {
                fitsAt = k;
                break;
            }
        }
        if (!fitsAt || *fitsAt + 1 > visibleEnd) {
            storage->setAttributedString(*ellipsis);
            return storage;
        }
        cut = quorCharacterBoundaryAtOrBefore(characters, visibleEnd - (*fitsAt + 1));
    }

    auto cutText
        = plat::MutableAttributedString::createWithAttributedString(*string.attributedSubstringFromRange({ 0, cut }));
    cutText->appendAttributedString(*ellipsis);
    storage->setAttributedString(*cutText);
    return storage;
}
