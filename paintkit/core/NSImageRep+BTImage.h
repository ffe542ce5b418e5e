// Showing any image of the library as a platform image: a representation that draws the image,
// and a platform image of the image's size holding it.
#pragma once

#include "platform/graphics/PlatformImage.h"

// A representation that draws `image` (which must conform to BTCGImage) at its size; null
// otherwise. The representation keeps the image.
plat::Ref<plat::ImageRep> BT_imageRepWithBTCGImage(plat::Object* image);
// The same for an image that conforms to BTCocoaImage (drawn through the current context).
plat::Ref<plat::ImageRep> BT_imageRepWithBTCocoaImage(plat::Object* image);

// A platform image of the image's size whose one representation is the one above; null when no
// representation can be made.
plat::Ref<plat::PlatformImage> BT_imageWithBTCGImage(plat::Object* image);
plat::Ref<plat::PlatformImage> BT_imageWithBTCocoaImage(plat::Object* image);
