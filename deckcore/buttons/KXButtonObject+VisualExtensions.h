// The button's part of the pictures of objects (KXUserObject+KXUserObjectVisualExtensions.h): the
// layer class that draws its shape (KXBackgroundCellRenderLayer) and its one-colour silhouette. A
// system-style button of the rectangle kind fills its bounds, a shape-style button its placed
// border path (KXBorderedBackgroundRenderLayer::placementTransform), any other button the general
// silhouette of its drawing.
#pragma once

#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

class KXButtonObject;

const plat::Class* KXButtonObjectShapeRenderLayerClass();
// The silhouette scaled onto `size` in the shape colour where opaque; null when the rule above
// does not apply (the caller then uses the general silhouette) or for an unusable size.
plat::Ref<plat::PlatformImage> KXButtonObjectShapeImageWithSize(KXButtonObject* button, plat::Size size);
