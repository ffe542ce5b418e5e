// The picture that covers the desktop around the stack's window while it plays full screen. The
// player builds it out (its fitting to the screen, its window); the model needs only a picture
// of its own kind, so that asking a stack's background for the desktop-cover interface makes
// one. Until then it is a KXImage under its own class name.
#pragma once

#include "deckcore/model/KXImage.h"

class KXDesktopCoverImage : public KXImage {
    QUOR_OBJECT(KXDesktopCoverImage, KXImage)
public:
    KXDesktopCoverImage() = default;
    explicit KXDesktopCoverImage(plat::Object* owner)
        : KXImage(owner)
    {
    }
};
