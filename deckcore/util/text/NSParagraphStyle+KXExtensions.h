// Paragraph styles that differ from a given one in one or two properties. Each answers an
// immutable style, or the given style itself when nothing would change, so that callers can
// test identity to skip an undo step and a notification. Floats compare approximately (equal
// within 0.0005 of the larger magnitude, magnitudes below 1 counting as 1).
#pragma once

#include "platform/text/ParagraphStyle.h"
// ParagraphStyle.h names text blocks only by declaration; their Refs need the class.
#include "platform/text/TextTableBlock.h"

// `style` when its alignment is `alignment`, else a copy with that alignment.
plat::Ref<plat::ParagraphStyle> quorParagraphStyleByChangingAlignment(
    const plat::ParagraphStyle& style, int64_t alignment);
// `style` when its line break mode is `mode`, else a copy with that mode.
plat::Ref<plat::ParagraphStyle> quorParagraphStyleByChangingLineBreakMode(
    const plat::ParagraphStyle& style, int64_t mode);
// `style` when both its head indent and first-line head indent are about `indent`, else a copy
// with both set to it.
plat::Ref<plat::ParagraphStyle> quorParagraphStyleByChangingCombinedHeadIndent(
    const plat::ParagraphStyle& style, double indent);
// `style` when its minimum line height is about `height`, else a copy with that minimum.
plat::Ref<plat::ParagraphStyle> quorParagraphStyleByChangingMinimumLineHeight(
    const plat::ParagraphStyle& style, double height);

// The same changes made to the default paragraph style (which they answer when it already has
// the value).
plat::Ref<plat::ParagraphStyle> quorParagraphStyleWithAlignment(int64_t alignment);
plat::Ref<plat::ParagraphStyle> quorParagraphStyleWithLineBreakMode(int64_t mode);
plat::Ref<plat::ParagraphStyle> quorParagraphStyleWithCombinedHeadIndent(double indent);
// The default style with both changed; the default style itself when both are its own.
plat::Ref<plat::ParagraphStyle> quorParagraphStyleWithAlignmentLineBreakMode(int64_t alignment, int64_t mode);
