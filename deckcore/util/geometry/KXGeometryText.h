// The text forms of geometry that stored files carry: "{x, y}" for a point, "{width, height}"
// for a size and "{{x, y}, {width, height}}" for a rectangle (a shadow's offset, an object's
// size as text).
//
// Stored geometry is single precision, so each number is written as the shortest decimal text
// that reads back as the same 32-bit float ("1.4142135", "0.1", "-2.5", "1e-05"): text written
// here and read back gives the same float values. Reading accepts blanks around the numbers and
// braces, a leading "+", exponents, and nothing else: text that is not the form (a missing
// brace, a missing number, a number beyond the range of a float, trailing text) is refused. A
// number too small for a float reads as 0.
#pragma once

#include "platform/runtime/Geometry.h"

#include <optional>
#include <string>
#include <string_view>

// The number as the shortest text that reads back as the same float.
std::string KXFloatString(float value);

std::string KXStringFromPoint(plat::Point point);
std::string KXStringFromSize(plat::Size size);
std::string KXStringFromRect(const plat::Rect& rect);

// The value of well-formed text, nothing otherwise. Numbers come back as floats (widened).
std::optional<plat::Point> KXParsePoint(std::string_view text);
std::optional<plat::Size> KXParseSize(std::string_view text);
std::optional<plat::Rect> KXParseRect(std::string_view text);

// The same, with the zero value for text that is not the form.
plat::Point KXPointFromString(std::string_view text);
plat::Size KXSizeFromString(std::string_view text);
plat::Rect KXRectFromString(std::string_view text);
