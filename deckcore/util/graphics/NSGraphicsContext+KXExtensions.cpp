/*
 * Reads a graphics context's transforms, as plain matrices or wrapped as transform objects. The
 * object forms call the matrix forms, so the identity that stands in for a null context is chosen
 * there and reaches the wrapped results too.
 */
#include "deckcore/util/graphics/NSGraphicsContext+KXExtensions.h"

plat::AffineTransform currentQuorCGAffineTransform(const plat::GraphicsContext* context)
{
    return context ? context->getCTM() : plat::AffineTransform();
}

plat::AffineTransform currentQuorCGAffineUserSpaceToDeviceSpaceTransform(const plat::GraphicsContext* context)
{
    return context ? context->userSpaceToDeviceSpaceTransform() : plat::AffineTransform();
}

KXAffineTransform::Ref currentQuorTransform(const plat::GraphicsContext* context)
{
    return KXAffineTransform::transformWithQuorCGAffineTransform(currentQuorCGAffineTransform(context));
}

KXAffineTransform::Ref currentQuorUserSpaceToDeviceSpaceTransform(const plat::GraphicsContext* context)
{
    return KXAffineTransform::transformWithQuorCGAffineTransform(
        currentQuorCGAffineUserSpaceToDeviceSpaceTransform(context));
}
