// What an authoring program adds to a player's card view to edit the card in place, as the
// tests' editing host: dragged and resized objects snap to the stack's grid lines and to the
// other objects' edges within 5 points (a layout-guiding context given to the interaction layer's
// trackers, through KXLayoutSnapping), the grid is drawn over the card while it is visible, and
// a painting tool works on the card's painted background through a bitmap-tool controller.
//
//   auto host = edittest::EditingHost::attach(cardView);
//   drag ...                                   // A lands on the grid
//   host->usePaintingTool(brush);              // presses paint the background
//   host->usePaintingTool(nullptr);            // presses move objects again
//   host->detach();
//
// Main thread only.
#pragma once

#include "deckcore/canvas/KXMouseTracker.h"
#include "deckcore/editor/KXLayoutSnapping.h"
#include "platform/runtime/Class.h"

class BTTool;
class KXBaseBitmapTool;
class KXCanvasSublayer;
class KXPlayerCardView;

namespace edittest {

class EditingHost : public plat::Object, public KXLayoutGuidingContext, public KXLayoutGuidingProcessor {
    QUOR_OBJECT(EditingHost, plat::Object)
public:
    // The host of the view's card: its snapping given to the view's interaction layer, its grid
    // layer on top of the view's canvas layers.
    static plat::Ref<EditingHost> attach(KXPlayerCardView* view);
    void detach();

    // Whether frames snap to the other objects' edges (on by default); the grid's own snapping
    // is the stack's grid settings'.
    bool snapsToObjects = true;
    double tolerance = 5;

    // Puts the tool to work on the card's background (its layer takes every press), or, with
    // null, puts the current one away.
    bool usePaintingTool(BTTool* tool);
    KXBaseBitmapTool* bitmapTool() const { return controller_.get(); }

    // The snapping the host applies to a frame of the view's card (the frame's own object left
    // out of the others).
    KXLayoutSnapping snappingForCard(plat::Object* except) const;

    // MARK: KXLayoutGuidingContext
    bool isSnappingEnabled() override { return true; }
    KXLayoutGuidingProcessor* layoutGuidingProcessor() override { return this; }
    KXLayoutGuidingRules filterSnapRulesMadeForRectByMoveDirection(
        const KXLayoutGuidingRules& rules, plat::Rect, plat::Point) override
    {
        return rules;
    }
    void setAppliedLayoutGuidingRulesForSnappingRect(const KXLayoutGuidingRules*, plat::Rect) override { }
    void clearAppliedLayoutGuidingRules() override { }
    void showAppliedLayoutGuidingRules() override { }

    // MARK: KXLayoutGuidingProcessor
    bool snapRectEdgesTransformationDirectionHintAppliedRules(
        plat::Rect* rect, uint32_t edges, plat::Point directionHint, KXLayoutGuidingRules* appliedRules) override;

    EditingHost() = default;

protected:
    ~EditingHost() override;

private:
    KXPlayerCardView* view_ = nullptr;
    plat::Ref<KXCanvasSublayer> gridLayer_;
    plat::Ref<KXBaseBitmapTool> controller_;
};

} // namespace edittest
