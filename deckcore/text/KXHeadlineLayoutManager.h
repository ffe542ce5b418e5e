// The layout manager of headlines: its glyphs are drawn only as one path, outlined and filled
// with a background graphic (a colour, gradient or picture) clipped to the glyphs.
#pragma once

#include "deckcore/util/graphics/KXGraphics.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"
#include "platform/text/LayoutManager.h"

class KXHeadlineLayoutManager : public plat::LayoutManager {
    QUOR_OBJECT(KXHeadlineLayoutManager, plat::LayoutManager)
public:
    KXHeadlineLayoutManager() = default;
    static plat::Ref<KXHeadlineLayoutManager> create();

    bool isOutlineEnabled() const { return outlineEnabled_; }
    void setOutlineEnabled(bool enabled) { outlineEnabled_ = enabled; }
    // Line width of the outline in points.
    float outlineWidth() const { return outlineWidth_; }
    void setOutlineWidth(float width) { outlineWidth_ = width; }
    plat::Color* outlineColor() const { return outlineColor_.get(); }
    void setOutlineColor(plat::Color* color);
    // Drawn inside the glyphs; may be null.
    KXGraphics* background() const { return background_.get(); }
    void setBackground(KXGraphics* background);
    // Bounds of the glyph path last drawn.
    plat::Rect fullPathBounds() const { return fullPathBounds_; }

    // The range's rendering path (quorRenderingPathWithGlyphRange) drawn with drawPath; nothing
    // else of the glyphs is painted.
    void drawGlyphsForGlyphRange(plat::Range glyphRange, plat::Point origin);
    // The outline first (when enabled), then the background clipped to the path over the inner
    // half of the outline's stroke, over fullPathBounds. Into the current context.
    virtual void drawPath(plat::BezierPath* path);

private:
    plat::Ref<KXGraphics> background_;
    bool outlineEnabled_ = false;
    float outlineWidth_ = 0;
    plat::Ref<plat::Color> outlineColor_;
    plat::Rect fullPathBounds_;
};
