// Serves KXEditableImageAttributes and KXEditableImageMediaAttributes for a node from its
// editable-image unit; where the image lies comes from the node's KXImageRectSubattributes, so a
// node that does not answer those gets no implementation. Made by the node's interface query
// through the unit's implementation class; it keeps what the node holds for the role (the unit's
// proxy), so it follows a replaced unit.
#pragma once

#include "deckcore/model/KXEditableImageAttributes.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

class KXNode;
class KXEditableImageNodeUnit;

class KXEditableImageAttributesImplementation : public KXWeaklyReferencedObject,
                                                public KXNodeUnitBasedQuorImplementationCreating,
                                                public KXEditableImageAttributes,
                                                public KXEditableImageMediaAttributes {
    QUOR_OBJECT(KXEditableImageAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null unless `unit` is (or stands for) an editable-image unit and the node answers
    // KXImageRectSubattributes.
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);

    KXEditableImageAttributesImplementation(plat::Object* unit, KXNode* node, KXImageRectSubattributes* rect);

    KXNode* node() const { return node_.get(); }
    KXEditableImageNodeUnit* nodeUnit() const;
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    bool hasImage() override;
    plat::Object* queryImageWithRequiredProtocols(std::initializer_list<const plat::Protocol*> required) override;
    void beginEditImageContinuously() override;
    void endEditImageContinuously() override;
    void beginEditImage(plat::Object* image) override;
    void beginEditImageInRect(plat::Object* image, const plat::Rect& rect) override;
    void endEditImage() override;
    plat::Rect imageRect() override { return imageRect_ ? imageRect_->imageRect() : plat::Rect(); }
    KXNewMedia* editableImageMedia() override;
    void setEditableImageMedia(KXNewMedia* media) override;

protected:
    ~KXEditableImageAttributesImplementation() override;

private:
    plat::Ref<KXNode> node_;
    plat::Ref<plat::Object> unit_;
    // Answered by the node (held through node_).
    KXImageRectSubattributes* imageRect_ = nullptr;
};
