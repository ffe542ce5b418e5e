// Helpers shared by the two protocol-set classes (not for use elsewhere).
#pragma once

#include "basekit/foundation/NSEProtocolSet.h"

#include <functional>
#include <vector>

// Calls `visit` once for `protocol` and for every interface reachable from it through adoption.
void NSEVisitAdoptionClosure(const plat::Protocol* protocol, const std::function<void(const plat::Protocol*)>& visit);

// The working storage of a change made while walking the adoption graph. It starts as the set's
// own unshared storage (changed in place) or as none; until a change is needed nothing is
// copied, and the first change takes a private copy of the current storage (or makes one when
// there is none) that receives all later changes.
class NSEProtocolSetCopyOnWrite {
public:
    NSEProtocolSetCopyOnWrite(plat::CallbackSet* current, plat::CallbackSet* inPlace)
        : current_(current)
        , working_(inPlace)
    {
    }
    bool contains(const plat::Protocol* protocol) const
    {
        const plat::CallbackSet* set = working_ ? working_ : current_;
        return set && set->contains(protocol);
    }
    plat::CallbackSet& writable()
    {
        if (!working_) {
            made_ = current_ ? current_->mutableCopy()
                             : plat::make<plat::CallbackSet>(&NSEProtocolSet::implementationCallBacks());
            working_ = made_.get();
        }
        return *working_;
    }
    // The private copy, when one was made: it becomes the set's storage.
    plat::Ref<plat::CallbackSet> made() const { return made_; }

private:
    plat::CallbackSet* current_;
    plat::CallbackSet* working_;
    plat::Ref<plat::CallbackSet> made_;
};

// Adds, for each of `members`, every interface reachable from it; a branch ends at an interface
// already present, and a member itself is not added again.
void NSEAddAdoptedProtocols(NSEProtocolSetCopyOnWrite& work, const std::vector<const void*>& members);
