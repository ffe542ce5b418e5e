// Colourising a picture by mapping its gray levels onto a colour while black stays black and white
// stays white: how button faces take the control tint.
//
// Per pixel, with the colour un-premultiplied: the gray level L is the mean of the three channels
// (0 … 1). For each channel c of the colour M:
//   L ≤ N:  M.c × L / N
//   L > N:  M.c + (1 − M.c) × (L − N) / (1 − N)
// so level 0 becomes black, level N becomes M and level 1 white. Alpha is kept; the pixel is
// premultiplied again. N is clamped inside (0.001 … 0.999), so 0 and 1 divide by nothing.
#pragma once

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/graphics/Color.h"

namespace plat {

// Maps the gray levels of `bitmap` in place: level `gray` onto `color` (its RGB components in
// 0 … 1; alpha ignored). A bitmap that is not 8 bits a channel RGBA or ARGB, or has no pixels, is
// left as it is; answers whether it was mapped. A non-finite `gray` maps nothing.
bool colorizeByMappingGray(BitmapImageRep& bitmap, double gray, const Color& color);
// The same over a bitmap context's pixels (Cairo's native premultiplied ARGB words), which the
// tinted faces draw into; false for a context without pixels.
bool colorizeByMappingGray(BitmapContext& context, double gray, const Color& color);

} // namespace plat
