// Attributed strings in stored property lists: the dictionary form every stored attributed string
// takes (the "cross-platform" side of styled text, beside its keyed archive), the comparison of
// two texts in stored terms, and a search-and-replace over a mutable one.
//
//   {"EXClassName": "NSAttributedString",
//    "attributedString": [{"string": "Hello ", "attributes": {"NSFont": {...}}},
//                         {"string": "world", "attributes": {"NSFont": {...}, "NSColor": {...}}}]}
//
// Whatever the class of the string (mutable strings and text storages too), the stored class is
// "NSAttributedString" and reading makes an immutable attributed string. Runs are the longest
// ranges with one attribute dictionary, so neighbouring runs always differ in some attribute,
// storable or not. Only the storable attributes (quorAcceptableStringAttributesForStoring) are
// written; attachments, a switched-off outline's stored width and our own attributes live only
// in the keyed archive beside this form.
//
// Reading never fails as a whole: a stored value that makes no object, or one of the wrong kind
// for its attribute (a number as font), is dropped alone; a run whose attributes cannot be used
// keeps its characters; each with a log line.
#pragma once

#include "platform/runtime/Value.h"
#include "platform/text/AttributedString.h"

#include <string>
#include <string_view>
#include <vector>

namespace plat {
class Image;
}

inline constexpr const char* EXAttributedStringClassName = "NSAttributedString";
inline constexpr const char* EXAttributedStringRunsKey = "attributedString";
inline constexpr const char* EXAttributedStringRunStringKey = "string";
inline constexpr const char* EXAttributedStringRunAttributesKey = "attributes";

// The attribute names written to the stored form, in their stored order: background colour,
// baseline offset, expansion, font, foreground colour, kern, ligature, obliqueness, paragraph
// style, shadow, strikethrough colour and style, stroke colour and width, superscript, tool tip,
// underline colour and style, link.
const std::vector<std::string>& quorAcceptableStringAttributesForStoring();
bool quorIsStorableStringAttribute(std::string_view name);

// The stored dictionary of an attributed string; null for no string.
plat::Value extraDictionaryWithAttributedString(const plat::AttributedString* string);
// An immutable attributed string made from a stored dictionary; a dictionary without runs (or
// anything that is not a dictionary) reads as the empty string.
plat::Ref<plat::AttributedString> attributedStringWithExtraDictionary(const plat::Value& stored);

// The run array of the stored form.
plat::Array quorArrayRepresentation(const plat::AttributedString& string);
// Whether both strings have the same stored run arrays: equal characters, equal storable
// attributes, and runs split at the same places. False for no other string.
bool isExtraEqualToAttributedString(const plat::AttributedString& string, const plat::AttributedString* other);

// The stored attribute dictionary of an attribute dictionary: storable names only, each value
// as its stored dictionary, a number in its attribute's type or a string where the attribute
// takes one; values that reading would drop (of another kind, or without a stored form) are left
// out.
plat::Dictionary quorDictionaryRepresentationFromAttributes(const plat::Dictionary& attributes);
// The attribute dictionary of a stored one. A dictionary value becomes the object it stores
// (left out when it makes none); storable names keep only values of their kind (fonts, colours,
// gradient colours included, paragraph styles, shadows, links as URL or string, tool tips as
// strings; numbers converted to their attribute's type: integers for ligature, superscript and
// the underline and strikethrough styles, reals for the others); other names keep what was read.
plat::Dictionary quorAttributesFromDictionaryRepresentation(const plat::Value& stored);

// An attributed string of one attachment character whose attachment holds the image's TIFF data
// as the file "image.tiff"; null when the image gives no TIFF data.
plat::Ref<plat::AttributedString> extraAttributedStringWithImage(const plat::Image* image);

// Replaces every occurrence of `search` in the characters by `replacement`, searching on after
// each replacement (so a replacement that holds the search string ends); the new characters take
// the attributes a plain replacement gives them. An empty search string changes nothing.
void replaceOccurencesOfString(
    plat::MutableAttributedString& string, std::u16string_view search, std::u16string_view replacement);
void replaceOccurencesOfString(
    plat::MutableAttributedString& string, std::string_view search, std::string_view replacement);
