#include "tests/support/PangoReference.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/text/AttributedString.h"

namespace quortest {

ReferenceLayout pangoReferenceLayout(const plat::AttributedString&, double, double) { return {}; }

void drawPangoReference(plat::BitmapContext&, const plat::AttributedString&, double, plat::Point, double) { }

} // namespace quortest
