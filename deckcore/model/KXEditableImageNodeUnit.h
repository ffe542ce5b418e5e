// The unit that holds an editable picture (a card's painted background, role "Editable
// Background"): the painting tools edit it in place, undo works by rectangle snapshots of the
// picture's own undoer, and the picture is stored as a media item named by "mediaUID".
//
// The picture is any Paintkit image object; a placeholder (KXPlaceholderImage, the card's
// unpainted background) is never turned into media, so nothing is stored for it. The media item
// is dropped at every change of the picture and made again from it (PNG) the next time it is
// asked for outside an edit: that is how a painted picture reaches storage. A stored unit gets
// its media UID at load and reads its picture from the media on first use.
//
// Edits (see KXEditableImageAttributes.h): `beginEditImageInRect` with the picture itself edits
// in place (the picture's undoer snapshots `rect` first); with another image, that image
// replaces the picture, and undo puts the old picture back. Each edit is announced as kind 1 and
// kind 2 of KXImageAttribute with the changed rectangle under "KXChangedImageRect". Without an
// undo manager the edits are announced and nothing is registered.
//
// The unit is the delegate of its picture's undoer, so undo and redo of pixels reach the node's
// undo manager and are announced like edits. Main thread only.
#pragma once

#include "deckcore/model/KXEditableImageAttributes.h"
#include "deckcore/node/KXNodeUnit.h"
#include "paintkit/core/BTMutableCGImageUndoer.h"

class BTCGBitmapLayer;
class BTCGImage;
class BTCocoaImage;
class KXNewMedia;
namespace plat {
class PlatformImage;
}

// The role of a card's painted background.
inline constexpr const char* KXEditableBackgroundUnitRole = "Editable Background";

class KXEditableImageNodeUnit : public KXNodeUnit, public BTImageUndoerDelegate {
    QUOR_OBJECT(KXEditableImageNodeUnit, KXNodeUnit)
public:
    KXEditableImageNodeUnit() = default;

    // MARK: The picture and its media
    bool hasImage() const { return image_ || media_ || mediaUID_; }
    // Read from the media on first use (one unit is one pixel); null without either.
    plat::Object* image();
    // Replaces the picture without undo or announcement (a card's placeholder, loading, tests).
    void setImage(plat::Object* image);
    // A platform image showing the picture, when it can draw into the current context.
    plat::Ref<plat::PlatformImage> NSImage();
    // The picture as a media item, made on demand (see above).
    KXNewMedia* media();
    KXUID* mediaUID();
    // The UID of the media, resolved through the shared media accessor; an item that yields no
    // picture counts as none. The picture object itself does not change.
    void setMediaUID(KXUID* uid);
    void setEditableImageMedia(KXNewMedia* media);
    std::vector<plat::Ref<KXUID>> mediaUIDs() const override;

    // MARK: Edits
    plat::Object* queryImageWithRequiredProtocols(std::initializer_list<const plat::Protocol*> required);
    void beginEditImage(plat::Object* image);
    void beginEditImageInRect(plat::Object* image, const plat::Rect& rect);
    void endEditImage();
    void beginEditImageContinuously() { isUndoGroupingScheduled_ = true; }
    void endEditImageContinuously();
    bool isImageBeingEdited() const { return isImageBeingEdited_; }

    // A new bitmap (device RGB, 8 bits, premultiplied alpha first, rows of 4 x width rounded up
    // to 16 bytes, the size rounded up) holding a copy of the picture; null when none can be made.
    static plat::Ref<BTCGBitmapLayer> bitmapLayerForCocoaImage(BTCocoaImage* image);
    static plat::Ref<BTCGBitmapLayer> bitmapLayerForCGImage(BTCGImage* image);

    // MARK: The undoer's delegate (only the unit's own undoer is served)
    plat::Object* prepareUndoForImageUndoerWithInvocationTarget(plat::Object* undoer, plat::Object* target) override;
    void imageUndoerWillChangeImageInRect(plat::Object* undoer, const plat::Rect& rect) override;
    void imageUndoerDidChangeImageInRect(plat::Object* undoer, const plat::Rect& rect) override;
    void registerUndoForImageUndoerWithTargetSelectorObject(
        plat::Object* undoer, plat::Object* target, plat::Sel selector, const plat::Value& object) override;

    // MARK: The unit interface
    // {KXImageAttribute}.
    plat::Ref<NSEProtocolSet> attributes() const override;
    // KXEditableImageAttributes and KXEditableImageMediaAttributes, served by
    // KXEditableImageAttributesImplementation.
    plat::Ref<NSEProtocolSet> implementedQuorInterfaces() const override;
    bool implementsQuorInterface(const plat::Protocol& interface) const override;
    const plat::Class* quorImplementationClassForQuorInterface(const plat::Protocol& interface) const override;
    // "UID", "mediaUID".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    // A new unit: a placeholder picture is shared as the same object; any other picture reaches
    // the copy as its media UID.
    plat::Ref<plat::Object> copyObject() const override;

protected:
    ~KXEditableImageNodeUnit() override = default;

private:
    plat::Value changeInfo(const plat::Rect& rect) const;
    void setEditedImage(plat::Object* image, plat::Object* undoer, plat::Value willInfo, plat::Value didInfo);
    void endOpenUndoGroup();
    void dropMedia();

    plat::Ref<plat::Object> image_;
    plat::Ref<plat::Object> imageUndoer_;
    plat::Value notificationInfo_;
    plat::Ref<KXNewMedia> media_;
    // The stored UID until the media item is resolved (a unit read before its media).
    plat::Ref<KXUID> mediaUID_;
    bool isImageBeingEdited_ = false;
    bool isUndoGroupingScheduled_ = false;
    bool isUndoGroupingBegun_ = false;
};
