// The effect descriptions our files and effects use: the effect type codes the engine plays,
// the atoms that carry them and each type's parameter atoms. A description is an atom container
// whose top level holds 'what' (ID 1, the type as 4 big-endian bytes), the source names ('src '
// IDs 1 and 2: "srcA", "srcB") and the type's parameters, each a leaf of 4 big-endian bytes
// unless said otherwise. A missing parameter reads its default.
#pragma once

#include "platform/media/effects/AtomContainer.h"

#include <cmath>

namespace plat::effect {

// Atoms of every description.
inline constexpr uint32_t kWhatAtom = fourCC("what");
inline constexpr uint32_t kSourceAtom = fourCC("src ");

// Two-source types (transitions): at time 0 the first source, at time 1 the second.
inline constexpr uint32_t kDissolve = fourCC("dslv");
inline constexpr uint32_t kPush = fourCC("push"); // both images move; 'dir '
inline constexpr uint32_t kSlide = fourCC("slid"); // the second moves in over the first; 'dir '
inline constexpr uint32_t kSlideRemove = fourCC("srem"); // the first moves out over the second; 'dir '
inline constexpr uint32_t kZoom = fourCC("zoom"); // the second grows from the centre
inline constexpr uint32_t kExplode = fourCC("xplo"); // the first grows and fades out
inline constexpr uint32_t kImplode = fourCC("mplo"); // the first shrinks into the centre
inline constexpr uint32_t kWipe = fourCC("smpt"); // the second through a shape; 'wpID'
inline constexpr uint32_t kTwirl = fourCC("twrl");
inline constexpr uint32_t kRipple = fourCC("rppl");
inline constexpr uint32_t kLiquid = fourCC("liqd");
inline constexpr uint32_t kBlurTransition = fourCC("gblr");
inline constexpr uint32_t kFlash = fourCC("flsh");
inline constexpr uint32_t kSkyClouds = fourCC("sky "); // a noise mask
inline constexpr uint32_t kCube = fourCC("cube"); // 'dir ', 'rvrs'

// One-source types (image effects): the time is not used.
inline constexpr uint32_t kBlur = fourCC("blur"); // 'amnt'
inline constexpr uint32_t kSharpen = fourCC("shrp"); // 'amnt'
inline constexpr uint32_t kEdgeDetect = fourCC("edge"); // 'amnt'
inline constexpr uint32_t kEmboss = fourCC("embs"); // 'amnt'
inline constexpr uint32_t kConvolution = fourCC("genk"); // 'cell' 1…9, 'mult', 'ofst'
inline constexpr uint32_t kAlphaGain = fourCC("gain"); // 'gain', 'btap', 'tpap'
inline constexpr uint32_t kBrightnessContrast = fourCC("brco"); // 'brit', 'cntr'
inline constexpr uint32_t kTint = fourCC("tint"); // 'lite', 'dark'
inline constexpr uint32_t kColorStyle = fourCC("CSty"); // 'colz', 'post', 'solp', 'sola', 'tint', 'tbri'

// Parameter atoms (ID 1 unless said otherwise). A parameter of the wrong size, or a direction,
// shape or other choice out of its list, is refused; a number of a one-source type out of its
// range is taken at the nearest limit.
// 'dir ': where the motion goes, a signed integer of EffectDirection (default Left).
inline constexpr uint32_t kDirectionParameter = fourCC("dir ");
// 'rvrs': non-zero turns the cube the other way (default 0).
inline constexpr uint32_t kReverseParameter = fourCC("rvrs");
// 'wpID': the wipe's shape, an integer of WipeShape (default WipeLeft).
inline constexpr uint32_t kWipeShapeParameter = fourCC("wpID");
// 'amnt': a kernel size 2n + 1 (n 0…64; default 3, n = 1).
inline constexpr uint32_t kAmountParameter = fourCC("amnt");
// 'cell' IDs 1…9: the convolution's 3 × 3 weights, rows first, 16.16 fixed point (default the
// identity); 'mult' an integer multiplier of the sum (default 1); 'ofst' an integer added, in
// 0…255 units (default 0).
inline constexpr uint32_t kCellParameter = fourCC("cell");
inline constexpr uint32_t kMultiplierParameter = fourCC("mult");
inline constexpr uint32_t kOffsetParameter = fourCC("ofst");
// 'gain': alpha multiplier, 16.16 (default 1); 'btap', 'tpap': alpha at or below the bottom pin
// becomes 0, at or above the top pin 255 (integers 0…255; defaults 0 and 255).
inline constexpr uint32_t kGainParameter = fourCC("gain");
inline constexpr uint32_t kBottomAlphaPinParameter = fourCC("btap");
inline constexpr uint32_t kTopAlphaPinParameter = fourCC("tpap");
// 'brit': brightness added to each colour channel in 0…255 units, 16.16 (default 0); 'cntr':
// contrast, an integer −100…100 scaling channels about the middle by 1 + c / 100 (default 0).
inline constexpr uint32_t kBrightnessParameter = fourCC("brit");
inline constexpr uint32_t kContrastParameter = fourCC("cntr");
// 'lite', 'dark': 6 bytes each, red, green, blue as big-endian 0…65535; the tint maps a pixel's
// lightness from the dark colour (default black) to the light colour (default white).
inline constexpr uint32_t kLightColorParameter = fourCC("lite");
inline constexpr uint32_t kDarkColorParameter = fourCC("dark");
// Colour style: 'colz' non-zero turns the picture to greys tinted by 'tint' (hue in degrees,
// default 0) at 'tbri' percent strength (default 100); 'post' levels per channel 2…255 (0 or 1: none);
// 'solp' solarize point 0…255 and 'sola' solarize amount 0…255 (0: none).
inline constexpr uint32_t kColorizeParameter = fourCC("colz");
inline constexpr uint32_t kPosterizeParameter = fourCC("post");
inline constexpr uint32_t kSolarizePointParameter = fourCC("solp");
inline constexpr uint32_t kSolarizeAmountParameter = fourCC("sola");
inline constexpr uint32_t kTintParameter = fourCC("tint");
inline constexpr uint32_t kTintBrightnessParameter = fourCC("tbri");

enum class Direction : int32_t { Left = 1, Right = 2, Up = 3, Down = 4 };

// The unit step of a motion in the frame's rows (top row first): x right, y down.
inline void unitStep(Direction direction, double& dx, double& dy)
{
    dx = direction == Direction::Left ? -1 : direction == Direction::Right ? 1 : 0;
    dy = direction == Direction::Up ? -1 : direction == Direction::Down ? 1 : 0;
}

// Where a push lays its pictures at time t in a frame of width × height (top row first): the
// first moved from the frame's corner by whole pixels, the second one frame behind it. Whole
// pixels keep the pictures sharp (a fractional move resamples every pixel of both) and give the
// same frame whether the two are painted into a buffer of their own or straight over a background.
struct PushPlacement {
    double firstX, firstY, secondX, secondY;
};
inline PushPlacement pushPlacement(Direction direction, double t, int width, int height)
{
    double dx, dy;
    unitStep(direction, dx, dy);
    const double x = std::round(dx * t * width), y = std::round(dy * t * height);
    return { x, y, x - dx * width, y - dy * height };
}

// The wipe shapes: the region of the second image grows with time from nothing (0) to all (1).
enum class WipeShape : int32_t {
    WipeLeft = 1, // the edge moves leftwards
    WipeRight,
    WipeUp,
    WipeDown,
    WipeDiagonal,
    Barn, // two doors opening from a vertical middle line
    BarnDoor, // two doors opening from a horizontal middle line
    IrisRectangle,
    IrisCircle,
    IrisStar,
    IrisHeart,
    ImplodeCircle, // a circle of the first image closing on the centre
    ClockFace,
    Wiper,
    Windmill,
    Spiral,
    Jaws,
    Lawnmower,
    Waterfall,
    Kaleidoscope,
    Engulf,
    PageTear,
    Spotlight,
    OpenSesame,
    Swipe,
    Mod,
    CopyMachine,
};
inline constexpr int32_t kWipeShapeCount = int32_t(WipeShape::CopyMachine);

// Whether the type takes two sources.
bool isTwoSourceType(uint32_t type);
// Whether the engine plays the type.
bool isKnownType(uint32_t type);

} // namespace plat::effect
