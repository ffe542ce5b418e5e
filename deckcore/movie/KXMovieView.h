// The view a movie plays in while the player shows it live over the card (an interactive movie:
// a panorama the user turns by dragging). The movie is handed to the view while its own renderer
// is deactivated; the view draws the movie's frames through a renderer of its own over the
// movie's pipeline (made when it first draws), stretched to its bounds, and redraws each time that renderer announces a
// new frame. It also keeps whether the controller bar is shown and notes the presses it gets.
//
// A pipeline feeds one renderer at a time: hand the movie over after `deactivateMovieRenderer`
// and take it back (setMovie(nullptr)) before `activateMovieRenderer`, or the view's renderer,
// going, would leave the movie's own without frames.
#pragma once

#include "platform/ui/View.h"

class KXMovie;
class KXMoviePixelBufferRenderer;

class KXMovieView : public plat::View {
    QUOR_OBJECT(KXMovieView, plat::View)
public:
    static plat::Ref<KXMovieView> create(plat::Rect frame);

    KXMovie* movie() const { return movie_.get(); }
    // Retained; null detaches the view from its movie (and lets its renderer go).
    void setMovie(KXMovie* movie);
    bool isControllerVisible() const { return controllerVisible_; }
    void setControllerVisible(bool flag) { controllerVisible_ = flag; }

    // The view's renderer, made when the view first draws its movie; null before, without a
    // movie, and for a movie that cannot be played.
    KXMoviePixelBufferRenderer* renderer() const { return renderer_.get(); }
    // How many new frames the renderer announced (each marks the view for drawing).
    uint64_t frameAnnouncements() const { return frameAnnouncements_; }

    void drawRect(plat::Rect dirtyRect) override;
    bool acceptsFirstResponder() const override { return true; }
    void mouseDown(plat::Event* event) override;
    int mouseDownCount() const { return mouseDowns_; }

protected:
    ~KXMovieView() override;

private:
    void makeRendererIfNeeded();
    void dropRenderer();

    plat::Ref<KXMovie> movie_;
    plat::Ref<KXMoviePixelBufferRenderer> renderer_;
    uint64_t frameAnnouncements_ = 0;
    bool rendererFailed_ = false; // not tried again for the same movie
    bool controllerVisible_ = false;
    int mouseDowns_ = 0;
};
