/*
 * Builds its own text storage, layout manager and container so that text can be drawn with no
 * view. create() wires the three together, and the destructor detaches the manager from the
 * storage.
 */
#include "deckcore/text/KXTextViewDrawingLayout.h"

#include "deckcore/text/KXLayoutManager.h"
#include "platform/text/LayoutManager.h"
#include "platform/text/TextContainer.h"
#include "platform/text/TextStorage.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXTextViewDrawingLayout, "KXTextViewDrawingLayout")

plat::Ref<KXTextViewDrawingLayout> KXTextViewDrawingLayout::create(
    const plat::AttributedString& text, double containerWidth)
{
    auto layout = plat::make<KXTextViewDrawingLayout>();
    // An infinite, NaN or negative width becomes 0, so the container is never given a meaningless
    // size.
    layout->containerWidth_ = std::isfinite(containerWidth) ? std::max(0.0, containerWidth) : 0;
    layout->storage_ = plat::TextStorage::createWithAttributedString(text);
    // As tall as a text view's container: the text view grows to its text.
    layout->container_ = plat::TextContainer::create({ layout->containerWidth_, 1e7 });
    plat::Ref<KXLayoutManager> manager = KXLayoutManager::create();
    manager->addTextContainer(layout->container_);
    layout->storage_->addLayoutManager(manager.get());
    layout->manager_ = manager;
    return layout;
}

KXTextViewDrawingLayout::~KXTextViewDrawingLayout()
{
    // Both are null when the object came from its default constructor instead of create().
    if (storage_ && manager_) storage_->removeLayoutManager(manager_.get());
}

plat::LayoutManager* KXTextViewDrawingLayout::layoutManager() const { return manager_.get(); }

plat::TextContainer* KXTextViewDrawingLayout::textContainer() const { return container_.get(); }
