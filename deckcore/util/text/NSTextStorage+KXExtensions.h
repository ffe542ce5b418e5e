// How large styled text is when laid out: the size a text needs at a given width, and the
// narrowest width it can take without wrapping again. Text objects, text views and buttons grow
// and shrink with their text through these.
//
//   plat::Size needed = quorSizeForAttributedString(*text, 300, /*fixedWidth=*/false);
//
// Measuring lays the text out with a layout manager and a container of its own, attached to the
// storage only while it measures: the storage is left with the layout managers it had.
//
// Widths that are not positive or not finite lay the text out 10⁶ points wide (no wrapping);
// a fixed answer keeps the given width only when it is finite (else it answers the width
// measured), so every answer is finite. Answers are rounded up to whole points.
#pragma once

#include "platform/runtime/Geometry.h"

namespace plat {
class AttributedString;
class TextContainer;
class TextStorage;
} // namespace plat

// The size the storage's text needs at `width` with the given line-fragment padding: the width
// given when `fixedWidth`, else the widest line's (padding included); the height of all lines.
plat::Size quorSizeForTextStorage(plat::TextStorage& storage, double width, bool fixedWidth, double padding);
// The same with a new container's padding (quorDefaultLineFragmentPadding, 5).
plat::Size quorSizeForTextStorage(plat::TextStorage& storage, double width, bool fixedWidth);
// The same for any attributed string, measured in a storage of its own.
plat::Size quorSizeForAttributedString(
    const plat::AttributedString& string, double width, bool fixedWidth, double padding);
plat::Size quorSizeForAttributedString(const plat::AttributedString& string, double width, bool fixedWidth);

// The used size of the text in `container` (attached to a layout manager with a storage),
// rounded up; with `calculateOptimalSize` the container is first narrowed to its widest line
// (plus twice its padding) and the text laid out again. Zero for a container without a layout
// manager or storage.
plat::Size quorSizeOfTextInTextContainer(plat::TextContainer& container, bool calculateOptimalSize);

// Text-block sizes: always zero (text blocks are not laid out as blocks).
plat::Size quorTextBlockSizeForTextStorage(plat::TextStorage& storage, double height, double maxWidth);
plat::Size quorTextBlockSizeForAttributedString(const plat::AttributedString& string, double height, double maxWidth);

// What a text whose height the user fixed measures, whether or not its width is fixed: the box
// it was given, width × height. Asking the text-block size there would answer 0 × 0 and shrink
// the object to nothing. Components that are not finite or are negative read as 0.
plat::Size quorSizeForTextWithFixedHeight(double width, double height);
