// Stacks, cards and card objects as pictures: the object's renderer for a visualization
// interface draws into an offscreen platform image whose user space is flipped (y downwards, the
// object's own orientation), so the picture shows the object upright.
//
// Pictures of a size (thumbnails, printing, slideshows): the renderer's bounding rectangle B is
// scaled onto the size without being moved, so the object's point (0, 0) lands on the picture's
// origin; asked for no size, the picture is B's own size with B's origin at the picture's
// origin. A stack is pictured as its first card; a card as its card rectangle. An object that
// draws nothing, or a size that is not a positive number of at most 32768 pixels a side, gives no
// picture.
//
// Pictures for export: a card first starts its movies and live video and waits for the web
// elements to load, up to 20 seconds by the process clock (plat::Clock, which tests replace), so
// that each has something to show; objects it started that still play when the wait ends are
// stopped again. The HTML5 export takes each object with its shadow and effects; the tablet
// exchange without shadow and at full opacity; a silhouette is the object's opaque pixels in one
// colour. Hidden objects are pictured as if shown. Whatever is changed for a moment (hidden
// flag, opacity, shadow) is put back before returning, with undo registration off meanwhile, so
// no undo step is left.
//
// Main thread only: the export wait runs the current run loop.
#pragma once

#include "deckcore/render/KXRenderer.h"
#include "platform/graphics/PlatformImage.h"

#include <functional>

class KXCard;
class KXPresentationContext;
class KXUserObject;

class KXUserObjectVisualExtensions {
public:
    using Image = plat::Ref<plat::PlatformImage>;

    // The colour of silhouettes (device RGB).
    static constexpr double ShapeImageColor[4] = { 0.61, 0.76, 0.91, 1.0 };
    // How long a card being pictured for export waits for its movies and web elements.
    static constexpr double ExportWaitSeconds = 20;

    // MARK: Pictures by size and interface

    // The core: the object drawn by its renderer for `interface` at `size` (zero: the natural
    // size). For a card with `forExport`, its movies, live video and web elements are readied
    // first; a stack forwards to its first card. Null without an interface or renderer.
    static Image imageOfSizeVisualizationProtocolForExport(
        KXUserObject* object, plat::Size size, const plat::Protocol* interface, bool forExport);
    static Image imageOfSizeVisualizationProtocol(
        KXUserObject* object, plat::Size size, const plat::Protocol* interface);
    static Image imageForExportOfSizeVisualizationProtocol(
        KXUserObject* object, plat::Size size, const plat::Protocol* interface);
    // With KXVisualization.
    static Image imageOfSize(KXUserObject* object, plat::Size size);
    static Image imageForExportOfSize(KXUserObject* object, plat::Size size);
    // At the object's size (KXUserObjectVisualExtensions_size).
    static Image image(KXUserObject* object);
    static Image imageForExport(KXUserObject* object);
    // At the natural size.
    static Image imageWithVisualizationProtocol(KXUserObject* object, const plat::Protocol* interface);
    static Image imageForPresentationContext(KXUserObject* object, KXPresentationContext* context);
    // Card objects: `imageOfSize`. Cards in a playback or slideshow context: as the player shows
    // them (`imageForPlayerOfSize`); in other contexts `imageOfSize`.
    static Image imageOfSizeForPresentationContext(
        KXUserObject* object, plat::Size size, KXPresentationContext* context);

    // MARK: Cards

    // The card readied for export when `forExport` (live-video objects only when `withLiveVideo`),
    // then pictured.
    static Image imageOfSizeVisualizationProtocolForExportWithLiveVideo(
        KXCard* card, plat::Size size, const plat::Protocol* interface, bool forExport, bool withLiveVideo);
    // The card as the player shows it: drawn by a player card view of the size (without canvas
    // layers) into a picture of the size. Null for a size that cannot be pictured.
    static Image imageForPlayerOfSize(KXCard* card, plat::Size size);
    // What the player's card view offers for that picture: a view of `size` (without canvas
    // layers) made to show `card`, and the function that draws it into the focused picture; the
    // view lets the card go when the function goes. The player installs it when the library
    // loads; without it a card has no player picture.
    using PlayerCardDrawingMaker = std::function<void()> (*)(KXCard* card, plat::Size size);
    static void setPlayerCardDrawingMaker(PlayerCardDrawingMaker maker);
    // A card at its size for export without starting live video; null for other objects.
    static Image previewForHTML5Export(KXUserObject* object);

    // MARK: Exports of card objects (cards and stacks answer null and zero values)

    // The bounds on the card of the object's player drawing, shadow and effects included, as if
    // it were shown.
    static plat::Rect affineFrameBoundingRectIncludingShadow(KXUserObject* object);
    // The object's transform moved so that it maps into the picture of `imageForHTML5Export`.
    static plat::AffineTransform affineTransformIncludingShadowOffset(KXUserObject* object);
    // The object as the player draws it, in a picture of its bounds on the card rounded outwards to
    // whole points (the picture's pixels then fall on the card's); null when it draws nothing.
    static Image imageForHTML5Export(KXUserObject* object);
    // The bounds (object coordinates) of the object drawn without shadow.
    static plat::Rect boundsForIPadExport(KXUserObject* object);
    // The object without shadow and at full opacity, in a picture of `boundsForIPadExport`.
    static Image imageForIPadExport(KXUserObject* object);
    // The HTML5 picture (its shadow made clear) scaled onto `size`, in ShapeImageColor where it
    // is opaque and transparent elsewhere; null for a size with no whole pixel or beyond 32768
    // pixels a side.
    static Image shapeImageWithSize(KXUserObject* object, plat::Size size);
    // The layer class that draws the object's shape: the image layer for pictures, the vector
    // layer for vector graphics, null for other objects (the kinds' KXUserObjectShapeProvider).
    static const plat::Class* shapeRenderLayerClass(KXUserObject* object);

    // MARK: Parts

    // Card objects: the geometry's affine frame size; cards: their size (zero without one);
    // stacks: the card size.
    static plat::Size KXUserObjectVisualExtensions_size(KXUserObject* object);
    // The renderer of the visualization the object answers for `interface` (a stack's first
    // card's); null when there is none.
    static plat::Ref<KXGenericRenderer> KXUserObjectVisualExtensions_queryRendererForVisualizationProtocol(
        KXUserObject* object, const plat::Protocol* interface);
    // Card objects: the bounds of the renderer's bounding region; cards: (0, 0, their size).
    static plat::Rect boundingRectUsingRenderer(KXUserObject* object, KXGenericRenderer* renderer);
};

// What a kind tells of the shapes of its objects. The kinds add theirs when the library loads;
// an object is asked of the providers of its classes, lowest order first.
struct KXUserObjectShapeProvider {
    // The kind's objects: instances of this class or of a subclass.
    const plat::Class* objectClass = nullptr;
    // Image objects 0, vector graphics 1, buttons 2, vector brushes 3.
    int order = 0;
    // The layer class that draws the shape.
    const plat::Class* (*shapeRenderLayerClass)() = nullptr;
    // The kind's own silhouette scaled onto `size`; null (or no function) for the general one.
    KXUserObjectVisualExtensions::Image (*shapeImageWithSize)(KXUserObject* object, plat::Size size) = nullptr;
};

void KXAddUserObjectShapeProvider(const KXUserObjectShapeProvider& provider);
