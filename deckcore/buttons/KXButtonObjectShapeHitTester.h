// The hit tester of shape-style buttons: a point hits exactly inside the border path placed on
// the object (the placement of KXBorderedBackgroundRenderLayer, flipped as drawn), mapped from
// card space through the inverse of the object's transform. An invisible button (no fill) is hit
// inside its path; a button without a path or geometry, or whose transform cannot be inverted
// (determinant 0 or not finite: a zero-width or zero-height button), is never hit. Rectangle
// tests and the bounding region are the rendering-based ones of KXVisualHitTester.
//
// A tester is asked for every point the pointer passes over, so it keeps what a test needs (the
// inverse transform and the placed path, flattened) from its first test on, and lets it go when
// the button posts a change of any attribute: size, transform, border path, style and
// background all announce themselves that way. A border path changed in place, which announces
// nothing, is caught by comparing it with the copy the outline was made of. Reading everything
// again at each point would cost several interface queries, each far dearer than the
// containment test itself.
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
    ~KXButtonObjectShapeHitTester() override;

private:
    // Reads the object's transform and border path into the fields below and starts watching
    // the object's changes (once).
    void place();

    plat::Ref<plat::Object> changes_; // the KXAttributeCallbackObserver watching the button
    bool placed_ = false; // the fields below describe the object as it stands
    bool coversArea_ = false; // false: nothing is hit
    plat::Ref<plat::BezierPath> path_; // the button's border path, and a copy of it as placed
    plat::Ref<plat::BezierPath> placedPath_;
    plat::AffineTransform userToLocal_;
    std::vector<plat::Path::Polyline> outline_;
    plat::Rect outlineBounds_;
    plat::FillRule windingRule_ = plat::FillRule::Winding;
};
