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
    if (movie == movie_.get()) return;
    dropRenderer();
    movie_ = movie;
    if (movie) {
        if (plat::Movie* player = movie->player())
            renderer_ = KXMoviePixelBufferRenderer::create(plat::Ref<plat::Movie>(player), nullptr, movie->isOpaque());
    }
    if (renderer_) {
        // The announcement comes on the main thread, where drawing is asked for.
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [this](const plat::Notification&) {
                ++frameAnnouncements_;
                setNeedsDisplay(true);
            },
            KXMovieRendererDidUpdateFrameImageNotification, renderer_.get());
    }
    setNeedsDisplay(true);
}

void KXMovieView::dropRenderer()
{
    if (!renderer_) return;
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    renderer_ = nullptr;
}

void KXMovieView::drawRect(plat::Rect)
{
    if (!renderer_) return;
    const plat::Rect b = bounds();
    if (!(b.size.width > 0) || !(b.size.height > 0)) return;
    renderer_->drawCurrentFrameInRect(b, { 0, 0, 1, 1 });
}

void KXMovieView::mouseDown(plat::Event*) { ++mouseDowns_; }
