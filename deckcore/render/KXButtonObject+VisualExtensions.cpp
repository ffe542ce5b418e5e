#include "deckcore/render/KXButtonObject+VisualExtensions.h"

// The button's shape layer and silhouette come with its visualization; until then the general
// silhouette serves.
const plat::Class* KXButtonObjectShapeRenderLayerClass() { return nullptr; }
plat::Ref<plat::PlatformImage> KXButtonObjectShapeImageWithSize(KXButtonObject*, plat::Size) { return {}; }
