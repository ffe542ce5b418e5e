// The frame renderer a movie makes on demand, its hand-over to platform movie views, and frame
// images.

#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXMovieOpenGLRenderer.h"
#include "deckcore/media/KXMoviePixelBufferRenderer.h"
#include "deckcore/media/KXMovieRenderer.h"
#include "deckcore/util/system/KXSystem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Image.h"
#include "platform/media/Movie.h"

KXMovieRenderer* KXMovie::movieRenderer()
{
    if (!hasAnythingVisible()) return nullptr;
    if (!renderer_) {
        plat::Movie* movie = player();
        if (!movie) return nullptr;
        // OpenGL when the system allows it and a context with shaders can be had; otherwise the
        // pixel-buffer renderer, which draws with Basekit's images alone.
        plat::Ref<KXMovieVisualContextRenderer> made;
        if (KXSystem::sharedSystem()->isOpenGLEnabled())
            made = KXMovieOpenGLRenderer::create(plat::Ref<plat::Movie>(movie), nullptr, isOpaque());
        if (!made) made = KXMoviePixelBufferRenderer::create(plat::Ref<plat::Movie>(movie), nullptr, isOpaque());
        if (!made) return nullptr;
        renderer_ = made;
        plat::WeakRef<KXMovie> weak(this);
        plat::NotificationCenter::defaultCenter().addObserver(
            this,
            [weak](const plat::Notification&) {
                if (plat::Ref<KXMovie> self = weak.lock()) self->notifyNewImageAvailable();
            },
            KXMovieRendererDidUpdateFrameImageNotification, renderer_.get());
        if (deactivations_ > 0) renderer_->detachFromMovie();
        redraw();
    }
    return dynamic_cast<KXMovieRenderer*>(renderer_.get());
}

void KXMovie::destroyMovieRenderer()
{
    if (!renderer_) return;
    plat::NotificationCenter::defaultCenter().removeObserver(this, KXMovieRendererDidUpdateFrameImageNotification);
    renderer_->detachFromMovie();
    renderer_ = nullptr;
}

void KXMovie::invalidateRenderer()
{
    if (renderer_) renderer_->invalidateCurrentFrame();
}

void KXMovie::deactivateMovieRenderer()
{
    // The first hand-over lets the renderer go of the frames; later ones only count.
    if (deactivations_++ == 0 && renderer_) renderer_->detachFromMovie();
}

void KXMovie::activateMovieRenderer()
{
    if (deactivations_ == 0) return;
    if (--deactivations_ == 0 && renderer_) {
        renderer_->reattachToMovie();
        redraw();
    }
}

// The pipeline delivers the picture of a new time by itself once it has moved (a standing movie
// prerolls the frame of its time); the renderer is only asked to look for it now rather than at
// its next turn of the run loop.
void KXMovie::redraw()
{
    if (renderer_) renderer_->invalidateMovie();
}

void KXMovie::notifyNewImageAvailable()
{
    plat::NotificationCenter::defaultCenter().postNotificationName(KXMovieImageDidChangeNotification, this);
    if (KXMovieDelegate* listener = delegate_) listener->movieDidChangeImage(this);
}

plat::Ref<plat::Image> KXMovie::currentFrameImage()
{
    KXMovieRenderer* renderer = movieRenderer();
    if (!renderer) return nullptr;
    return plat::Ref<plat::Image>(renderer->currentFrameImage());
}

plat::Ref<plat::Image> KXMovie::posterFrameImage()
{
    const double then = currentTime();
    setCurrentTime(posterTime());
    plat::Ref<plat::Image> image = currentFrameImage();
    setCurrentTime(then);
    return image;
}
