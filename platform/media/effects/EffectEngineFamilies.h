// The engine's families, one file each: Cairo (dissolves, moves, scales and wipes), pixels
// (distortions, blurs, noise and the cube) and filters (the one-source types). Internal to the
// engine's sources.
#pragma once

#include "platform/media/effects/EffectEngine.h"

#include <cairo.h>
#include <functional>
#include <vector>

namespace plat::effect_detail {

using Source = EffectEngine::Source;
using Parameters = EffectEngine::Parameters;

struct Frame {
    uint8_t* pixels;
    size_t rowBytes;
    int width, height;
};

// Each draws the whole frame for a time strictly between 0 and 1.
void renderCairo(
    uint32_t type, const Parameters& parameters, double t, const Source& a, const Source& b, const Frame& frame);
void renderPixels(
    uint32_t type, const Parameters& parameters, double t, const Source& a, const Source& b, const Frame& frame);
void renderFilter(uint32_t type, const Parameters& parameters, const Source& a, const Frame& frame);

// Adds the region of the second image at time t (0…1) of a frame of w × h to the current path
// (filled with the winding rule unless the shape sets even-odd).
void appendWipeShape(cairo_t* cr, effect::WipeShape shape, double t, double w, double h);

// A source laid over a frame-sized block of pixels (host-order words, transparent where the
// source does not reach).
std::vector<uint32_t> fitted(const Source& source, int width, int height);
// A frame-sized block written into the frame's rows.
void store(const std::vector<uint32_t>& pixels, const Frame& frame);

// Box passes of `radius` (2 × radius + 1 wide), `rounds` times each way, on premultiplied
// channels; beyond the edges either the edge pixel repeats or transparency lies. Each pass costs
// the same whatever the radius.
void boxBlur(std::vector<uint32_t>& pixels, int width, int height, int radius, int rounds, bool repeatEdges);

// Runs `work(first, end)` over bands of [0, count) on a few threads when `pixels` is large
// enough to pay for them, else on the calling thread; returns once every band is done. The
// bands must write disjoint pixels.
void forEachBand(int count, size_t pixels, const std::function<void(int, int)>& work);

inline uint8_t channel(uint32_t pixel, int shift) { return uint8_t(pixel >> shift); }
inline uint32_t pack(int a, int r, int g, int b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

} // namespace plat::effect_detail
