/*
 * Registers the picture object's protocols: changes to the picture, effected media and image
 * rectangle descend from KXVisualAttribute, while the main interface and initial clip paths
 * descend from plain KXAttribute.
 */
#include "deckcore/model/KXImageObjectAttributes.h"

QUOR_DEFINE_PROTOCOL(KXImageObjectAttributes, "KXImageObjectAttributes", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXImageObjectAttribute, "KXImageObjectAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXEffectedMediaAttribute, "KXEffectedMediaAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXRelativeImageRectAttribute, "KXRelativeImageRectAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXInitialClipPathsAttribute, "KXInitialClipPathsAttribute", &KXAttribute::protocol())
