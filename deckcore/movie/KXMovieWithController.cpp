/*
 * A movie's controller bar is run here as a go-between for two parties: the cell that lays out,
 * draws and tracks the bar, and the delegate that owns the playback. Geometry, drawing and presses
 * go down to the cell, which is made when first needed; the cell's questions and commands come
 * back up and are passed to the delegate with this object as the sender. A delegate must be set
 * before a cell can exist. Until then the geometry methods answer as if the bar had no height, and
 * requests do nothing or return false, zero or an empty range.
 */
#include "deckcore/movie/KXMovieWithController.h"

#include "deckcore/movie/KXMovieControllerCell.h"
#include "deckcore/movie/KXQTVRMovieControllerCell.h"
#include "deckcore/render/KXView.h"
#include "platform/ui/Event.h"

QUOR_DEFINE_CLASS(KXMovieWithController, "KXMovieWithController")

KXMovieWithController::~KXMovieWithController()
{
    // The cell holds this object as its delegate and may outlive it if someone else retains the
    // cell, so the link is cut here.
    if (controller_) controller_->setDelegate(nullptr);
}

// Null both when no delegate is set and when the one set does not implement the movie interface;
// callers treat the two alike.
KXMovieWithControllerDelegate* KXMovieWithController::movieDelegate() const
{
    return dynamic_cast<KXMovieWithControllerDelegate*>(delegate_.get());
}

// The kind of cell is chosen once, at the first call with a delegate, and is not revisited if the
// delegate later answers differently. A delegate without the movie interface gets the ordinary
// cell.
KXControllerCell* KXMovieWithController::controllerCell()
{
    if (!controller_ && delegate_) {
        KXMovieWithControllerDelegate* delegate = movieDelegate();
        if (delegate && delegate->isQTVRMovieForMovieWithController(this))
            controller_ = plat::make<KXQTVRMovieControllerCell>();
        else
            controller_ = plat::make<KXMovieControllerCell>();
        controller_->setDelegate(this);
    }
    return controller_.get();
}

// The size is computed once and kept. Zero by zero means not yet known, so calls made before a
// delegate is set return zero and leave the question open for later ones.
plat::Size KXMovieWithController::minControllerSize()
{
    if (minControllerSize_.width != 0 || minControllerSize_.height != 0) return minControllerSize_;
    if (KXControllerCell* cell = controllerCell())
        minControllerSize_ = { cell->minControllerWidth(), cell->controllerHeight() };
    return minControllerSize_;
}

// MARK: - Geometry

plat::Rect KXMovieWithController::movieFrameForMovieAreaIsFlipped(plat::Rect area, bool isFlipped)
{
    KXControllerCell* cell = controllerCell();
    return cell ? cell->movieFrameForMovieAreaIsFlipped(area, isFlipped) : area;
}

plat::Rect KXMovieWithController::movieAreaForMovieFrameIsFlipped(plat::Rect frame, bool isFlipped)
{
    KXControllerCell* cell = controllerCell();
    return cell ? cell->movieAreaForMovieFrameIsFlipped(frame, isFlipped) : frame;
}

plat::Rect KXMovieWithController::controllerAreaForMovieFrameIsFlipped(plat::Rect frame, bool isFlipped)
{
    KXControllerCell* cell = controllerCell();
    if (cell) return cell->controllerAreaForMovieFrameIsFlipped(frame, isFlipped);
    // With no cell the bar is a strip of no height along the visual bottom edge. For a frame at y
    // = 10 with height 100 that is y = 110 when flipped and y = 10 when not.
    return { frame.origin.x, isFlipped ? frame.origin.y + frame.size.height : frame.origin.y, frame.size.width, 0 };
}

plat::Size KXMovieWithController::sizeWithControllerForSizeWithoutController(plat::Size size)
{
    // The area is placed at the origin because only the size of the result is used.
    return movieFrameForMovieAreaIsFlipped({ {}, size }, false).size;
}

plat::Size KXMovieWithController::sizeWithoutControllerForSizeWithController(plat::Size size)
{
    return movieAreaForMovieFrameIsFlipped({ {}, size }, false).size;
}

// MARK: - Drawing, hits and presses

void KXMovieWithController::drawController(plat::Rect rect)
{
    // The bar is drawn into the current context on behalf of a render layer, so there is no view
    // to hand over.
    if (KXControllerCell* cell = controllerCell()) cell->drawWithFrameInView(rect, nullptr);
}

// The frame is converted to user coordinates before the bar is cut out of it, so the cell measures
// in the object's units and not in those of the view's scale. A view that is not a KXView, or
// none, leaves the frame as it is.
plat::Rect KXMovieWithController::userControllerAreaForViewMovieFrame(plat::View* view, plat::Rect movieFrame)
{
    auto* userView = plat::objectCast<KXView>(view);
    const plat::Rect userFrame = userView ? userView->userBoundingRectForViewRect(movieFrame) : movieFrame;
    return controllerAreaForMovieFrameIsFlipped(userFrame, view && view->isFlipped());
}

int KXMovieWithController::hitTestPointInViewInMovieFrame(plat::Point point, plat::View* view, plat::Rect movieFrame)
{
    const bool flipped = view && view->isFlipped();
    if (!KXView::mouseInRect(point, movieFrame, flipped)) return HitNothing;
    KXMovieWithControllerDelegate* delegate = movieDelegate();
    // Without a controller the whole frame counts as movie, and no cell is created just to find
    // that out.
    if (!delegate || !delegate->hasControllerForMovieWithController(this)) return HitMovie;
    const plat::Rect userBar = userControllerAreaForViewMovieFrame(view, movieFrame);
    auto* userView = plat::objectCast<KXView>(view);
    // The point is in view coordinates, so the bar has to be brought back from user coordinates
    // before the two are compared.
    const plat::Rect bar = userView ? userView->viewBoundingRectForUserRect(userBar) : userBar;
    return KXView::mouseInRect(point, bar, flipped) ? HitController : HitMovie;
}

// False means the press was not on the bar and is still the caller's to handle. True means it was
// taken, and is returned only after the cell's handling has ended.
bool KXMovieWithController::handleMouseDownInControllerInViewInMovieFrame(
    plat::Event* event, plat::View* view, plat::Rect movieFrame)
{
    KXMovieWithControllerDelegate* delegate = movieDelegate();
    if (!event || !delegate || !delegate->hasControllerForMovieWithController(this)) return false;
    // The movie object may drop this object while the press lasts.
    plat::Ref<KXMovieWithController> keep(this);
    // The event's location is in window coordinates, and a null source view stands for the window.
    // With no view at all the location is used unconverted.
    const plat::Point point
        = view ? view->convertPointFromView(event->locationInWindow(), nullptr) : event->locationInWindow();
    const plat::Rect userBar = userControllerAreaForViewMovieFrame(view, movieFrame);
    auto* userView = plat::objectCast<KXView>(view);
    const plat::Rect bar = userView ? userView->viewBoundingRectForUserRect(userBar) : userBar;
    if (!KXView::mouseInRect(point, bar, view && view->isFlipped())) return false;
    // Retained for the call as well, so the cell survives its own handling even if this object
    // lets go of it. It receives the bar in user coordinates, unlike the hit test above.
    plat::Ref<KXControllerCell> cell(controllerCell());
    if (cell) cell->handleMouseDownInRectOfView(event, userBar, view);
    return true;
}

// MARK: - Requests of the cell

bool KXMovieWithController::isQTVRMovieForMovieController(KXControllerCell*)
{
    KXMovieWithControllerDelegate* delegate = movieDelegate();
    return delegate && delegate->isQTVRMovieForMovieWithController(this);
}

bool KXMovieWithController::isPlayingForMovieController(KXControllerCell*)
{
    KXMovieWithControllerDelegate* delegate = movieDelegate();
    return delegate && delegate->isPlayingForMovieWithController(this);
}

double KXMovieWithController::durationForMovieController(KXControllerCell*)
{
    KXMovieWithControllerDelegate* delegate = movieDelegate();
    return delegate ? delegate->durationForMovieWithController(this) : 0;
}

double KXMovieWithController::currentTimeForMovieController(KXControllerCell*)
{
    KXMovieWithControllerDelegate* delegate = movieDelegate();
    return delegate ? delegate->currentTimeForMovieWithController(this) : 0;
}

void KXMovieWithController::movieControllerSetCurrentTime(KXControllerCell*, double seconds)
{
    if (KXMovieWithControllerDelegate* delegate = movieDelegate())
        delegate->movieWithControllerSetCurrentTime(this, seconds);
}

KXTimeRange KXMovieWithController::playRangeForMovieController(KXControllerCell*)
{
    KXMovieWithControllerDelegate* delegate = movieDelegate();
    return delegate ? delegate->playRangeForMovieWithController(this) : KXTimeRange {};
}

void KXMovieWithController::playForMovieController(KXControllerCell*)
{
    if (KXMovieWithControllerDelegate* delegate = movieDelegate()) delegate->playForMovieWithController(this);
}

void KXMovieWithController::stopForMovieController(KXControllerCell*)
{
    if (KXMovieWithControllerDelegate* delegate = movieDelegate()) delegate->stopForMovieWithController(this);
}

// A slide matters only if the movie was playing when it began. Its intermediate steps then hold
// playback with a temporary stop, and the final one resumes it; a movie that was stopped stays
// stopped.
void KXMovieWithController::slideWasPlayingIsFinalForMovieController(bool wasPlaying, bool isFinal, KXControllerCell*)
{
    KXMovieWithControllerDelegate* delegate = movieDelegate();
    if (!wasPlaying || !delegate) return;
    if (isFinal)
        delegate->playForMovieWithController(this);
    else
        delegate->temporaryStopForMovieWithController(this);
}

// The beginning is that of the play range, not of the movie: with a range starting at 5 seconds
// this goes to 5, not 0.
void KXMovieWithController::gotoBeginningForMovieController(KXControllerCell*)
{
    if (KXMovieWithControllerDelegate* delegate = movieDelegate())
        delegate->movieWithControllerSetCurrentTime(this, delegate->playRangeForMovieWithController(this).location);
}

// Likewise the end of the play range, which can come before the movie's full duration.
void KXMovieWithController::gotoEndForMovieController(KXControllerCell*)
{
    if (KXMovieWithControllerDelegate* delegate = movieDelegate())
        delegate->movieWithControllerSetCurrentTime(
            this, KXMaxTimeRange(delegate->playRangeForMovieWithController(this)));
}

void KXMovieWithController::setNeedsDisplayForController(KXControllerCell*)
{
    if (KXMovieWithControllerDelegate* delegate = movieDelegate()) delegate->setNeedsDisplayWithController(this);
}

void KXMovieWithController::stepForwardForMovieController(KXControllerCell*)
{
    if (KXMovieWithControllerDelegate* delegate = movieDelegate()) delegate->stepForwardWithController(this);
}

void KXMovieWithController::stepBackwardForMovieController(KXControllerCell*)
{
    if (KXMovieWithControllerDelegate* delegate = movieDelegate()) delegate->stepBackwardWithController(this);
}
