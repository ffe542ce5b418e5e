#include "deckcore/model/KXDesktopCoverImage.h"

#include "deckcore/model/KXBackgroundAttributes.h"

QUOR_DEFINE_CLASS(
    KXDesktopCoverImage, "KXDesktopCoverImage", [](plat::Class& c) { c.adopt(KXDesktopCoverImageInterface()); })
