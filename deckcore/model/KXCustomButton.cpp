/*
 * A button here is a media item plus a name: the initializers fill both in after construction, and
 * the order of buttons depends on the name alone.
 */
#include "deckcore/model/KXCustomButton.h"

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

// Null media is refused before anything is assigned, so a false return leaves the button as it
// was. The error argument is not filled in.
bool KXCustomButton::initWithMediaError(KXNewMedia* media, plat::Error*)
{
    if (!media) return false;
    media_ = media;
    return true;
}

// The media's picture, title and file come with the design listing.
plat::PlatformImage* KXCustomButton::quorCustomButtonImage() const { return nullptr; }
std::string KXCustomButton::quorCustomButtonTitle() const { return {}; }
std::string KXCustomButton::quorCustomButtonPathName() const { return {}; }

int KXCustomButton::compareIncrease(const KXCustomButton& other) const
{
    // `compare` promises only a sign, so the result is narrowed to -1, 0 or 1. Case counts: "B"
    // comes before "a".
    const int order = name_.compare(other.name_);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}
