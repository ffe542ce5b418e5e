// Serves KXMutableClipPathsAttributes for a node from its clip-paths unit: paths in object
// coordinates become relative ones through the inverse of (width, 0, 0, height, 0, 0) of the
// node's size (used uninverted when a side is 0). Made by the node's interface query through the
// unit's implementation class; null for a node without KXSizeAttributes.
#pragma once

#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

class KXNode;
class KXMutableClipPathsNodeUnit;
class KXSizeAttributes;

class KXMutableClipPathsAttributesImplementation : public KXWeaklyReferencedObject,
                                                   public KXNodeUnitBasedQuorImplementationCreating,
                                                   public KXMutableClipPathsAttributes {
    QUOR_OBJECT(KXMutableClipPathsAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null unless `unit` is (or stands for) a clip-paths unit and the node has a size.
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);

    KXMutableClipPathsAttributesImplementation(plat::Object* unit, KXNode* node, KXSizeAttributes* size);

    KXNode* node() const { return node_.get(); }
    KXMutableClipPathsNodeUnit* nodeUnit() const;
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    std::vector<plat::Ref<plat::BezierPath>> clipPaths() override;
    void addRelativeCropPathTransform(plat::BezierPath* path, const plat::AffineTransform* transform) override;
    void addObjectCropPathTransform(plat::BezierPath* path, const plat::AffineTransform* transform) override;
    void addRelativeClipPath(plat::BezierPath* path) override;
    void addRelativeClipPathTransform(plat::BezierPath* path, const plat::AffineTransform* transform) override;
    void addObjectClipPath(plat::BezierPath* path) override;
    void addObjectClipPathTransform(plat::BezierPath* path, const plat::AffineTransform* transform) override;
    void applyPathsAffineTransform(const plat::AffineTransform& transform) override;
    void removeNonInitialClipPaths() override;
    void removeAllClipPaths() override;
    void setAllClipPathsAsInitial() override;
    plat::AffineTransform relativeToObjectAffineTransform() override;

protected:
    ~KXMutableClipPathsAttributesImplementation() override;

private:
    plat::AffineTransform objectToRelativeTransform(const plat::AffineTransform* transform);

    plat::Ref<KXNode> node_;
    plat::Ref<plat::Object> unit_;
    KXSizeAttributes* size_;
    plat::Ref<plat::Object> sizeImplementation_;
};
