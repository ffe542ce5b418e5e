// The picture layers that objects of other kinds draw with: a card's background is drawn by the
// generic image layer, a headline's glyph outlines by the generic vector layer. The pictures
// install the makers when the library loads.
#pragma once

#include "deckcore/render/KXRenderLayer.h"

struct KXPictureLayerMakers {
    // The generic image layer of the object's image attributes.
    plat::Ref<KXRenderLayer> (*makeImageLayer)(plat::Object* object, int32_t cachingPolicy) = nullptr;
    // The generic vector layer (filled, then stroked) of the object's vector attributes.
    plat::Ref<KXRenderLayer> (*makeVectorLayer)(plat::Object* object) = nullptr;
};

void KXSetPictureLayerMakers(const KXPictureLayerMakers& makers);
// Without installed makers every maker is null: no layer is made.
const KXPictureLayerMakers& KXInstalledPictureLayerMakers();
