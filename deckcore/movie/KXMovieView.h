// The view a movie plays in while the player shows it live over the card (an interactive movie:
// a panorama the user turns by dragging). It holds the movie and whether the controller bar is
// shown. The platform has no movie player yet: the view draws nothing and notes the presses it
// gets, so that what reaches it can be followed.
#pragma once

#include "platform/ui/View.h"

class KXMovie;

class KXMovieView : public plat::View {
    QUOR_OBJECT(KXMovieView, plat::View)
public:
    static plat::Ref<KXMovieView> create(plat::Rect frame);

    KXMovie* movie() const { return movie_.get(); }
    // Retained; null detaches the view from its movie.
    void setMovie(KXMovie* movie);
    bool isControllerVisible() const { return controllerVisible_; }
    void setControllerVisible(bool flag) { controllerVisible_ = flag; }

    bool acceptsFirstResponder() const override { return true; }
    void mouseDown(plat::Event* event) override;
    int mouseDownCount() const { return mouseDowns_; }

protected:
    ~KXMovieView() override;

private:
    plat::Ref<KXMovie> movie_;
    bool controllerVisible_ = false;
    int mouseDowns_ = 0;
};
