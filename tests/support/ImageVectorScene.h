// The image and vector card: one 640 × 480 card with a cropped and clipped bordered picture, a
// dashed line with catalogue arrows, a resized closed shape and a brush stroke, the card the
// headline test saves, draws through the player's pipeline (render_cards in a new process) and
// compares with a straight drawing.
//
// Objects (frames in card coordinates, y down), made as a user would make them:
// - the picture: a 320 × 240 gradient (drawn in code, PNG media) at kPictureFrame, cropped with a
//   changed frame by the ellipse kCropEllipse (`cropImageObjectAndModifyGeometryWithPath`), then a
//   second clip path, the rectangle kClipRect crossing the ellipse's edge (`addObjectClipPath`),
//   bordered kBorderWidth wide in black with the cache on;
// - the line: an open polyline of kLinePoints, width kLineWidth, the catalogue dash "Dash", head
//   and tail "FilledArrow", stroked in kLineColor;
// - the shape: a closed five-pointed star of kStarFrame, filled and stroked, then resized to twice
//   its width (`setSize`);
// - the brush: kBrushTouches touches along a spiral from a fixed seed, drawn by the brush tool.
//
// The straight drawing: Cairo for the picture clipped to frame ∩ ellipse ∩ rectangle with the
// border stroked at twice its width (bevel joins) along the frame, the ellipse and the rectangle,
// the line's dashes (the entry's lengths times the line width), the shape's fill and stroke and
// the brush's dabs; librsvg for each arrow, from its catalogue file under translate(p) ·
// rotate(a + π) · scale(the ending's scale) · translate(−x, −y − h/2), filled in the stroke colour
// by a user stylesheet. Pass: within 2 per channel; arrow edges at most 16 pixels beyond 2, none
// beyond 8.
#pragma once

#include "deckcore/model/KXStack.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <string>
#include <vector>

namespace imagevectorscene {

inline constexpr double kCardWidth = 640, kCardHeight = 480;

// The picture.
inline constexpr double kPictureWidth = 320, kPictureHeight = 240;
inline const plat::Rect kPictureFrame { { 40, 40 }, { kPictureWidth, kPictureHeight } };
// In the picture's object coordinates.
inline const plat::Rect kCropEllipse { { 20, 10 }, { 260, 200 } };
inline const plat::Rect kClipRect { { 150, 60 }, { 160, 120 } };
inline constexpr double kBorderWidth = 3;
inline constexpr const char* kPictureName = "Picture";

// The line.
inline constexpr double kLineWidth = 4;
inline constexpr const char* kLineDash = "Dash";
inline constexpr const char* kLineEnding = "FilledArrow";
inline constexpr const char* kLineName = "Line";

// The shape, before and after its resize.
inline const plat::Rect kStarFrame { { 420, 60 }, { 80, 80 } };
inline constexpr double kStarWidthFactor = 2;
inline constexpr const char* kShapeName = "Star";

// The brush.
inline constexpr size_t kBrushTouches = 200;
inline constexpr unsigned kBrushSeed = 41;
inline const plat::Point kBrushCentre { 480, 340 };
inline constexpr const char* kBrushName = "Brush";

// The picture's gradient as PNG bytes (kPictureWidth × kPictureHeight).
inline plat::Data picturePNG() { return {}; }
// The line's points (card coordinates) and colour.
inline std::vector<plat::Point> linePoints() { return {}; }
inline plat::Ref<plat::Color> lineColor() { return nullptr; }
// The star's points in its frame (a closed polygon), its fill and stroke colours.
inline std::vector<plat::Point> starPoints() { return {}; }
inline plat::Ref<plat::Color> starFill() { return nullptr; }
inline plat::Ref<plat::Color> starStroke() { return nullptr; }
// The brush's touches (positions and deviations, from kBrushSeed) and its tool settings.
inline std::vector<plat::Point> brushTouchPositions() { return {}; }
inline plat::Dictionary brushSettings() { return {}; }

// The objects added to the first card of `stack` (the card takes the scene's size).
inline void buildImageVectorStack(KXStack*) { }

// Draws the card straight into a card-sized flipped bitmap at `scale` (white card, the objects in
// order; the arrows through librsvg).
class ImageVectorReference {
public:
    plat::Ref<plat::BitmapContext> drawCard(double scale = 1) const { return nullptr; }
    // The arrow-edge pixels (card coordinates at `scale`), compared with the looser tolerance.
    std::vector<plat::Rect> arrowRegions(double scale = 1) const { return {}; }
};

} // namespace imagevectorscene
