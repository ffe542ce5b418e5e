#include "deckcore/movie/KXMovieView.h"

#include "deckcore/media/KXMovie.h"

QUOR_DEFINE_CLASS(KXMovieView, "KXMovieView")

plat::Ref<KXMovieView> KXMovieView::create(plat::Rect frame)
{
    auto view = plat::make<KXMovieView>();
    view->setFrame(frame);
    return view;
}

KXMovieView::~KXMovieView() = default;

void KXMovieView::setMovie(KXMovie* movie) { movie_ = movie; }

void KXMovieView::mouseDown(plat::Event*) { ++mouseDowns_; }
