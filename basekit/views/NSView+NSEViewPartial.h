// View extensions NSView(NSEViewPartial): the affine transform from a view to another, the
// screen that shows most of a view, and a view's bounds with its rotation taken out.
#pragma once

#include "platform/ui/Screen.h"
#include "platform/ui/View.h"

#include <vector>

// NSE_affineTransformToView: — maps the view's coordinates to `other`'s (null: the window's
// base coordinates), from where three points land.
plat::AffineTransform NSEViewAffineTransformToView(const plat::View& view, const plat::View* other);
// NSE_boundsAffineTransform — the view's coordinates relative to its frame's origin in the
// superview, turned back by the frame rotation, flipped when exactly one of the two is flipped.
plat::AffineTransform NSEViewBoundsAffineTransform(const plat::View& view);
// NSE_unrotatedBounds.
plat::Rect NSEViewUnrotatedBounds(const plat::View& view);
// NSE_screen — the screen of the view's window when it holds the whole visible rectangle, else
// the screen with the largest share of it; null without a window or when no screen meets it.
plat::Ref<plat::Screen> NSEViewScreen(const plat::View& view);
// The choice NSEViewScreen makes, on screen frames: `preferred` (an index, or -1) when its frame
// holds `rect`; else the first frame holding it; else the one with the largest intersection (the
// earlier of equals); -1 when none meets it.
long NSEScreenIndexForRect(const std::vector<plat::Rect>& frames, plat::Rect rect, long preferred);
