/*
 * Keeps the size and padding that text is laid out with, and tells the layout manager, if one is
 * set, when either changes.
 */
#include "platform/text/TextContainer.h"

#include "platform/text/LayoutManager.h"

#include <algorithm>
#include <cmath>

namespace plat {

QUOR_DEFINE_CLASS(TextContainer, "NSTextContainer")

namespace {

// NaN is tested first because clamp would let it through; infinity becomes 1e7.
double clampedComponent(double value) { return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1e7); }

} // namespace

TextContainer::TextContainer(Size size)
    : size_ { clampedComponent(size.width), clampedComponent(size.height) }
{
}

Ref<TextContainer> TextContainer::create(Size size) { return make<TextContainer>(size); }

void TextContainer::setContainerSize(Size size)
{
    Size clamped { clampedComponent(size.width), clampedComponent(size.height) };
    // Compares after clamping, so asking for 2e7 when the size is already 1e7 triggers no new
    // layout.
    if (clamped == size_) return;
    size_ = clamped;
    if (layoutManager_) layoutManager_->textContainerChangedGeometry(this);
}

void TextContainer::setLineFragmentPadding(double padding)
{
    double value = std::isfinite(padding) && padding > 0 ? padding : 0;
    if (value == padding_) return;
    padding_ = value;
    if (layoutManager_) layoutManager_->textContainerChangedGeometry(this);
}

} // namespace plat
