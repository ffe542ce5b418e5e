// Drawing any view into a card at an arbitrary size and scale, outside its own window: the view's
// drawing cached at whole-number scale factors, so that the cache stays sharp, and drawn through a
// compensation transform into any rectangle. The renderer's system-view layer draws controls and
// text views this way.
//
// Cache geometry, for a source rectangle r in the view's frame coordinates, a target size S and
// the integral flag:
//   s  = (S.w / r.w, S.h / r.h)                 the scale asked for
//   k  = s, or with integral scaling (max(1, round(s.x + 0.25)), max(1, round(s.y + 0.25))),
//        halves rounded away from zero          the cache scale
//   o  = ((r.x − frame.x)·k.x, (r.y − frame.y)·k.y); io = floor(o); f = o − io
//   cs = (s.x / k.x, s.y / k.y)                 the compensation scale
//   co = (−f.x·cs.x, −f.y·cs.y)                 the compensation offset
//   C  = (ceil(r.w·k.x + f.x), ceil(r.h·k.y + f.y))   the cache size in pixels
// Drawing the cache through (cs.x, 0, 0, cs.y, co.x, co.y), or flipped through
// (cs.x, 0, 0, −cs.y, co.x, co.y + C.h·cs.y), gives the drawing at scale s.
//
// On Linux no cache window is needed: every view draws into any context, so the view and its
// subviews draw straight into a bitmap at scale k, moved by io; a plat::NativeControlView draws
// through its offscreen widget at the integral factors. The view is neither moved nor put into
// another view for it. Main thread only.
#pragma once

#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Geometry.h"

namespace plat {
class View;
} // namespace plat

// The whole-number scale pair of `factor` (see above); (1, 1) for non-finite factors.
plat::Size quorIntegralScaleFactorForScaleFactor(plat::Size factor);

// C for caching `rect` (the view's frame coordinates) at `size`, writing k, io, cs and co through
// the pointers that are not null. Zero for an empty or non-finite rectangle or size.
plat::Size quorCacheSizeForCachingRect(const plat::View& view, plat::Rect rect, plat::Size size, bool integral,
    plat::Size* cacheScale, plat::Size* integralCacheOffset, plat::Size* compensationScale,
    plat::Size* compensationOffset);

// The view's drawing of `source` cached for `size` into a new bitmap of C pixels (8 bits a sample,
// alpha first, premultiplied, device RGB), and the compensation transform (flipped form when
// `flipped`). With `flipped`, `source` is measured from the top of the frame (as in a flipped
// host), else from its bottom; the picture is upright either way. The view and its visible
// subviews draw as they would in a window; a plat::NativeControlView draws its widget at the
// whole pixels a point of the cache. False, with nothing written, when there is nothing to cache
// (empty or non-finite geometry, a cache larger than 32,768 pixels a side).
bool quorCacheInSize(plat::View& view, plat::Size size, plat::Rect source, bool flipped, bool integral,
    plat::Ref<plat::BitmapImageRep>* resultCacheImageRep, plat::AffineTransform* resultCacheTransform);

// Draws the view's drawing of `source` into `destination` of the current graphics context,
// through the cache above; when no bitmap can be made for caching (shouldUseOffscreenWindow),
// through quorDrawInRectWithoutCache. Nothing for empty or non-finite rectangles.
void quorDrawInRect(plat::View& view, plat::Rect destination, plat::Rect source, bool flipped, bool integral);

// Whether the view can be cached into a bitmap: a 16 × 16 bitmap context can be made (made and
// dropped at once).
bool shouldUseOffscreenWindow(const plat::View& view);

// The way without a cache: the view's quorImage drawn into `destination` from `source` (measured
// from the frame's origin), source-over at full opacity, turned upside down within `destination`
// when `flipped`. The context's graphics state is as it was afterwards.
void quorDrawInRectWithoutCache(plat::View& view, plat::Rect destination, plat::Rect source, bool flipped);

// An image of the view's frame size holding its drawing of (0, 0, frame size); null for an empty
// frame.
plat::Ref<plat::PlatformImage> quorImage(plat::View& view);

// MARK: Display, enabling and the subview tree

// Marks `rect` (the view's coordinates) as needing display in the view and, for each subview
// whose frame meets it, the same rectangle moved into that subview by its frame origin (and so
// on down). Region invalidation lives beside the renderer's regions (NSView+KXRegionDisplay.h).
void quorSetNeedsDisplayInRect(plat::View& view, plat::Rect rect);

// Enables or disables what the view holds, from the last subview to the first (the view itself
// first when `includeSelf`): a control is enabled or disabled, a label shows the theme's text
// colour or the disabled text colour, and any other subview passes the call on to what it holds.
void setQuorEnabled(plat::View& view, bool enabled, bool includeSelf);
inline void setQuorEnabled(plat::View& view, bool enabled) { setQuorEnabled(view, enabled, true); }

// Takes every subview out of the view (the view is not asked to draw again for it).
void quorRemoveAllSubviews(plat::View& view);

// The view itself when it has no subviews, else the deepest subview down the last subviews.
plat::View& quorDeepestSubview(plat::View& view);
