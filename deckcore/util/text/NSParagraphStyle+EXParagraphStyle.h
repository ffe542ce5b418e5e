// Paragraph styles in stored property lists: "EXClassName" "NSParagraphStyle" and every property
// under its name:
//
//   integers  "alignment", "baseWritingDirection", "headerLevel", "lineBreakMode"
//   floats    "defaultTabInterval", "firstLineHeadIndent", "headIndent", "hyphenationFactor",
//             "lineHeightMultiple", "lineSpacing", "maximumLineHeight", "minimumLineHeight",
//             "paragraphSpacing", "paragraphSpacingBefore", "tailIndent",
//             "tighteningFactorForTruncation"
//   arrays    "tabStops", "textBlocks", "textLists" (each element the value's stored dictionary)
//
// Reading makes an immutable style; a missing key reads as 0 (so a missing tightening factor is
// 0, not the default 0.05). The arrays keep only values of their own kind: a stored tab-stop
// array naming other classes gives no tab stops of those, since layout reads each element as a
// tab stop.
#pragma once

#include "platform/runtime/Value.h"
#include "platform/text/ParagraphStyle.h"
// ParagraphStyle.h names text blocks only by declaration; their Refs need the class.
#include "platform/text/TextTableBlock.h"

inline constexpr const char* EXParagraphStyleClassName = "NSParagraphStyle";

// The stored dictionary of a paragraph style; null for no style.
plat::Value extraDictionaryWithParagraphStyle(const plat::ParagraphStyle* style);
// The immutable style of a stored dictionary; null for a value that is not a dictionary.
plat::Ref<plat::ParagraphStyle> paragraphStyleWithExtraDictionary(const plat::Value& stored);

// The stored dictionaries of an array's objects; objects without one are skipped.
plat::Array quorDictionaryRepresentationsFromArray(const plat::Array& objects);
// The objects made from an array's dictionary elements; elements that are not dictionaries, make
// no object, or (with `only`) are not of that class or a subclass, are skipped. Null when nothing
// was made (or the value is not an array).
plat::Value quorArrayFromDictionaryRepresentations(const plat::Value& stored, const plat::Class* only = nullptr);
