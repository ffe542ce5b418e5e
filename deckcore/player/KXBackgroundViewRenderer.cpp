/*
 * Holds one graphics value with its cached thumbnail and ties them to a view it refers to weakly.
 * Graphics come in through the container primitive, whether set by key or by the shared background
 * code, so ownership and the thumbnail stay in step. Visual changes travel back from the graphics
 * and mark the view for redisplay.
 */
#include "deckcore/player/KXBackgroundViewRenderer.h"

#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "platform/ui/View.h"

QUOR_DEFINE_CLASS(KXBackgroundViewRenderer, "KXBackgroundViewRenderer", [](plat::Class& c) {
    using R = KXBackgroundViewRenderer;
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXAttributeObserving::protocol());
    c.adopt(KXBackgroundAttributesContainerPrimitives::protocol());
    c.adopt(KXGraphicsDelegate::protocol());
    c.key<R>(
        "backgroundGraphics", [](const R& r) { return plat::Ref<KXGraphics>(r.backgroundGraphics()); },
        [](R& r, const plat::Ref<KXGraphics>& g) {
            // Uses the primitive, so a value set by key also moves ownership and drops the old
            // thumbnail.
            r.KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(g.get());
        });
})

KXBackgroundViewRenderer::KXBackgroundViewRenderer(plat::View* view)
    : backgroundView_(view)
{
}

KXBackgroundViewRenderer::~KXBackgroundViewRenderer()
{
    backgroundThumbnail_ = nullptr;
    // The graphics are reference counted and may outlive the renderer, so they must not keep it as
    // owner.
    if (backgroundGraphics_) backgroundGraphics_->setQuorOwner(nullptr);
}

plat::View* KXBackgroundViewRenderer::backgroundView() const { return backgroundView_.get(); }

void KXBackgroundViewRenderer::setBackgroundView(plat::View* view) { backgroundView_ = view; }

plat::Rect KXBackgroundViewRenderer::backgroundBounds() const
{
    // The weak reference answers null once the view is gone.
    plat::View* view = backgroundView_.get();
    return view ? view->bounds() : plat::Rect();
}

void KXBackgroundViewRenderer::KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(KXGraphics* graphics)
{
    if (storeBackgroundGraphics(backgroundGraphics_, graphics, false)) backgroundThumbnail_ = nullptr;
}

void KXBackgroundViewRenderer::notifyChangeOfAttributeWithUserInfo(
    uint32_t change, const plat::Protocol* attribute, const plat::Value& userInfo)
{
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeOfObjectWithUserInfo(
        change, attribute, this, userInfo);
}

void KXBackgroundViewRenderer::quorVisualAttributesChanged(KXGraphics*)
{
    if (plat::View* view = backgroundView_.get()) view->setNeedsDisplay(true);
}
