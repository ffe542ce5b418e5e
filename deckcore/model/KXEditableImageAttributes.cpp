/*
 * Defines the runtime protocol objects behind the editable-image interfaces; the parents listed
 * for each mirror its C++ base classes, so both views of the hierarchy must be changed together.
 */
#include "deckcore/model/KXEditableImageAttributes.h"

QUOR_DEFINE_PROTOCOL(KXImageAttribute, "KXImageAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXImageRectAttribute, "KXImageRectAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXImageRectSubattributes, "KXImageRectSubattributes")
QUOR_DEFINE_PROTOCOL(KXEditableImageAttributes, "KXEditableImageAttributes", &KXAttributes::protocol(),
    &KXImageAttribute::protocol(), &KXImageRectAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXEditableImageMediaAttributes, "KXEditableImageMediaAttributes", &KXAttributes::protocol())
