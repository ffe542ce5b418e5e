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
// The catalogue's lengths of kLineDash, in line widths.
inline constexpr double kLineDashLengths[2] = { 3, 2 };
// A new ending's scale.
inline constexpr double kEndingScale = 4;
inline constexpr const char* kLineEnding = "FilledArrow";
inline constexpr const char* kLineName = "Line";

// The shape, before and after its resize.
inline const plat::Rect kStarFrame { { 420, 60 }, { 80, 80 } };
inline constexpr double kStarWidthFactor = 2;
inline constexpr const char* kShapeName = "Star";

// The brush.
inline constexpr size_t kBrushTouches = 200;
inline constexpr unsigned kBrushSeed = 41;
// Placed so that the stroke's bounds have their left and lower edges on whole pixels: at scale 1 a
// stroke's bitmap is drawn unscaled from the bounds' origin (the tool's space runs upwards), which
// a fraction of a pixel would resample.
inline const plat::Point kBrushCentre { 480.813904, 341.168335 };
inline constexpr const char* kBrushName = "Brush";

// One touch of the brush stroke: where it lands (card coordinates) and how its dab departs from
// the tool's size, rotation and opacity.
struct BrushTouch {
    plat::Point position;
    double widthDeviation = 0, heightDeviation = 0; // fractions of the tool's size
    double rotationDeviation = 0; // radians added to the tool's rotation
    double opacityDeviation = 0; // added to full opacity, then clamped to 0…1
};

// The brush tool's settings: dab size, rotation and colour.
inline const plat::Size kBrushSize { 14, 8 };
inline constexpr double kBrushRotation = 0.4;

// The picture's gradient as PNG bytes (kPictureWidth × kPictureHeight).
plat::Data picturePNG();
// The clip rectangle in the cropped picture's object coordinates (its frame is the crop
// ellipse's bounds).
plat::Rect clipRectInCroppedObject();
// The line's points (card coordinates) and colour.
std::vector<plat::Point> linePoints();
plat::Ref<plat::Color> lineColor();
// The star's points in card coordinates before its resize (a closed polygon, in kStarFrame), its
// line width, fill and stroke colours.
std::vector<plat::Point> starPoints();
inline constexpr double kStarLineWidth = 3;
plat::Ref<plat::Color> starFill();
plat::Ref<plat::Color> starStroke();
// The brush's touches (from kBrushSeed) and colour.
std::vector<BrushTouch> brushTouches();
plat::Ref<plat::Color> brushColor();

// The objects added to the first card of `stack` (the card takes the scene's size): the picture,
// the line, the star and the brush, in that order.
void buildImageVectorStack(KXStack*);

// Draws the card straight into a card-sized flipped bitmap at `scale` (white card, the objects in
// order; the arrows through librsvg).
class ImageVectorReference {
public:
    plat::Ref<plat::BitmapContext> drawCard(double scale = 1) const;
    // The brush's dabs alone on a white card at `scale`.
    plat::Ref<plat::BitmapContext> drawBrush(double scale = 1) const;
    // The arrows' bounds (card coordinates), where librsvg's edges meet the looser tolerance.
    std::vector<plat::Rect> arrowRegions() const;
    // The brush's bounds in card coordinates.
    plat::Rect brushRegion() const;
};

} // namespace imagevectorscene
