// Serves KXBrushMutableAttributes and KXGenericSolidColorAttributes for a node from its brush
// unit's settings: the name is empty (and not set), the colour is "drawColor", the thickness the
// width of "size". `setBrushColor` ("ChangeBrushColor") and `setBrushThickness`
// ("ChangeBrushThickness", the aspect of the size kept, the strokes' card place kept) are
// undoable through the settings wrapper; the solid colour is the brush colour.
#pragma once

#include "deckcore/model/KXTextObjectAttributes.h"
#include "deckcore/model/KXVectorBrushAttributes.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

// The setting that tells the brush whether to pad its colour (NO for a pattern colour).
inline constexpr const char* kToolPaddingKey = "padding";

class KXNode;
class KXVectorBrushNodeUnit;
class BTToolSettingsSerialization;

class KXBrushAttributesImplementation : public KXWeaklyReferencedObject,
                                        public KXNodeUnitBasedQuorImplementationCreating,
                                        public KXBrushMutableAttributes,
                                        public KXGenericSolidColorAttributes {
    QUOR_OBJECT(KXBrushAttributesImplementation, KXWeaklyReferencedObject)
public:
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);
    KXBrushAttributesImplementation(plat::Object* unit, KXNode* node);

    KXNode* node() const { return node_.get(); }
    KXVectorBrushNodeUnit* nodeUnit() const;
    BTToolSettingsSerialization* toolSettingsWrapper() const;
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    std::string brushName() override { return {}; }
    void setBrushName(const std::string&) override { }
    double brushThickness() override;
    void setBrushThickness(double thickness) override;
    plat::Ref<plat::Color> brushColor() override;
    void setBrushColor(plat::Color* color) override;

    plat::Ref<plat::Color> quorSolidColor() override { return brushColor(); }
    void setQuorSolidColor(plat::Color* color) override { setBrushColor(color); }
    void setQuorDroppedSolidColor(plat::Color* color) override { setBrushColor(color); }

protected:
    ~KXBrushAttributesImplementation() override;

private:
    plat::Ref<KXNode> node_;
    plat::Ref<plat::Object> unit_;
};
