#include "deckcore/text/KXStringRenderer.h"

QUOR_DEFINE_CLASS(KXStringRenderer, "KXStringRenderer")

KXStringRenderer::KXStringRenderer()
    : textStorage_(plat::TextStorage::create(u" "))
    , layoutManager_(plat::LayoutManager::create())
    , tc_(plat::TextContainer::create({ 10000, 10000 }))
{
    tc_->setLineFragmentPadding(2);
    layoutManager_->addTextContainer(tc_);
    textStorage_->addLayoutManager(layoutManager_.get());
}

plat::Ref<KXStringRenderer> KXStringRenderer::create() { return plat::make<KXStringRenderer>(); }

plat::Ref<KXStringRenderer> KXStringRenderer::sharedRenderer()
{
    static plat::WeakRef<KXStringRenderer> shared;
    plat::Ref<KXStringRenderer> renderer = shared.lock();
    if (!renderer) {
        renderer = create();
        shared = renderer;
    }
    return renderer;
}

void KXStringRenderer::setFont(plat::Font* font) { font_ = font; }
void KXStringRenderer::setAlignment(int64_t alignment) { alignment_ = alignment; }
void KXStringRenderer::setContainerWidth(double width) { width_ = width; }
void KXStringRenderer::setHyphenationFactor(float) { }
plat::Rect KXStringRenderer::boundingRectOfString(const std::optional<std::string>&) { return {}; }
void KXStringRenderer::drawStringAtPointWithColor(const std::optional<std::string>&, plat::Point, plat::Color*) { }
std::optional<std::string> KXStringRenderer::stringByFittingStringToSizeBoundingRect(
    const std::optional<std::string>& string, plat::Size, plat::Rect*)
{
    return string;
}
plat::Range KXStringRenderer::prepareLayoutManagerForString(const std::optional<std::string>&) { return {}; }
