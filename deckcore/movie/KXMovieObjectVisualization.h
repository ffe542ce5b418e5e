// The visualizations of movie objects. Around the optional layers every card object has, a movie
// object's tree is, from the outside in:
//
//   show/hide transition → shadow and opacity → movie group ( effect → movie frame,
//                                                              controller bar )
//
// The movie group ("KXMovieGroupRenderLayerIdentifier") holds first the effect layer with the
// movie's frame layer as its content (role "KXEffectRenderLayerRole"), then the controller bar's
// layer (role "KXMovieControllerRenderLayerRole"), so that the bar is drawn over the movie's
// effects but inside its shadow and opacity. The bar's layer is left out for an object that
// cannot have one; the whole tree is nil without the group or the frame.
//
// The hit-testing visualization has no shadow-and-opacity layer (the movie group is its content)
// and its own show/hide layer, none in the editor's hit testing.
#pragma once

#include "deckcore/render/KXObjectVisualizations.h"

inline constexpr const char* KXMovieControllerRenderLayerRole = "KXMovieControllerRenderLayerRole";

class KXMovieObjectVisualization : public KXGenericOptionalLayersVisualization {
    QUOR_OBJECT(KXMovieObjectVisualization, KXGenericOptionalLayersVisualization)
public:
    using KXGenericOptionalLayersVisualization::KXGenericOptionalLayersVisualization;

    // The movie's frame layer (KXGenericCoreVideoMovieRenderLayer), the movie group (a plain
    // group layer) and the controller bar's layer (KXMovieControllerRenderLayer).
    virtual plat::Ref<KXRenderLayer> precreateMovieRenderLayerForVisualizationOptions(const plat::Value& options);
    virtual plat::Ref<KXRenderLayer> precreateMovieGroupRenderLayerForVisualizationOptions(const plat::Value& options);
    virtual plat::Ref<KXRenderLayer> precreateMovieControllerRenderLayerForVisualizationOptions(
        const plat::Value& options);

    plat::Ref<KXRenderLayer> expandedEffectRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;
    plat::Ref<KXRenderLayer> expandedShadowAndOpacityRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXMovieObjectVisualization() override = default;
};

class KXHitTestingMovieObjectVisualization : public KXMovieObjectVisualization {
    QUOR_OBJECT(KXHitTestingMovieObjectVisualization, KXMovieObjectVisualization)
public:
    using KXMovieObjectVisualization::KXMovieObjectVisualization;

    bool canBeHidden() override;
    std::string showHideTransitionRenderLayerIdentifierForVisualizationOptions(const plat::Value& options) override;
    plat::Ref<KXRenderLayer> expandedShowHideTransitionRenderLayerSubtreeWithVisualizationOptions(
        const plat::Value& options) override;

protected:
    ~KXHitTestingMovieObjectVisualization() override = default;
};

// What a movie object hands out for a visualization interface: an autoreleased new
// KXMovieObjectVisualization for the plain, editor, object-list palette and player interfaces,
// a KXHitTestingMovieObjectVisualization for the three hit-testing ones, null for any other.
plat::Object* KXNewMovieObjectVisualizationForInterface(plat::Object* movieObject, const plat::Protocol& interface);
