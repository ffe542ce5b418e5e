// Drawing a rotatable text without its live view: the text laid out as the live text view would
// lay it out, kept until the text or the object's width changes.
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/text/KXTextViewDrawingLayout.h"
#include "platform/text/AttributedString.h"
#include "platform/ui/ScrollView.h"

#include <cmath>

KXTextViewDrawingLayout* KXSystemTextView::drawingLayout()
{
    if (scrollView_) return nullptr;
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    const plat::Size size = geometry ? geometry->boundingRect().size : plat::Size {};
    if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height))
        return nullptr;
    // The layer gives the scroll view the object's size rounded up; the text view follows the
    // width of its content, and a fresh one has no inset, so its container is as wide.
    const plat::Size frame { std::ceil(size.width), std::ceil(size.height) };
    const double width = plat::ScrollView::contentSizeForFrameSize(frame, false, hasVerticalScroller(),
        borderType() <= 3 ? plat::BorderType(borderType()) : plat::BorderType::NoBorder)
                             .width;
    if (drawingLayout_ && drawingLayout_->containerWidth() == width) return drawingLayout_.get();
    drawingLayout_ = nullptr;
    plat::Ref<plat::AttributedString> text = textObject() ? textObject()->quorText() : nullptr;
    if (!text) return nullptr;
    drawingLayout_ = KXTextViewDrawingLayout::create(*text, width);
    return drawingLayout_.get();
}
