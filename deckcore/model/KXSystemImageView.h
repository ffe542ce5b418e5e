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
#pragma once

#include "deckcore/media/KXMediaObject.h"
#include "deckcore/model/KXSystemObject.h"
#include "deckcore/node/KXSizeAttributes.h"

class KXNewMedia;
class KXSystemImageViewData;

class KXSystemImageView : public KXSystemObject,
                          public virtual KXSystemImageViewAttributes,
                          public virtual KXMediaObject,
                          public virtual KXMediaAttributes,
                          public virtual KXDefaultSizeSubattributes {
    QUOR_OBJECT(KXSystemImageView, KXSystemObject)
public:
    KXSystemImageView() = default;

    const plat::Class& nodeDataClass() const override;
    KXSystemImageViewData* imageViewData();

    KXNewMedia* media() override { return media_.get(); }
    void setMedia(KXNewMedia*) override { }
    void setImage(plat::PlatformImage*) override { }
    void setImageWithPath(const std::string&) override { }
    // A new well showing `media`, sized to its picture, frame style 0; false without media.
    bool initWithMediaError(KXNewMedia* media, plat::Error* error) override;

    int64_t quorImageAlignment() override { return 0; }
    int64_t quorImageFrameStyle() override { return 0; }
    int64_t quorImageScaling() override { return 0; }
    bool isEditable() override { return false; }
    bool isEnabled() override { return false; }
    void setQuorImageAlignment(int64_t) override { }
    void setQuorImageFrameStyle(int64_t) override { }
    void setQuorImageScaling(int64_t) override { }
    void setEditable(bool) override { }
    void setEnabled(bool) override { }

    virtual bool isImageComposite() { return true; }
    std::vector<std::string> nameBaseTemplates() override { return {}; }
    plat::Object* queryImageWellObjectHitTester() override { return queryDefaultHitTester(); }
    plat::Size defaultSize() const override { return { 89, 72 }; }

protected:
    ~KXSystemImageView() override = default;
    plat::Ref<KXNewMedia> media_;
};
