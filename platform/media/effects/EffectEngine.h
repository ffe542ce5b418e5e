// Draws an effect type from one or two sources at a normalised time into a bitmap: the engine
// behind the transition files and the one-source image effects (EffectTypes.h lists the types
// and their parameters).
//
//   plat::Error error;
//   auto engine = plat::EffectEngine::create(*description, 640, 480, &error);
//   engine->renderFrame(0.25, {startPixels, startRowBytes, 640, 480}, &end, out, outRowBytes);
//
// Pixels are premultiplied native 32-bit words (BitmapInfo::Native, Cairo's ARGB32), rows top
// row first; row bytes are a multiple of 4 and at least 4 × width. A source of another size than
// the engine's is laid at the origin, transparent where it does not reach. Sides are 1…32,767.
//
// Two-source types draw exactly the first source at time 0 (and below, and for NaN) and exactly
// the second at time 1 (and above): the ends are copies, never blends. One-source types ignore
// the time and the second source. Rendering keeps no state between frames; one engine may serve
// one thread at a time. Large frames of the pixel loops are drawn in row bands on a few helper
// threads, all done before `renderFrame` returns.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/media/effects/AtomContainer.h"
#include "platform/media/effects/EffectTypes.h"

namespace plat {

class EffectEngine : public Object {
    QUOR_OBJECT(EffectEngine, Object)
public:
    static constexpr int kMaxSide = 32767;

    struct Source {
        const uint8_t* pixels = nullptr;
        size_t rowBytes = 0;
        int width = 0;
        int height = 0;
    };

    // The parameters of the description, read once.
    struct Parameters {
        effect::Direction direction = effect::Direction::Left;
        bool reverse = false;
        effect::WipeShape wipeShape = effect::WipeShape::WipeLeft;
        int amount = 1; // n of the kernel size 2n + 1
        double cells[9] = { 0, 0, 0, 0, 1, 0, 0, 0, 0 };
        int multiplier = 1;
        int offset = 0;
        double gain = 1;
        int bottomAlphaPin = 0, topAlphaPin = 255;
        double brightness = 0;
        int contrast = 0;
        double lightColor[3] = { 1, 1, 1 };
        double darkColor[3] = { 0, 0, 0 };
        bool colorize = false;
        int posterize = 0;
        int solarizePoint = 0, solarizeAmount = 0;
        int tint = 0, tintBrightness = 100;
    };

    // An engine for the description's type ('what' ID 1) at width × height, or null (error
    // filled) for an unknown or missing type, a parameter of the wrong size or out of its range,
    // or a side outside 1…32,767.
    static Ref<EffectEngine> create(const AtomContainer& description, int width, int height, Error* error = nullptr);

    uint32_t type() const { return type_; }
    bool isTwoSource() const;
    int width() const { return width_; }
    int height() const { return height_; }
    const Parameters& parameters() const { return parameters_; }

    // Draws the frame at `time` (clamped to 0…1; NaN reads 0) into `destination` (width × height
    // pixels). False, with nothing drawn, when a buffer is missing or its rows or sides are
    // refused, or a two-source type lacks `b`.
    bool renderFrame(double time, const Source& a, const Source* b, uint8_t* destination, size_t rowBytes) const;

    EffectEngine() = default;

protected:
    ~EffectEngine() override = default;

private:
    uint32_t type_ = 0;
    int width_ = 0, height_ = 0;
    Parameters parameters_;
};

} // namespace plat
