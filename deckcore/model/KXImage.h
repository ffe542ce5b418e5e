// The picture fill of cards and objects: a media item of the document's media library drawn into
// the shape's bounds with an alignment and a scaling mode (NSImage+KXImageDrawing.h).
//
// It lives with the model rather than among the core utilities it belongs to by kind: it holds a
// media item (deckcore/media), which the utilities stand below. Its users (the background
// container, the desktop cover picture) are here too.
//
// Fields and their initial values: no media item, alignment 0 (centre), scaling 0 (fit), size
// (0, 0), which means "not read yet": quorImageSize reads the picture's size at the first
// question after each change of media item and keeps it.
//
// Two kinds of setters, as for KXColor:
// - plain ones (setImageAlignment, setImageScaling): no undo, no notification;
// - undoable ones: nothing when the value is unchanged; otherwise the inverse is registered with
//   the owner's undo manager, the step named ("Insert Image" for a new media item, "Change
//   Attributes" with two spaces for alignment and scaling, both from the "UndoManager" strings
//   table), the plain change made and the change posted (KXGraphics). Their keyword names are
//   entries of the class's method table, which is how the recorded inverses reach them.
//
// Stored keys, except under KXObjectStyleCodingOperation (a style carries no picture): "imageData"
// (always stored as nothing; read from older documents, where it held the picture's bytes),
// "imageUID", "imageAlignment", "imageScaling", "sizeAsString". Bytes that make no picture load
// as no media item.
#pragma once

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/util/graphics/KXGraphics.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/PlatformImage.h"

#include <optional>
#include <string>

class KXImage : public KXGraphics, public KXMediaCopySupport {
    QUOR_OBJECT(KXImage, KXGraphics)
public:
    KXImage() = default;
    explicit KXImage(plat::Object* owner)
        : KXGraphics(owner)
    {
    }

    // MARK: Reading
    KXNewMedia* media() const { return media_.get(); }
    // The media item's picture; null without a media item or when its bytes make none.
    plat::Ref<plat::PlatformImage> image() const;
    plat::Ref<plat::PlatformImage> quorImage() const { return image(); }
    std::optional<plat::Data> quorData() const;
    KXUID* imageUID() const { return media_ ? media_->mediaUID() : nullptr; }
    uint32_t quorImageAlignment() const { return alignment_; }
    int32_t quorImageScaling() const { return scaling_; }
    // The stored size, read from the picture first while it is (0, 0).
    plat::Size quorImageSize();
    // The stored size as it is ((0, 0) until read).
    plat::Size storedImageSize() const { return size_; }
    std::string sizeAsString() const;

    // MARK: Plain setters
    void setImageAlignment(uint32_t alignment) { alignment_ = alignment; }
    void setImageScaling(int32_t scaling) { scaling_ = scaling; }

    // MARK: Changes (undoable where named above)
    void setMedia(KXNewMedia* media);
    // The registered item of the UID (none when the registry has no such item); nothing when the
    // current UID equals it.
    void setImageUID(KXUID* uid);
    // setImageUID (which posts the change of media), unless it is the very UID object held now.
    void setQuorImageUID(KXUID* uid);
    // A new media item of the picture, or none.
    void setQuorImage(plat::PlatformImage* image);
    // A media item for the file, when it exists and can be read (the user is told otherwise).
    void setQuorImageFromPath(const std::string& path);
    void setQuorImageAlignment(uint32_t alignment);
    void setQuorImageScaling(int32_t scaling);
    // Posts a change when the size differs; no undo.
    void setQuorImageSize(plat::Size size);
    // Text that is no size gives (0, 0): the picture's own size at the next question.
    void setSizeAsString(const std::string& text);
    // A picture made of the bytes (none when they make no picture), through setQuorImage.
    void setImageData(const plat::Data& data);

    // MARK: Media
    // The image UID once when there is one.
    std::vector<plat::Ref<KXUID>> ownedMediaUIDs() override;
    std::vector<plat::Ref<KXUID>> mediaUIDs() override { return ownedMediaUIDs(); }

    // MARK: Drawing
    // The picture into `bounds` with the stored alignment and scaling, clipped to `rect`; nothing
    // without a picture.
    void quorDrawInRectOfBounds(
        plat::GraphicsContext& context, const plat::Rect& rect, const plat::Rect& bounds) override;

    // MARK: Comparison and copying
    size_t hash() const override;
    // KXGraphics' test, equal image UIDs, alignment and scaling, the same picture and equal sizes.
    bool isEqual(const plat::Object* other) const override;
    // The same media item, alignment, scaling and stored size; the same owner.
    plat::Ref<plat::Object> copyObject() const override;

    // MARK: Storing
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

private:
    void registerUndo(const char* selector, const plat::Value& argument, const char* actionName);
    // The size as it is wanted by isEqual: read from the picture when not read yet, without
    // storing it (comparison does not change a value).
    plat::Size effectiveImageSize() const;

    plat::Ref<KXNewMedia> media_;
    uint32_t alignment_ = 0;
    int32_t scaling_ = 0;
    plat::Size size_ { 0, 0 };
};
