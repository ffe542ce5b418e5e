// A movie together with its controller bar. This first form answers the bar's measures, which
// the geometry of movie objects needs, and where a point lies by rectangles: the bar is a strip
// `kControllerHeight` high along the bottom of the object, below the movie's own frame. Playing
// and the bar's buttons come with the media layer; until then a press on the bar is only noted.
#pragma once

#include "deckcore/util/geometry/KXTimeRange.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Class.h"

namespace plat {
class Event;
class View;
}

class KXMovieWithController;

// What the movie with its controller asks of and tells the movie object it belongs to (the movie
// object answers it). Every operation names the asking movie with its controller. Times are
// seconds.
class KXMovieWithControllerDelegate {
public:
    virtual bool hasControllerForMovieWithController(KXMovieWithController* controller) = 0;
    virtual bool isQTVRMovieForMovieWithController(KXMovieWithController* controller) = 0;
    virtual bool isPlayingForMovieWithController(KXMovieWithController* controller) = 0;
    virtual double durationForMovieWithController(KXMovieWithController* controller) = 0;
    virtual double currentTimeForMovieWithController(KXMovieWithController* controller) = 0;
    virtual void movieWithControllerSetCurrentTime(KXMovieWithController* controller, double seconds) = 0;
    virtual KXTimeRange playRangeForMovieWithController(KXMovieWithController* controller) = 0;
    virtual void playForMovieWithController(KXMovieWithController* controller) = 0;
    virtual void stopForMovieWithController(KXMovieWithController* controller) = 0;
    // A pause while the slider is dragged: the movie goes on when the slide ends.
    virtual void temporaryStopForMovieWithController(KXMovieWithController* controller) = 0;
    virtual void stepForwardWithController(KXMovieWithController* controller) = 0;
    virtual void stepBackwardWithController(KXMovieWithController* controller) = 0;
    // The bar needs drawing again.
    virtual void setNeedsDisplayWithController(KXMovieWithController* controller) = 0;

protected:
    ~KXMovieWithControllerDelegate() = default;
};

class KXMovieWithController : public plat::Object {
    QUOR_OBJECT(KXMovieWithController, plat::Object)
public:
    // The bar's height in points.
    static constexpr float kControllerHeight = 16;

    KXMovieWithController() = default;

    // Told about the movie; not retained.
    plat::Object* delegate() const { return delegate_.get(); }
    void setDelegate(plat::Object* delegate) { delegate_ = delegate; }

    // The smallest bar: its minimum width (the play, go-to-beginning and go-to-end buttons plus
    // twice the bar's height, made a whole even number) by its height. Computed once.
    plat::Size minControllerSize();

    // Whether the bar is shown (the movie object's setting).
    bool isControllerVisible() const { return controllerVisible_; }
    void setControllerVisible(bool flag) { controllerVisible_ = flag; }

    // Hit codes.
    enum HitCode : int { HitNothing = 0, HitMovie = 1, HitController = 2 };
    // Where `point` lies (both in `view`'s coordinates): in the movie's frame, on the bar just
    // below it while the bar is shown, or neither.
    int hitTestPointInViewInMovieFrame(plat::Point point, plat::View* view, plat::Rect movieFrame);
    // The movie's frame within the object's area: less the bar at the bottom while it is shown.
    plat::Rect movieFrameForMovieAreaIsFlipped(plat::Rect area, bool isFlipped);
    // A press on the bar; false (nothing handled) without a shown bar.
    bool handleMouseDownInControllerInViewInMovieFrame(plat::Event* event, plat::View* view, plat::Rect movieFrame);
    int controllerPresses() const { return controllerPresses_; }

    // Draws the bar into `rect` of the current graphics context (y up): a light strip with the
    // play button at its left. Nothing without a context or for an empty rectangle.
    void drawController(plat::Rect rect);

private:
    plat::WeakRef<plat::Object> delegate_;
    plat::Size minControllerSize_ {};
    bool controllerVisible_ = false;
    int controllerPresses_ = 0;
};
