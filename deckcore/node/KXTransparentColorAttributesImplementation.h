// Serves KXTransparentColorAttributes for a node from its transparent colour unit: the getters and
// setters go to the unit (its setters are undoable and announced). Made by the node's interface
// query through the unit's implementation class; it registers itself as the node's cached
// implementation of the interface until it is freed.
//
// It keeps what the node holds for the role (the unit's proxy), so it follows a replaced unit.
#pragma once

#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

class KXNode;
class KXTransparentColorNodeUnit;

class KXTransparentColorAttributesImplementation : public KXWeaklyReferencedObject,
                                                   public KXNodeUnitBasedQuorImplementationCreating,
                                                   public KXTransparentColorAttributes {
    QUOR_OBJECT(KXTransparentColorAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null unless `unit` is (or stands for) a transparent colour unit.
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);

    KXTransparentColorAttributesImplementation(plat::Object* unit, KXNode* node);

    KXNode* node() const { return node_.get(); }
    // The unit behind what the node holds for the role; null once it holds none.
    KXTransparentColorNodeUnit* nodeUnit() const;
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    bool isTransparentColorEnabled() const override;
    plat::Color* transparentColor() const override;
    double hueTolerance() const override;
    double chromaTolerance() const override;
    double lightnessTolerance() const override;
    // Null: objects that keep an image with the colour removed answer it themselves.
    plat::PlatformImage* cachedImage() override { return nullptr; }

    void setTransparentColorEnabled(bool enabled) override;
    void setTransparentColor(plat::Color* color) override;
    void setHueTolerance(double tolerance) override;
    void setChromaTolerance(double tolerance) override;
    void setLightnessTolerance(double tolerance) override;

protected:
    ~KXTransparentColorAttributesImplementation() override;

private:
    plat::Ref<KXNode> node_;
    plat::Ref<plat::Object> unit_;
};
