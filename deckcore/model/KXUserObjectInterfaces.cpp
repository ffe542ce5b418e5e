/*
 * Defines the protocol behind each interface's protocol(), with its name and the protocols it
 * extends. The two cursor protocols list the same parents as their classes inherit; the others
 * stand alone.
 */
#include "deckcore/model/KXUserObjectInterfaces.h"

QUOR_DEFINE_PROTOCOL(KXUserObjectUIDBasedAccess, "KXUserObjectUIDBasedAccess")
QUOR_DEFINE_PROTOCOL(KXSelectableObject, "KXSelectableObject")
QUOR_DEFINE_PROTOCOL(KXCursorAttribute, "KXCursorAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXCursorAttributes, "KXCursorAttributes", &KXAttributes::protocol(), &KXCursorAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXScriptableEntity, "KXScriptableEntity")
QUOR_DEFINE_PROTOCOL(KXObjectStyleCopying, "KXObjectStyleCopying")
QUOR_DEFINE_PROTOCOL(KXImportUserInfoContainer, "KXImportUserInfoContainer")
QUOR_DEFINE_PROTOCOL(KXActionCopySupport, "KXActionCopySupport")
QUOR_DEFINE_PROTOCOL(KXObjectNaming, "KXObjectNaming")
