// The background of a system text view as a picture, for the exports that draw text over a
// picture rather than over a colour of their own.
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/text/NSTextStorage+KXExtensions.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PlatformImage.h"

#include <algorithm>
#include <cmath>

bool KXSystemTextView::needsToStoreBackgroundAsImage()
{
    if (isTransparent()) return false;
    plat::Color* color = backgroundColor();
    if (!color) return false;
    if (color->pattern()) return true;
    const double alpha = color->alpha();
    return alpha < 1 - 0.0005 * std::max(1.0, std::fabs(alpha));
}

plat::Ref<plat::PlatformImage> KXSystemTextView::imageFromBackground()
{
    auto* sizes = plat::query<KXSizeAttributes>(this);
    const plat::Size size = sizes ? sizes->size() : plat::Size();
    plat::Size textSize;
    if (plat::Ref<plat::AttributedString> text = quorText())
        textSize = quorSizeForAttributedString(*text, size.width, /*fixedWidth=*/false);
    plat::Rect area(0, 0, textSize.width, std::max(size.height, textSize.height));
    if (auto* geometry = plat::query<KXGeometryAttributes>(this))
        area = plat::rectUnion(area, geometry->boundingRect());
    // The picture stands for the whole area: it is filled edge to edge, wherever the area lies.
    auto image = plat::PlatformImage::create(area.size);
    if (!image->lockFocus()) return nullptr;
    if (plat::GraphicsContext* context = image->focusContext()) {
        context->setFillColorWithColor(backgroundColor());
        context->fillRect(plat::Rect(0, 0, area.size.width, area.size.height));
    }
    image->unlockFocus();
    return image;
}
