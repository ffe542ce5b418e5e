// A view that shows one card object on its own, centred in the view, and lets the user play with
// it: its canvas tree is a root with one interaction layer, its hit tester tests for the player
// (KXUserObjectInteractiveHitTesting), and it draws over white in the shared preview context.
// Nothing in the player makes one; it serves tools that show a single object interactively.
//
//   auto view = KXCardObjectView::create({ 0, 0, 400, 300 });
//   view->setUserObject(shape);           // centred: (400 - w) / 2, (300 - h) / 2
//
// The view is flipped, as the card's user space is. Main thread only.
#pragma once

#include "deckcore/canvas/KXUserObjectInteractiveView.h"

class KXInteractiveObjectsLayer;

class KXCardObjectView : public KXUserObjectInteractiveView {
    QUOR_OBJECT(KXCardObjectView, KXUserObjectInteractiveView)
public:
    static plat::Ref<KXCardObjectView> create(plat::Rect frame);
    void initWithFrameIgnoreCreateRootCanvasLayer(plat::Rect frame, bool ignoreCreateRootCanvasLayer) override;

    bool isFlipped() const override { return true; }

    // The object's size (KXSizeAttributes), zero without one.
    plat::Size cardObjectSize() const;
    // The origin of the object's frame (KXGeometryAttributes), the zero point without one.
    plat::Point cardObjectOrigin() const;
    // The object's size at the origin.
    plat::Rect userObjectBounds() const override;
    // The translation that puts the centre of userObjectBounds on the centre of the view's bounds.
    plat::Ref<KXAffineTransform> userSpaceToViewSpaceTransform() const override;

    // A root canvas layer holding one interaction layer.
    plat::Ref<KXCanvasRootLayerMixin> createRootCanvasLayer() override;
    plat::Ref<KXCanvasHitTester> createCanvasHitTester() override;
    // The root's interaction layer (null until the root is made).
    KXInteractiveObjectsLayer* interactiveObjectsLayer();

    // White under the object.
    void drawViewLayerContentRect(plat::Rect rect) override;

    KXCardObjectView();

protected:
    ~KXCardObjectView() override;
};
