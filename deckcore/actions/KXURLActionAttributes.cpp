/*
 * Defines the runtime protocol object behind each URL-action attribute interface, registered under
 * the interface's own name together with the protocols it extends. The parents listed here repeat
 * the C++ base classes declared in the header, so a change of inheritance there needs the same
 * change here, or the two descriptions disagree.
 */
#include "deckcore/actions/KXURLActionAttributes.h"

QUOR_DEFINE_PROTOCOL(KXMutableURLAttributes, "KXMutableURLAttributes", &KXURLAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXOpenWebPageInForegroundAttribute, "KXOpenWebPageInForegroundAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXOpenWebPageActionAttributes, "KXOpenWebPageActionAttributes",
    &KXMutableURLAttributes::protocol(), &KXOpenWebPageInForegroundAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXEmailAddressesAttribute, "KXEmailAddressesAttribute", &KXURLAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXEmailSubjectAttribute, "KXEmailSubjectAttribute", &KXURLAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSendMailActionAttributes, "KXSendMailActionAttributes", &KXEmailAddressesAttribute::protocol(),
    &KXEmailSubjectAttribute::protocol(), &KXMutableURLAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXGoToURLActionTypeAttribute, "KXGoToURLActionTypeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXGoToURLActionAttributes, "KXGoToURLActionAttributes", &KXGoToURLActionTypeAttribute::protocol())
