/*
 * Tells whether an object carries button attributes and, on request, whether its icon shows; a
 * proxy for several objects passes as soon as one of them shows its icon.
 */
#include "deckcore/app/KXGenericModalController.h"
#include "deckcore/buttons/KXButtonObjectAttributes.h"
#include "deckcore/util/objects/NSObject+KXMultiProxy.h"

bool KXGenericModalController::isValidButtonObject(plat::Object* object, bool validateIcon)
{
    KXButtonObjectAttributes* button = plat::query<KXButtonObjectAttributes>(object);
    if (!button) return false;
    if (!validateIcon) return true;
    if (!isQuorAllProxy(object)) return button->isIconVisible();
    for (const auto& item : allQuorInterfaces(object))
        if (auto* each = plat::query<KXButtonObjectAttributes>(item.get()); each && each->isIconVisible()) return true;
    return false;
}
