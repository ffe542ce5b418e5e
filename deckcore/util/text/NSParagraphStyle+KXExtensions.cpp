/*
 * Derives paragraph styles from others by changing one or two properties. The ByChanging functions
 * compare first and hand back the given style when it already fits; otherwise `changed` edits a
 * mutable copy and freezes it. The With functions do the same to the shared default style, so what
 * they answer may be the default style itself.
 */
#include "deckcore/util/text/NSParagraphStyle+KXExtensions.h"

#include <algorithm>
#include <cmath>

using plat::MutableParagraphStyle;
using plat::ParagraphStyle;
using plat::Ref;

namespace {

double magnitude(double x) { return x != 0 ? std::fabs(x) : 1; }

// For 100 against 100.04 the allowance is about 0.05, so they count as equal, while 100.06 does
// not. Zero counts as magnitude 1, so 0 and 0.0004 are equal too.
bool aboutEqual(double a, double b) { return std::fabs(a - b) <= 0.0005 * std::max(magnitude(a), magnitude(b)); }

// The same object under another reference, not a copy: the const_cast only serves Ref, which takes
// a non-const pointer, and a mutable style passed in stays mutable.
Ref<ParagraphStyle> itself(const ParagraphStyle& style)
{
    return Ref<ParagraphStyle>(const_cast<ParagraphStyle*>(&style));
}

// An immutable copy of `style` after `change` ran on a mutable one.
template <class Change> Ref<ParagraphStyle> changed(const ParagraphStyle& style, Change change)
{
    Ref<MutableParagraphStyle> copy = MutableParagraphStyle::createWithStyle(style);
    change(*copy);
    return plat::objectCast<ParagraphStyle>(copy->copyObject());
}

const ParagraphStyle& defaultStyle() { return *ParagraphStyle::defaultParagraphStyle(); }

} // namespace

Ref<ParagraphStyle> quorParagraphStyleByChangingAlignment(const ParagraphStyle& style, int64_t alignment)
{
    if (style.alignment() == alignment) return itself(style);
    return changed(style, [&](MutableParagraphStyle& s) { s.setAlignment(alignment); });
}

Ref<ParagraphStyle> quorParagraphStyleByChangingLineBreakMode(const ParagraphStyle& style, int64_t mode)
{
    if (style.lineBreakMode() == mode) return itself(style);
    return changed(style, [&](MutableParagraphStyle& s) { s.setLineBreakMode(mode); });
}

Ref<ParagraphStyle> quorParagraphStyleByChangingCombinedHeadIndent(const ParagraphStyle& style, double indent)
{
    // Asked for 20, a style with head indent 20 and first-line indent 0 still gets a copy.
    if (aboutEqual(style.headIndent(), indent) && aboutEqual(style.firstLineHeadIndent(), indent)) return itself(style);
    return changed(style, [&](MutableParagraphStyle& s) {
        s.setHeadIndent(indent);
        s.setFirstLineHeadIndent(indent);
    });
}

Ref<ParagraphStyle> quorParagraphStyleByChangingMinimumLineHeight(const ParagraphStyle& style, double height)
{
    if (aboutEqual(style.minimumLineHeight(), height)) return itself(style);
    return changed(style, [&](MutableParagraphStyle& s) { s.setMinimumLineHeight(height); });
}

Ref<ParagraphStyle> quorParagraphStyleWithAlignment(int64_t alignment)
{
    return quorParagraphStyleByChangingAlignment(defaultStyle(), alignment);
}

Ref<ParagraphStyle> quorParagraphStyleWithLineBreakMode(int64_t mode)
{
    return quorParagraphStyleByChangingLineBreakMode(defaultStyle(), mode);
}

Ref<ParagraphStyle> quorParagraphStyleWithCombinedHeadIndent(double indent)
{
    return quorParagraphStyleByChangingCombinedHeadIndent(defaultStyle(), indent);
}

Ref<ParagraphStyle> quorParagraphStyleWithAlignmentLineBreakMode(int64_t alignment, int64_t mode)
{
    const ParagraphStyle& base = defaultStyle();
    if (alignment == base.alignment()) return quorParagraphStyleByChangingLineBreakMode(base, mode);
    if (mode == base.lineBreakMode()) return quorParagraphStyleByChangingAlignment(base, alignment);
    // Neither property fits, so both are set on one copy, sparing an intermediate style.
    return changed(base, [&](MutableParagraphStyle& s) {
        s.setAlignment(alignment);
        s.setLineBreakMode(mode);
    });
}
