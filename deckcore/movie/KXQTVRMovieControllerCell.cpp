#include "deckcore/movie/KXQTVRMovieControllerCell.h"

#include "deckcore/util/system/DeckcoreID.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/View.h"

QUOR_DEFINE_CLASS(KXQTVRMovieControllerCell, "KXQTVRMovieControllerCell")

plat::PlatformImage* KXQTVRMovieControllerCell::disabledQTVRControlsImage()
{
    static const plat::Ref<plat::PlatformImage> image = DeckcoreID::imageNamed("QTVRControllerControls_D");
    return image.get();
}

plat::PlatformImage* KXQTVRMovieControllerCell::disabledQTVREmptyBarImage()
{
    static const plat::Ref<plat::PlatformImage> image = DeckcoreID::imageNamed("QTVREmptyBar_D");
    return image.get();
}

float KXQTVRMovieControllerCell::minControllerWidth() const
{
    const plat::PlatformImage* controls = disabledQTVRControlsImage();
    const plat::PlatformImage* emptyBar = disabledQTVREmptyBarImage();
    return float((controls ? controls->size().width : 0) + (emptyBar ? emptyBar->size().width : 0));
}

void KXQTVRMovieControllerCell::drawWithFrameInView(plat::Rect cellFrame, plat::View* controlView)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !plat::rectIsFinite(cellFrame) || plat::rectIsEmpty(cellFrame)) return;
    const plat::Rect frame = plat::rectStandardize(cellFrame);

    // The bar is put together apart first and drawn in one go, so that the stretched part
    // meets the controls without a seam from the view's scaling.
    plat::PlatformImage* controls = disabledQTVRControlsImage();
    plat::PlatformImage* emptyBar = disabledQTVREmptyBarImage();
    auto bar = plat::PlatformImage::create(frame.size);
    if (!bar->lockFocus()) return;
    plat::GraphicsContext* barContext = bar->focusContext();
    double controlsWidth = 0;
    if (controls) {
        controlsWidth = controls->size().width;
        controls->drawInRect(*barContext, { { 0, 0 }, controls->size() });
    }
    if (emptyBar && frame.size.width > controlsWidth)
        emptyBar->drawInRect(*barContext, { controlsWidth, 0, frame.size.width - controlsWidth, frame.size.height });
    bar->unlockFocus();

    context->saveGState();
    // Pictures draw with their first row at the top of the rectangle in unflipped space; a
    // flipped view turns the rectangle over first so that the bar stays upright.
    if (controlView && controlView->isFlipped()) {
        context->translateCTM(0, frame.origin.y * 2 + frame.size.height);
        context->scaleCTM(1, -1);
    }
    bar->drawInRect(*context, frame);
    context->restoreGState();
}
