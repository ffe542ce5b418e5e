/*
 * Tests whether a finished pad can be reused and keeps the counts of reuses and makes.
 */
#include "paintkit/paint/BTBrushPadCache.h"

#include <cmath>

namespace {

uint64_t padHits = 0;
uint64_t padMakes = 0;

} // namespace

bool BTBrushPadLayer::fits(plat::GraphicsContext* forContext, double sx, double sy) const
{
    // At scale 2, a request for 2.00005 still fits and one for 2.0002 does not.
    return layer && context.get() == forContext && std::fabs(scaleX - sx) <= 0.0001 && std::fabs(scaleY - sy) <= 0.0001;
}

uint64_t BTBrushPadCache::hits() { return padHits; }
uint64_t BTBrushPadCache::makes() { return padMakes; }
void BTBrushPadCache::noteHit() { ++padHits; }
void BTBrushPadCache::noteMake() { ++padMakes; }
