// Placeholder until the player's doubles land.
#include "deckcore/app/KXPresentationSync.h"

#include "deckcore/app/KXPlayerNavigationController.h"

// Registers the class under its name and records the requestor protocol in its runtime class,
// alongside the C++ base that declares the callback.
QUOR_DEFINE_CLASS(
    KXPresentationSync, "KXPresentationSync", [](plat::Class& c) { c.adopt(KXActionExecutionRequestor::protocol()); })

plat::Ref<KXPresentationSync> KXPresentationSync::initWithController(KXPlayerNavigationController* controller)
{
    auto sync = plat::make<KXPresentationSync>();
    sync->controller_ = controller;
    return sync;
}

// Accepts the end of an object's actions without acting on it.
void KXPresentationSync::actionsForObjectDidFinishForEventInActionExecutionManager(
    plat::Object*, KXActionEvent*, KXActionExecutionManager*)
{
}
