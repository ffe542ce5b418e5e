// The current transforms of a graphics context, for renderers that map between user and device
// space.
//
// Device space is the context's own (origin at the lower left, one unit per pixel of a bitmap);
// the flip onto Cairo's top-left space stays private to the context (GraphicsContext.h), so the
// user-space-to-device-space transform is the CTM itself. A missing context (one with nothing to
// draw into) answers the identity.
#pragma once

#include "deckcore/util/geometry/KXAffineTransform.h"
#include "platform/graphics/GraphicsContext.h"

plat::AffineTransform currentQuorCGAffineTransform(const plat::GraphicsContext* context);
plat::AffineTransform currentQuorCGAffineUserSpaceToDeviceSpaceTransform(const plat::GraphicsContext* context);
// The same two as transform objects.
KXAffineTransform::Ref currentQuorTransform(const plat::GraphicsContext* context);
KXAffineTransform::Ref currentQuorUserSpaceToDeviceSpaceTransform(const plat::GraphicsContext* context);
