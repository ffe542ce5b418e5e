// The stored state of an image object: the original picture and the picture with an effect
// applied (each a KXImage value owned by this data), the border, highlighting, where the
// picture sits in the object's bounds, the initial clip paths, and the legacy storing that also
// writes the picture the way older versions read it.
//
// Loading accepts every stored form versions have written: the original picture's UID is the
// first present of "originalMediaUIDPost670Format", "originalMediaUID", "effectedMediaUID" (then
// no effected picture is loaded) and the "imageUID" inside "image"; an effected picture equal to
// the original one is dropped. Storing writes both forms.
//
// The data passes its pictures' change reports and undo-manager requests to the object that
// uses it (nothing while none does); it records no undo and posts nothing itself.
#pragma once

#include "deckcore/model/KXImage.h"
#include "deckcore/model/KXShadowedObjectData.h"
#include "deckcore/pictures/KXCroppedImageLegacyStoring.h"
#include "deckcore/util/graphics/KXGraphicsDelegate.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Path.h"

class KXImageObjectData : public KXShadowedObjectData,
                          public KXGraphicsDelegate,
                          public KXCroppedImageLegacyStoringOwner {
    QUOR_OBJECT(KXImageObjectData, KXShadowedObjectData)
public:
    KXImageObjectData();

    KXImage* originalImage() const { return originalImage_.get(); }
    void setOriginalImage(KXImage* image);
    KXImage* effectedImage() const { return effectedImage_.get(); }
    void setEffectedImage(KXImage* image);
    // The effected picture when it has media, else the original one.
    KXImage* currentImage() const;

    // The current picture's media UID; the setter does nothing (older readers' key).
    KXUID* originalMediaUID() const { return currentImage()->imageUID(); }
    void setOriginalMediaUID(KXUID*) { }
    KXUID* originalMediaUIDPost670Format() const { return originalImage_->imageUID(); }
    void setOriginalMediaUIDPost670Format(KXUID* uid) { originalImage_->setQuorImageUID(uid); }
    KXUID* effectedMediaUID() const { return effectedImage_->imageUID(); }
    void setEffectedMediaUID(KXUID* uid) { effectedImage_->setQuorImageUID(uid); }

    // The legacy storing when the object using the data has an effect of its own, else null.
    KXCroppedImageLegacyStoring* image();
    KXCroppedImageLegacyStoring* croppedImageLegacyStoring();
    KXNewMedia* legacyCroppedImageMedia() { return croppedImageLegacyStoring()->legacyCroppedImageMedia(); }
    void setLegacyCroppedImageMedia(KXNewMedia* media)
    {
        croppedImageLegacyStoring()->setLegacyCroppedImageMedia(media);
    }

    bool isBordered() const { return bordered_; }
    void setBordered(bool flag) { bordered_ = flag; }
    float borderWidth() const { return borderWidth_; }
    void setBorderWidth(float width) { borderWidth_ = width; }
    // Black on the first read when unset, and kept.
    plat::Color* borderColor();
    void setBorderColor(plat::Color* color) { borderColor_ = color; }
    bool canBeHighlighted() const { return canBeHighlighted_; }
    void setCanBeHighlighted(bool flag) { canBeHighlighted_ = flag; }
    bool canRestoreToInitialClipPaths() const { return canRestoreClipPaths_; }
    void setCanRestoreToInitialClipPaths(bool flag) { canRestoreClipPaths_ = flag; }
    // Null leaves the flag alone.
    void setCanRestoreClipPathsNumber(const plat::Value& number);

    // The older form of the object's outline: the object turns them into clip paths.
    plat::BezierPath* borderPath() const { return borderPath_.get(); }
    void setBorderPath(plat::BezierPath* path) { borderPath_ = path; }
    plat::BezierPath* relativeBorderPath() const { return relativeBorderPath_.get(); }
    void setRelativeBorderPath(plat::BezierPath* path) { relativeBorderPath_ = path; }
    const std::vector<plat::Ref<plat::Path>>& initialClipPaths() const { return initialClipPaths_; }
    void setInitialClipPaths(std::vector<plat::Ref<plat::Path>> paths) { initialClipPaths_ = std::move(paths); }
    plat::Value binaryInitialClipPaths() const;
    void setBinaryInitialClipPaths(const plat::Value& array);

    // The picture's place relative to the bounds; the zero rectangle reads (and is kept) as the
    // unit rectangle.
    plat::Rect relativeImageRect();
    void setRelativeImageRect(plat::Rect rect) { relativeImageRect_ = rect; }
    std::string relativeImageRectAsString();
    void setRelativeImageRectAsString(const std::string& text);

    // KXGraphicsDelegate, for the two pictures.
    void quorVisualAttributesChanged(KXGraphics* graphics) override;
    plat::UndoManager* undoManagerForGraphics(KXGraphics* graphics) override;
    // KXCroppedImageLegacyStoringOwner.
    KXNode* imageObjectForLegacyImageStoring(KXCroppedImageLegacyStoring* storing) override;
    KXNewMedia* currentImageMediaForLegacyImageStoring() override { return currentImage()->media(); }

    void didAddOwningObjectToDocument(KXUserObject* object) override;
    void willRemoveOwningObjectFromDocument(KXUserObject* object) override;

    // Older stored forms are read by the initialiser of the class record: loading in place
    // would skip them.
    bool canBeExtraPostLoaded() const override { return false; }
    // `stored` rewritten to the current form (see above).
    static plat::Value currentFormOfStoredDictionary(const plat::Value& stored);
    // Drops an effected picture that is the original one.
    void dropEffectedImageEqualToOriginal();

    plat::Dictionary nodeDataKeysToNodeKeysMap() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXImageObjectData() override;

private:
    plat::Ref<KXImage> originalImage_;
    plat::Ref<KXImage> effectedImage_;
    plat::Ref<KXCroppedImageLegacyStoring> legacyStoring_;
    bool bordered_ = false;
    plat::Ref<plat::Color> borderColor_;
    float borderWidth_ = 0;
    plat::Rect relativeImageRect_;
    plat::Ref<plat::BezierPath> borderPath_;
    plat::Ref<plat::BezierPath> relativeBorderPath_;
    std::vector<plat::Ref<plat::Path>> initialClipPaths_;
    bool canRestoreClipPaths_ = false;
    bool canBeHighlighted_ = false;
};
