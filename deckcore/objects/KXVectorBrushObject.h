// A card object of recorded brush strokes, replayed by the brush tool (KXVectorBrushNodeUnit under
// "KXVectorBrushRole"). Its size is the tool bounds' size and cannot be resized freely (the aspect
// is kept; a thickness change moves the geometry so the strokes stay where they are on the card);
// it has an opacity ("Change Opacity") and, from its base, a shadow. Exported as a picture.
//
// Units: "Geometry Unit", "Geometry Behavior Unit", "KXVectorBrushRole", "Transition Unit",
// "Snap Options Unit" (no size or resizing-behaviour unit). Visualizations: KXVectorBrushVisualization,
// and KXHitTestingVectorBrushVisualization for the hit-testing interfaces.
#pragma once

#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/objects/KXVectorBrushData.h"
#include "paintkit/paint/BTBrushTouchStorage.h"

class KXVectorBrushNodeUnit;

class KXVectorBrushObject : public KXShadowedObject, public KXCardObjectOpacity {
    QUOR_OBJECT(KXVectorBrushObject, KXShadowedObject)
public:
    KXVectorBrushObject() = default;

    // A new object of the class defaults with the settings, a copy of the touches, the geometry
    // transform and the flip.
    static plat::Ref<KXVectorBrushObject> initWithToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(
        const plat::Dictionary& settings, BTBrushTouchStorage* storage, const plat::AffineTransform& transform,
        bool flippedHorizontally);
    void setToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(const plat::Dictionary& settings,
        BTBrushTouchStorage* storage, const plat::AffineTransform& transform, bool flippedHorizontally);

    const plat::Class& nodeDataClass() const override { return KXVectorBrushData::classObject(); }
    plat::Dictionary defaultUnitClassNames() const override;
    KXVectorBrushNodeUnit* brushUnit();

    // The tool bounds' size.
    plat::Size size();
    plat::Size defaultSize() { return size(); }

    std::string nonLocalizedObjectKindKey() override;
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    plat::Dictionary attributeToNotificationMapForCodingOperation(const std::string& operation) override;

protected:
    ~KXVectorBrushObject() override = default;
};
