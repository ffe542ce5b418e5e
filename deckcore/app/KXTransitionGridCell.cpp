#include "deckcore/app/KXTransitionGridCell.h"

#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/FontManager.h"
#include "platform/text/ParagraphStyle.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXTransitionGridCell, "KXTransitionGridCell",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXTransitionGridCell(); }); })

plat::Ref<KXTransitionGridCell> KXTransitionGridCell::create() { return plat::make<KXTransitionGridCell>(); }

plat::Ref<plat::Cell> KXTransitionGridCell::copyBaseCell() const
{
    auto cell = plat::make<KXTransitionGridCell>();
    copyBaseSettingsTo(*cell);
    cell->setImageScaling(imageScaling());
    cell->setImageAlignment(imageAlignment());
    cell->title_ = title_;
    cell->toolTip_ = toolTip_;
    return cell;
}

bool KXTransitionGridCell::isEmpty() const { return !image() && title_.empty(); }

const KXTransitionGridCell::Shadow& KXTransitionGridCell::shadow()
{
    if (!shadow_.color) shadow_.color = plat::Color::createGenericGray(0, 0.75);
    return shadow_;
}

KXStringRenderer* KXTransitionGridCell::stringRenderer()
{
    if (!stringRenderer_) {
        stringRenderer_ = KXStringRenderer::create();
        stringRenderer_->setAlignment(plat::TextAlignmentCenter);
        stringRenderer_->setFont(plat::FontManager::shared().systemFontOfSize(LabelFontSize).get());
    }
    return stringRenderer_.get();
}

plat::Rect KXTransitionGridCell::cardRectForBounds(plat::Rect cellFrame) { return plat::rectInset(cellFrame, 6, 4); }

plat::Rect KXTransitionGridCell::imageRectForBounds(plat::Rect cellFrame) const
{
    const plat::PlatformImage* picture = image();
    if (!picture || !plat::rectIsFinite(cellFrame)) return plat::rectNull();
    const plat::Size size = picture->size();
    // A thumbnail without area has no aspect ratio: it gets no rectangle.
    if (!(size.width > 0) || !(size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height))
        return plat::rectNull();
    const double width = cellFrame.size.width - 24;
    const double height = width / (size.width / size.height);
    return plat::Rect(cellFrame.origin.x + 12, cellFrame.origin.y + cellFrame.size.height - 24 - height, width, height);
}

plat::Rect KXTransitionGridCell::titleRectForBounds(plat::Rect cellFrame)
{
    const double width = cellFrame.size.width - 12;
    KXStringRenderer* renderer = stringRenderer();
    renderer->setContainerWidth(width);
    const double height = renderer->boundingRectOfString(title_).size.height;
    return plat::Rect(cellFrame.origin.x + 6, cellFrame.origin.y + cellFrame.size.height - 6 - height, width, height);
}

void KXTransitionGridCell::drawWithFrameInView(plat::Rect cellFrame, plat::View*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || isEmpty() || !plat::rectIsFinite(cellFrame)) return;
    const plat::Rect card = cardRectForBounds(cellFrame);
    const Shadow& cardShadow = shadow();
    context->saveGState();
    context->setShadowWithColor(cardShadow.offset, cardShadow.blurRadius, cardShadow.color.get());
    context->setRGBFillColor(1, 1, 1, 1);
    context->fillRect(card);
    context->restoreGState();
    if (state() == 1) {
        context->saveGState();
        context->setRGBStrokeColor(1, 0, 0, 1);
        context->strokeRectWithWidth(plat::rectInset(card, 1, 1), 2);
        context->restoreGState();
    }
    const plat::Rect imageRect = imageRectForBounds(cellFrame);
    if (image() && !plat::rectIsNull(imageRect)) drawImage(image(), imageRect, plat::rectNull(), 1, true);
    if (!title_.empty()) {
        const plat::Rect titleRect = titleRectForBounds(cellFrame);
        stringRenderer()->drawStringAtPointWithColor(title_, titleRect.origin, plat::Color::black().get());
    }
}

void KXTransitionGridCell::drawImage(
    plat::PlatformImage* image, plat::Rect destination, plat::Rect source, double fraction, bool flip)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !image || !plat::rectIsFinite(destination)) return;
    context->saveGState();
    context->setAlpha(fraction);
    plat::Rect target = destination;
    if (flip) {
        context->scaleCTM(1, -1);
        target.origin.y = -destination.origin.y - destination.size.height;
    }
    if (!plat::rectIsNull(source) && image->size().width > 0 && image->size().height > 0) {
        // Only the source part shows: the whole image is scaled so that the part fills the target.
        const double kx = target.size.width / source.size.width, ky = target.size.height / source.size.height;
        context->clipToRect(target);
        target = plat::Rect(target.origin.x - source.origin.x * kx, target.origin.y - source.origin.y * ky,
            image->size().width * kx, image->size().height * ky);
    }
    image->drawInRect(*context, target);
    context->restoreGState();
}
