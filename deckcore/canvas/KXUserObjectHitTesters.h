// The hit testers card objects hand out: each serves one card object and answers, for a point or
// a rectangle of the card's user space, whether it touches the object. Every class adopts all
// the hit-testing interfaces (KXUserObjectHitTestingImplementation), so one tester answers
// whatever hit-testing interface its object was asked for.
//
// Four ways of testing:
//   - KXGeometryHitTester, KXVectorGraphicsObjectHitTester: never hit;
//   - KXRectangularHitTester: the object's frame rectangle on the card;
//   - KXVisualBoundsHitTester: the rectangle the object's renderer draws in, carried by the
//     object's transform (so rotated and scaled with it); arithmetic only;
//   - KXVisualHitTester: the object's pixels. The tested area is drawn into a small bitmap and
//     any pixel that is not fully transparent is a hit. A point is tested as the 4 × 4 square
//     about it, so a click just beside a thin line still reaches it.
//
//   plat::Ref<KXVisualHitTester> tester = plat::make<KXVisualHitTester>(object,
//       &KXPlayerHitTestingVisualization::protocol());
//   if (tester->hitTestUserPoint(click)) ...
//
// An object whose transform cannot be inverted (flattened to a line or a point) shows no area:
// the bounds and visual testers never hit it. Points and rectangles that are not finite never
// hit; the pixel test never makes a bitmap beyond 32768 pixels a side.
#pragma once

#include "deckcore/canvas/KXQuorImplementation.h"
#include "deckcore/canvas/KXUserObjectHitTesting.h"
#include "deckcore/render/KXRenderer.h"

class KXGenericRenderDelegate;
class KXGeometryAttributes;

// Never hits.
class KXGeometryHitTester : public KXQuorImplementation, public KXUserObjectHitTestingImplementation {
    QUOR_OBJECT(KXGeometryHitTester, KXQuorImplementation)
public:
    KXGeometryHitTester() = default;
    explicit KXGeometryHitTester(plat::Object* object)
        : KXQuorImplementation(object)
    {
    }

    bool hitTestUserPoint(plat::Point) override { return false; }
    bool hitTestUserRect(plat::Rect) override { return false; }

protected:
    ~KXGeometryHitTester() override = default;
};

// Never hits.
class KXVectorGraphicsObjectHitTester : public KXQuorImplementation, public KXUserObjectHitTestingImplementation {
    QUOR_OBJECT(KXVectorGraphicsObjectHitTester, KXQuorImplementation)
public:
    KXVectorGraphicsObjectHitTester() = default;
    explicit KXVectorGraphicsObjectHitTester(plat::Object* object)
        : KXQuorImplementation(object)
    {
    }

    bool hitTestUserPoint(plat::Point) override { return false; }
    bool hitTestUserRect(plat::Rect) override { return false; }

protected:
    ~KXVectorGraphicsObjectHitTester() override = default;
};

// The object's frame rectangle on the card (its minimum edges belong to it, its maximum edges do
// not).
class KXRectangularHitTester : public KXQuorImplementation, public KXUserObjectHitTestingImplementation {
    QUOR_OBJECT(KXRectangularHitTester, KXQuorImplementation)
public:
    KXRectangularHitTester() = default;
    explicit KXRectangularHitTester(plat::Object* object)
        : KXQuorImplementation(object)
    {
    }

    KXGeometryAttributes* geometryAttributes();
    // The geometry's frame bounding rectangle; the zero rectangle without geometry.
    plat::Rect boundingRect();

    bool hitTestUserPoint(plat::Point point) override;
    // YES when the rectangle and the frame share an area (touching edges do not).
    bool hitTestUserRect(plat::Rect rect) override;

protected:
    ~KXRectangularHitTester() override = default;
};

// The rectangle the renderer draws in, rotated and scaled with the object. Needs the object's
// geometry: without it nothing is hit.
class KXVisualBoundsHitTester : public KXQuorImplementation, public KXUserObjectHitTestingImplementation {
    QUOR_OBJECT(KXVisualBoundsHitTester, KXQuorImplementation)
public:
    KXVisualBoundsHitTester() = default;
    // No visualization interface: the object's KXVisualization is drawn.
    explicit KXVisualBoundsHitTester(plat::Object* object)
        : KXQuorImplementation(object)
    {
    }
    KXVisualBoundsHitTester(plat::Object* object, const plat::Protocol* visualizationProtocol)
        : KXQuorImplementation(object)
        , visualizationProtocol_(visualizationProtocol)
    {
    }

    const plat::Protocol* visualizationProtocol() const { return visualizationProtocol_; }
    // Asked for on every call: the renderer of the object's visualization for the interface when
    // it answers one, else of its KXVisualization; null when the object shows nothing.
    plat::Ref<KXGenericRenderer> renderer();
    // The area the object draws, in the renderer's space; null without a renderer.
    plat::Ref<KXRegion> userBoundingRegion();
    // From the renderer's (the object's own) space to the card's user space; the identity
    // without geometry.
    plat::AffineTransform rendererToRootUserSpaceAffineTransform();
    KXGeometryAttributes* geometryAttributes();

    bool hitTestUserPoint(plat::Point point) override;
    bool hitTestUserRect(plat::Rect rect) override;

protected:
    ~KXVisualBoundsHitTester() override = default;

private:
    const plat::Protocol* visualizationProtocol_ = nullptr;
};

// The object's pixels, drawn by the renderer of its visualization for the interface (kept for
// the tester's life with the geometry that places it, so repeated tests look neither up again).
// Does not need the object's geometry.
class KXVisualHitTester : public KXQuorImplementation, public KXUserObjectHitTestingImplementation {
    QUOR_OBJECT(KXVisualHitTester, KXQuorImplementation)
public:
    KXVisualHitTester() = default;
    // For KXHitTestingVisualization.
    explicit KXVisualHitTester(plat::Object* object);
    KXVisualHitTester(plat::Object* object, const plat::Protocol* visualizationProtocol)
        : KXQuorImplementation(object)
        , visualizationProtocol_(visualizationProtocol)
    {
    }

    // The delegate every visual hit tester draws with: one for the process, without a cache
    // controller (the tested area is always drawn directly), made on first use and never freed.
    static KXGenericRenderDelegate* sharedRenderDelegate();

    const plat::Protocol* visualizationProtocol() const;
    // Found on first use: the visualization for the interface, or the object's KXVisualization
    // when it answers none; null when the object shows nothing.
    KXGenericRenderer* renderer();
    plat::Ref<KXRegion> userBoundingRegion();
    plat::AffineTransform rendererToRootUserSpaceAffineTransform();
    KXGeometryAttributes* geometryAttributes();

    // The 4 × 4 square centred on the point.
    bool hitTestUserPoint(plat::Point point) override;
    // Draws the tested part of the object into a bitmap and looks for a pixel with some alpha.
    bool hitTestUserRect(plat::Rect rect) override;

protected:
    ~KXVisualHitTester() override;

private:
    plat::AffineTransform rendererTransform();
    // The renderer's bounding rectangle carried to the card by `t`, and whether `t` shows an area:
    // kept with the region and the transform they were found for.
    struct UserBounds {
        plat::Ref<KXRegion> region;
        plat::Rect regionRect;
        plat::AffineTransform transform;
        plat::Rect bounds;
        bool showsArea = false;
        bool measured = false;
    };
    const UserBounds& userBoundsUnder(KXGenericRenderer* drawing, const plat::AffineTransform& t);

    const plat::Protocol* visualizationProtocol_ = nullptr;
    plat::Ref<KXGenericRenderer> renderer_;
    // The object answering the visualization's geometry, held so the interface stays valid.
    plat::Ref<plat::Object> rendererGeometryOwner_;
    KXGeometryAttributes* rendererGeometry_ = nullptr;
    bool rendererLookedUp_ = false;
    UserBounds userBounds_;
};
