/*
 * Defines the runtime protocols behind the launch attribute interfaces. Each single-setting
 * protocol names KXAttribute's protocol as its parent, and the two action protocols name the
 * protocols of the interfaces they combine. These parent lists mirror the virtual base classes
 * declared in the header, and nothing here derives one from the other, so a base added to or
 * removed from an interface has to be changed in both places.
 */
#include "deckcore/actions/KXLaunchActionAttributes.h"

QUOR_DEFINE_PROTOCOL(
    KXOpenLocationApplicationNameAttribute, "KXOpenLocationApplicationNameAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXOpenLocationOpensDocumentAttribute, "KXOpenLocationOpensDocumentAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXOpenLocationOpensApplicationAttribute, "KXOpenLocationOpensApplicationAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXOpenLocationQuitAfterLaunchAttribute, "KXOpenLocationQuitAfterLaunchAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXOpenLocationLaunchInForegroundAttribute, "KXOpenLocationLaunchInForegroundAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXOpenLocationActionAttributes, "KXOpenLocationActionAttributes", &KXURLAttribute::protocol(),
    &KXOpenLocationApplicationNameAttribute::protocol(), &KXOpenLocationOpensDocumentAttribute::protocol(),
    &KXOpenLocationOpensApplicationAttribute::protocol(), &KXOpenLocationQuitAfterLaunchAttribute::protocol(),
    &KXOpenLocationLaunchInForegroundAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXGoogleEarthActionAttributes, "KXGoogleEarthActionAttributes", &KXMediaUIDAttribute::protocol(),
    &KXOpenLocationQuitAfterLaunchAttribute::protocol(), &KXOpenLocationLaunchInForegroundAttribute::protocol(),
    &KXURLAttribute::protocol())
