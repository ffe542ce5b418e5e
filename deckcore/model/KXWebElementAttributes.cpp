/*
 * Registers the web element interfaces with the runtime by name and parent protocol, the last one
 * gathering the four attributes before it.
 */
#include "deckcore/model/KXWebElementAttributes.h"

// HTML code and refresh rate are plain attributes; the preview and content are visual, the kind
// KXVisualUserObject observes in children.
QUOR_DEFINE_PROTOCOL(KXWebElementHTMLCodeAttribute, "KXWebElementHTMLCodeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebElementRefreshRateAttribute, "KXWebElementRefreshRateAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXWebElementPreviewImageAttribute, "KXWebElementPreviewImageAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebElementContentAttribute, "KXWebElementContentAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebElementAttributes, "KXWebElementAttributes", &KXAttributes::protocol(),
    &KXWebElementHTMLCodeAttribute::protocol(), &KXWebElementRefreshRateAttribute::protocol(),
    &KXWebElementPreviewImageAttribute::protocol(), &KXWebElementContentAttribute::protocol())
