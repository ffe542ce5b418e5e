// Colours: reference-counted paints of three kinds — a solid colour (a platform colour), a user
// pattern (a cell drawn by a callback and repeated, tinted with a base colour when it is
// uncoloured) and a gradient (CGEGradient.h). Unlike a platform colour, a CGEColor can carry a
// gradient, keeps its pattern independent of any one transform, can be copied with new base
// colours, and is painted relative to a bounds rectangle:
//
//   const double opaqueRed[] = {1, 0, 0, 1};
//   CGEColorRef red = CGEColorCreateSolid(plat::ColorSpace::sRGB().get(), opaqueRed);
//   context->addRect(box);
//   CGEContextFillPathWithColor(context, nullptr, box, red);
//   CGEColorRelease(red);
//
// The bounds (and an optional transform, applied before the context's) place the colour: a
// user pattern's cells start at the bounds' origin, a gradient's unit square is mapped onto the
// bounds; a solid colour ignores both. Painting does not save the graphics state: the colour
// stays set as the fill or stroke colour, and a gradient leaves the context clipped to the path
// and transformed. Save and restore around the call to keep the state.
//
// Ownership: Create and Copy answer colours the caller owns; Get answers borrowed values.
// Retain and release are atomic; a user pattern must not be painted by two threads at once (it
// caches the platform pattern it last painted with).
#pragma once

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PDFPage.h"

#include <string_view>

typedef struct CGEColor* CGEColorRef;

// Draws one cell of a user pattern into `context`, whose user space is the pattern space.
using CGEPatternDrawCallback = void (*)(void* info, plat::GraphicsContext* context);
// Called once with the info when the last colour using it goes away.
using CGEPatternReleaseCallback = void (*)(void* info);

// MARK: Creation

// `components`: the space's components followed by alpha. NULL when the space or the
// components are missing or the space is a pattern space.
CGEColorRef CGEColorCreateSolid(plat::ColorSpace* space, const double* components);
// Retains `color`; NULL for NULL.
CGEColorRef CGEColorCreateWithCGColor(plat::Color* color);
// An uncoloured pattern (a base colour space given: `components` are the base colour and
// alpha) or a coloured one (no base space: `components` is the alpha alone). The components are
// copied. NULL without a draw callback, components or positive steps.
CGEColorRef CGEColorCreateUserPattern(void* info, plat::PatternTiling tiling, plat::ColorSpace* baseSpace,
    const double* components, CGEPatternDrawCallback draw, CGEPatternReleaseCallback release, double xStep,
    double yStep, const plat::Rect& bounds);
// A pattern drawing the image into `cell` (also the pattern's bounds), mirrored inside the cell
// when flipped. The image is retained.
CGEColorRef CGEColorCreateUserPatternWithImageCell(plat::Image* image, bool flipHorizontally, bool flipVertically,
    plat::PatternTiling tiling, plat::ColorSpace* baseSpace, const double* components, double xStep, double yStep,
    const plat::Rect& cell);
// The same with the cell (0, 0, width, height) and steps of the image's pixel size.
CGEColorRef CGEColorCreateUserPatternWithImage(plat::Image* image, bool flipHorizontally, bool flipVertically,
    plat::PatternTiling tiling, plat::ColorSpace* baseSpace, const double* components);
// A pattern drawing page `pageNumber` (from 1) of the document into `cell` (also the pattern's
// bounds): the page's media box is stretched onto the cell, mirrored inside it when flipped. The
// document is retained; NULL (and the document left as it was) when it has no such page.
CGEColorRef CGEColorCreateUserPatternWithPDFPageCell(plat::PDFDocument* document, size_t pageNumber,
    bool flipHorizontally, bool flipVertically, plat::PatternTiling tiling, plat::ColorSpace* baseSpace,
    const double* components, double xStep, double yStep, const plat::Rect& cell);
// The colour with other base colours: a solid colour in the same space; an uncoloured pattern
// with the same cell; a gradient with the same geometry (CGEGradient.h). A coloured pattern has
// no base colour and is answered itself (retained); a platform pattern colour gives NULL.
CGEColorRef CGEColorCreateCopyWithBaseColorsComponents(CGEColorRef color, const double* components);

CGEColorRef CGEColorRetain(CGEColorRef color);
void CGEColorRelease(CGEColorRef color);

// MARK: Queries

bool CGEColorIsSolid(CGEColorRef color);
// User patterns and solid colours whose platform colour is a pattern colour.
bool CGEColorIsPattern(CGEColorRef color);
bool CGEColorIsUserPattern(CGEColorRef color);
bool CGEColorIsGradient(CGEColorRef color);
// The platform colour of a solid colour (borrowed); NULL for other kinds.
plat::Color* CGEColorGetCGColor(CGEColorRef color);
// Solid: the colour's alpha; user pattern: its last component; gradient: 1; NULL: 0.
double CGEColorGetAlpha(CGEColorRef color);
size_t CGEColorGetNumberOfBaseColors(CGEColorRef color);
// Borrowed: the base colours one after another, each the base space's components and alpha.
const double* CGEColorGetBaseColorsComponents(CGEColorRef color);
plat::ColorSpace* CGEColorGetBaseColorSpace(CGEColorRef color);
// Solid colours by value, user patterns by every field, gradients only by identity.
bool CGEColorEqualToColor(CGEColorRef color1, CGEColorRef color2);

// MARK: Painting

// Sets the colour as the context's fill (stroke) colour. False for a gradient (left to the
// fill and stroke functions; the context is unchanged) and when a pattern cannot be made.
bool CGEContextSetFillColorWithColor(plat::GraphicsContext* context, const plat::AffineTransform* transform,
    const plat::Rect& bounds, CGEColorRef color);
bool CGEContextSetStrokeColorWithColor(plat::GraphicsContext* context, const plat::AffineTransform* transform,
    const plat::Rect& bounds, CGEColorRef color);
// Paint the current path (non-zero, even-odd, stroke). Stroking with a gradient fills the
// stroke's outline.
void CGEContextFillPathWithColor(plat::GraphicsContext* context, const plat::AffineTransform* transform,
    const plat::Rect& bounds, CGEColorRef color);
void CGEContextEOFillPathWithColor(plat::GraphicsContext* context, const plat::AffineTransform* transform,
    const plat::Rect& bounds, CGEColorRef color);
void CGEContextStrokePathWithColor(plat::GraphicsContext* context, const plat::AffineTransform* transform,
    const plat::Rect& bounds, CGEColorRef color);

// MARK: Conversions

// Red, green, blue ↔ hue, saturation, value, all in 0…1 (the hue a fraction of a full turn).
// A NULL output is skipped; outputs may be the inputs' variables.
void CGEColorConvertRGBToHSV(double red, double green, double blue, double* hue, double* saturation, double* value);
void CGEColorConvertHSVToRGB(double hue, double saturation, double value, double* red, double* green, double* blue);

// The name of the sRGB colour space for CGEColorSpaceCreateWithName ("CGEColorSpaceSRGB").
extern const char* const kCGEColorSpaceSRGB;
// A colour space by name: kCGEColorSpaceSRGB (sRGB from its profile) or one of the platform's
// plat::ColorSpaceName names. Null for other names.
plat::Ref<plat::ColorSpace> CGEColorSpaceCreateWithName(std::string_view name);
