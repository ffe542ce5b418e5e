// The one form of a stored setting's change on the actions' kinds (the engine's link actions and the library's): the
// inverse is registered with the action's undo manager (when it has one and registration is on) under the name's text
// in the "UndoManager" table (unnamed for a null name); the will-changes of the attributes are posted in the order
// given, the change is made, and the did-changes follow in the reverse order, on the default attribute notification
// centre with the action as object. The caller has already checked that the value differs.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "platform/foundation/UndoManager.h"

#include <functional>
#include <initializer_list>

inline void KXChangeActionSetting(KXAction* action, const char* undoName, std::function<void()> undo,
    std::initializer_list<const plat::Protocol*> attributes, const std::function<void()>& change)
{
    plat::Ref<KXAction> keep(action);
    plat::UndoManager* manager = action->undoManager();
    if (manager && manager->isUndoRegistrationEnabled()) {
        manager->registerUndo(action, std::move(undo));
        if (undoName) manager->setActionName(KXLocalizedUndoActionName(undoName));
    }
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    for (const plat::Protocol* attribute : attributes)
        center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeWillChange, attribute, action);
    change();
    for (auto it = std::rbegin(attributes); it != std::rend(attributes); ++it)
        center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeDidChange, *it, action);
}
