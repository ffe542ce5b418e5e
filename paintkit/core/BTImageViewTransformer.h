// The converter between a tool's image coordinates and the coordinates of the view it works in.
// A host answers one when the image is zoomed or scrolled inside the view; without one the two
// coordinate systems coincide.
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Protocol.h"

class BTImageViewTransformer {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~BTImageViewTransformer() = default;
    virtual plat::Rect convertImageRectToViewRect(const plat::Rect& rect) = 0;
    virtual plat::Point convertImagePointToViewPoint(const plat::Point& point) = 0;
    virtual plat::AffineTransform imageToViewTransform() = 0;
    virtual plat::Rect convertViewRectToImageRect(const plat::Rect& rect) = 0;
    virtual plat::Point convertViewPointToImagePoint(const plat::Point& point) = 0;
    virtual plat::AffineTransform viewToImageTransform() = 0;
};
