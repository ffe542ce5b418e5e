#include "paintkit/paint/BTBrushTouchStorage.h"

QUOR_DEFINE_CLASS(BTBrushTouchStorage, "BTBrushTouchStorage",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new BTBrushTouchStorage(); }); })

// The archive and the bounds algorithm come with the brush; until then a storage holds what is
// added to it, writes and reads nothing and has no bounds.

plat::Ref<BTBrushTouchStorage> BTBrushTouchStorage::createWithCoder(BTBrushTouchCoder&) { return nullptr; }

void BTBrushTouchStorage::encodeWithCoder(BTBrushTouchCoder&) const { }

void BTBrushTouchStorage::addTouch(const BTBrushTouch& touch) { touches_.push_back(touch); }

uint64_t BTBrushTouchStorage::numberOfTouches() const { return touches_.size(); }

void BTBrushTouchStorage::
    positionSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviationForTouchAtIndex(
        plat::Point* position, plat::Size* sizeDeviation, double* rotationAngleDeviation, double* opacityDeviation,
        bool* alternateColor, std::vector<double>* colorHSVADeviation, std::vector<double>* colorNativeDeviation,
        std::vector<double>* shadowColorHSVADeviation, std::vector<double>* shadowColorNativeDeviation,
        uint64_t index) const
{
    if (index >= touches_.size()) return;
    const BTBrushTouch& touch = touches_[index];
    if (position) *position = touch.position;
    if (sizeDeviation) *sizeDeviation = touch.sizeDeviation;
    if (rotationAngleDeviation) *rotationAngleDeviation = touch.rotationAngleDeviation;
    if (opacityDeviation) *opacityDeviation = touch.opacityDeviation;
    if (alternateColor) *alternateColor = touch.flag & 1;
    if (colorHSVADeviation) *colorHSVADeviation = touch.colorHSVADeviation;
    if (colorNativeDeviation) *colorNativeDeviation = touch.colorNativeDeviation;
    if (shadowColorHSVADeviation) *shadowColorHSVADeviation = touch.shadowColorHSVADeviation;
    if (shadowColorNativeDeviation) *shadowColorNativeDeviation = touch.shadowColorNativeDeviation;
}

plat::Point BTBrushTouchStorage::positionOfTouchAtIndex(uint64_t index) const
{
    return index < touches_.size() ? touches_[index].position : plat::Point {};
}

void BTBrushTouchStorage::applyAffineTransform(const plat::AffineTransform&) { }

plat::Rect BTBrushTouchStorage::boundingRectForToolSizeRotationAngleShadowOffsetShadowBlurRadius(
    plat::Size, double, plat::Size, double) const
{
    return {};
}

plat::Ref<plat::Object> BTBrushTouchStorage::copyObject() const
{
    auto copy = plat::make<BTBrushTouchStorage>();
    copy->touches_ = touches_;
    return copy;
}
