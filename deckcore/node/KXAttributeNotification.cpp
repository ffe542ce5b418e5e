/*
 * Builds attribute notifications and makes their user info on demand. The class-side constructors
 * and the derived forms end in makeAutoreleased, which passes on either a finished value or a
 * provider. A non-empty provider_ marks user info that is still to be made; userInfo runs it,
 * stores the answer and leaves provider_ empty. Derived notifications reach back to their original
 * through a provider of their own, so a chain of them still shares one result.
 */
#include "deckcore/node/KXAttributeNotification.h"

#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

#include <bit>

QUOR_DEFINE_CLASS(KXAttributeNotification, "KXAttributeNotification", [](plat::Class& c) {
    c.method("attributeChange", &KXAttributeNotification::attributeChange);
    c.method("attributeProtocolSet", &KXAttributeNotification::attributeProtocolSet);
    c.method("object", &KXAttributeNotification::object);
    c.method("userInfo", &KXAttributeNotification::userInfo);
    c.method("userInfoIfCreated", &KXAttributeNotification::userInfoIfCreated);
})

std::optional<std::string> KXAttributeChangeString(uint32_t change)
{
    // Indexed by bit position, so the order must follow the values of the constants.
    static const char* const names[] = {
        "KXAttributeWillChange",
        "KXAttributeDidChange",
        "KXAttributeWillChangeTemporarily",
        "KXAttributeDidChangeTemporarily",
        "KXAttributeWillRestore",
        "KXAttributeDidRestore",
        "KXAttributeWillBeginChangeContinuously",
        "KXAttributeDidEndChangeContinuously",
    };
    // The first test turns away 0 and combined masks such as 3; the second turns away 256 and 512,
    // which are single bits but would index past the table.
    if (!std::has_single_bit(change) || change > KXAttributeDidEndChangeContinuously) return std::nullopt;
    // For example, 32 has five trailing zero bits and gives names[5], "KXAttributeDidRestore".
    return names[std::countr_zero(change)];
}

KXAttributeNotification::UserInfoProvider KXAttributeNotification::userInfoProviderWithInvocation(
    plat::Invocation invocation)
{
    // The lambda owns the invocation, which may run long after the poster has handed it over.
    return [invocation = std::move(invocation)]() mutable {
        invocation.invoke();
        return invocation.result();
    };
}

// A provider wins over a value passed with it. The test on provider must come before the move into
// provider_; members are initialised in declaration order, so userInfo_ has to stay declared ahead
// of provider_.
KXAttributeNotification::KXAttributeNotification(uint32_t change, const NSEProtocolSet& attributes,
    plat::Object* object, plat::Value userInfo, UserInfoProvider provider)
    : change_(change)
    , attributes_(plat::staticCast<NSEProtocolSet>(attributes.copyObject()))
    , object_(object)
    , userInfo_(provider ? plat::Value() : std::move(userInfo))
    , provider_(std::move(provider))
{
}

// The pointer belongs to this notification and is valid only as long as it lives. The cached set
// needs no reset because attributes_ is not replaced after construction.
NSEProtocolSet* KXAttributeNotification::adoptedAttributeProtocolSet() const
{
    if (!adoptedAttributes_) adoptedAttributes_ = attributes_->copyAdoptedProtocols();
    return adoptedAttributes_.get();
}

KXAttributeNotification* KXAttributeNotification::makeAutoreleased(uint32_t change, const NSEProtocolSet* attributes,
    plat::Object* object, plat::Value userInfo, UserInfoProvider provider)
{
    // Without a set there is nothing to announce: no notification.
    if (!attributes) return nullptr;
    // The caller gets a pointer it does not own and must retain it to use it after the pool
    // drains.
    return plat::autoreleased(
        plat::make<KXAttributeNotification>(change, *attributes, object, std::move(userInfo), std::move(provider)));
}

KXAttributeNotification* KXAttributeNotification::notificationWithChangeAttributeObjectUserInfo(
    uint32_t change, const plat::Protocol* attribute, plat::Object* object, plat::Value userInfo)
{
    return makeAutoreleased(
        change, NSEProtocolSet::protocolSetWithProtocol(attribute), object, std::move(userInfo), {});
}

KXAttributeNotification* KXAttributeNotification::notificationWithChangeAttributeObjectUserInfoInvocation(
    uint32_t change, const plat::Protocol* attribute, plat::Object* object, plat::Invocation userInfoInvocation)
{
    return makeAutoreleased(change, NSEProtocolSet::protocolSetWithProtocol(attribute), object, {},
        userInfoProviderWithInvocation(std::move(userInfoInvocation)));
}

KXAttributeNotification* KXAttributeNotification::notificationWithChangeAttributeSetObjectUserInfo(
    uint32_t change, const NSEProtocolSet* attributes, plat::Object* object, plat::Value userInfo)
{
    return makeAutoreleased(change, attributes, object, std::move(userInfo), {});
}

KXAttributeNotification* KXAttributeNotification::notificationWithChangeAttributeSetObjectUserInfoInvocation(
    uint32_t change, const NSEProtocolSet* attributes, plat::Object* object, plat::Invocation userInfoInvocation)
{
    return makeAutoreleased(
        change, attributes, object, {}, userInfoProviderWithInvocation(std::move(userInfoInvocation)));
}

KXAttributeNotification* KXAttributeNotification::notificationWithChangeAttributeObjectUserInfoProvider(
    uint32_t change, const plat::Protocol* attribute, plat::Object* object, UserInfoProvider provider)
{
    return makeAutoreleased(
        change, NSEProtocolSet::protocolSetWithProtocol(attribute), object, {}, std::move(provider));
}

KXAttributeNotification* KXAttributeNotification::notificationWithChangeAttributeSetObjectUserInfoProvider(
    uint32_t change, const NSEProtocolSet* attributes, plat::Object* object, UserInfoProvider provider)
{
    return makeAutoreleased(change, attributes, object, {}, std::move(provider));
}

// A request made from inside the running provider finds provider_ empty and gets the stored value,
// still null at that point. On success the local provider is destroyed with its block, which for a
// derived notification drops its hold on the original.
plat::Value KXAttributeNotification::userInfo() const
{
    if (provider_) {
        // Taken out before it runs, so that a provider asking for the user info again does not
        // run itself a second time; put back when it fails, so that a later request can retry.
        UserInfoProvider provider = std::move(provider_);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly; other
        // methods read provider_ as the pending mark.
        provider_ = nullptr;
        try {
            userInfo_ = provider();
        } catch (...) {
            if (!provider_) provider_ = std::move(provider);
            throw;
        }
    }
    return userInfo_;
}

// Answers for this notification alone. When a derived one is asked, its original has the value
// too, but a sibling still holds its own provider and answers null until it is asked itself.
plat::Value KXAttributeNotification::userInfoIfCreated() const { return provider_ ? plat::Value() : userInfo_; }

KXAttributeNotification* KXAttributeNotification::notificationWithChangeAttributeSetObject(
    uint32_t change, const NSEProtocolSet* attributes, plat::Object* object) const
{
    if (provider_) {
        plat::Ref<const KXAttributeNotification> original(this);
        // If two notifications are derived from one original, the first request runs the
        // original's provider and the second gets the value stored there. Capturing the reference,
        // not a bare this, keeps the original alive until then.
        return makeAutoreleased(change, attributes, object, {}, [original] { return original->userInfo(); });
    }
    return makeAutoreleased(change, attributes, object, userInfo_, {});
}

KXAttributeNotification* KXAttributeNotification::notificationWithChange(uint32_t change) const
{
    return notificationWithChangeAttributeSetObject(change, attributes_.get(), object_.get());
}

KXAttributeNotification* KXAttributeNotification::notificationWithObject(plat::Object* object) const
{
    return notificationWithChangeAttributeSetObject(change_, attributes_.get(), object);
}

// Because this makes the user info, logging a notification has effects: userInfoIfCreated then no
// longer tells whether an observer asked, and an exception from the provider leaves through here.
std::string KXAttributeNotification::description() const
{
    std::string names;
    for (const plat::Protocol* p : *attributes_) {
        if (!names.empty()) names += ", ";
        names += p->name();
    }
    // A kind without a name, such as 256, is shown as a null value.
    std::optional<std::string> change = KXAttributeChangeString(change_);
    const plat::Object* object = object_.get();
    return plat::format("<%@: 0x%x> {change = %@; attributes = {%@}; object = <%@: 0x%x>, userInfo = %@}",
        { className(), uint64_t(reinterpret_cast<uintptr_t>(this)), change ? plat::Value(*change) : plat::Value(),
            names, object ? plat::Value(object->className()) : plat::Value(),
            uint64_t(reinterpret_cast<uintptr_t>(object)), userInfo() });
}
