/*
 * Posts the sheet's end only when the flag falls from true to false, and stores it first, so
 * observers find no sheet running.
 */
#include "deckcore/app/KXMainWindowController.h"

#include "platform/foundation/NotificationCenter.h"

QUOR_DEFINE_CLASS(KXMainWindowController, "KXMainWindowController")

void KXMainWindowController::setSheetRunning(bool flag)
{
    const bool ended = sheetRunning_ && !flag;
    sheetRunning_ = flag;
    if (ended)
        plat::NotificationCenter::defaultCenter().postNotificationName("NSWindowDidEndSheetNotification", window());
}
