// An observer that stands for a C++ function, for code that has no object of its own to
// register (our addition to the selector-based registrations of the notification centre).
//
//   plat::Ref<KXAttributeCallbackObserver> watch = KXAttributeCallbackObserver::observe(
//       KXAttributeNotificationCenter::defaultCenter(), [&](KXAttributeNotification* n) { ... },
//       KXAttributeDidChange, &KXSizeAttribute::protocol(), node, 0.0f);
//
// The centre does not retain observers: keep the answer for as long as the function is to be
// called. Releasing it, or `invalidate`, removes its registrations.
#pragma once

#include "deckcore/node/KXAttributeNotificationCenter.h"

#include <functional>

class KXAttributeCallbackObserver : public plat::Object {
    QUOR_OBJECT(KXAttributeCallbackObserver, plat::Object)
public:
    using Callback = std::function<void(KXAttributeNotification*)>;

    KXAttributeCallbackObserver(KXAttributeNotificationCenter* center, Callback callback);

    // A new observer registered with `center` for the kinds, the attribute (null: any) and the
    // object (null: any) at the priority.
    static plat::Ref<KXAttributeCallbackObserver> observe(KXAttributeNotificationCenter* center, Callback callback,
        uint32_t changes, const plat::Protocol* attribute, const plat::Object* object, float priority);

    // The selector under which the centre calls the function: "attributeNotification:".
    static plat::Sel selector();
    void attributeNotification(KXAttributeNotification* notification);

    // Removes every registration of this observer; the function is not called again.
    void invalidate();

protected:
    ~KXAttributeCallbackObserver() override;

private:
    plat::WeakRef<KXAttributeNotificationCenter> center_;
    Callback callback_;
};
