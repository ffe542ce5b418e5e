// The movie objects' visualizations: which one each interface gets, and the layer tree: the
// movie group holds the effect (with the movie's frame inside) and then the controller bar, inside
// the shadow and opacity; hit testing drops the shadow layer and has a show/hide layer of its own
// outside the editor. A movie object, and a card object that shows a movie without being one.
#include "RenderTestSupport.h"
#include "deckcore/effects/KXShowHideTransitionRenderLayers.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXShowHideTransitionAttributes.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXMovieObjectVisualization.h"
#include "deckcore/movie/KXMovieRenderLayers.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/render/KXEffectLayerMakers.h"
#include "deckcore/render/KXShadowAndOpacityRenderLayer.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "platform/runtime/AutoreleasePool.h"

#include <gtest/gtest.h>

namespace {

// A card object with a shadow, an opacity and a show/hide transition showing a movie, but no
// movie object: it has no controller bar's layer.
class MovieCardStandIn : public KXShadowedObject,
                         public KXMovieAttributes,
                         public KXTransparentColorAttributes,
                         public KXMovieObjectAttributes,
                         public KXCardObjectOpacity {
    QUOR_OBJECT(MovieCardStandIn, KXShadowedObject)
public:
    plat::Dictionary defaultUnitClassNames() const override
    {
        return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
            { KXShowHideTransitionUnitRole, "KXShowHideTransitionNodeUnit" } };
    }
    KXNewMedia* media() override { return nullptr; }
    // The movie covers 120 by 90 units, while the source rectangle is given in fractions: 0, 0, 1,
    // 1 takes the whole frame with no cropping.
    plat::Rect movieRect() override { return { 0, 0, 120, 90 }; }
    plat::Rect relativeMovieSourceRect() override { return { 0, 0, 1, 1 }; }
    KXMovieRenderer* movieRenderer() override { return nullptr; }
    bool isTransparentColorEnabled() const override { return false; }
    plat::Color* transparentColor() const override { return nullptr; }
    double hueTolerance() const override { return 0; }
    double chromaTolerance() const override { return 0; }
    double lightnessTolerance() const override { return 0; }
    plat::PlatformImage* cachedImage() override { return nullptr; }
    // The setters drop their values, so the getters above keep reporting no transparent colour
    // whatever a caller sets.
    void setTransparentColorEnabled(bool) override { }
    void setTransparentColor(plat::Color*) override { }
    void setHueTolerance(double) override { }
    void setChromaTolerance(double) override { }
    void setLightnessTolerance(double) override { }
};

} // namespace

// The runtime name differs from the C++ class name, so the class is registered as
// MovieVisualizationCardStandIn. The protocols are adopted by hand here, in addition to the C++
// bases: a new attributes base needs its own line in this list.
QUOR_DEFINE_CLASS(MovieCardStandIn, "MovieVisualizationCardStandIn", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new MovieCardStandIn(); });
    c.adopt(KXMovieAttributes::protocol());
    c.adopt(KXMovieObjectAttributes::protocol());
    c.adopt(KXTransparentColorAttributes::protocol());
    c.adopt(KXMutableOpacityAttributes::protocol());
})

namespace {

// Asks the factory function for a visualization and narrows the result. The reference is empty
// both when the function makes nothing and when the object it makes is not a movie visualization,
// so callers that go on to use it rely on one being made.
plat::Ref<KXMovieObjectVisualization> visualizationOf(plat::Object* object, const plat::Protocol& interface)
{
    return plat::Ref<KXMovieObjectVisualization>(
        plat::objectCast<KXMovieObjectVisualization>(KXNewMovieObjectVisualizationForInterface(object, interface)));
}

// Lists the roles of the direct sublayers in index order, so comparing two lists checks order as
// well as content. A null layer gives an empty list, which turns a missing layer into a failed
// comparison instead of a crash.
std::vector<std::string> rolesOf(KXRenderLayer* layer)
{
    std::vector<std::string> roles;
    for (uint32_t i = 0; layer && i < layer->renderSublayerCount(); ++i)
        roles.push_back(layer->roleOfRenderSublayerAtIndex(i));
    return roles;
}

TEST(MovieObjectVisualization, EachInterfaceGetsItsVisualizationAndNoOther)
{
    // Declared first and therefore destroyed last: the references below are let go before the pool
    // drains.
    plat::AutoreleasePool pool;
    auto object = KXUserObject::defaultObject<MovieCardStandIn>();
    // Protocols are held by address, because the loop checks that the visualization reports the
    // very protocol it was asked for. The flag says whether the hit-testing subclass is expected.
    const struct {
        const plat::Protocol* interface;
        bool hitTesting;
    } cases[] = {
        { &KXVisualization::protocol(), false },
        { &KXEditorVisualization::protocol(), false },
        { &KXObjectListPaletteVisualization::protocol(), false },
        { &KXPlayerVisualization::protocol(), false },
        { &KXHitTestingVisualization::protocol(), true },
        { &KXEditorHitTestingVisualization::protocol(), true },
        { &KXPlayerHitTestingVisualization::protocol(), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interface->name());
        auto visualization = visualizationOf(object.get(), *c.interface);
        // The lines below dereference the visualization, so an empty one ends the whole test here
        // and the remaining cases are not tried.
        ASSERT_TRUE(visualization);
        // Checked in both directions: a drawing interface must not get the hit-testing class, just
        // as a hit-testing interface must get it.
        EXPECT_EQ(plat::objectCast<KXHitTestingMovieObjectVisualization>(visualization.get()) != nullptr, c.hitTesting);
        // Compares addresses, so a visualization made for the editor may not report the general
        // KXVisualization protocol instead.
        EXPECT_EQ(visualization->visualizationProtocol(), c.interface);
        EXPECT_EQ(visualization->quorObject(), object.get());
    }
    EXPECT_FALSE(KXNewMovieObjectVisualizationForInterface(object.get(), KXMovieAttributes::protocol()));
    EXPECT_FALSE(KXNewMovieObjectVisualizationForInterface(nullptr, KXVisualization::protocol()));
}

TEST(MovieObjectVisualization, ThePlayersTreeWrapsTheMovieGroupInShadowAndShowHide)
{
    plat::AutoreleasePool pool;
    auto object = KXUserObject::defaultObject<MovieCardStandIn>();
    auto player = visualizationOf(object.get(), KXPlayerVisualization::protocol());
    // The root is reached through the renderer, while the inner layers are looked up by identifier
    // on the visualization itself. The checks below use both ways to confirm that they meet in one
    // tree.
    auto renderer = player->queryRenderer();
    ASSERT_TRUE(renderer->rootRenderLayer());
    EXPECT_TRUE(plat::objectCast<KXShowHideTransitionRenderLayer>(renderer->rootRenderLayer()));
    EXPECT_TRUE(plat::objectCast<KXShadowAndOpacityRenderLayer>(
        player->renderLayerForIdentifier("KXShadowAndOpacityRenderLayerIdentifier")));
    KXRenderLayer* group = player->renderLayerForIdentifier("KXMovieGroupRenderLayerIdentifier");
    // The group is walked by index below, so the test stops here if the lookup finds none.
    ASSERT_TRUE(group);
    // Not a movie object: no bar's layer, only the effect with the movie inside.
    EXPECT_EQ(rolesOf(group), std::vector<std::string> { KXEffectRenderLayerRole });
    KXRenderLayer* effect = group->renderSublayerAtIndex(0);
    EXPECT_EQ(rolesOf(effect), std::vector<std::string> { KXEffectContentRenderLayerRole });
    KXRenderLayer* movie = player->renderLayerForIdentifier("KXMovieRenderLayerIdentifier");
    EXPECT_TRUE(plat::objectCast<KXGenericCoreVideoMovieRenderLayer>(movie));
    // Pointer equality: walking down from the group and looking up the identifier must end at the
    // same layer object, not at two equal ones.
    EXPECT_EQ(effect->renderSublayerAtIndex(0), movie);

    // The editor: no show/hide layer; the same shared layers inside.
    auto editor = visualizationOf(object.get(), KXEditorVisualization::protocol());
    auto editorRenderer = editor->queryRenderer();
    EXPECT_TRUE(plat::objectCast<KXShadowAndOpacityRenderLayer>(editorRenderer->rootRenderLayer()));
    // The editor's lookup returns the player's own movie layer, because both visualizations belong
    // to the same object. A change made to that layer for one of them is therefore seen by the
    // other.
    EXPECT_EQ(editor->renderLayerForIdentifier("KXMovieRenderLayerIdentifier"), movie);
}

TEST(MovieObjectVisualization, TheMovieGroupHoldsTheEffectThenTheControllerBarAndHitTestingDropsTheShadow)
{
    plat::AutoreleasePool pool;
    auto object = KXUserObject::defaultObject<KXMovieObject>();
    // The movie object hands out these visualizations itself.
    EXPECT_TRUE(
        plat::objectCast<KXMovieObjectVisualization>(object->queryQuorInterface(KXPlayerVisualization::protocol())));
    // The object must pick the hit-testing class by the interface asked for, since the plain movie
    // visualization would pass the check before this one but fail here.
    EXPECT_TRUE(plat::objectCast<KXHitTestingMovieObjectVisualization>(
        object->queryQuorInterface(KXPlayerHitTestingVisualization::protocol())));

    // The player's tree: show/hide, shadow and opacity, then the movie group.
    auto player = visualizationOf(object.get(), KXPlayerVisualization::protocol());
    auto playerRenderer = player->queryRenderer();
    EXPECT_TRUE(plat::objectCast<KXShowHideTransitionRenderLayer>(playerRenderer->rootRenderLayer()));
    EXPECT_TRUE(player->renderLayerForIdentifier("KXShadowAndOpacityRenderLayerIdentifier"));
    KXRenderLayer* playerGroup = player->renderLayerForIdentifier("KXMovieGroupRenderLayerIdentifier");
    ASSERT_TRUE(playerGroup);
    // Order matters: the effect is at index 0 and the bar at index 1. The extra parentheses keep
    // the preprocessor from splitting the braced list at its comma into further macro arguments.
    EXPECT_EQ(
        rolesOf(playerGroup), (std::vector<std::string> { KXEffectRenderLayerRole, KXMovieControllerRenderLayerRole }));

    auto hits = visualizationOf(object.get(), KXEditorHitTestingVisualization::protocol());
    auto renderer = hits->queryRenderer();
    KXRenderLayer* root = renderer->rootRenderLayer();
    // The root is dereferenced throughout the rest of this part, so a missing one ends the test.
    ASSERT_TRUE(root);
    // The editor's hit testing: the movie group is the whole tree (no shadow, no show/hide).
    EXPECT_EQ(root, hits->renderLayerForIdentifier("KXMovieGroupRenderLayerIdentifier"));
    EXPECT_EQ(rolesOf(root), (std::vector<std::string> { KXEffectRenderLayerRole, KXMovieControllerRenderLayerRole }));
    EXPECT_TRUE(plat::objectCast<KXMovieControllerRenderLayer>(root->renderSublayerAtIndex(1)));
    // As with the movie layer in the player's tree, the identifier and the index must lead to one
    // and the same layer.
    EXPECT_EQ(root->renderSublayerAtIndex(1), hits->renderLayerForIdentifier("KXMovieControllerRenderLayerIdentifier"));
    EXPECT_EQ(rolesOf(root->renderSublayerAtIndex(0)), std::vector<std::string> { KXEffectContentRenderLayerRole });
    // The two indexes are the effect and the controller bar. The group has to give both the same
    // flags, so a sublayer added to it needs a decision on each flag too.
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(root->rootFlagOfRenderSublayerAtIndex(i));
        EXPECT_TRUE(root->transparencyLayerRequirementAdditionFlagOfRenderSublayerAtIndex(i));
    }

    // The player's hit testing can hide the movie: a show/hide layer of its own.
    auto playerHits = visualizationOf(object.get(), KXPlayerHitTestingVisualization::protocol());
    // Only the player's variant may be hidden. The editor's returns false, which agrees with its
    // tree starting directly at the movie group.
    EXPECT_TRUE(playerHits->canBeHidden());
    EXPECT_FALSE(hits->canBeHidden());
    // With empty options the identifier is the usual show/hide name plus a hit-testing suffix. The
    // suffix keeps this layer apart from one looked up under the plain name.
    EXPECT_EQ(playerHits->showHideTransitionRenderLayerIdentifierForVisualizationOptions({}),
        "KXShowHideTransitionRenderLayerIdentifier-KXHitTestingVisualization");
}

} // namespace
