// The geometry of a shape selection being dragged out: the rectangle the two picked points span,
// where the prototype shape lands in it, the area to redisplay, and the dashed outline shown
// while dragging. Kept apart from the tool so that the figures can be checked, and timed,
// without events.
#pragma once

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Path.h"

#include <functional>

// `p` carried through `first` and then through `then`.
plat::AffineTransform BTConcatTransforms(const plat::AffineTransform& first, const plat::AffineTransform& then);

// The rectangle's corners from the first and the second picked point (image coordinates): in
// window coordinates each axis's smaller value moves down by half a pixel and the larger up (the
// first down when they are equal), so the rectangle covers both picked device pixels whole.
void BTShapeSelectionCorners(plat::Point first, plat::Point second,
    const std::function<plat::Point(plat::Point)>& imageToWindow,
    const std::function<plat::Point(plat::Point)>& windowToImage, plat::Point* start, plat::Point* end);

// With centring the start becomes the centre of the shape: S + (S − E).
plat::Point BTShapeSelectionEffectiveStart(plat::Point start, plat::Point end, bool centring);

// Maps the prototype's bounds onto the rectangle from `start` to `end`; an empty side of the
// bounds scales by ±1 in the direction of the drag.
plat::AffineTransform BTShapeSelectionTransform(const plat::Rect& bounds, plat::Point start, plat::Point end);

// The image area whose redisplay covers the outline drawn for the rectangle, with a margin for
// the stroke and antialiasing.
plat::Rect BTShapeSelectionDisplayRect(plat::Point start, plat::Point end);

// The outline in view coordinates: the prototype mapped onto the rectangle, then through
// `imageToView`, drawn 0.475 view points inside the rectangle's edges so that the stroke stays
// on the pixels that will be selected. Null when the inset leaves nothing.
plat::Ref<plat::Path> BTShapeSelectionFeedbackPath(const plat::Path& prototype, const plat::Rect& bounds,
    plat::Point start, plat::Point end, const plat::AffineTransform& imageToView);

// Strokes the outline twice with the context's line width: white 3 on 5 off from phase 0, then
// red 5 on 3 off from phase 5, so the two colours alternate along it and show on any picture.
void BTDrawShapeSelectionFeedback(plat::GraphicsContext& context, const plat::Path& outline);
