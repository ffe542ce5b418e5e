// The announcement of a change of one or more attributes of an object (a node, a node unit or
// another model object), as the attribute notification centre delivers it.
//
// A change kind is one bit of an unsigned 32-bit mask. Observers register for a mask of kinds;
// a notification carries exactly one kind. The poster pairs will- and did-notifications and
// keeps the bookkeeping of temporary and continuous changes; the centre only routes.
//
// The user info can be made lazily: a notification made with a user-info invocation (or, our
// C++ form, a provider function) runs it the first time someone asks for `userInfo` and keeps
// the result. Notifications derived from one that has not yet made its user info ask the
// original for it, so it is made at most once for all of them. Posters read `userInfoIfCreated`
// after posting to learn whether any observer asked.
#pragma once

#include "basekit/foundation/NSEProtocolSet.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Invocation.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The named change kinds.
inline constexpr uint32_t KXAttributeWillChange = 1;
inline constexpr uint32_t KXAttributeDidChange = 2;
inline constexpr uint32_t KXAttributeWillChangeTemporarily = 4; // live feedback, e.g. while dragging
inline constexpr uint32_t KXAttributeDidChangeTemporarily = 8;
inline constexpr uint32_t KXAttributeWillRestore = 16; // back to the value from before the
inline constexpr uint32_t KXAttributeDidRestore = 32; // temporary change
inline constexpr uint32_t KXAttributeWillBeginChangeContinuously = 64;
inline constexpr uint32_t KXAttributeDidEndChangeContinuously = 128;

// Masks.
inline constexpr uint32_t KXTemporaryWillAttributeChanges = 20; // 4, 16
inline constexpr uint32_t KXTemporaryDidAttributeChanges = 40; // 8, 32
inline constexpr uint32_t KXActualWillAttributeChanges = 21; // 1, 4, 16
inline constexpr uint32_t KXActualDidAttributeChanges = 42; // 2, 8, 32
inline constexpr uint32_t KXActualAttributeChanges = 63; // 1 to 32
inline constexpr uint32_t KXAllAttributeChanges = 255; // the eight named kinds
// The bit positions (0 to 9) that registration and removal look at in a mask. Positions 8 and
// 9 have no name; only the transparent colour unit posts them, around its undo and redo.
inline constexpr uint32_t KXAttributeChangeTypeCount = 10;

// The name of a change kind ("KXAttributeDidChange"); nothing for a value that is not exactly
// one of the eight named kinds.
std::optional<std::string> KXAttributeChangeString(uint32_t change);

class KXAttributeNotification : public plat::Object {
    QUOR_OBJECT(KXAttributeNotification, plat::Object)
public:
    // Our C++ form of the user-info invocation: called at most once, on the first request.
    using UserInfoProvider = std::function<plat::Value()>;
    // The provider that runs `invocation` and answers its result: how every invocation form
    // (here, in the centre and in the nodes) makes its user info.
    static UserInfoProvider userInfoProviderWithInvocation(plat::Invocation invocation);

    // The set is copied (an immutable copy shares the storage), the object retained. The user
    // info is `userInfo` when no provider is given, else what the provider answers when first
    // asked for.
    KXAttributeNotification(uint32_t change, const NSEProtocolSet& attributes, plat::Object* object,
        plat::Value userInfo = {}, UserInfoProvider provider = {});

    // Class-side constructors: autoreleased notifications. The one-attribute forms wrap the
    // attribute in a one-member set; the set forms answer null for a null set.
    static KXAttributeNotification* notificationWithChangeAttributeObjectUserInfo(
        uint32_t change, const plat::Protocol* attribute, plat::Object* object, plat::Value userInfo = {});
    static KXAttributeNotification* notificationWithChangeAttributeObjectUserInfoInvocation(
        uint32_t change, const plat::Protocol* attribute, plat::Object* object, plat::Invocation userInfoInvocation);
    static KXAttributeNotification* notificationWithChangeAttributeSetObjectUserInfo(
        uint32_t change, const NSEProtocolSet* attributes, plat::Object* object, plat::Value userInfo = {});
    static KXAttributeNotification* notificationWithChangeAttributeSetObjectUserInfoInvocation(
        uint32_t change, const NSEProtocolSet* attributes, plat::Object* object, plat::Invocation userInfoInvocation);
    // Our addition: the invocation forms with a C++ function.
    static KXAttributeNotification* notificationWithChangeAttributeObjectUserInfoProvider(
        uint32_t change, const plat::Protocol* attribute, plat::Object* object, UserInfoProvider provider);
    static KXAttributeNotification* notificationWithChangeAttributeSetObjectUserInfoProvider(
        uint32_t change, const NSEProtocolSet* attributes, plat::Object* object, UserInfoProvider provider);

    uint32_t attributeChange() const { return change_; }
    NSEProtocolSet* attributeProtocolSet() const { return attributes_.get(); }
    plat::Object* object() const { return object_.get(); }
    // The set with every interface its members adopt, made on the first request and kept: each
    // centre the notification passes through (a node's own, then its parent's centres for
    // children) matches its observers against it.
    NSEProtocolSet* adoptedAttributeProtocolSet() const;

    // The user info, made on the first request when the notification holds an invocation (the
    // invocation is dropped once it has run). Null when there is none.
    plat::Value userInfo() const;
    // The user info only if it exists already; never runs the invocation.
    plat::Value userInfoIfCreated() const;

    // A new autoreleased notification with another kind, set and object. It shares the user
    // info: while the receiver's user info is still to be made, the new notification asks the
    // receiver for it (keeping the receiver alive until then), so it is made at most once.
    KXAttributeNotification* notificationWithChangeAttributeSetObject(
        uint32_t change, const NSEProtocolSet* attributes, plat::Object* object) const;
    KXAttributeNotification* notificationWithChange(uint32_t change) const;
    KXAttributeNotification* notificationWithObject(plat::Object* object) const;

    // "<KXAttributeNotification: 0x...> {change = KXAttributeDidChange; attributes = {A, B};
    // object = <KXNode: 0x...>, userInfo = ...}". Asking for the user info runs the invocation.
    std::string description() const override;

protected:
    ~KXAttributeNotification() override = default;

private:
    static KXAttributeNotification* makeAutoreleased(uint32_t change, const NSEProtocolSet* attributes,
        plat::Object* object, plat::Value userInfo, UserInfoProvider provider);

    uint32_t change_;
    plat::Ref<NSEProtocolSet> attributes_;
    plat::Ref<plat::Object> object_;
    mutable plat::Value userInfo_;
    mutable UserInfoProvider provider_;
    mutable plat::Ref<NSEProtocolSet> adoptedAttributes_;
};
