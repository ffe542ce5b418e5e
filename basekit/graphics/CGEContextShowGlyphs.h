// Glyph drawing: runs of glyphs drawn into a graphics context the way the platform's glyph
// drawing with advances does, but configured by the context attachments
// (CGEContextAttachments.h) rather than the context's own text state: the font, fill and
// stroke paints that may be solid colours, patterns or gradients (CGEColor.h) with the
// rectangles they span, the text drawing mode, the stroking mode (centred on the outline,
// only inside the glyph, only outside it) and the line attributes.
//
//   CGEContextSaveAttachments(context);
//   CGEContextSetAttachmentForKey(context, kCGEContextFontAttachmentKey, plat::Value(font));
//   CGEContextSetAttachmentForKey(context, kCGEContextTextDrawingModeAttachmentKey, plat::Value(0));
//   CGEContextSetAttachmentForKey(context, kCGEContextFillColorAttachmentKey, plat::Value(black));
//   context->setTextMatrix(plat::transformMakeScale(12, 12));   // 12-point text
//   context->setTextPosition({10, 20});
//   CGEContextShowGlyphsWithAdvances(context, glyphs, advances, count);
//   CGEContextRestoreAttachments(context);
//
// Spaces: glyph outlines are in em units (CGEGlyphCache.h); the text matrix maps them into
// user space, so it carries the point size (the font's size and matrix do not apply by
// themselves); its translation is the text position. Advances are user-space offsets added to
// the text position; glyph i is drawn at the text position plus the advances before it.
//
// Small text (both axes of the text matrix shorter than 512 units) is drawn from cached 8-bit
// coverage masks collected per paint in mask layers (CGEGlyphMaskDrawing.h), so a run costs
// one image-mask draw per paint and a translucent or gradient paint covers overlapping glyphs
// once. Larger text, and text whose glyphs the device transform makes larger than a layer
// (2048 × 2047 pixels), is drawn from outlines with path operations.
//
// Attachments read (CGEContextAttachments.h): the text drawing mode (required: 0 fill, 1
// stroke, 2 fill and stroke, 3 invisible, 4–6 the same and clip, 7 clip), the font (a
// plat::GraphicsFont, which stands for itself at 12 points, or a plat::Font), the fill and
// stroke colours with their bounds, the stroking mode, and for strokes the line width (0 or
// less: no stroke), cap, join, miter limit and dash.
#pragma once

#include "platform/graphics/GraphicsContext.h"
#include "platform/text/GraphicsFont.h"

#include <cstddef>

// Draws the glyphs from the context's text position and sets the text position to the end of
// the run. Nothing is drawn, and the position stays, for a null context, an empty run, an
// empty clip, or a missing text drawing mode or font. Invisible text (mode 3, a mode above 7,
// or modes whose paints are missing) only moves the position. In the clip modes the clip
// stays narrowed to the glyphs afterwards. The context's graphics state is otherwise as it
// was; a current path it had is discarded.
void CGEContextShowGlyphsWithAdvances(
    plat::GraphicsContext* context, const plat::Glyph* glyphs, const plat::Size* advances, size_t count);

// Adds the outlines of the run, from the text position, to the context's current path. The
// text position and the current transform do not change. Stops at the first glyph the font
// lacks; nothing without a font attachment or with an empty clip.
void CGEContextAddGlyphs(
    plat::GraphicsContext* context, const plat::Glyph* glyphs, const plat::Size* advances, size_t count);

// The text matrix length (of either axis) from which runs are drawn from outlines.
inline constexpr double kCGEGlyphOutlineDrawingThreshold = 512;
