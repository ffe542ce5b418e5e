// Resizable faces drawn from nine images (four corners, four edges, a centre), numbered row by row
// from the top left: 0 left top, 1 top edge, 2 right top, 3 left edge, 4 centre, 5 right edge,
// 6 left bottom, 7 bottom edge, 8 right bottom (top is the side of greater y; not flipped).
// Corners keep their size; edges and centre stretch, or tile with shouldTileMiddleParts. With
// scalesImagesToFit, corners and edges larger than half the rectangle shrink to fit. Parts are
// drawn at `fraction` opacity over the background colour (clear by default).
//
// Parts with an empty image are skipped like missing ones; a tile that is the whole image is drawn
// as a repeating pattern clipped to the tile area (the same pixels as one draw per tile, without
// looping over millions of tiles), a cut tile as one scaled draw.
//
// KXTexturedView is the view that the background cell layer sizes and draws; its setters forward
// to its renderer and ask for redisplay where the picture changes.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Geometry.h"
#include "platform/ui/View.h"

#include <array>

class KXControlRectangularBackgroundRenderer : public plat::Object {
    QUOR_OBJECT(KXControlRectangularBackgroundRenderer, plat::Object)
public:
    KXControlRectangularBackgroundRenderer() = default;

    // Part 0–8; null for a missing part or an index outside 0–8 (set: ignored).
    plat::PlatformImage* imageForType(int type) const;
    void setImageForType(plat::PlatformImage* image, int type);
    bool scalesImagesToFit() const { return scalesImagesToFit_; }
    void setScalesImagesToFit(bool flag) { scalesImagesToFit_ = flag; }
    bool shouldTileMiddleParts() const { return shouldTileMiddleParts_; }
    void setShouldTileMiddleParts(bool flag) { shouldTileMiddleParts_ = flag; }
    // 1 until set.
    float fraction() const { return fractionValid_ ? fraction_ : 1.0f; }
    void setFraction(float fraction);
    // Null reads as clear.
    plat::Color* backgroundColor() const { return backgroundColor_.get(); }
    void setBackgroundColor(plat::Color* color) { backgroundColor_ = color; }

    // Adjusts an edge's destination (called for parts 1, 3, 5, 7 only); unchanged here.
    virtual plat::Rect correctedDestinationRectForTextureDestinationRect(int type, plat::Rect destination);
    // The nine destinations for `rect` (null entries: parts not drawn), laid out as above; what
    // drawInRectInvalidRectInView draws. Empty rectangles for an empty or non-finite `rect`.
    virtual std::array<plat::Rect, 9> destinationRectsForRect(plat::Rect rect);
    // Fills `invalidRect` with the background colour, then draws the parts laid out in `rect` into
    // the current graphics context (the view's coordinates).
    virtual void drawInRectInvalidRectInView(plat::Rect rect, plat::Rect invalidRect, plat::View* view);

protected:
    ~KXControlRectangularBackgroundRenderer() override = default;

private:
    std::array<plat::Ref<plat::PlatformImage>, 9> textures_;
    bool fractionValid_ = false;
    float fraction_ = 1;
    bool scalesImagesToFit_ = false;
    plat::Ref<plat::Color> backgroundColor_;
    bool shouldTileMiddleParts_ = false;
};

class KXTexturedView : public plat::View {
    QUOR_OBJECT(KXTexturedView, plat::View)
public:
    // A view with a new renderer.
    static plat::Ref<KXTexturedView> create(plat::Rect frame);

    KXControlRectangularBackgroundRenderer* renderer() const { return renderer_.get(); }
    void setRenderer(KXControlRectangularBackgroundRenderer* renderer) { renderer_ = renderer; }
    plat::PlatformImage* imageForType(int type) const;
    // Redisplays only when the image differs.
    void setImageForType(plat::PlatformImage* image, int type);
    plat::Color* backgroundColor() const;
    // Always redisplays.
    void setBackgroundColor(plat::Color* color);
    bool scalesTexturesToFit() const;
    void setScalesTexturesToFit(bool flag);
    bool shouldTileMiddleParts() const;
    void setShouldTileMiddleParts(bool flag);
    float fraction() const;
    // Redisplays only when it differs.
    void setFraction(float fraction);

    bool isOpaque() const override { return false; }
    // The renderer's drawing of the bounds.
    void drawRect(plat::Rect dirtyRect) override;

    KXTexturedView() = default;

protected:
    ~KXTexturedView() override = default;

private:
    plat::Ref<KXControlRectangularBackgroundRenderer> renderer_;
};
