#include "deckcore/buttons/KXCustomButton.h"

#include "deckcore/media/KXNewMedia.h"

QUOR_DEFINE_CLASS(KXCustomButton, "KXCustomButton", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXCustomButton(); });
    c.adopt(KXMediaAttribute::protocol());
    c.adopt(KXMediaObject::protocol());
})

bool KXCustomButton::initWithMediaName(KXNewMedia* media, const std::string& name)
{
    if (!initWithMediaError(media, nullptr)) return false;
    name_ = name;
    return true;
}

bool KXCustomButton::initWithMediaError(KXNewMedia* media, plat::Error*)
{
    if (!media) return false;
    media_ = media;
    return true;
}

plat::PlatformImage* KXCustomButton::quorCustomButtonImage() const
{
    // The media hands out a new picture each time; the design keeps the first so that the
    // answer stays valid as long as the design.
    if (!image_ && media_) image_ = media_->image();
    return image_.get();
}

std::string KXCustomButton::quorCustomButtonTitle() const
{
    return media_ ? media_->mediaName().value_or(std::string()) : std::string();
}

std::string KXCustomButton::quorCustomButtonPathName() const
{
    return media_ ? media_->fullPathToMediaFile().value_or(std::string()) : std::string();
}

int KXCustomButton::compareIncrease(const KXCustomButton& other) const
{
    const int order = name_.compare(other.name_);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}
