#include "platform/graphics/GrayColorize.h"

namespace plat {

// The per-pixel mapping comes with the tinted faces; until then nothing is changed.
bool colorizeByMappingGray(BitmapImageRep&, double, const Color&) { return false; }
bool colorizeByMappingGray(BitmapContext&, double, const Color&) { return false; }

} // namespace plat
