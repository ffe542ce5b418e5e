/*
 * A view shows a movie by drawing frames from a renderer that it creates on demand. Drawing
 * creates the renderer and subscribes to its announcements; each announcement marks the view
 * dirty, which leads to the next drawing. Changing the movie or destroying the view ends that
 * cycle.
 */
#include "deckcore/movie/KXMovieView.h"

#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXMoviePixelBufferRenderer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Movie.h"

QUOR_DEFINE_CLASS(KXMovieView, "KXMovieView")

plat::Ref<KXMovieView> KXMovieView::create(plat::Rect frame)
{
    auto view = plat::make<KXMovieView>();
    view->setFrame(frame);
    return view;
}

KXMovieView::~KXMovieView() { dropRenderer(); }

void KXMovieView::setMovie(KXMovie* movie)
{
    // Setting the same movie again keeps the running renderer, and also a remembered failure.
    if (movie == movie_.get()) return;
    dropRenderer();
    movie_ = movie;
    setNeedsDisplay(true);
}

// Made at the first drawing: a view that is never shown opens no pipeline.
void KXMovieView::makeRendererIfNeeded()
{
    if (renderer_ || !movie_ || rendererFailed_) return;
    plat::Movie* player = movie_->player();
    if (player)
        renderer_ = KXMoviePixelBufferRenderer::create(plat::Ref<plat::Movie>(player), nullptr, movie_->isOpaque());
    if (!renderer_) {
        rendererFailed_ = true;
        return;
    }
    // The announcement comes on the main thread, where drawing is asked for.
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const plat::Notification&) {
            ++frameAnnouncements_;
            setNeedsDisplay(true);
        },
        KXMovieRendererDidUpdateFrameImageNotification, renderer_.get());
}

// The observer goes before the renderer because its callback captures a bare `this`. Clearing the
// failure flag gives the next movie a fresh attempt.
void KXMovieView::dropRenderer()
{
    rendererFailed_ = false;
    if (!renderer_) return;
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    renderer_ = nullptr;
}

void KXMovieView::drawRect(plat::Rect)
{
    makeRendererIfNeeded();
    if (!renderer_) return;
    const plat::Rect b = bounds();
    // Written as negated comparisons so that NaN sizes are turned away too.
    if (!(b.size.width > 0) || !(b.size.height > 0)) return;
    renderer_->drawCurrentFrameInRect(b, { 0, 0, 1, 1 });
}

void KXMovieView::mouseDown(plat::Event*) { ++mouseDowns_; }
