// The hit tester of shape-style buttons: a point hits exactly inside the border path placed on
// the object (the placement of KXBorderedBackgroundRenderLayer, flipped as drawn), mapped from
// card space through the inverse of the object's transform. An invisible button (no fill) is hit
// inside its path; a button without a path or geometry, or whose transform cannot be inverted
// (determinant 0 or not finite: a zero-width or zero-height button), is never hit. Rectangle
// tests and the bounding region are the rendering-based ones of KXVisualHitTester.
#pragma once

#include "deckcore/canvas/KXUserObjectHitTesters.h"

class KXButtonObjectBorderAttributes;

class KXButtonObjectShapeHitTester : public KXVisualHitTester {
    QUOR_OBJECT(KXButtonObjectShapeHitTester, KXVisualHitTester)
public:
    using KXVisualHitTester::KXVisualHitTester;

    // The object's shape-style background, as the button routes the interface.
    KXButtonObjectBorderAttributes* borderAttributes();
    // `point` in user (card) space.
    bool hitTestUserPoint(plat::Point point) override;

protected:
    ~KXButtonObjectShapeHitTester() override = default;
};
