#include "deckcore/text/KXAttributedStringRenderer.h"

QUOR_DEFINE_CLASS(KXAttributedStringRenderer, "KXAttributedStringRenderer")

KXAttributedStringRenderer::KXAttributedStringRenderer()
    : textStorage_(plat::TextStorage::create(u" "))
    , layoutManager_(plat::LayoutManager::create())
    , tc_(plat::TextContainer::create({ 10000, 10000 }))
{
    tc_->setLineFragmentPadding(2);
    layoutManager_->addTextContainer(tc_);
    textStorage_->addLayoutManager(layoutManager_.get());
}

plat::Ref<KXAttributedStringRenderer> KXAttributedStringRenderer::create()
{
    return plat::make<KXAttributedStringRenderer>();
}

plat::Ref<KXAttributedStringRenderer> KXAttributedStringRenderer::sharedRenderer()
{
    static plat::WeakRef<KXAttributedStringRenderer> shared;
    plat::Ref<KXAttributedStringRenderer> renderer = shared.lock();
    if (!renderer) {
        renderer = create();
        shared = renderer;
    }
    return renderer;
}

void KXAttributedStringRenderer::setContainerWidth(double width) { width_ = width; }
void KXAttributedStringRenderer::setHyphenationFactor(float) { }
plat::Rect KXAttributedStringRenderer::boundingRectOfAttributedString(const plat::AttributedString*) { return {}; }
void KXAttributedStringRenderer::drawAttributedStringAtPoint(const plat::AttributedString*, plat::Point) { }
plat::Ref<const plat::AttributedString>
KXAttributedStringRenderer::attributedStringByFittingAttributedStringToSizeBoundingRect(
    const plat::AttributedString* string, plat::Size, plat::Rect*)
{
    return string;
}
plat::Range KXAttributedStringRenderer::prepareLayoutManagerForAttributedString(const plat::AttributedString*)
{
    return {};
}
