/*
 * Registers the web page interfaces with the runtime: thirteen single attributes, the run-time
 * group that gathers them, the stored attributes and the card's registry. The single attributes
 * come first and the group names each of them again, so a new one has to be entered in both places
 * as well as in the header's base list.
 */
#include "deckcore/model/KXWebPageObjectAttributes.h"

// URL, size and image have the plain attribute as parent, while the other ten are visual,
// including ones without a picture of their own such as the time zone and camera identifier. The
// stored-attributes protocol below names none of the thirteen, and the registry descends from the
// general interface protocol because it is no attribute.
QUOR_DEFINE_PROTOCOL(KXWebPageURLAttribute, "KXWebPageURLAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageSizeAttribute, "KXWebPageSizeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageCropPathAttribute, "KXWebPageCropPathAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageContentAttribute, "KXWebPageContentAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageRectAttribute, "KXWebPageRectAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageTitleAttribute, "KXWebPageTitleAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageRefreshRateAttribute, "KXWebPageRefreshRateAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageCameraIDAttribute, "KXWebPageCameraIDAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageLocationAttribute, "KXWebPageLocationAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageTimeZoneAttribute, "KXWebPageTimeZoneAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageLoadStateAttribute, "KXWebPageLoadStateAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageCopyrightAttribute, "KXWebPageCopyrightAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageImageAttribute, "KXWebPageImageAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageAttributes, "KXWebPageAttributes", &KXAttributes::protocol(),
    &KXWebPageURLAttribute::protocol(), &KXWebPageSizeAttribute::protocol(), &KXWebPageCropPathAttribute::protocol(),
    &KXWebPageContentAttribute::protocol(), &KXWebPageRectAttribute::protocol(), &KXWebPageTitleAttribute::protocol(),
    &KXWebPageRefreshRateAttribute::protocol(), &KXWebPageCameraIDAttribute::protocol(),
    &KXWebPageLocationAttribute::protocol(), &KXWebPageTimeZoneAttribute::protocol(),
    &KXWebPageLoadStateAttribute::protocol(), &KXWebPageCopyrightAttribute::protocol(),
    &KXWebPageImageAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageObjectAttributes, "KXWebPageObjectAttributes", &KXAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXWebPageObjectRegistry, "KXWebPageObjectRegistry", &QuorInterface::protocol())
