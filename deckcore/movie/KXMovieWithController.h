// A movie object's controller bar, as the movie object and the player's movie item see it: it
// makes the bar's cell (an ordinary bar, or the disabled bar of a panorama, chosen once from what
// the movie object says), answers the bar's geometry, tells where a point lies, passes presses
// on the bar to the cell and passes every request of the cell on to the movie object, its
// delegate (KXMovieWithControllerDelegate).
//
// The bar hangs below the movie's picture: the movie's frame is its area (the picture) with the
// bar's strip added below it (KXControllerCell's geometry). Hit codes: 0 outside the movie's
// frame, 1 in the frame of a movie without a bar or off its bar, 2 on the bar.
//
// A delegate that does not answer KXMovieWithControllerDelegate is asked nothing: every question
// answers no or zero, as for a movie without anything to show. Without any delegate there is no
// cell: no bar to draw or press, and the frame is the area itself. Main thread only.
#pragma once

#include "deckcore/movie/KXControllerCell.h"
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

class KXMovieWithController : public plat::Object, public KXMovieControllerCellDelegate {
    QUOR_OBJECT(KXMovieWithController, plat::Object)
public:
    // The height of either bar (ordinary or panorama), in points.
    static constexpr float kControllerHeight = 16;

    KXMovieWithController() = default;

    // The movie object; not retained (it clears itself before it goes).
    plat::Object* delegate() const { return delegate_.get(); }
    void setDelegate(plat::Object* delegate) { delegate_ = delegate; }

    // The bar's cell, made on the first request that finds a delegate: the panorama bar when the
    // delegate says the movie is a QuickTime VR scene or a panorama, else the ordinary bar. The
    // choice is kept (a new media gets a new movie with its controller). Null without a delegate.
    KXControllerCell* controllerCell();

    // The smallest bar: the cell's least width by its height, computed once there is a cell.
    plat::Size minControllerSize();

    // The cell's geometry; without a cell the bar has no height.
    plat::Rect movieFrameForMovieAreaIsFlipped(plat::Rect area, bool isFlipped);
    plat::Rect movieAreaForMovieFrameIsFlipped(plat::Rect frame, bool isFlipped);
    plat::Rect controllerAreaForMovieFrameIsFlipped(plat::Rect frame, bool isFlipped);
    // A size with the bar's height added, or taken off.
    plat::Size sizeWithControllerForSizeWithoutController(plat::Size size);
    plat::Size sizeWithoutControllerForSizeWithController(plat::Size size);

    // Draws the bar into `rect` of the current graphics context (y up, as the controller render
    // layer gives it).
    void drawController(plat::Rect rect);

    enum HitCode : int { HitNothing = 0, HitMovie = 1, HitController = 2 };
    // Where `point` lies, both it and `movieFrame` in `view`'s coordinates: outside the frame
    // (the view's own rule of which edges belong to it), in a movie without a bar, on the bar.
    // The bar's place is worked out in the card's user coordinates and taken back into the view.
    int hitTestPointInViewInMovieFrame(plat::Point point, plat::View* view, plat::Rect movieFrame);
    // A press: handed to the cell, with the bar's area in user coordinates, when it lies on the
    // bar of a movie that shows one; answers whether it was (the cell tracked it to its release).
    bool handleMouseDownInControllerInViewInMovieFrame(plat::Event* event, plat::View* view, plat::Rect movieFrame);

    // MARK: KXMovieControllerCellDelegate (each passed on to the movie object)
    bool isQTVRMovieForMovieController(KXControllerCell* cell) override;
    bool isPlayingForMovieController(KXControllerCell* cell) override;
    double durationForMovieController(KXControllerCell* cell) override;
    double currentTimeForMovieController(KXControllerCell* cell) override;
    void movieControllerSetCurrentTime(KXControllerCell* cell, double seconds) override;
    KXTimeRange playRangeForMovieController(KXControllerCell* cell) override;
    void playForMovieController(KXControllerCell* cell) override;
    void stopForMovieController(KXControllerCell* cell) override;
    // Nothing for a movie that did not play; otherwise played again at the end of the slide,
    // paused while it lasts.
    void slideWasPlayingIsFinalForMovieController(bool wasPlaying, bool isFinal, KXControllerCell* cell) override;
    // To the start and to the end of the play range.
    void gotoBeginningForMovieController(KXControllerCell* cell) override;
    void gotoEndForMovieController(KXControllerCell* cell) override;
    void setNeedsDisplayForController(KXControllerCell* cell) override;
    void stepForwardForMovieController(KXControllerCell* cell) override;
    void stepBackwardForMovieController(KXControllerCell* cell) override;

protected:
    ~KXMovieWithController() override;

private:
    KXMovieWithControllerDelegate* movieDelegate() const;
    // The bar's area for a movie frame of the view (in user coordinates).
    plat::Rect userControllerAreaForViewMovieFrame(plat::View* view, plat::Rect movieFrame);

    plat::WeakRef<plat::Object> delegate_;
    plat::Ref<KXControllerCell> controller_;
    plat::Size minControllerSize_ {};
};
