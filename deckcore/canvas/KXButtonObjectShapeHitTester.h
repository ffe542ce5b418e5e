// The hit tester of shape-style buttons: a point hits exactly inside the border path placed on
// the object (the placement of KXBorderedBackgroundRenderLayer, flipped as drawn), mapped from
// card space through the inverse of the object's transform. An invisible button (no fill) is hit
// inside its path; a button without a path or geometry, or whose transform cannot be inverted
// (determinant 0 or not finite: a zero-width or zero-height button), is never hit. Rectangle
// tests and the bounding region are the rendering-based ones of KXVisualHitTester.
//
// The placed path is kept flattened while the border path (compared by value) and the object's
// size stay the same, so that a tester asked many times does not rebuild it for each point.
#pragma once

#include "deckcore/canvas/KXUserObjectHitTesters.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Path.h"

#include <vector>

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

private:
    // The flattened outline of `path` placed in an object of `size`, made again when either
    // differs from the last.
    const std::vector<plat::Path::Polyline>& outlineFor(plat::BezierPath* path, plat::Size size);

    plat::Ref<plat::BezierPath> outlineSource_; // a copy of the path the outline was made of
    plat::Size outlineSize_;
    std::vector<plat::Path::Polyline> outline_;
    plat::Rect outlineBounds_;
};
