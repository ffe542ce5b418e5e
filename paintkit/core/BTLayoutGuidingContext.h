// The layout-guiding context: what a host hands its tools so that points snap to guides, grids,
// other objects or device pixel centres. The authoring application owns the real one; the
// library only builds the requests (BTPointSnapSource.h, BTSizeSnapSource.h), chooses among
// candidate directions and falls back to plain geometry when the context finds nothing
// (BTToolGuiding.h). A context that never snaps is valid.
#pragma once

#include "paintkit/core/BTPointSnapSource.h"
#include "paintkit/core/BTSizeSnapSource.h"

#include <vector>

namespace plat {
class Event;
}

class BTLayoutGuidingContext {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~BTLayoutGuidingContext() = default;

    // True when some source snaps; then the reflected point of the best snap, its distance and
    // whatever describes the rules that applied go to the addresses that are not null. `sizes`
    // null: no size sources. `options` is null or a dictionary.
    virtual bool snapPoints(const std::vector<plat::Ref<BTPointSnapSource>>& points,
        const std::vector<plat::Ref<BTSizeSnapSource>>* sizes, plat::Event* event, const plat::Value& options,
        plat::Point* snappedReflectedPoint, double* snapDistance, plat::Ref<plat::Object>* appliedRules)
        = 0;
    // Shows the user which rules applied.
    virtual void showAppliedRules(plat::Object* rules) = 0;
    // A context that can also show where the snapped point landed answers true here and gets
    // showAppliedRulesForSnappedPoint instead of showAppliedRules.
    virtual bool showsAppliedRulesForSnappedPoint() const { return false; }
    virtual void showAppliedRulesForSnappedPoint(plat::Object* rules, plat::Point) { showAppliedRules(rules); }
};
