// The interface of web elements on a card as the pictures made for export ask for it: an element
// has no preview picture until its page has loaded, which it announces as a did-change of
// KXWebElementContentAttribute. The web element kind implements it when it comes; until then only
// test objects do.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/graphics/PlatformImage.h"

// The element's content has loaded.
class KXWebElementContentAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXWebElementAttributes : public virtual KXAttributes, public virtual KXWebElementContentAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The picture of the loaded page; null until the element has loaded.
    virtual plat::PlatformImage* previewImage() = 0;
};
