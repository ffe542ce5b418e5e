// Serves KXVectorBrushAttributes for a node from its brush unit: the tool bounds, the tool, the
// touches and the renderer.
#pragma once

#include "deckcore/model/KXVectorBrushAttributes.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

class KXNode;
class KXVectorBrushNodeUnit;

class KXVectorBrushAttributesImplementation : public KXWeaklyReferencedObject,
                                              public KXNodeUnitBasedQuorImplementationCreating,
                                              public KXVectorBrushAttributes {
    QUOR_OBJECT(KXVectorBrushAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null unless `unit` is (or stands for) a brush unit.
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);
    KXVectorBrushAttributesImplementation(plat::Object* unit, KXNode* node);

    KXNode* node() const { return node_.get(); }
    KXVectorBrushNodeUnit* nodeUnit() const;
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    plat::Rect quorToolBoundingRect() override;
    BTBrushTool* quorTool() override;
    BTBrushTouchProvider* quorTouchProvider() override;
    KXBrushRenderer* brushRenderer() override;

protected:
    ~KXVectorBrushAttributesImplementation() override;

private:
    plat::Ref<KXNode> node_;
    plat::Ref<plat::Object> unit_;
};
