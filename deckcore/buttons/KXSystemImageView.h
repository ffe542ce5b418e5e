// The image well card object: one picture from the document's media, shown with the platform's
// alignment, frame style and scaling (node data KXSystemImageViewData, template
// "VisualSystemImageView", which keeps the media's UID; a new image well is drop-off-only).
//
// `initWithMediaError` sizes the well to the picture with frame style 0; the picture is put into
// the view lazily, on the first drawing. Setters, undoable in the common form:
// `setQuorImageAlignment` ("Change Image Alignment"), `setQuorImageFrameStyle` ("Image Frame
// Style"), `setQuorImageScaling` ("Image Scaling"), `setEditable` and `setEnabled` (both "Change
// Editabling"). The player item is a plain canvas item (KXInteractiveImageViewObject). No
// placeholder view; composite image; default size 89 × 72; no name templates.
//
// Storing: the node data keeps the well's state; the well stores nothing of its own but loads
// "editable" and "enabled" through the undoable setters, "imageAlignment", "imageFrameStyle" and
// "imageScaling" through the plain ones. "imageName" is accepted and dropped: a well shows media
// by UID only.
#pragma once

#include "deckcore/controls/KXSystemControlAttributes.h"
#include "deckcore/controls/KXSystemObject.h"
#include "deckcore/media/KXMediaObject.h"
#include "deckcore/node/KXMediaUIDAttribute.h"
#include "deckcore/node/KXSizeAttributes.h"

class KXNewMedia;
class KXSystemImageViewData;

class KXSystemImageView : public KXSystemObject,
                          public virtual KXSystemImageViewAttributes,
                          public virtual KXMediaObject,
                          public virtual KXMediaAttributes,
                          public virtual KXMediaUIDAttribute,
                          public virtual KXDefaultSizeSubattributes {
    QUOR_OBJECT(KXSystemImageView, KXSystemObject)
public:
    KXSystemImageView() = default;

    const plat::Class& nodeDataClass() const override;
    KXSystemImageViewData* imageViewData();

    KXNewMedia* media() override;
    void setMedia(KXNewMedia* media) override;
    void setImage(plat::PlatformImage* image) override;
    void setImageWithPath(const std::string& path) override;
    // The live view, given the media's picture when it shows none yet.
    plat::Object* quorSystemView() override;
    // The node data's UID: the media the well shows, which saving keeps with the stack.
    KXUID* mediaUID() override;
    // A new well showing `media`, sized to its picture, frame style 0; false without media.
    bool initWithMediaError(KXNewMedia* media, plat::Error* error) override;

    int64_t quorImageAlignment() override;
    int64_t quorImageFrameStyle() override;
    int64_t quorImageScaling() override;
    bool isEditable() override;
    bool isEnabled() override;
    void setQuorImageAlignment(int64_t value) override;
    void setQuorImageFrameStyle(int64_t value) override;
    void setQuorImageScaling(int64_t value) override;
    void setEditable(bool flag) override;
    void setEnabled(bool flag) override;
    // The node data's values, written without undo or notification.
    int64_t imageAlignment() { return quorImageAlignment(); }
    int64_t imageFrameStyle() { return quorImageFrameStyle(); }
    int64_t imageScaling() { return quorImageScaling(); }
    void setImageAlignment(int64_t value);
    void setImageFrameStyle(int64_t value);
    void setImageScaling(int64_t value);
    void didCreateSystemView() override;

    virtual bool isImageComposite() { return true; }
    std::vector<std::string> nameBaseTemplates() override { return {}; }
    // The localized "KXHTML5UnsupportedFeatureImageWell" of the strings table "Export" (empty
    // when missing).
    std::string HTML5UnsupportedFunctionalityDescription() override;
    plat::Object* queryImageWellObjectHitTester() override { return queryDefaultHitTester(); }
    // A plain canvas item (KXInteractiveImageViewObject): the well's view is never embedded.
    plat::Object* queryInteractivePlayerItem() override;
    plat::Size defaultSize() const override { return { 89, 72 }; }

    // "editable", "enabled", "imageAlignment", "imageFrameStyle", "imageName", "imageScaling".
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXSystemImageView() override = default;
    plat::Ref<KXNewMedia> media_;
};
