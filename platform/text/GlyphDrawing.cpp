#include "platform/text/GlyphDrawing.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/text/Font.h"

namespace plat {

void showGlyphsWithAdvances(GraphicsContext&, const Font&, std::span<const Glyph>, std::span<const Size>) { }

} // namespace plat
