// The brush tool as the vector brush object uses it: its settings by key-value coding ("size",
// "color", "alternateColor", "rotationAngle", "shadowOffset", "shadowMask", "shadowBlurRadius") and
// the replay of recorded touches. A stand-in for the painting tool until it is built: each touch
// draws one filled ellipse of (1 + dw)·W × (1 + dh)·H about its position, turned by R + dr, in the
// colour (the alternate one when flagged) at opacity clamp(1 + opacity deviation, 0, 1); no pad
// textures, shadows or colour deviations. Main thread only.
#pragma once

#include "paintkit/core/BTTool.h"
#include "paintkit/paint/BTBrushTouchStorage.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

namespace plat {
class GraphicsContext;
}

class BTBrushTool : public BTTool {
    QUOR_OBJECT(BTBrushTool, BTTool)
public:
    BTBrushTool() = default;

    plat::Size size() const { return size_; }
    void setSize(plat::Size size) { size_ = size; }
    double rotationAngle() const { return rotationAngle_; }
    void setRotationAngle(double angle) { rotationAngle_ = angle; }
    plat::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(plat::Size offset) { shadowOffset_ = offset; }
    plat::Image* shadowMask() const { return shadowMask_.get(); }
    void setShadowMask(plat::Image* mask) { shadowMask_ = mask; }
    double shadowBlurRadius() const { return shadowBlurRadius_; }
    void setShadowBlurRadius(double radius) { shadowBlurRadius_ = radius; }
    plat::Color* color() const { return color_.get(); }
    void setColor(plat::Color* color) { color_ = color; }
    plat::Color* alternateColor() const { return alternateColor_.get(); }
    void setAlternateColor(plat::Color* color) { alternateColor_ = color; }
    plat::Point userPatternPhase() const { return patternPhase_; }
    void setUserPatternPhase(plat::Point phase) { patternPhase_ = phase; }

    // The keys above. Other inputs a settings wrapper hands over (the padding flag, stored class
    // names) are not the stand-in's and are ignored rather than raised on.
    std::vector<std::string> inputKeys() const override;
    void setValueForUndefinedKey(const plat::Value& value, const std::string& key) override;

    // Draws every touch of the provider into the context; `bounds` is the area being drawn.
    void drawWithTouchProviderInContextWithBounds(
        const BTBrushTouchProvider* provider, plat::GraphicsContext* context, plat::Rect bounds);
    // How many replays the tool has drawn (tests tell a replay from a cached bitmap by it).
    uint64_t drawCount() const { return drawCount_; }

protected:
    ~BTBrushTool() override = default;

private:
    plat::Size size_ { 10, 10 };
    double rotationAngle_ = 0;
    plat::Size shadowOffset_ {};
    plat::Ref<plat::Image> shadowMask_;
    double shadowBlurRadius_ = 0;
    plat::Ref<plat::Color> color_;
    plat::Ref<plat::Color> alternateColor_;
    plat::Point patternPhase_ {};
    uint64_t drawCount_ = 0;
};
