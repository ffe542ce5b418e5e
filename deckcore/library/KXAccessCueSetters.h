// The common form of the special-access actions' attribute setters: nothing for an equal value;
// otherwise the inverse is registered with the action's undo manager under the key's text of the
// "UndoManager" table, and the change is announced (will-change, store, did-change) for the
// attribute, the action as object.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "platform/foundation/UndoManager.h"

template <class A, class T>
void KXSpecialAccessSetUndoably(
    A* action, T A::*field, T value, void (A::*setter)(T), const char* undoKey, const plat::Protocol& attribute)
{
    if (action->*field == value) return;
    plat::Ref<A> keep(action);
    if (plat::UndoManager* manager = action->undoManager()) {
        manager->registerUndo(action, [self = keep, old = action->*field, setter] { ((*self).*setter)(old); });
        manager->setActionName(KXLocalizedUndoActionName(undoKey));
    }
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeWillChange, &attribute, action);
    action->*field = std::move(value);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(KXAttributeDidChange, &attribute, action);
}
