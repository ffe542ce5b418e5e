// Small helpers the selection tools share: the bitmap the tracers read, the blank images the
// region-editing tool draws into, the repaint rectangle of an outline, and the test for a
// transform that can place (and be undone from) a selection.
#pragma once

#include "paintkit/core/BTCGBitmapLayer.h"
#include "platform/runtime/Object.h"

// The work image as a raw, editable bitmap in the default layout (A, R, G, B premultiplied,
// rows of 16 bytes) that the contour tracer can read: the image itself when it already is one
// (raw, mutable, default format, no decode array, no profile); otherwise a new working bitmap of
// the image's size rounded up, with the image drawn at its origin. Null without an image, for
// an image that cannot draw, or when the bitmap cannot be made (BTSelectionBlankImageOfSize).
plat::Ref<plat::Object> BTSelectionBitmapWorkImage(plat::Object* image);

// Whether `image` is read by the tracers as it is (the first case above).
bool BTSelectionIsDefaultRawImage(plat::Object* image);

// A transparent working bitmap of `size` rounded up to whole pixels. Null for a size that is not
// finite, whose rounded width or height is 0 or less, or that holds more than
// BTSelectionMaxImagePixels pixels.
plat::Ref<BTCGBitmapLayer> BTSelectionBlankImageOfSize(plat::Size size);

// The rectangle to repaint around something drawn in `rect`: grown by 0.05 on every side and
// made integral. The null rectangle stays null; a rectangle that is not finite gives null.
plat::Rect BTIntegralRepaintRect(const plat::Rect& rect);

// Finite and invertible (|determinant| above 1e-12): the transforms a selection, a region or an
// archive may carry. Anything else would spread NaN into the pixels when inverted.
bool BTIsUsableTransform(const plat::AffineTransform& transform);
