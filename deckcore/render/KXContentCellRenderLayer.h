// A button's title and icon, drawn above its background by a button cell configured from the
// button's attributes. One content-cell layer ("KXContentCellRenderLayerIdentifier") serves every
// visualization of a button.
//
// Validation: two bits say whether the cell reflects the icon settings (icon, its visibility and
// position) and the title and highlight settings (title text and style: every KXTitleAttribute,
// its visibility, the highlights); observers of those attributes clear them. Placement: the cell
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

class KXButtonObjectAttributes;

class KXContentCellRenderLayer_ButtonCell : public plat::ButtonCell {
    QUOR_OBJECT(KXContentCellRenderLayer_ButtonCell, plat::ButtonCell)
public:
    KXContentCellRenderLayer_ButtonCell() = default;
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
    explicit KXContentCellRenderLayer(
        plat::Object* quorObject, int32_t cachingPolicy = KXRenderLayerCachingPolicyDefault);

    // Brings the cell up to date with the cleared bits (see above).
    void KXContentCellRenderLayer_validateContentCell();
    // The destination of the content in the object's frame; the cell's frame inside the view
    // through `contentCellFrame` (may be null).
    plat::Rect KXContentCellRenderLayer_viewDestinationRectAndContentCellFrame(plat::Rect* contentCellFrame);
    // The cell's natural size at the last validation.
    plat::Size contentCellSize() const { return contentCellSize_; }

protected:
    ~KXContentCellRenderLayer() override = default;
    plat::Size contentCellSize_;
    bool contentCellIconAttributesValid_ = false;
    bool contentCellTitleAndHighlightAttributesValid_ = false;
};
