#include "deckcore/util/ui/NSView+KXExtensions.h"
#include "platform/ui/View.h"

#include <cmath>

namespace {

// max(1, round(f + 0.25)), halves away from zero (std::round rounds them so).
double integralFactor(double factor) { return std::isfinite(factor) ? std::max(1.0, std::round(factor + 0.25)) : 1.0; }

} // namespace

plat::Size quorIntegralScaleFactorForScaleFactor(plat::Size factor)
{
    return { integralFactor(factor.width), integralFactor(factor.height) };
}

// The cache comes with the view caching of the system-view layer; until then nothing is cached.
plat::Size quorCacheSizeForCachingRect(
    const plat::View&, plat::Rect, plat::Size, bool, plat::Size*, plat::Size*, plat::Size*, plat::Size*)
{
    return {};
}

bool quorCacheInSize(
    plat::View&, plat::Size, plat::Rect, bool, bool, plat::Ref<plat::BitmapImageRep>*, plat::AffineTransform*)
{
    return false;
}

void quorDrawInRect(plat::View&, plat::Rect, plat::Rect, bool, bool) { }

plat::Ref<plat::PlatformImage> quorImage(plat::View&) { return {}; }
