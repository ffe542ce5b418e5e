// What the text and card actions of the library share: the undoable, announced form of their
// setters, the reading of stored values a file may hold in the wrong type, and finding the objects
// they name in their stack.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionSettingChange.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

class KXNode;
class KXUID;

// Will-change (kind 1) of each attribute in order, or did-change (kind 2) in the reverse order,
// the action as object.
void KXCardActionAnnounce(KXAction* action, uint32_t change, std::initializer_list<const plat::Protocol*> attributes);

// Registers `undo` with the action's undo manager (nothing without one) and names the step with
// the "UndoManager" table's text of `undoName` (left unnamed when it is null).
void KXCardActionRegisterUndo(KXAction* action, const char* undoName, std::function<void()> undo);

// Stored values as a file may hold them. A UID: a stored UID object or its text; anything else,
// and text that is no UID, is none (with a log line naming `key` for a value that was not empty).
plat::Ref<KXUID> KXCardActionUIDOfStoredValue(const plat::Value& value, const char* key);
// A whole number that fits 32 bits (a number, or text of one); none otherwise (logged).
std::optional<int64_t> KXCardActionIntegerOfStoredValue(const plat::Value& value, const char* key);
// A flag: a boolean, a number, or text read as `quorBoolValue` reads it; none otherwise (logged).
std::optional<bool> KXCardActionFlagOfStoredValue(const plat::Value& value, const char* key);
// Text; none for anything else (logged).
std::optional<std::string> KXCardActionStringOfStoredValue(const plat::Value& value, const char* key);

// The object with the UID anywhere in the action's stack (the stack itself included), or null.
KXNode* KXCardActionObjectInStack(KXAction* action, const KXUID* uid);
// The canonical text of the UID, empty for none.
std::string KXCardActionUIDString(const KXUID* uid);
// Equal UIDs, or both none.
bool KXCardActionSameUID(const KXUID* a, const KXUID* b);
