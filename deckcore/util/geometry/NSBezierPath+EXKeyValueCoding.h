// The stored forms of a bezier path: its property-list keys, the path text, the dash text,
// canonizing, the tracing of one-bit masks, and the SVG representation that stored line-ending
// shapes and the SVG loader hand to a path.
//
// Property-list form (through the core's property-list coding, which this group registers for
// the platform's path class when the library loads): "extraPathString" (left out
// when the pass copies an object's style), "extraLineDashString", "lineWidth", "lineCapStyle",
// "lineJoinStyle", "miterLimit", "flatness". The winding rule is not stored. Loading also
// accepts "extraSVGRep".
//
// Path text: one command per element separated by single blanks, "M x y", "L x y",
// "C x1 y1 x2 y2 x y" (first control point, second control point, end point) and "Z", numbers
// in fixed point with six decimals (written by the path itself, plat::BezierPath::elementsText).
//
// Dash text: the pattern's values separated by blanks in their shortest decimal form; the phase
// is not stored.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/graphics/BezierPath.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class EXCodingContext;

// MARK: Stored keys

std::vector<std::string> keysForExtraStoringOfBezierPath(const EXCodingContext* context);
std::vector<std::string> keysForExtraLoadingOfBezierPath(const EXCodingContext* context);

// MARK: Path text

std::string extraPathString(const plat::BezierPath& path);
// Replaces the path's elements with those of the text; a null text does nothing. The text is
// read leniently: tokens are separated by white space; a token beginning with "M", "L", "C" or
// "Z" is a command that takes the following tokens as its numbers (2, 2, 6 or none; a missing
// token or one without a leading number reads 0); other tokens are skipped. "Z" closes with
// the explicit closing line (quorClosePath).
void setExtraPathString(plat::BezierPath& path, const std::string* text);
plat::Ref<plat::BezierPath> quorBezierPathWithString(std::string_view text);

// MARK: Dash text

// Dash lengths are floats both ways: written as the shortest text of the float the path keeps,
// and read back into a float ("210003333" is 210003328 in the path and written so), so a
// pattern written and read again is the same.
std::string extraLineDashString(const plat::BezierPath& path);
// Sets the pattern from the text, each value multiplied by the factor, phase 0; a null or empty
// text, or one without values, clears the pattern.
void setExtraLineDashString(plat::BezierPath& path, const std::string* text);
void setExtraLineDashStringScaleFactor(plat::BezierPath& path, const std::string* text, double scaleFactor);
// The factor is the path's line width.
void setAndScaleExtraLineDashString(plat::BezierPath& path, const std::string* text);
std::string extraStringRepresentationOfLineDashStyleRepresentationOfPattern(
    std::span<const double> pattern, double phase);

// MARK: Canonizing

// Moves the path's bounds to the origin and, with `scaling`, stretches them to (0, 0, 100, 100);
// each step's transform is appended to `appliedTransform` when given (the given transform's own
// steps apply first). A path of fewer than two elements, or already canonical, is left as it
// is. An axis along which the path has no extent is only moved, never scaled.
plat::BezierPath& extraCanonizeWithScalingAppliedTransform(
    plat::BezierPath& path, bool scaling, plat::AffineTransform* appliedTransform);

// MARK: One-bit masks

// The outlines of the pixels of value `pathColor` (0 or 1) of a one-bit mask (rows top first,
// the most significant bit the leftmost pixel), in pixel coordinates with the origin at the
// lower left; null when the tracing fails.
plat::Ref<plat::BezierPath> quorBezierPathFromOneBitMask(
    const uint8_t* mask, size_t width, size_t height, size_t bytesPerRow, uint8_t pathColor);

// MARK: SVG representation

// The SVG representation is an array of shape dictionaries in drawing order, each with one
// entry: the SVG element name ("path", "polygon", "ellipse", "circle", "rect", "line",
// "polyline", preferred in that order when a dictionary holds several) mapped to the element's
// attributes (name to text). Attribute texts follow SVG: path data with the full path grammar
// (every command, implicit repetition, exponents, numbers written together), number lists
// separated by commas and white space, and the "transform" attribute's list of transform
// functions (matrix, translate, scale, rotate, skewX, skewY), applied to the shape it belongs to.

// Replaces the path with the shapes (the stroke settings of the last shape win), then moves the
// bounds to the origin (canonizing without scaling). A value that is not an array counts as no
// shapes. Answers false, with `error` set to the first problem met, when some attribute could
// not be read entirely; the shapes are still added as far as SVG's error rules allow (path data
// up to the first error, transforms that cannot be read are not applied).
bool setExtraSVGRep(plat::BezierPath& path, const plat::Value& representation, plat::Error* error = nullptr);
// Always null: the representation is read, never stored.
plat::Value extraSVGRep(const plat::BezierPath& path);

// Each adds one shape, given its attribute dictionary, and answers false (with `error`) when an
// attribute could not be read entirely.
bool addSVGPath(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error = nullptr);
bool addSVGPolygon(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error = nullptr);
bool addSVGPolyline(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error = nullptr);
bool addSVGPolylineClosePath(
    plat::BezierPath& path, const plat::Dictionary& attributes, bool closePath, plat::Error* error = nullptr);
bool addSVGRect(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error = nullptr);
bool addSVGLine(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error = nullptr);
bool addSVGCircle(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error = nullptr);
bool addSVGEllipse(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error = nullptr);
// Adds SVG path data. On an error the segments before it are kept (SVG draws a path up to its
// first error) and the answer is false; data that does not begin with a move adds nothing.
bool addSVGPathString(plat::BezierPath& path, std::string_view data, plat::Error* error = nullptr);
// Applies "stroke-width" and "stroke-dasharray" (SVG's list; "none" clears the pattern, an odd
// list is repeated to an even one, a negative or unreadable value leaves the setting alone).
bool setExtraSVGAttributes(plat::BezierPath& path, const plat::Dictionary& attributes, plat::Error* error = nullptr);
// Whether any shape of the stored dictionary's "extraSVGRep" has a "fill" attribute, whatever
// its value. `isMixed` is not written (callers preset it).
bool isExtraSVGRepFilledIsMixed(const plat::Value& storedDictionary, bool* isMixed);

// The domain and code of SVG reading errors (the platform's formatting error).
inline constexpr int64_t KXSVGFormattingErrorCode = 2048;
