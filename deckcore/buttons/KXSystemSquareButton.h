// A resizable standard button with an icon and an alternate icon (shown while pressed): the base
// of the button object. Node data KXSystemSquareButtonData (template "VisualSquareButton"), which
// keeps the icon UIDs and the image position; the icon media are cached on the object.
//
// Icons: `setMedia` (undo "Change Icon") caches the media, writes its UID into the node data and
// puts its picture on the live view and every duplicate (systemButtonSetImage); a media whose UID
// differs from the node data's goes through setImageMediaUID, which writes the UID and comes back
// with the registry's media for it. `setAlternateMedia` (undo "Change Alternate Icon") likewise
// for the alternate icon. `setImage` and `setImageFromPath` make new media first; an unknown UID
// leaves no icon. `setMediaError` and `initWithMediaError` never fill the error.
//
// Links: while the button has a title (and, for systemButtonSetImage, an icon), a change of the
// title or its font is also announced as a change of KXSystemSquareButtonImageRectAttribute.
// Sizing to content uses the cell's size as KXSystemButton does. `nameBaseTemplates`: the title,
// the icon's name and the alternate icon's name, each when present. `mediaUIDs` adds the two icon
// UIDs; `isQuorEqual` compares titles, icon UIDs and image positions. Limits: the constraints
// "KXSquareButtonSizeMinValue" and "KXSquareButtonSizeMaxValue" unchanged. Resizes both ways;
// `hasQuorTitle` false with the image-only position (1).
#pragma once

#include "deckcore/buttons/KXSystemPushButton.h"
#include "deckcore/media/KXMediaObject.h"

class KXNewMedia;
class KXSystemSquareButtonData;

class KXSystemSquareButton : public KXSystemPushButton,
                             public virtual KXSystemSquareButtonAttributes,
                             public virtual KXMediaObject,
                             public virtual KXMediaAttributes {
    QUOR_OBJECT(KXSystemSquareButton, KXSystemPushButton)
public:
    KXSystemSquareButton() = default;

    const plat::Class& nodeDataClass() const override;
    KXSystemSquareButtonData* squareButtonData();

    // MARK: Icon
    KXNewMedia* media() override;
    void setMedia(KXNewMedia* media) override;
    plat::PlatformImage* image() override;
    KXUID* mediaUID() override;
    virtual KXUID* imageMediaUID() { return mediaUID(); }
    virtual void setImageMediaUID(KXUID* uid);
    void setImage(plat::PlatformImage* image) override;
    void setImageFromPath(const std::string& path) override;
    // Puts `image` on the live view and every duplicate (with the image-rectangle links).
    virtual void systemButtonSetImage(plat::PlatformImage* image);
    // The live view, given the icon's and the alternate icon's pictures when it shows none yet (a
    // loaded button keeps only their media).
    plat::Object* quorSystemView() override;
    // The title with the image-rectangle links (see above).
    void setTitle(const std::string& title) override;

    // MARK: Alternate icon
    KXNewMedia* alternateMedia() override;
    plat::PlatformImage* alternateImage() override;
    virtual KXUID* alternateImageMediaUID();
    virtual void setAlternateImageMediaUID(KXUID* uid);
    void setAlternateMedia(KXNewMedia* media) override;
    void setAlternateImage(plat::PlatformImage* image) override;
    virtual void systemButtonSetAlternateImage(plat::PlatformImage* image);

    // MARK: Image position (the live view's)
    int64_t imagePosition() override;
    void setImagePosition(int64_t position) override;
    void didCreateSystemView() override;
    void quorSizeToFitContentHorizontallyVertically(bool horizontally, bool vertically) override
    {
        KXSystemButton::quorSizeToFitContentHorizontallyVertically(horizontally, vertically);
    }

    // MARK: Naming, media, equality, storing
    // The title, the icon's name and the alternate icon's name, each when present.
    std::vector<std::string> nameBaseTemplates() override;
    // The base's plus the icon UID and the alternate icon UID when present.
    std::vector<plat::Ref<KXUID>> mediaUIDs() override;
    // Same class or a subclass, the base's comparison, equal titles, icon UIDs, alternate icon
    // UIDs (each when either has one) and image positions.
    bool isQuorEqual(KXNode* other) override;
    // Adds "imageMediaUID", "alternateImageMediaUID", "imagePosition".
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

    // A new button showing `media`; false (the object is not used) without media.
    bool initWithMediaError(KXNewMedia* media, plat::Error* error) override;

    std::string quorSizeMinValue() override;
    std::string quorSizeMaxValue() override;
    bool canResizeVertically() const override { return true; }
    bool hasQuorTitle() override { return imagePosition() != 1; }

protected:
    ~KXSystemSquareButton() override = default;
    plat::Ref<KXNewMedia> imageMedia_;
    plat::Ref<KXNewMedia> alternateMedia_;
};
