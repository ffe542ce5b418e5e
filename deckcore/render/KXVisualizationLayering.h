// The visualization interfaces: what a model object hands out, through queryQuorInterface, for
// the way a view shows it (editor, player, palette, hit testing). Visualizations that build
// render-layer trees adopt KXVisualizationLayering.
#pragma once

#include "deckcore/node/KXVisualization.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

class KXIndexPath;
class KXRenderLayer;

// Option keys of a renderer.
inline constexpr const char* KXSubobjectsOnlyVisualizationOption = "KXSubobjectsOnlyVisualizationOption";
// An array of the sub-objects left out.
inline constexpr const char* KXIgnoredSubobjectsVisualizationOption = "KXIgnoredSubobjectsVisualizationOption";

class KXEditorVisualization : public virtual KXVisualization {
public:
    QUOR_PROTOCOL_DECL()
};
class KXObjectListPaletteVisualization : public virtual KXEditorVisualization {
public:
    QUOR_PROTOCOL_DECL()
};
class KXPlayerVisualization : public virtual KXVisualization {
public:
    QUOR_PROTOCOL_DECL()
};
class KXHitTestingVisualization : public virtual KXVisualization {
public:
    QUOR_PROTOCOL_DECL()
};
class KXEditorHitTestingVisualization : public virtual KXHitTestingVisualization {
public:
    QUOR_PROTOCOL_DECL()
};
class KXPlayerHitTestingVisualization : public virtual KXHitTestingVisualization {
public:
    QUOR_PROTOCOL_DECL()
};

class KXVisualizationLayering : public virtual KXVisualization {
public:
    QUOR_PROTOCOL_DECL()
    // The root of a complete tree for the options (null when the object shows nothing).
    virtual plat::Ref<KXRenderLayer> buildRenderLayerTreeWithVisualizationOptions(const plat::Value& options) = 0;
    // Grafts this object's tree into the layer at `path` of a parent tree; answers the path.
    virtual plat::Ref<KXIndexPath> expandRenderLayerTreeWithRootFromRenderLayerAtPath(
        KXRenderLayer* root, KXIndexPath* path, const plat::Value& options)
        = 0;
};
