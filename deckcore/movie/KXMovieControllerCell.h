// The controller bar of an ordinary movie: from left to right a play/stop button, a position
// slider over its ground picture, and two step buttons (one frame back, one frame forward):
//
//   [>|||]=========O------------[|<][>|]
//
// The bar is a cell, not a view: the movie controller render layer draws it into the card
// through KXMovieWithController::drawController, and the player's movie item hands it the
// presses on it (handleMouseDownInRectOfView), which it tracks itself until the button goes up.
// Everything it shows and does goes through its delegate (KXMovieControllerCellDelegate, answered
// by KXMovieWithController).
//
// Buttons take their widths from their pictures, the core's resources "MoviePlayButton",
// "MovieStopButton", "MovieGoToBeginningButton", "MovieGoToEndButton" (16 × 16 each) and the
// slider's ground "MovieSliderBackground", read on first use and kept for the life of the process.
// The slider is the small theme scale (plat::SliderCell) from 0 to 1: the current time over the
// movie's duration.
//
// Tracking takes the drags and the release of the press from the event queue in the default
// run-loop mode, so that the movie's timers and the card's drawing go on meanwhile. A press that
// loses its release (the window closed, the pointer grab broken, the application quitting) ends as
// a release where the pointer was last seen: the window layer sends one for a press it knew; a
// release of another window ends the press in place; no further event ends it there as well.
// Main thread only.
#pragma once

#include "deckcore/movie/KXControllerCell.h"

namespace plat {
class ButtonCell;
class SliderCell;
} // namespace plat

class KXMovieControllerCell : public KXControllerCell {
    QUOR_OBJECT(KXMovieControllerCell, KXControllerCell)
public:
    static constexpr float kControllerHeight = 16;

    // The four cells, each sending its action to this bar, and every flag clear.
    KXMovieControllerCell();

    // The pictures (null when a resource is missing: its button is then 0 wide).
    static plat::PlatformImage* playButtonImage();
    static plat::PlatformImage* stopButtonImage();
    static plat::PlatformImage* goToBeginningButtonImage();
    static plat::PlatformImage* goToEndButtonImage();
    static plat::PlatformImage* sliderBackgroundImage();

    float controllerHeight() const override { return kControllerHeight; }
    // The three buttons' widths plus twice the bar's height, truncated, then made even.
    float minControllerWidth() const override;

    // The layout of a bar area: play/stop at the left, the two step buttons at the right, the
    // slider between (1 wide when the buttons leave no room; exactly filled, 0 wide). Each is as
    // high as the area.
    static plat::Rect playStopButtonFrameForControllerArea(plat::Rect area);
    static plat::Rect goToEndButtonFrameForControllerArea(plat::Rect area);
    static plat::Rect goToBeginningButtonFrameForControllerArea(plat::Rect area);
    static plat::Rect sliderFrameForControllerArea(plat::Rect area);

    plat::ButtonCell* playStopButtonCell() const { return playStopButtonCell_.get(); }
    plat::SliderCell* sliderCell() const { return sliderCell_.get(); }
    plat::ButtonCell* goToBeginningButtonCell() const { return goToBeginningButtonCell_.get(); }
    plat::ButtonCell* goToEndButtonCell() const { return goToEndButtonCell_.get(); }

    // Set only while a press is tracked: a button acting continuously (play/stop), the pointer
    // inside it, whether the movie played at the press; the slider, whether the movie played.
    bool isTracking() const { return isTracking_; }
    bool isTrackingInsideButtonCell() const { return isTrackingInsideButtonCell_; }
    bool wasPlayingBeforeTracking() const { return wasPlayingBeforeTracking_; }
    bool isSliding() const { return isSliding_; }
    bool wasPlayingBeforeSliding() const { return wasPlayingBeforeSliding_; }

    // MARK: Actions of the cells (the sender is the cell)
    // Plays when the press toggles (released inside a stopped movie's button, or outside a
    // playing one's), stops otherwise.
    void onPlayStop(plat::Object* sender);
    // The movie to the slider's place, held within the play range; the slider back to where the
    // movie stands; then the delegate hears whether the slide ends (the movie played before it:
    // paused while it lasts, played again at its end).
    void onSlide(plat::Object* sender);
    void stepBackward(plat::Object* sender);
    void stepForward(plat::Object* sender);
    // Not wired to a button.
    void onGoToBeginning(plat::Object* sender);
    void onGoToEnd(plat::Object* sender);

    void notifyDelegateForNeedsDisplay();
    // The stop picture while the movie plays, else the play picture.
    void setPlayStopImage();
    // The slider at the current time over the duration (0 for a duration fuzzily 0); while it is
    // slid, held within the play range.
    void updateSlider();

    // The bar in `cellFrame`: the play/stop button, the slider's ground, the slider, the two step
    // buttons. Upright in flipped views; nothing without a context or for an empty frame.
    void drawWithFrameInView(plat::Rect cellFrame, plat::View* controlView) override;
    // A press on the bar whose area (in the card's user coordinates) is `barRect`: tracks the
    // part under it until the release. `view` is the view the event's window shows it in.
    void handleMouseDownInRectOfView(plat::Event* event, plat::Rect barRect, plat::View* view) override;
    void trackButtonCellFrameEventViewSendActionContinuously(
        plat::ButtonCell* button, plat::Rect frame, plat::Event* event, plat::View* view, bool continuously);
    void trackSliderCellOriginEventViewCellFrame(
        plat::SliderCell* slider, plat::Point origin, plat::Event* event, plat::View* view, plat::Rect frame);

protected:
    ~KXMovieControllerCell() override;

private:
    plat::Ref<plat::ButtonCell> playStopButtonCell_;
    plat::Ref<plat::SliderCell> sliderCell_;
    plat::Ref<plat::ButtonCell> goToBeginningButtonCell_;
    plat::Ref<plat::ButtonCell> goToEndButtonCell_;
    bool isTracking_ = false;
    bool isTrackingInsideButtonCell_ = false;
    bool wasPlayingBeforeTracking_ = false;
    bool isSliding_ = false;
    bool wasPlayingBeforeSliding_ = false;
};
