// Resizes a window to a new frame with an animation, and lets a later request for the same
// window cut the running one short. A process-wide table maps each window to the controller
// resizing it (the table holds the controller, the controller its window); the table is freed
// when its last entry goes.
//
// A second request for a window whose resize runs stops the running one and takes the window's
// entry; a controller leaves the table only by removing its own entry, so the stopped one's late
// report never removes its successor.
//
// The resize is the platform's view animation over the window's own resize time. Below the
// release gate (KXSystem::isTigerOrGreater; tests lower the level through its override) a step
// timer resizes instead: ten frames at progress 0, 0.1 ... 0.9, each moved by the square root of
// the progress, then the target.
//
// Main thread only.
#pragma once

#include "platform/foundation/Timer.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/ui/Animation.h"

namespace plat {
class ViewAnimation;
class Window;
} // namespace plat

class KXWindowResizeController : public plat::Object, public plat::AnimationDelegate {
    QUOR_OBJECT(KXWindowResizeController, plat::Object)
public:
    static plat::Ref<KXWindowResizeController> resizeControllerForWindow(plat::Window* window);
    static plat::Ref<KXWindowResizeController> initWithWindow(plat::Window* window);
    KXWindowResizeController() = default;

    plat::Window* window() const { return window_.get(); }
    void setWindow(plat::Window* window);

    // Starts the resize to `frame` (a frame with a value that is not finite is refused).
    void resizeToFrame(plat::Rect frame);
    // Stops the running animation (or step timer) where it is.
    void stopResize(plat::Object* sender);
    void animationDidEnd(plat::Animation*) override;
    void animationDidStop(plat::Animation*) override;
    // Removes this controller's entry (only its own) and frees the table when it is empty.
    void removeSelfFromMapTable();
    void invalidateTimer();
    // One step of the step-timer resize.
    void resizeWithTimer(plat::Timer* timer);

    plat::ViewAnimation* animation() const { return animation_.get(); }
    plat::Timer* resizeTimer() const { return resizeTimer_.get(); }

    // MARK: Tests
    // The controller the table holds for the window (null: none, or no table).
    static KXWindowResizeController* controllerInTableForWindow(plat::Window* window);
    static bool hasResizeTable();

protected:
    ~KXWindowResizeController() override;

private:
    struct Steps {
        plat::Rect source, destination;
        float progress = 0;
    };

    plat::Ref<plat::Window> window_;
    plat::Ref<plat::ViewAnimation> animation_;
    plat::Ref<plat::Timer> resizeTimer_;
    Steps steps_;
};
