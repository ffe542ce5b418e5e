// Cutting a platform image along a path: the piece inside the path (on a bitmap of the path's
// integral bounds) and the rest (the image's size, transparent inside the path). The selection
// tools lift and cut regions this way.
#pragma once

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/PlatformImage.h"

// The piece inside `path` (image coordinates), its size the path's bounds made integral; null
// when no bitmap of that size can be made.
plat::Ref<plat::PlatformImage> BT_imageByCroppingWithBezierPathAntialiased(
    plat::PlatformImage& image, const plat::BezierPath& path, bool antialiased);
// The image with the inside of `path` cleared; the piece goes to `piece` when given (null when
// its bitmap cannot be made). Null when the image's bitmap cannot be made.
plat::Ref<plat::PlatformImage> BT_imageByCuttingOutBezierPathAntialiasedIntoImage(
    plat::PlatformImage& image, const plat::BezierPath& path, bool antialiased, plat::Ref<plat::PlatformImage>* piece);
