/*
 * Gives each picture-show setting a protocol record of its own under KXAttribute, so that a change
 * can name a single setting. KXPictureShowActionAttributes lists the five as its parents and so
 * reaches KXAttribute through them, not directly.
 */
#include "deckcore/model/KXPictureShowActionAttributes.h"

QUOR_DEFINE_PROTOCOL(KXLoopPictureShowAttribute, "KXLoopPictureShowAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXLeavesLastPictureOnExitAttribute, "KXLeavesLastPictureOnExitAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXShowsFilenameOnPictureAttribute, "KXShowsFilenameOnPictureAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTimeDelayAttribute, "KXTimeDelayAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXURLAttribute, "KXURLAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXPictureShowActionAttributes, "KXPictureShowActionAttributes",
    &KXLoopPictureShowAttribute::protocol(), &KXLeavesLastPictureOnExitAttribute::protocol(),
    &KXShowsFilenameOnPictureAttribute::protocol(), &KXTimeDelayAttribute::protocol(), &KXURLAttribute::protocol())
