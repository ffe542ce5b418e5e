// The preview view that draws objects as the object-list palette shows them (their palette visualization).
#pragma once

#include "deckcore/render/KXUserObjectPreviewView.h"

class KXObjectListPalettePreviewView : public KXUserObjectPreviewView {
    QUOR_OBJECT(KXObjectListPalettePreviewView, KXUserObjectPreviewView)
public:
    static plat::Ref<KXObjectListPalettePreviewView> create(plat::Rect frame);

    plat::Ref<KXGenericRenderer> retrieveRendererFromObject(plat::Object* object) const override;

    KXObjectListPalettePreviewView() = default;

protected:
    ~KXObjectListPalettePreviewView() override = default;
};
