/*
 * Times at most one running transition per object and tells the object's observers when it starts
 * and ends. Callers get the running unit from a table, or a fresh idle one, and drive it through
 * setTransition, which starts the clock, retimes it or cuts it. The timer, a null and an unusable
 * replacement all end a running transition through finish. A held timer is what counts as running,
 * and the time only steps from 0 to 1.
 */
#include "deckcore/model/KXShowHideTransitionUnit.h"

#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/transition/KXTransition.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>
#include <unordered_map>

QUOR_DEFINE_CLASS(KXShowHideTransitionUnit, "KXShowHideTransitionUnit",
    [](plat::Class& c) { c.adopt(KXMutableShowHideTransitionAttributes::protocol()); })

namespace {

// The units whose transitions run, by object; each keeps its unit alive until the end. The
// object is not retained: a unit whose object has gone is not answered again.
std::unordered_map<const KXNode*, plat::Ref<KXShowHideTransitionUnit>>& runningUnits()
{
    static auto* units = new std::unordered_map<const KXNode*, plat::Ref<KXShowHideTransitionUnit>>;
    return *units;
}

// A duration that can run: finite and above 0.
bool runs(const KXTransition* transition)
{
    return transition && std::isfinite(transition->duration()) && transition->duration() > 0;
}

} // namespace

// A new unit is not entered in the table here, only once setTransition starts its clock. Two calls
// for an idle object therefore give two units.
plat::Ref<KXShowHideTransitionUnit> KXShowHideTransitionUnit::unitForObject(KXNode* object)
{
    if (!object) return nullptr;
    auto found = runningUnits().find(object);
    // The key is a bare address that a later object may get again. The unit's weak reference is
    // null once its own object is gone, so the comparison rejects such an entry.
    if (found != runningUnits().end() && found->second->node() == object) return found->second;
    return plat::make<KXShowHideTransitionUnit>(object);
}

KXShowHideTransitionUnit::KXShowHideTransitionUnit(KXNode* object)
    : node_(object)
{
}

KXShowHideTransitionUnit::~KXShowHideTransitionUnit()
{
    if (timer_) timer_->invalidate();
}

plat::Object* KXShowHideTransitionUnit::quorObject() { return node_.get(); }

KXAttributeObserving* KXShowHideTransitionUnit::attributeObservingController() { return node_.get(); }

void KXShowHideTransitionUnit::post(uint32_t change, const plat::Protocol& attribute)
{
    if (plat::Ref<KXNode> node = node_.lock()) node->notifyChangeOfAttributeWithUserInfo(change, &attribute);
}

void KXShowHideTransitionUnit::replaceTransition(KXTransition* transition)
{
    post(KXAttributeWillChange, KXShowHideTransitionAttribute::protocol());
    transition_ = transition;
    post(KXAttributeDidChange, KXShowHideTransitionAttribute::protocol());
}

void KXShowHideTransitionUnit::setTransition(KXTransition* transition)
{
    if (transition == transition_.get()) return;
    // Observers may let the unit go while they hear of its end.
    plat::Ref<KXShowHideTransitionUnit> keep(this);
    if (!transition) {
        if (!timer_) {
            replaceTransition(nullptr);
            return;
        }
        finish();
        return;
    }
    const bool wasRunning = timer_ != nullptr;
    replaceTransition(transition);
    if (!runs(transition)) {
        if (wasRunning) {
            finish();
            return;
        }
        replaceTransition(nullptr);
        return;
    }
    // Counted from the first start, not from now: begun at 100 with duration 2 and replaced at 101
    // by one of duration 3, it ends at 103.
    if (wasRunning) {
        // A second transition takes over the running clock with its own duration.
        timer_->setFireDate(plat::Date { started_.sinceReferenceDate + transition->duration() });
        return;
    }
    KXNode* object = node_.get();
    if (!object) return;
    // One running transition per object: another unit's is cut first.
    auto& units = runningUnits();
    if (auto other = units.find(object); other != units.end() && other->second.get() != this) {
        // Two units meet here when both were asked for while the object was idle. The local
        // reference keeps the other one alive after its table entry goes.
        plat::Ref<KXShowHideTransitionUnit> previous = other->second;
        units.erase(other);
        previous->setTransition(nullptr);
    }
    units[object] = this;
    started_ = plat::Clock::now();
    // Weak, as the unit owns the timer and the timer its block: a strong capture would close a
    // cycle.
    plat::WeakRef<KXShowHideTransitionUnit> weakSelf(this);
    timer_ = plat::Timer::make(
        plat::Date { started_.sinceReferenceDate + transition->duration() }, 0, [weakSelf](plat::Timer*) {
            if (plat::Ref<KXShowHideTransitionUnit> unit = weakSelf.lock()) unit->finish();
        });
    plat::RunLoop::main()->addTimer(timer_.get(), plat::CommonRunLoopModes);
    post(KXAttributeWillBeginChangeContinuously, KXShowHideTransitionFrameAttribute::protocol());
    post(KXAttributeWillChange, KXShowHideTransitionFrameAttribute::protocol());
    // A unit used a second time still has 1 from its last end, so observers read 1 at will-change
    // and 0 at did-change.
    time_ = 0;
    post(KXAttributeDidChange, KXShowHideTransitionFrameAttribute::protocol());
}

void KXShowHideTransitionUnit::finish()
{
    if (!timer_) return;
    plat::Ref<KXShowHideTransitionUnit> keep(this);
    timer_->invalidate();
    // Cleared before any post, so an observer that sets null in turn finds the unit stopped and
    // does not enter finish again.
    timer_ = nullptr;
    auto& units = runningUnits();
    for (auto it = units.begin(); it != units.end(); ++it)
        if (it->second.get() == this) {
            units.erase(it);
            break;
        }
    time_ = 1;
    // Posted before the transition is dropped, so observers of the end can still read which one
    // ended.
    post(KXAttributeDidEndChangeContinuously, KXShowHideTransitionFrameAttribute::protocol());
    replaceTransition(nullptr);
}

// A null object still counts as answered. An idle unit has no owner but the autorelease pool, so a
// caller that wants to keep it must retain it.
bool KXQueryShowHideTransitionInterface(
    KXConcreteCardObject* object, const plat::Protocol& interface, plat::Object** answer)
{
    if (!KXProtocolsEqual(&interface, &KXMutableShowHideTransitionAttributes::protocol())
        && !KXProtocolsEqual(&interface, &KXShowHideTransitionAttributes::protocol()))
        return false;
    *answer = object ? plat::autoreleased(KXShowHideTransitionUnit::unitForObject(object)) : nullptr;
    return true;
}
