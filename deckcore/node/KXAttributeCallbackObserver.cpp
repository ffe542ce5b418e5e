/*
 * Adapts a C++ function to selector-based registration: the observer registers itself with the
 * centre, and the method behind the selector passes each notification on to the stored function.
 * The centre is held weakly, so an observer that outlives it does no harm.
 */
#include "deckcore/node/KXAttributeCallbackObserver.h"

QUOR_DEFINE_CLASS(KXAttributeCallbackObserver, "KXAttributeCallbackObserver",
    [](plat::Class& c) { c.method("attributeNotification:", &KXAttributeCallbackObserver::attributeNotification); })

KXAttributeCallbackObserver::KXAttributeCallbackObserver(KXAttributeNotificationCenter* center, Callback callback)
    : center_(center)
    , callback_(std::move(callback))
{
}

// The centre's records hold a bare pointer to this observer, so the registrations must go before
// the memory does.
KXAttributeCallbackObserver::~KXAttributeCallbackObserver() { invalidate(); }

plat::Ref<KXAttributeCallbackObserver> KXAttributeCallbackObserver::observe(KXAttributeNotificationCenter* center,
    Callback callback, uint32_t changes, const plat::Protocol* attribute, const plat::Object* object, float priority)
{
    auto observer = plat::make<KXAttributeCallbackObserver>(center, std::move(callback));
    if (center)
        center->addObserverSelectorOfChangesOfAttributeOfObjectWithPriority(
            observer.get(), selector(), changes, attribute, object, priority);
    return observer;
}

plat::Sel KXAttributeCallbackObserver::selector()
{
    static const plat::Sel sel("attributeNotification:");
    return sel;
}

void KXAttributeCallbackObserver::attributeNotification(KXAttributeNotification* notification)
{
    if (callback_) callback_(notification);
}

void KXAttributeCallbackObserver::invalidate()
{
    // With the centre gone there is nothing to remove. After a first call center_ is null, so the
    // destructor may follow an explicit invalidate.
    if (plat::Ref<KXAttributeNotificationCenter> center = center_.lock()) center->removeObserver(this);
    // The function itself stays until the observer goes: this may run from inside it.
    center_ = nullptr;
}
