// The layers around an object's own layers that the effects make: the show/hide transition
// layer, the effect layer and its placeholder. The optional-layers visualization asks for them
// here; the effects install their makers when the library loads.
#pragma once

#include "deckcore/render/KXGenericGroupRenderLayer.h"

#include <string>

// The role of an effect layer's content (the object's own layers) among its sublayers.
inline constexpr const char* KXEffectContentRenderLayerRole = "KXEffectContentRenderLayerRole";

struct KXEffectLayerMakers {
    // The suffix that keeps an effect layer of each effect kind apart ("-CoreImage",
    // "-QuickTime" or none).
    std::string (*effectKindIdentifierSuffix)(plat::Object* object) = nullptr;
    plat::Ref<KXRenderLayer> (*makeShowHideTransitionLayer)(plat::Object* object) = nullptr;
    // Whether `layer` is a show/hide transition layer; it then draws `content`.
    bool (*setShowHideTransitionContent)(KXRenderLayer* layer, KXRenderLayer* content) = nullptr;
    plat::Ref<KXRenderLayer> (*makeEffectLayer)(plat::Object* object) = nullptr;
    plat::Ref<KXRenderLayer> (*makeEffectPlaceholderLayer)(plat::Object* object) = nullptr;
};

void KXSetEffectLayerMakers(const KXEffectLayerMakers& makers);
// Without installed makers every maker is null: no layer is made and no suffix added.
const KXEffectLayerMakers& KXInstalledEffectLayerMakers();
