// The Cairo side of graphics contexts, for the code of this system that draws with Cairo
// directly (the toolkit layer, Basekit's glyph and mask code). Internal: it includes Cairo's
// header, so only sources that link Cairo include it; public headers never do.
//
// The cairo_t of a context has its matrix set to the context's current user space (the CTM
// followed by the flip into Cairo's top-left device space). Code that draws through it
// directly bypasses the context's alpha, blend mode, shadow and mask clip.
#pragma once

#include "platform/graphics/GraphicsContext.h"

#include <cairo.h>
#include <functional>

namespace plat {

// The context's cairo_t (borrowed), or null (a PDF context between pages).
cairo_t* cairoContextOf(GraphicsContext& context);
// Runs `draw` with the context's cairo_t (its matrix the current user space) as one drawing
// operation on what `userBounds` covers: a bitmap context whose memory is not Cairo's own
// layout brings that part up to date first and takes the result back after, which drawing
// straight through cairoContextOf would skip. Nothing runs without a cairo_t or outside the clip.
void drawWithCairo(GraphicsContext& context, const Rect& userBounds, const std::function<void(cairo_t*)>& draw);
// Our device space (origin lower left, y up) → Cairo's device space of the context.
AffineTransform cairoBaseTransformOf(GraphicsContext& context);

// A context that draws into a cairo_t owned by the caller (a window's drawing callback, a
// surface of the caller's). `baseTransform` maps the context's device space (y up) into the
// cairo_t's device space; for a destination `height` units tall that is {1, 0, 0, −1, 0,
// height}. The cairo_t is referenced while the context lives; its state is saved at creation
// and restored when the context goes.
Ref<GraphicsContext> createGraphicsContextWithCairo(cairo_t* cr, const AffineTransform& baseTransform);

} // namespace plat
