// The preview view that draws objects as the editor shows them (their editor visualization).
#pragma once

#include "deckcore/render/KXUserObjectPreviewView.h"

class KXUserObjectInEditorPreviewView : public KXUserObjectPreviewView {
    QUOR_OBJECT(KXUserObjectInEditorPreviewView, KXUserObjectPreviewView)
public:
    static plat::Ref<KXUserObjectInEditorPreviewView> create(plat::Rect frame);

    plat::Ref<KXGenericRenderer> retrieveRendererFromObject(plat::Object* object) const override;

    KXUserObjectInEditorPreviewView() = default;

protected:
    ~KXUserObjectInEditorPreviewView() override = default;
};
