// A card object of recorded brush strokes, replayed by the brush tool (KXVectorBrushNodeUnit under
// "KXVectorBrushRole"). Its size is the tool bounds' size and cannot be resized freely (the aspect
// is kept; a thickness change moves the geometry so the strokes stay where they are on the card);
// it has an opacity ("Change Opacity") and, from its base, a shadow. Exported as a picture.
//
// Units: "Geometry Unit", "Geometry Behavior Unit", "KXVectorBrushRole", "Transition Unit",
// "Snap Options Unit" (no size or resizing-behaviour unit: the object answers both itself).
// Visualizations: KXVectorBrushVisualization, and KXHitTestingVectorBrushVisualization for the
// hit-testing interfaces.
#pragma once

#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/pictures/KXVectorBrushData.h"
#include "paintkit/paint/BTBrushTouchStorage.h"

class KXAttributeNotification;
class KXVectorBrushNodeUnit;

class KXVectorBrushObject : public KXShadowedObject,
                            public KXCardObjectOpacity,
                            public KXStandaloneSizeAttributes,
                            public KXStandaloneResizingBehaviorAttributes {
    QUOR_OBJECT(KXVectorBrushObject, KXShadowedObject)
public:
    KXVectorBrushObject() = default;

    // A new object of the class defaults with the settings, the touches, the geometry transform
    // and the flip.
    static plat::Ref<KXVectorBrushObject> initWithToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(
        const plat::Dictionary& settings, BTBrushTouchStorage* storage, const plat::AffineTransform& transform,
        bool flippedHorizontally);
    void setToolSettingsTouchStorageGeometryTransformGeometryFlippedHorizontally(const plat::Dictionary& settings,
        BTBrushTouchStorage* storage, const plat::AffineTransform& transform, bool flippedHorizontally);

    const plat::Class& nodeDataClass() const override { return KXVectorBrushData::classObject(); }
    plat::Dictionary defaultUnitClassNames() const override;
    KXVectorBrushNodeUnit* brushUnit() const;

    // The tool bounds' size.
    plat::Size size() const override;
    plat::Size defaultSize() const override { return size(); }
    double width() const override { return size().width; }
    double height() const override { return size().height; }
    bool canBreakSizeAspectRatio() const override { return false; }
    bool canResizeHorizontally() const override { return false; }
    bool canResizeVertically() const override { return false; }
    bool prefersToMaintainSizeAspectRatio() const override { return true; }

    // Undoable ("Change Opacity"); a value within 0.0005 of the current one (relatively) changes
    // nothing.
    void setQuorOpacity(float opacity) override;

    // The web export writes the strokes as a picture, for every document type.
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    bool shouldBeExportedAsImage() override { return true; }

    std::string nonLocalizedObjectKindKey() override;
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    plat::Dictionary attributeToNotificationMapForCodingOperation(const std::string& operation) override;

    // Visual-bounds testers of the hit-testing visualizations; the vector graphic one is the
    // default one.
    plat::Object* queryDefaultHitTester() override;
    plat::Object* queryEditorHitTester() override;
    plat::Object* queryInteractiveHitTester() override;
    plat::Object* queryVectorGraphicObjectHitTester() override { return queryDefaultHitTester(); }

    // The tool bounds moved: the geometry takes the opposite offset of the touches.
    void toolBoundsDidChange(KXAttributeNotification* notification);

protected:
    ~KXVectorBrushObject() override;
    void initUserObject() override;
};
