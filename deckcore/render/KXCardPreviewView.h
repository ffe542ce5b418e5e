// The preview view of a card's objects together with the card's background: it sizes itself
// around the card (and whatever the objects draw beyond its edges), draws the background through
// the card, then the objects as the player shows them.
//
//   auto view = KXCardPreviewView::create({});
//   for (auto& object : card->quorChildren()) view->addUserObject(object.get());
//   view->setFrameSize({});          // the card's size, widened for overhanging objects
//   view->recalculateCentering();    // objects drawn left of or above the card stay in view
//
// Main thread only.
#pragma once

#include "deckcore/render/KXUserObjectInPlayerPreviewView.h"

namespace plat {
class BitmapImageRep;
}

class KXCardPreviewView : public KXUserObjectInPlayerPreviewView {
    QUOR_OBJECT(KXCardPreviewView, KXUserObjectInPlayerPreviewView)
public:
    static plat::Ref<KXCardPreviewView> create(plat::Rect frame);

    // The card of the previewed objects (the first object's parent), or null.
    KXNode* userObject() const;
    // The card size of that card's stack; zero without one.
    plat::Size cardSize() const;

    // The background (no background colour), then the renderers.
    void drawQuartzRect(plat::Rect rect) override;
    // The card's background in `rect` clipped to the card rectangle.
    void drawBackgroundInRect(plat::Rect rect);
    // The bounds start at the renderers' bounding origin where that is negative, else at zero.
    void recalculateCentering();
    // The size asked for is not used: the card rectangle united with what the renderers draw,
    // widened on each axis by the larger overhang so that the card stays centred.
    void setFrameSize(plat::Size size) override;
    // A bitmap of what the focused view (the current graphics context, a bitmap) shows of `rect`
    // (card coordinates), clipped to the visible part of the card and widened to whole pixels;
    // `rect` receives the rectangle read. Null when nothing is left or no bitmap is focused.
    plat::Ref<plat::BitmapImageRep> quorBitmapImageRepresentationForRect(plat::Rect* rect) const;

    KXCardPreviewView() = default;

protected:
    ~KXCardPreviewView() override = default;
};
