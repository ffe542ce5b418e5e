/*
 * Gives the library's actions one way to announce and undo a change, to read stored values of
 * uncertain type, and to find objects by UID. The readers share a pattern: they return the value
 * when it can be used, return none without a log line for a null value, and otherwise log the key
 * and return none, so that one bad value does not stop a load.
 */
#include "deckcore/library/KXCardActionSupport.h"

#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <cstdlib>
#include <iterator>

void KXCardActionAnnounce(KXAction* action, uint32_t change, std::initializer_list<const plat::Protocol*> attributes)
{
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    // The two orders nest the announcements like brackets: for attributes A and B an observer sees
    // will A, will B, did B, did A.
    if (change == KXAttributeWillChange)
        for (const plat::Protocol* attribute : attributes)
            center->notifyChangeOfAttributeOfObjectWithUserInfo(change, attribute, action);
    else
        for (auto it = std::rbegin(attributes); it != std::rend(attributes); ++it)
            center->notifyChangeOfAttributeOfObjectWithUserInfo(change, *it, action);
}

void KXCardActionRegisterUndo(KXAction* action, const char* undoName, std::function<void()> undo)
{
    plat::UndoManager* manager = action->undoManager();
    if (!manager) return;
    manager->registerUndo(action, std::move(undo));
    if (undoName) manager->setActionName(KXLocalizedUndoActionName(undoName));
}

namespace {

void logWrongValue(const plat::Value& value, const char* key)
{
    plat::logFormat("A stored \"%s\" of the wrong kind (%s) is left out.", { key, value.kindName() });
}

} // namespace

plat::Ref<KXUID> KXCardActionUIDOfStoredValue(const plat::Value& value, const char* key)
{
    if (value.isNull()) return nullptr;
    // A stored UID object is made anew from its text, so the result comes from the same
    // UIDWithString call as one read from a string.
    if (auto* uid = value.asObject<KXUID>()) return KXUID::UIDWithString(uid->stringValue());
    if (value.isString()) {
        if (value.asString().empty()) return nullptr;
        plat::Ref<KXUID> uid = KXUID::UIDWithString(value.asString());
        if (!uid) plat::logFormat("A stored \"%s\" that is no UID is left out.", { key });
        return uid;
    }
    logWrongValue(value, key);
    return nullptr;
}

std::optional<int64_t> KXCardActionIntegerOfStoredValue(const plat::Value& value, const char* key)
{
    // NAN stands for "no number" and fails the isfinite test below, so a wrong kind and unreadable
    // text share one exit. Text counts from its leading number and a fraction is cut off: "12"
    // gives 12 and 2.7 gives 2. The range check comes before the cast, because casting a double
    // that int64_t cannot hold is undefined.
    double number = NAN;
    if (value.isNumber())
        number = value.asDouble();
    else if (value.isString()) {
        const char* text = value.asString().c_str();
        char* end = nullptr;
        number = std::strtod(text, &end);
        if (end == text) number = NAN;
    }
    if (std::isfinite(number) && number >= double(INT32_MIN) && number <= double(UINT32_MAX)) return int64_t(number);
    if (!value.isNull()) logWrongValue(value, key);
    return std::nullopt;
}

std::optional<bool> KXCardActionFlagOfStoredValue(const plat::Value& value, const char* key)
{
    if (value.isString()) return quorBoolValue(value.asString());
    if (value.isNumber()) return value.asBool();
    if (!value.isNull()) logWrongValue(value, key);
    return std::nullopt;
}

std::optional<std::string> KXCardActionStringOfStoredValue(const plat::Value& value, const char* key)
{
    if (value.isString()) return value.asString();
    if (!value.isNull()) logWrongValue(value, key);
    return std::nullopt;
}

KXNode* KXCardActionObjectInStack(KXAction* action, const KXUID* uid)
{
    if (!uid || !action) return nullptr;
    // The stack is asked through a protocol; if it does not offer lookup by UID, the result is
    // null, just as for an unknown UID.
    auto* access = plat::query<KXUserObjectUIDBasedAccess>(action->stack());
    return access ? access->childInTreeWithUID(uid) : nullptr;
}

std::string KXCardActionUIDString(const KXUID* uid) { return uid ? uid->stringValue() : std::string(); }

bool KXCardActionSameUID(const KXUID* a, const KXUID* b) { return a == b || (a && b && a->isEqual(b)); }
