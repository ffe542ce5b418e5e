/*
 * Holds the textures, colour and fraction of a control's background in a renderer, and wraps that
 * renderer in a view. The view keeps no copy of these values: its getters and setters pass them to
 * renderer_, which create installs, and drawRect hands the renderer the full bounds together with
 * the dirty part. A view made without create has no renderer; its getters then answer null, false
 * or 1, and its setters store nothing.
 */
#include "deckcore/render/KXControlRectangularBackgroundRenderer.h"

QUOR_DEFINE_CLASS(KXControlRectangularBackgroundRenderer, "KXControlRectangularBackgroundRenderer")
QUOR_DEFINE_CLASS(KXTexturedView, "KXTexturedView")

plat::PlatformImage* KXControlRectangularBackgroundRenderer::imageForType(int type) const
{
    // The range is checked before the cast to size_t, so a type of -1 or 9 gives null instead of
    // indexing textures_.
    return type >= 0 && type < 9 ? textures_[size_t(type)].get() : nullptr;
}

void KXControlRectangularBackgroundRenderer::setImageForType(plat::PlatformImage* image, int type)
{
    if (type >= 0 && type < 9) textures_[size_t(type)] = image;
}

void KXControlRectangularBackgroundRenderer::setFraction(float fraction)
{
    // Until fractionValid_ is set, even a value equal to fraction_ is stored; after that an equal
    // value returns early.
    if (fractionValid_ && fraction == fraction_) return;
    fraction_ = fraction;
    fractionValid_ = true;
}

plat::Rect KXControlRectangularBackgroundRenderer::correctedDestinationRectForTextureDestinationRect(
    int, plat::Rect destination)
{
    return destination;
}

// The nine-part layout and drawing come with the button faces; until then nothing is drawn.
std::array<plat::Rect, 9> KXControlRectangularBackgroundRenderer::destinationRectsForRect(plat::Rect) { return {}; }
void KXControlRectangularBackgroundRenderer::drawInRectInvalidRectInView(plat::Rect, plat::Rect, plat::View*) { }

plat::Ref<KXTexturedView> KXTexturedView::create(plat::Rect frame)
{
    auto view = plat::make<KXTexturedView>();
    view->setFrame(frame);
    view->renderer_ = plat::make<KXControlRectangularBackgroundRenderer>();
    return view;
}

plat::PlatformImage* KXTexturedView::imageForType(int type) const
{
    return renderer_ ? renderer_->imageForType(type) : nullptr;
}

void KXTexturedView::setImageForType(plat::PlatformImage* image, int type)
{
    // Images are compared by pointer. Setting the one already in place returns here and causes no
    // redraw.
    if (!renderer_ || renderer_->imageForType(type) == image) return;
    renderer_->setImageForType(image, type);
    setNeedsDisplay(true);
}

plat::Color* KXTexturedView::backgroundColor() const { return renderer_ ? renderer_->backgroundColor() : nullptr; }

void KXTexturedView::setBackgroundColor(plat::Color* color)
{
    if (renderer_) renderer_->setBackgroundColor(color);
    setNeedsDisplay(true);
}

bool KXTexturedView::scalesTexturesToFit() const { return renderer_ && renderer_->scalesImagesToFit(); }
void KXTexturedView::setScalesTexturesToFit(bool flag)
{
    if (renderer_) renderer_->setScalesImagesToFit(flag);
}
bool KXTexturedView::shouldTileMiddleParts() const { return renderer_ && renderer_->shouldTileMiddleParts(); }
void KXTexturedView::setShouldTileMiddleParts(bool flag)
{
    if (renderer_) renderer_->setShouldTileMiddleParts(flag);
}
float KXTexturedView::fraction() const { return renderer_ ? renderer_->fraction() : 1.0f; }

void KXTexturedView::setFraction(float fraction)
{
    // Asking the renderer first spares a redraw when the fraction stays the same.
    if (!renderer_ || renderer_->fraction() == fraction) return;
    renderer_->setFraction(fraction);
    setNeedsDisplay(true);
}

void KXTexturedView::drawRect(plat::Rect dirtyRect)
{
    // Layout needs the whole bounds even when a small part is dirty, so both rectangles go along.
    if (renderer_) renderer_->drawInRectInvalidRectInView(bounds(), dirtyRect, this);
}
