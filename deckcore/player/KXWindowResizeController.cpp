/*
 * Moves a window to a new frame over time, with a view animation or, on older systems, a repeating
 * timer. resizeToFrame enters the controller in a table shared by all controllers, and the table's
 * reference keeps it alive while the resize runs. The animation's end or stop report, or the
 * timer's last step, takes the entry out again. A window has at most one entry, so a new resize
 * first stops the one in progress.
 */
#include "deckcore/player/KXWindowResizeController.h"

#include "deckcore/util/system/KXSystem.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Format.h"
#include "platform/ui/ViewAnimation.h"
#include "platform/ui/Window.h"

#include <cmath>
#include <map>
#include <memory>

QUOR_DEFINE_CLASS(KXWindowResizeController, "KXWindowResizeController",
    [](plat::Class& c) { c.method("stopResize:", &KXWindowResizeController::stopResize); })

namespace {

// The resize table: window → the controller resizing it. Keyed by the window's address, which
// the entry's controller keeps alive (it holds its window).
using ResizeTable = std::map<const plat::Window*, plat::Ref<KXWindowResizeController>>;
std::unique_ptr<ResizeTable> resizeTable;

} // namespace

plat::Ref<KXWindowResizeController> KXWindowResizeController::resizeControllerForWindow(plat::Window* window)
{
    return initWithWindow(window);
}

plat::Ref<KXWindowResizeController> KXWindowResizeController::initWithWindow(plat::Window* window)
{
    auto controller = plat::make<KXWindowResizeController>();
    controller->setWindow(window);
    return controller;
}

KXWindowResizeController::~KXWindowResizeController()
{
    // The delegate goes first, so that stopping sends no report to an object already being
    // destroyed.
    if (animation_) {
        animation_->setDelegate(nullptr);
        animation_->stopAnimation();
    }
    if (resizeTimer_) resizeTimer_->invalidate();
}

// Call this only while no resize runs: the table entry is looked up by the current window, so one
// made for an earlier window would no longer be found.
void KXWindowResizeController::setWindow(plat::Window* window) { window_ = window; }

// The pointer is borrowed from the table; a caller that needs it past the end of the resize must
// take its own reference.
KXWindowResizeController* KXWindowResizeController::controllerInTableForWindow(plat::Window* window)
{
    if (!resizeTable) return nullptr;
    auto found = resizeTable->find(window);
    return found == resizeTable->end() ? nullptr : found->second.get();
}

bool KXWindowResizeController::hasResizeTable() { return resizeTable != nullptr; }

void KXWindowResizeController::resizeToFrame(plat::Rect frame)
{
    plat::Window* window = window_.get();
    if (!window) return;
    if (!plat::rectIsFinite(frame)) {
        plat::log("KXWindowResizeController: refused a frame that is not finite");
        return;
    }
    // The controller found below may be this one, and stopping it drops the table's reference,
    // which can be the last.
    plat::Ref<KXWindowResizeController> keep(this);

    // A resize of this window that still runs stops where it is; this controller takes the
    // window's entry (the stopped one then finds its entry gone and leaves the table alone).
    if (resizeTable)
        if (auto found = resizeTable->find(window); found != resizeTable->end()) {
            plat::Ref<KXWindowResizeController> running = found->second;
            running->stopResize(nullptr);
        }
    // Tested again because the stop above may have removed the last entry and with it the table.
    if (!resizeTable) resizeTable = std::make_unique<ResizeTable>();
    (*resizeTable)[window] = this;

    if (KXSystem::sharedSystem()->isTigerOrGreater()) {
        if (animation_) {
            // An animation that ran to its end is still held here. Without a delegate, its stop
            // report can't remove the entry just made for the new resize.
            animation_->setDelegate(nullptr);
            animation_->stopAnimation();
        }
        animation_ = plat::make<plat::ViewAnimation>(
            std::vector { plat::ViewAnimationEntry::forWindow(window, window->frame(), frame) });
        animation_->setDuration(window->animationResizeTime(frame));
        animation_->setDelegate(this);
        animation_->startAnimation();
        return;
    }

    // Older systems: a fast timer moves the frame in steps.
    if (window->frame() == frame || (resizeTimer_ && resizeTimer_->isValid())) {
        // Nothing to do; an entry made for nothing would never be removed.
        if (!resizeTimer_ || !resizeTimer_->isValid()) removeSelfFromMapTable();
        return;
    }
    steps_ = { window->frame(), frame, 0.0f };
    const double interval = double(0.001f);
    // The controller holds the timer and the timer holds this function, so a strong reference
    // would keep both alive in a cycle.
    plat::WeakRef<KXWindowResizeController> weak(this);
    resizeTimer_ = plat::Timer::make(
        plat::Date { plat::Clock::now().sinceReferenceDate + interval }, interval, [weak](plat::Timer* timer) {
            if (plat::Ref<KXWindowResizeController> self = weak.lock()) self->resizeWithTimer(timer);
        });
    plat::RunLoop::current()->addTimer(resizeTimer_.get(), plat::DefaultRunLoopMode);
    // The second mode lets the steps go on while the run loop tracks events, such as a mouse drag.
    plat::RunLoop::current()->addTimer(resizeTimer_.get(), plat::EventTrackingRunLoopMode);
}

void KXWindowResizeController::resizeWithTimer(plat::Timer*)
{
    plat::Window* window = window_.get();
    if (!window) {
        invalidateTimer();
        return;
    }
    plat::Ref<KXWindowResizeController> keep(this);
    const float p = steps_.progress;
    if (p < 1) {
        // The square root makes the move start fast and slow down. For x going from 100 to 200,
        // progress 0.1 gives about 131.6 and 0.9 about 194.9.
        const double s = std::sqrt(double(p));
        const plat::Rect& a = steps_.source;
        const plat::Rect& b = steps_.destination;
        window->setFrameDisplay(
            { a.origin.x + (b.origin.x - a.origin.x) * s, a.origin.y + (b.origin.y - a.origin.y) * s,
                a.size.width + (b.size.width - a.size.width) * s, a.size.height + (b.size.height - a.size.height) * s },
            true);
        // Ten calls draw progress 0 to about 0.9, the first one at the source frame itself; the
        // eleventh finds 1 or more and finishes.
        steps_.progress = p + 0.1f;
        return;
    }
    // Sets the destination itself, so no rounding from the steps is left in the final frame.
    window->setFrameDisplay(steps_.destination, true);
    invalidateTimer();
    removeSelfFromMapTable();
}

void KXWindowResizeController::stopResize(plat::Object*)
{
    plat::Ref<KXWindowResizeController> keep(this);
    if (animation_) {
        // The stop report removes this controller's entry (when it still has one).
        plat::Ref<plat::ViewAnimation> animation = animation_;
        if (animation->isAnimating()) animation->stopAnimation();
        // Cleared only after the stop; without a delegate the report would be lost and the table
        // would keep its entry.
        animation->setDelegate(nullptr);
        animation_ = nullptr;
    }
    if (resizeTimer_) {
        // A timer sends no stop report, so the entry is removed by hand here.
        invalidateTimer();
        removeSelfFromMapTable();
    }
}

void KXWindowResizeController::animationDidEnd(plat::Animation*) { removeSelfFromMapTable(); }

void KXWindowResizeController::animationDidStop(plat::Animation*) { removeSelfFromMapTable(); }

void KXWindowResizeController::removeSelfFromMapTable()
{
    if (!resizeTable) return;
    // Erasing the entry may drop the last reference to this controller, and the method must be
    // able to return first.
    plat::Ref<KXWindowResizeController> keep(this);
    auto found = resizeTable->find(window_.get());
    // The window's entry may belong to another controller by now, and that one must stay.
    if (found == resizeTable->end() || found->second.get() != this) return;
    resizeTable->erase(found);
    if (resizeTable->empty()) resizeTable.reset();
}

void KXWindowResizeController::invalidateTimer()
{
    if (!resizeTimer_) return;
    resizeTimer_->invalidate();
    resizeTimer_ = nullptr;
}
