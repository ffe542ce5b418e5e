/*
 * Builds the render layers of a movie object and picks the visualization class for a requested
 * interface. A static initializer hands the makers to KXMovieObject, so they are in place once
 * this code is loaded. The expanding methods nest the layers from the movie's frame outwards,
 * asking for a layer by identifier and passing a callback that can make it. The hit-testing class
 * shares this nesting and changes only the show/hide step around it.
 */
#include "deckcore/movie/KXMovieObjectVisualization.h"

#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXMovieRenderLayers.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/runtime/AutoreleasePool.h"

QUOR_DEFINE_CLASS(KXMovieObjectVisualization, "KXMovieObjectVisualization")
QUOR_DEFINE_CLASS(KXHitTestingMovieObjectVisualization, "KXHitTestingMovieObjectVisualization")

namespace {

constexpr const char* kHitTestingSuffix = "-KXHitTestingVisualization";

} // namespace

// Movie objects hand these out (KXMovieObject::queryNewQuorInterface).
[[maybe_unused]] static const bool gMovieObjectVisualizationsInstalled = [] {
    // Both makers end in the same function, which tells the interfaces apart itself. The bool
    // exists only so that this call runs during static initialization.
    KXMovieObject::setVisualizationMakers(
        [](KXMovieObject* object, const plat::Protocol& interface) {
            return KXNewMovieObjectVisualizationForInterface(object, interface);
        },
        [](KXMovieObject* object, const plat::Protocol& interface) {
            return KXNewMovieObjectVisualizationForInterface(object, interface);
        });
    return true;
}();

plat::Ref<KXRenderLayer> KXMovieObjectVisualization::precreateMovieRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXGenericCoreVideoMovieRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer> KXMovieObjectVisualization::precreateMovieGroupRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return plat::make<KXGenericGroupRenderLayer>(quorObject());
}

plat::Ref<KXRenderLayer> KXMovieObjectVisualization::precreateMovieControllerRenderLayerForVisualizationOptions(
    const plat::Value&)
{
    return KXMovieControllerRenderLayer::make(quorObject());
}

plat::Ref<KXRenderLayer> KXMovieObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // The callback goes through the virtual precreate method, so a subclass can swap the frame
    // layer by overriding that method alone.
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        "KXMovieRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateMovieRenderLayerForVisualizationOptions(o); }, options));
}

plat::Ref<KXRenderLayer> KXMovieObjectVisualization::expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    plat::Ref<KXGenericGroupRenderLayer> group(expandableRenderLayerWithIdentifier(
        "KXMovieGroupRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateMovieGroupRenderLayerForVisualizationOptions(o); }, options));
    if (!group) return nullptr;
    // The call names the base class because this method overrides the one it needs; without the
    // qualifier it would call itself without end.
    plat::Ref<KXRenderLayer> effect
        = KXGenericOptionalLayersVisualization::expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(
            options);
    if (!effect) return nullptr;
    group->addRenderSublayer(effect.get(), KXEffectRenderLayerRole, false, true);
    plat::Ref<KXRenderLayer> controller(renderLayerWithIdentifier(
        "KXMovieControllerRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateMovieControllerRenderLayerForVisualizationOptions(o); },
        options));
    if (controller) group->addRenderSublayer(controller.get(), KXMovieControllerRenderLayerRole, false, true);
    return group;
}

bool KXHitTestingMovieObjectVisualization::canBeHidden()
{
    // One class serves three interfaces, so the interface it was made for decides: false for the
    // editor's hit testing, true for the plain and the player's.
    return !interfaceConformsTo(KXEditorHitTestingVisualization::protocol());
}

std::string KXHitTestingMovieObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(
    const plat::Value& options)
{
    // The suffix keeps this layer's identifier different from the one the drawing visualization
    // uses for the same options.
    return KXMovieObjectVisualization::showHideTransitionRenderLayerIdentifierForVisualizationOptions(options)
        + kHitTestingSuffix;
}

plat::Ref<KXRenderLayer>
KXHitTestingMovieObjectVisualization::expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    // Answers the movie group directly, so the show/hide nesting of the base class is passed over.
    return expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(options);
}

plat::Object* KXNewMovieObjectVisualizationForInterface(plat::Object* movieObject, const plat::Protocol& interface)
{
    if (!movieObject) return nullptr;
    // Interfaces are compared for equality, so one that merely extends a listed interface gets
    // null. The interface is also given to the new object, which canBeHidden() asks about later.
    for (const plat::Protocol* p : { &KXHitTestingVisualization::protocol(),
             &KXEditorHitTestingVisualization::protocol(), &KXPlayerHitTestingVisualization::protocol() })
        if (KXProtocolsEqual(&interface, p))
            return plat::autoreleased(plat::make<KXHitTestingMovieObjectVisualization>(movieObject, &interface));
    for (const plat::Protocol* p : { &KXVisualization::protocol(), &KXEditorVisualization::protocol(),
             &KXObjectListPaletteVisualization::protocol(), &KXPlayerVisualization::protocol() })
        if (KXProtocolsEqual(&interface, p))
            return plat::autoreleased(plat::make<KXMovieObjectVisualization>(movieObject, &interface));
    return nullptr;
}
