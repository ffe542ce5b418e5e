/*
 * Draws a background through a renderer that is built from stored attributes when it is first
 * needed, by drawing or by a getter. View and renderer point at each other: the view holds a
 * reference, and the renderer is told its view through `setBackgroundView`. Changes of renderer go
 * through `setBackgroundRenderer`, which keeps the two links in step, requests a redraw and posts
 * the notification.
 */
#include "deckcore/player/KXBackgroundView.h"

#include "deckcore/player/KXBackgroundViewRenderer.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"

QUOR_DEFINE_CLASS(KXBackgroundView, "KXBackgroundView")

plat::Ref<KXBackgroundView> KXBackgroundView::initWithFrame(plat::Rect frame)
{
    auto view = plat::make<KXBackgroundView>();
    view->setFrame(frame);
    return view;
}

plat::Ref<KXBackgroundView> KXBackgroundView::initWithFrameBackgroundAttributes(
    plat::Rect frame, plat::Value attributes)
{
    auto view = initWithFrame(frame);
    view->attributes_ = std::move(attributes);
    return view;
}

KXBackgroundView::~KXBackgroundView()
{
    // Others may still hold the renderer, so its link to this view is cut before the view goes
    // away.
    if (renderer_) renderer_->setBackgroundView(nullptr);
}

KXBackgroundViewRenderer* KXBackgroundView::backgroundRenderer()
{
    if (!renderer_) {
        plat::Ref<KXBackgroundViewRenderer> made;
        if (attributes_.isDictionary()) made = objectWithExtraDictionary<KXBackgroundViewRenderer>(attributes_);
        // Attributes that make no renderer (another class, a damaged form) give a plain one.
        if (!made) made = plat::make<KXBackgroundViewRenderer>(this);
        // Going through the setter links a renderer made from attributes to this view, and also
        // means that a first read or draw posts the change notification.
        setBackgroundRenderer(made.get());
    }
    return renderer_.get();
}

void KXBackgroundView::setBackgroundRenderer(KXBackgroundViewRenderer* renderer)
{
    if (renderer == renderer_.get()) return;
    // Moving the reference out leaves the member empty while the old renderer is unlinked, and
    // keeps that renderer alive for the notice below.
    plat::Ref<KXBackgroundViewRenderer> previous = std::move(renderer_);
    // The previous renderer lives at least until the notice naming it has been delivered.
    if (previous) previous->setBackgroundView(nullptr);
    renderer_ = renderer;
    if (renderer) renderer->setBackgroundView(this);
    setNeedsDisplay(true);
    plat::Dictionary info;
    // Removing a renderer posts an empty dictionary; the previous one is named only when another
    // directly replaces it.
    if (renderer) {
        info.set(KXBackgroundRendererKey, plat::Value(static_cast<plat::Object*>(renderer)));
        if (previous)
            info.set(KXPreviousBackgroundRendererKey, plat::Value(static_cast<plat::Object*>(previous.get())));
    }
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXBackgroundViewRendererDidChangeNotification, this, plat::Value(std::move(info)));
}

// The answer is taken from the live renderer, not from the stored attributes, and makes the
// renderer if there is none.
plat::Value KXBackgroundView::backgroundAttributes() { return extraDictionaryRepresentation(backgroundRenderer()); }

void KXBackgroundView::setBackgroundAttributes(plat::Value attributes)
{
    if (attributes == attributes_) return;
    attributes_ = std::move(attributes);
    // The next use builds a renderer from the new attributes. When one was in place, observers
    // therefore get two notices: an empty one now, and later one with the new renderer but no
    // previous one.
    setBackgroundRenderer(nullptr);
}

void KXBackgroundView::drawRect(plat::Rect dirtyRect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    backgroundRenderer()->quorDrawBackgroundInROIOfBounds(*context, dirtyRect, bounds());
}
