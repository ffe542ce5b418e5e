// A button's title and icon, drawn above its background by a button cell configured from the
// button's attributes. One content-cell layer ("KXContentCellRenderLayerIdentifier") serves every
// visualization of a button.
//
// Validation: two bits say whether the cell reflects the icon settings (icon, its visibility and
// position) and the title and highlight settings (title text and style: every KXTitleAttribute,
// its visibility, the highlights, the style and types); observers of those attributes (did-change
// kinds, priority 0.25) clear them, and the cell is brought up to date when it is next placed. Placement: the cell
// (of its natural size) centred in the inner rectangle of a system-style face, clipped to the
// object for an invisible shape button, and neither when the content overlaps the background.
// Drawn at device resolution without integral scaling; cached with hypot-scaled factors. Nothing
// for a button hidden in the editor.
//
// KXContentCellRenderLayer_ButtonCell draws the title through the layer manager of styled text
// (KXLayoutManager: a text storage of the title, a container 16 points wider than the frame,
// glyphs at (x − 8, y)), so gradient colours, outlines and the title's shadow draw as in text
// objects.
#pragma once

#include "deckcore/render/KXGenericRenderLayer.h"
#include "platform/ui/ButtonCell.h"

class KXAttributeNotification;
class KXButtonObjectAttributes;
class KXButtonObjectShapeBackgroundAttributes;
class KXButtonObjectSystemStyleBackgroundAttributes;
class KXCardObjectAttributes;
class KXCellVisualizationView;
class KXGeometryAttributes;
class KXSystemButtonInteractiveModeAttributes;
class KXTextAttributes;

class KXContentCellRenderLayer_ButtonCell : public plat::ButtonCell {
    QUOR_OBJECT(KXContentCellRenderLayer_ButtonCell, plat::ButtonCell)
public:
    KXContentCellRenderLayer_ButtonCell() = default;
    // Lays `title` out in a container of the rectangle's height and 16 points wider, and draws its
    // glyphs at (x − 8, y) through KXLayoutManager. Answers `rect` unchanged, drawn or not.
    plat::Rect drawTitleWithFrameInView(plat::AttributedString* title, plat::Rect rect, plat::View* view) override;

protected:
    ~KXContentCellRenderLayer_ButtonCell() override = default;
};

class KXContentCellRenderLayer : public KXGenericRenderLayer {
    QUOR_OBJECT(KXContentCellRenderLayer, KXGenericRenderLayer)
public:
    // Null unless the object answers KXGeometryAttributes, KXButtonObjectAttributes,
    // KXTextAttributes, KXSystemButtonInteractiveModeAttributes, both background groups and
    // KXCardObjectAttributes.
    static plat::Ref<KXContentCellRenderLayer> make(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);
    // The interfaces are the object's answers (see `make`); the observers are registered here.
    KXContentCellRenderLayer(plat::Object* quorObject, int32_t cachingPolicy, plat::Object* geometryAttributes,
        plat::Object* buttonAttributes, plat::Object* textAttributes, plat::Object* highlightingAttributes,
        plat::Object* systemStyleBackgroundAttributes, plat::Object* shapeBackgroundAttributes,
        plat::Object* cardObjectAttributes);

    // Brings the cell up to date with the cleared bits (see above).
    void KXContentCellRenderLayer_validateContentCell();
    // The destination of the content in the object's frame; the cell's frame inside the view
    // through `contentCellFrame` (may be null).
    plat::Rect KXContentCellRenderLayer_viewDestinationRectAndContentCellFrame(plat::Rect* contentCellFrame);
    // Gives the view the cell frame and the destination's size for `region`; the part of the view
    // to draw (`sourceRect`) and where it goes in the object (`destinationRect`). False when
    // nothing is to be drawn (hidden in the editor, or the region misses the content).
    bool KXContentCellRenderLayer_prepareContentCellVisualizationViewToDrawRegion(
        const KXRegion* region, plat::Rect* sourceRect, plat::Rect* destinationRect);
    // Observers: each clears its validity bit.
    void KXContentCellRenderLayer_buttonIconAttributeDidChange(KXAttributeNotification* notification);
    void KXContentCellRenderLayer_buttonTitleAndHighlightAttributeDidChange(KXAttributeNotification* notification);

    // The cell's natural size at the last validation.
    plat::Size contentCellSize() const { return contentCellSize_; }
    KXContentCellRenderLayer_ButtonCell* contentCell() const;
    KXCellVisualizationView* contentCellVisualizationView() const { return contentCellVisualizationView_.get(); }
    // Pressed in the player with a highlight (not drop-off only), or under the special-access
    // highlight.
    bool isButtonHighlighted();

    bool isEmpty() override;
    plat::Ref<KXRegion> calculateBoundingRegion() override;
    void fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    void fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set) override;
    bool willCacheRenderingInRegionForce(const KXRegion*, bool) override { return true; }
    // Caches stay valid under scaling only (the generic layer's rule).
    // A bitmap of the content at the transform's scale: the lengths of its columns, so a turned or
    // mirrored transform caches at its true size.
    bool cacheRenderingInRegionWithAffineTransform(const KXRegion* region,
        const plat::AffineTransform& cachingTransform, float validness, KXRenderCacheValidnessEvaluator* evaluator,
        KXRenderLayerDelegate* delegate, bool force, bool share, plat::Ref<KXRenderCache>* resultCache) override;
    // Draws the view at device resolution (the context's scale taken out), without integral scaling.
    void predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate) override;

protected:
    ~KXContentCellRenderLayer() override;

private:
    KXGeometryAttributes* geometryAttributes() const;
    KXButtonObjectAttributes* buttonAttributes() const;
    KXTextAttributes* textAttributes() const;
    KXSystemButtonInteractiveModeAttributes* highlightingAttributes() const;
    KXButtonObjectSystemStyleBackgroundAttributes* systemStyleBackgroundAttributes() const;
    KXButtonObjectShapeBackgroundAttributes* shapeBackgroundAttributes() const;
    KXCardObjectAttributes* cardObjectAttributes() const;
    void observeButton(bool add);

    plat::Ref<plat::Object> geometryAttributes_;
    plat::Ref<plat::Object> buttonAttributes_;
    plat::Ref<plat::Object> textAttributes_;
    plat::Ref<plat::Object> highlightingAttributes_;
    plat::Ref<plat::Object> systemStyleBackgroundAttributes_;
    plat::Ref<plat::Object> shapeBackgroundAttributes_;
    plat::Ref<plat::Object> cardObjectAttributes_;
    plat::Ref<KXCellVisualizationView> contentCellVisualizationView_;
    plat::Size contentCellSize_;
    bool contentCellIconAttributesValid_ = false;
    bool contentCellTitleAndHighlightAttributesValid_ = false;
};
