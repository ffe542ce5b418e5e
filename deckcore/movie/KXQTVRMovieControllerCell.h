// The controller bar of a panorama movie: 16 points high, showing only a disabled control strip
// (the panorama cannot be steered from the bar). The bar is the controls picture at its left end
// and the empty-bar picture stretched over the rest, so it is never narrower than the two
// pictures side by side.
//
// The two pictures are the core's resources "QTVRControllerControls_D" and "QTVREmptyBar_D",
// read on first use and kept for the life of the process (null when missing: the bar then draws
// what it has). Main thread only.
#pragma once

#include "deckcore/movie/KXControllerCell.h"

class KXQTVRMovieControllerCell : public KXControllerCell {
    QUOR_OBJECT(KXQTVRMovieControllerCell, KXControllerCell)
public:
    KXQTVRMovieControllerCell() = default;

    static constexpr float kControllerHeight = 16;

    static plat::PlatformImage* disabledQTVRControlsImage();
    static plat::PlatformImage* disabledQTVREmptyBarImage();

    float controllerHeight() const override { return kControllerHeight; }
    // The controls picture's width plus the empty bar's.
    float minControllerWidth() const override;

    // Composes the bar at the frame's size (the controls picture at its own size at the lower
    // left, the empty bar stretched from its right edge to the frame's) and draws it at the
    // frame's origin, upright whether or not the view is flipped. Into the current graphics
    // context; nothing for an empty frame.
    void drawWithFrameInView(plat::Rect cellFrame, plat::View* controlView) override;

protected:
    ~KXQTVRMovieControllerCell() override = default;
};
