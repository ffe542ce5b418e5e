/*
 * Gives board actions one way to post a change, record its undo and read stored numbers. The setup
 * action registers the undo first, then announces will-change, stores, and announces did-change.
 * Undoing runs `restore` through that same path, which registers the opposite steps and so gives
 * redo its own bracket.
 */
#include "deckcore/library/KXArduinoBoardActionSupport.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "platform/foundation/UndoManager.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

void KXArduinoAnnounce(
    KXAction* action, uint32_t change, const plat::Protocol& attribute, bool validation, const plat::Value& userInfo)
{
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    const plat::Protocol& status = KXActionValidationStatusAttribute::protocol();
    if (validation && change == KXAttributeWillChange)
        center->notifyChangeOfAttributeOfObjectWithUserInfo(change, &status, action, userInfo);
    center->notifyChangeOfAttributeOfObjectWithUserInfo(change, &attribute, action, userInfo);
    if (validation && change == KXAttributeDidChange)
        center->notifyChangeOfAttributeOfObjectWithUserInfo(change, &status, action, userInfo);
}

void KXArduinoRegisterUndo(KXAction* action, const char* undoName, const plat::Protocol& attribute,
    const plat::Value& userInfo, std::function<void()> restore)
{
    plat::UndoManager* manager = action->undoManager();
    // Tested before the step is named, so a change made while registration is off leaves the undo
    // manager's action name alone.
    if (!manager || !manager->isUndoRegistrationEnabled()) return;
    plat::Ref<KXAction> keep(action);
    const plat::Protocol* announced = &attribute;
    manager->setActionName(KXLocalizedUndoActionName(undoName));
    // Steps of one undo group run last registered first, so this one, registered first, is
    // announced last. The captured `keep` holds the action for as long as the step exists.
    manager->registerUndo(action, [keep, announced, userInfo] {
        KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeOfObjectWithUserInfo(
            KXArduinoUndoOrRedoDidChange, announced, keep.get(), userInfo);
    });
    manager->registerUndo(action, std::move(restore));
    manager->registerUndo(action, [keep, announced, userInfo] {
        KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeOfObjectWithUserInfo(
            KXArduinoUndoOrRedoWillChange, announced, keep.get(), userInfo);
    });
}

int64_t KXArduinoStoredInteger(const plat::Value& value)
{
    if (value.isNumber()) {
        const double number = value.asDouble();
        // Converting a double beyond the 64-bit range is undefined, hence the limit just under
        // 2^63 (about 9.22e18). Fractions are cut towards zero: 3.9 gives 3.
        return std::isfinite(number) && std::fabs(number) < 9.2e18 ? int64_t(number) : 0;
    }
    if (!value.isString()) return 0;
    const char* text = value.asString().c_str();
    char* end = nullptr;
    // Cleared because `strtoll` sets it on failure but never resets it. Text such as "12abc" gives
    // 12; "abc" and numbers too large for 64 bits give 0.
    errno = 0;
    const long long number = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE) return 0;
    return number;
}
