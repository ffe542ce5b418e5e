/*
 * Defines the runtime protocols of the picture, border, cache and clip path interfaces, tying each
 * attribute group to the single attributes it covers.
 */
#include "deckcore/model/KXImageAttributes.h"

// The parents repeat by hand the direct bases declared in the header, so a change to either list
// must be made in both.
QUOR_DEFINE_PROTOCOL(KXImageAttributes, "KXImageAttributes", &KXAttributes::protocol(), &KXImageAttribute::protocol(),
    &KXImageRectAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBorderAttribute, "KXBorderAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBorderlessAttribute, "KXBorderlessAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBorderAttributes, "KXBorderAttributes", &KXAttributes::protocol(),
    &KXBorderAttribute::protocol(), &KXBorderlessAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXImageCacheAttributes, "KXImageCacheAttributes", &KXAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXClipPathsAttribute, "KXClipPathsAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXMutableClipPathsAttributes, "KXMutableClipPathsAttributes", &KXAttributes::protocol(),
    &KXClipPathsAttribute::protocol())
