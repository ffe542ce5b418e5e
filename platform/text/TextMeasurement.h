// Measuring laid-out text: the room a run of text in one font takes when it is broken into
// lines no wider than a given width. Pango does the shaping and the line breaking (at word
// boundaries, inside a word only when the word alone is wider than the width; hard line breaks
// always), with unhinted metrics so that measures agree with the outlines we draw.
//
// Units are points (one point is one device unit here, as in the rest of the graphics layer).
#pragma once

#include <string_view>

#include "platform/graphics/Geometry.h"
#include "platform/text/Font.h"

namespace plat {

// The size of `text` in `font` laid out in lines at most `width` wide (no limit when `width`
// is not positive or not finite). The height is that of every line, one line's height for empty
// text; the width is `width` itself when `fixedWidth`, else the width of the widest line. Safe to
// call from any thread.
Size sizeOfTextLaidOut(std::string_view text, const Font& font, double width, bool fixedWidth);

}  // namespace plat
