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

#include "deckcore/media/KXMediaObject.h"
#include "deckcore/model/KXSystemPushButton.h"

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
    KXNewMedia* media() override { return imageMedia_.get(); }
    void setMedia(KXNewMedia*) override { }
    plat::PlatformImage* image() override { return nullptr; }
    KXUID* mediaUID() override { return nullptr; }
    virtual KXUID* imageMediaUID() { return mediaUID(); }
    virtual void setImageMediaUID(KXUID*) { }
    void setImage(plat::PlatformImage*) override { }
    void setImageFromPath(const std::string&) override { }
    // Puts `image` on the live view and every duplicate (with the image-rectangle links).
    virtual void systemButtonSetImage(plat::PlatformImage*) { }

    // MARK: Alternate icon
    KXNewMedia* alternateMedia() override { return alternateMedia_.get(); }
    plat::PlatformImage* alternateImage() override { return nullptr; }
    virtual KXUID* alternateImageMediaUID() { return nullptr; }
    virtual void setAlternateImageMediaUID(KXUID*) { }
    void setAlternateMedia(KXNewMedia*) override { }
    void setAlternateImage(plat::PlatformImage*) override { }
    virtual void systemButtonSetAlternateImage(plat::PlatformImage*) { }

    // MARK: Image position (the live view's)
    int64_t imagePosition() override { return 0; }
    void setImagePosition(int64_t) override { }

    // MARK: Naming, media, equality, storing
    // The title, the icon's name and the alternate icon's name, each when present.
    std::vector<std::string> nameBaseTemplates() override { return KXSystemPushButton::nameBaseTemplates(); }
    // The base's plus the icon UID and the alternate icon UID when present.
    std::vector<plat::Ref<KXUID>> mediaUIDs() override { return KXSystemPushButton::mediaUIDs(); }
    // Same class or a subclass, the base's comparison, equal titles, icon UIDs, alternate icon
    // UIDs (each when either has one) and image positions.
    bool isQuorEqual(KXNode* other) override { return KXSystemPushButton::isQuorEqual(other); }
    // Adds "imageMediaUID", "alternateImageMediaUID", "imagePosition".
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override
    {
        return KXSystemPushButton::keysForExtraLoadingWithCodingContext(context);
    }

    // A new button showing `media`; false (the object is not used) without media.
    bool initWithMediaError(KXNewMedia* media, plat::Error* error) override;

    std::string quorSizeMinValue() override { return {}; }
    std::string quorSizeMaxValue() override { return {}; }
    bool canResizeVertically() const override { return true; }
    bool hasQuorTitle() override { return true; }

protected:
    ~KXSystemSquareButton() override = default;
    plat::Ref<KXNewMedia> imageMedia_;
    plat::Ref<KXNewMedia> alternateMedia_;
};
