// Associated objects: any object can carry other objects under keys, each with a memory
// policy, and loses them when it ends.
//
//   static const char kBadgeKey = 0;                 // a key is any address, compared by identity
//   CFESetAssociatedObjectForKey(view, &kBadgeKey, badge, CFEAssociationPolicyRetainNonatomic);
//   plat::Object* b = CFEGetAssociatedObjectForKey(view, &kBadgeKey);   // borrowed
//   CFERemoveAssociatedObjectForKey(view, &kBadgeKey);                   // releases the badge
//
// The runtime keeps no per-object association storage, so Basekit keeps one process-wide table
// (owner -> key -> {policy, value}) under one lock, made on first use. Owners are not retained.
// The associations of an owner end with it:
//   - promptly: the table marks every owner it is given (setAnnouncesEnd), so the owner's end
//     reaches plat::ObjectEndHooks;
//   - and as a safety net, the table holds the owner's weak-control block, so it never answers
//     for an owner that has gone (nor for a new object at the same address), and releases what
//     the owner held the next time the table meets the entry (a lookup, a change, or the sweep
//     that every change makes once the table has doubled since the last one).
//
// Values are retained, copied and released outside the lock, so a value's end may call back in.
// Any thread may associate, read and remove. Messages go to standard error, exactly:
// "Invalid / unsupported association policy %u.".
//
// The names drop the leading underscore of the original exported names (_CFESetAssociated...):
// a leading underscore followed by a capital is reserved in C++.
#pragma once

#include "platform/runtime/Object.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The runtime's association policies (and their text in descriptions).
enum CFEAssociationPolicy : uint64_t {
    CFEAssociationPolicyAssign = 0, // "assign": stored as is, no reference
    CFEAssociationPolicyRetainNonatomic = 1, // "non-atomic retain"
    CFEAssociationPolicyCopyNonatomic = 3, // "non-atomic copy": copyObject() stored
    CFEAssociationPolicyRetain = 0x301, // "retain"
    CFEAssociationPolicyCopy = 0x303, // "copy"
};

// Associates `value` with `owner` under `key` (replacing what was there, which is then dropped by
// its own policy). A copy policy stores `value->copyObject()` and stores nothing when that is
// null. An unsupported policy prints the message and changes nothing. A null value removes the
// association (as the runtime's own setter does).
void CFESetAssociatedObjectForKey(const plat::Object* owner, const void* key, plat::Object* value, uint64_t policy);
// The value under `key`, borrowed; null when there is none.
plat::Object* CFEGetAssociatedObjectForKey(const plat::Object* owner, const void* key);
// Ends one association, dropping its value by its policy.
void CFERemoveAssociatedObjectForKey(const plat::Object* owner, const void* key);
// Ends every association of `owner`.
void CFERemoveAllAssociatedObjects(const plat::Object* owner);

// Diagnostics: the text of an owner's associations ("{ <key> = {retain: <value>}; }", empty
// when it has none), and the number of owners the table holds (ended owners not yet met
// included).
std::string CFECopyAssociationsDescription(const plat::Object* owner);
size_t CFEGetAssociationOwnerCount();
