// Colours in stored property lists: the stored colour dictionary, and colours read from named
// components. The colour class is our graphics layer's `plat::Color`.
//
// Stored colour (whatever the colour's space, the class name is the platform colour's):
//
//   "EXClassName"                      "NSColor"
//   "colorType"                        0 for a component colour, 1 for a pattern colour
//   "redComponent", "greenComponent",  32-bit floats of the colour in sRGB (component colours)
//   "blueComponent", "alphaComponent"
//   "patternImagePNGRepresentation"    PNG data of the pattern's image (pattern colours); on
//                                      reading, "patternImageTIFFRepresentation" is accepted
//                                      when the PNG entry is absent
//
// Every colour is written in a form that reads back: a pattern colour whose image cannot be
// made, or a colour that cannot be converted to sRGB, is written as the colour it draws (its
// sRGB value and alpha; for a pattern, its base colour or black with its alpha), never as an
// entry without components (which would read back as transparent black).
//
// The colour class record is also known under the storing name "NSColor", adopts the storing
// interface's descriptor and answers "initWithExtraDictionary:codingContext:" (creation sent
// to the colour class makes the colour) and "extraDictionaryRepresentationWithCodingContext:"
// by name.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"
#include "platform/runtime/Value.h"

#include <string>

inline constexpr const char* EXColorClassName = "NSColor";

// The stored dictionary of a colour; null for no colour.
plat::Value extraDictionaryWithColor(const plat::Color* color);
// A colour made from a stored colour dictionary: a pattern colour over the stored image (null
// when the image data is missing or makes no image), else an sRGB colour from the four
// components, a missing one reading as 0 (so a missing alpha gives a transparent colour).
// Null for a value that is not a dictionary.
plat::Ref<plat::Color> colorWithExtraDictionary(const plat::Value& stored);

// A calibrated (generic) RGB colour from the object's "redComponent", "greenComponent",
// "blueComponent" and "alphaComponent" read as floats (0 when missing); null for a null value.
plat::Ref<plat::Color> extraColorValue(const plat::Value& object);
// The value under `key` read that way; null when there is none.
plat::Ref<plat::Color> extraColorValueForKey(const plat::Value& object, const std::string& key);

// A coloured pattern colour that repeats the image at its pixel size.
plat::Ref<plat::Color> KXColorWithPatternImage(plat::Ref<plat::Image> image);
// The image of one cell of a pattern colour: the cell drawn at one pixel per unit (for colours
// made by `KXColorWithPatternImage`, the image's pixels; translucent ones up to the rounding of
// premultiplied drawing). Null for colours without a pattern, and for cells that are empty or
// larger than 8192 pixels on a side.
plat::Ref<plat::Image> KXPatternImageOfColor(const plat::Color* color);
