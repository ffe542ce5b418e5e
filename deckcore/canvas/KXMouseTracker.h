// The base of the mouse trackers: the client of one run of a tracking loop, turning the press's
// events into edits of the model. Each handler brackets its work in the loop view's
// content-change accumulation, so every model change of one event redraws once, and splits the
// down and drag phases into three overridable steps (pre, process, post).
//
// An authoring application may give a tracker a layout-guiding context that snaps what is moved
// to guides and other objects; the player gives none. The interface below names the calls the
// trackers make of such a context.
#pragma once

#include "deckcore/canvas/KXTrackingLoop.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <vector>

namespace plat {
class Event;
class View;
} // namespace plat

using KXLayoutGuidingRules = std::vector<plat::Ref<plat::Object>>;

// Snaps rectangles to the guides of the context it belongs to.
class KXLayoutGuidingProcessor {
public:
    virtual ~KXLayoutGuidingProcessor() = default;
    // May change `rect`; answers whether it snapped, with the rules it applied.
    virtual bool snapRectEdgesTransformationDirectionHintAppliedRules(
        plat::Rect* rect, uint32_t edges, plat::Point directionHint, KXLayoutGuidingRules* appliedRules)
        = 0;
};

class KXLayoutGuidingContext {
public:
    QUOR_PROTOCOL_DECL()
    static KXLayoutGuidingContext* of(plat::Object* object) { return dynamic_cast<KXLayoutGuidingContext*>(object); }
    virtual ~KXLayoutGuidingContext() = default;

    virtual bool isSnappingEnabled() = 0;
    virtual KXLayoutGuidingProcessor* layoutGuidingProcessor() = 0;
    // The rules that still apply to `rect` moved in `direction`.
    virtual KXLayoutGuidingRules filterSnapRulesMadeForRectByMoveDirection(
        const KXLayoutGuidingRules& rules, plat::Rect rect, plat::Point direction)
        = 0;
    virtual void setAppliedLayoutGuidingRulesForSnappingRect(const KXLayoutGuidingRules* rules, plat::Rect rect) = 0;
    virtual void clearAppliedLayoutGuidingRules() = 0;
    virtual void showAppliedLayoutGuidingRules() = 0;
};

class KXMouseTracker : public plat::Object, public KXAutoscrollingTrackingLoopClient {
    QUOR_OBJECT(KXMouseTracker, plat::Object)
public:
    KXMouseTracker() = default;

    // MARK: KXTrackingLoopClient
    void handleMouseDownInTrackingLoop(plat::Event* event, KXTrackingLoop* loop) override;
    void handleMouseDraggedInTrackingLoop(plat::Event* event, KXTrackingLoop* loop) override;
    void handleMouseUpInTrackingLoop(plat::Event* event, KXTrackingLoop* loop) override;
    void handleFlagsChangedInTrackingLoop(plat::Event* event, KXTrackingLoop* loop) override;

    // MARK: Phases (the base does nothing in any step)
    virtual void mouseDown(plat::Event* event, plat::View* view);
    virtual void mouseDragged(plat::Event* event, plat::View* view);
    virtual void mouseUp(plat::Event*, plat::View*) { }
    virtual void flagsChanged(plat::Event*, plat::View*) { }
    virtual void preprocessMouseDown(plat::Event*, plat::View*) { }
    virtual void processMouseDown(plat::Event*, plat::View*) { }
    virtual void postprocessMouseDown(plat::Event*, plat::View*) { }
    virtual void preprocessMouseDragged(plat::Event*, plat::View*) { }
    virtual void processMouseDragged(plat::Event*, plat::View*) { }
    virtual void postprocessMouseDragged(plat::Event*, plat::View*) { }

    // An object deriving from KXLayoutGuidingContext, retained; null in the player.
    plat::Object* layoutGuidingContext() const { return layoutGuidingContext_.get(); }
    void setLayoutGuidingContext(plat::Object* context) { layoutGuidingContext_ = context; }

protected:
    ~KXMouseTracker() override = default;
    KXLayoutGuidingContext* guidingContext() const { return KXLayoutGuidingContext::of(layoutGuidingContext_.get()); }

private:
    // Runs `phase` inside the view's content-change accumulation (a KXView; others run it bare).
    template <class Phase> void accumulating(KXTrackingLoop* loop, Phase phase);

    plat::Ref<plat::Object> layoutGuidingContext_;
};
