// The cell of a movie's controller bar: the movie-with-controller object of a movie card object
// asks it where the bar goes, hands it presses on the bar and has it draw the bar.
//
// The bar lies along the bottom of the movie's frame, `controllerHeight` high, below the picture:
//
//   frame = cell->movieFrameForMovieAreaIsFlipped(area, flipped);   // the picture plus the bar
//   area  = cell->movieAreaForMovieFrameIsFlipped(frame, flipped);  // back to the picture
//   bar   = cell->controllerAreaForMovieFrameIsFlipped(frame, flipped);
//
// In unflipped coordinates (y up) the bottom is the frame's origin, so the picture starts
// `controllerHeight` above it; in flipped coordinates the bar is the last `controllerHeight` of
// the frame. The base cell has no bar (height and minimum width 0) and ignores presses; each kind
// of bar is a subclass. Main thread only.
#pragma once

#include "deckcore/util/geometry/KXTimeRange.h"
#include "platform/ui/Cell.h"

namespace plat {
class Event;
}

class KXControllerCell;

// What a controller bar asks of and tells the movie it controls. Every operation names the cell
// that asks.
class KXMovieControllerCellDelegate {
public:
    // Whether the movie is a panorama (its bar shows only disabled controls).
    virtual bool isQTVRMovieForMovieController(KXControllerCell* cell) = 0;
    virtual bool isPlayingForMovieController(KXControllerCell* cell) = 0;
    // Times in seconds.
    virtual double durationForMovieController(KXControllerCell* cell) = 0;
    virtual double currentTimeForMovieController(KXControllerCell* cell) = 0;
    virtual void movieControllerSetCurrentTime(KXControllerCell* cell, double seconds) = 0;
    virtual KXTimeRange playRangeForMovieController(KXControllerCell* cell) = 0;
    virtual void playForMovieController(KXControllerCell* cell) = 0;
    virtual void stopForMovieController(KXControllerCell* cell) = 0;
    // The time slider was moved: whether the movie played when the slide began, and whether
    // this is the slide's last move (the mouse went up).
    virtual void slideWasPlayingIsFinalForMovieController(bool wasPlaying, bool isFinal, KXControllerCell* cell) = 0;
    virtual void gotoBeginningForMovieController(KXControllerCell* cell) = 0;
    virtual void gotoEndForMovieController(KXControllerCell* cell) = 0;
    // The bar needs drawing again.
    virtual void setNeedsDisplayForController(KXControllerCell* cell) = 0;
    virtual void stepForwardForMovieController(KXControllerCell* cell) = 0;
    virtual void stepBackwardForMovieController(KXControllerCell* cell) = 0;

protected:
    ~KXMovieControllerCellDelegate() = default;
};

class KXControllerCell : public plat::Cell {
    QUOR_OBJECT(KXControllerCell, plat::Cell)
public:
    KXControllerCell() = default;

    // The movie the bar controls; not retained: its owner clears it before the movie goes.
    KXMovieControllerCellDelegate* delegate() const { return delegate_; }
    void setDelegate(KXMovieControllerCellDelegate* delegate) { delegate_ = delegate; }

    // The bar's height, and the least width it can be drawn in; both 0 here.
    virtual float controllerHeight() const { return 0; }
    virtual float minControllerWidth() const { return 0; }

    // A press on the bar, whose rectangle in `view` is `barRect`. Nothing here.
    virtual void handleMouseDownInRectOfView(plat::Event* event, plat::Rect barRect, plat::View* view);

    // The movie's frame for the picture's area: the area with the bar added below it.
    plat::Rect movieFrameForMovieAreaIsFlipped(plat::Rect area, bool isFlipped) const;
    // The picture's area within the movie's frame: the frame less the bar.
    plat::Rect movieAreaForMovieFrameIsFlipped(plat::Rect frame, bool isFlipped) const;
    // The bar within the movie's frame: the frame's bottom `controllerHeight`, across its width.
    plat::Rect controllerAreaForMovieFrameIsFlipped(plat::Rect frame, bool isFlipped) const;

protected:
    ~KXControllerCell() override;

private:
    KXMovieControllerCellDelegate* delegate_ = nullptr;
};
