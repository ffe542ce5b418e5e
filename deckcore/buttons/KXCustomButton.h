// One ready-made button design: its picture as a media item (whose UID names the design in a
// textured button's icon) and its name (the picture's file name without extension). It is also an
// item of an image browser (path representation). Made by KXCustomButtonsSharedProvider.
#pragma once

#include "deckcore/media/KXMediaObject.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Object.h"

#include <string>

class KXNewMedia;

class KXCustomButton : public plat::Object, public virtual KXMediaAttribute, public virtual KXMediaObject {
    QUOR_OBJECT(KXCustomButton, plat::Object)
public:
    KXCustomButton() = default;

    // Keeps `media` and `name`; false without media. Nothing is reported through `error`.
    bool initWithMediaName(KXNewMedia* media, const std::string& name);
    bool initWithMediaError(KXNewMedia* media, plat::Error* error) override;

    KXNewMedia* media() const { return media_.get(); }
    const std::string& quorCustomButtonName() const { return name_; }
    // The media's image, its name (the localized title), the full path of its file.
    virtual plat::PlatformImage* quorCustomButtonImage() const;
    virtual std::string quorCustomButtonTitle() const;
    virtual std::string quorCustomButtonPathName() const;

    // By name with the platform's string comparison (-1, 0, 1); compareDecrease the reverse.
    int compareIncrease(const KXCustomButton& other) const;
    int compareDecrease(const KXCustomButton& other) const { return -compareIncrease(other); }

    // As an image-browser item: the path, and "IKImageBrowserPathRepresentationType".
    std::string imageUID() const { return quorCustomButtonPathName(); }
    std::string imageRepresentation() const { return quorCustomButtonPathName(); }
    static constexpr const char* imageRepresentationType() { return "IKImageBrowserPathRepresentationType"; }

protected:
    ~KXCustomButton() override = default;

private:
    plat::Ref<KXNewMedia> media_;
    std::string name_;
    mutable plat::Ref<plat::PlatformImage> image_;
};
