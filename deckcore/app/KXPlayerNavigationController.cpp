// Placeholder until the player's doubles land: starts nothing.
#include "deckcore/app/KXPlayerNavigationController.h"

#include "deckcore/app/KXNavigationOperation.h"
#include "deckcore/app/KXPresentationSync.h"

QUOR_DEFINE_CLASS(KXPlayerNavigationController, "KXPlayerNavigationController")

struct KXPlayerNavigationController::Impl {
    plat::Ref<KXNavigationOperation> operation;
    plat::Ref<KXPresentationSync> sync;
};

plat::Ref<KXPlayerNavigationController> KXPlayerNavigationController::initWithDocument(KXDocument* document)
{
    auto controller = plat::make<KXPlayerNavigationController>();
    controller->setDocument(document);
    return controller;
}

KXPlayerNavigationController::KXPlayerNavigationController()
    : impl_(std::make_unique<Impl>())
{
}
KXPlayerNavigationController::~KXPlayerNavigationController() = default;
KXNavigationOperation* KXPlayerNavigationController::currentNavigationOperation() const
{
    return impl_->operation.get();
}
KXPresentationSync* KXPlayerNavigationController::presentationSync() const
{
    // Made on the first call and kept, so later calls return the same sync. The const_cast is
    // needed because this accessor is const while the sync is made with a mutable controller.
    if (!impl_->sync)
        impl_->sync = KXPresentationSync::initWithController(const_cast<KXPlayerNavigationController*>(this));
    return impl_->sync.get();
}
// Leaves impl_->operation untouched, so currentNavigationOperation() stays null; false tells the
// caller that no operation is under way.
bool KXPlayerNavigationController::startNavigationOperation(KXNavigationOperation*) { return false; }
void KXPlayerNavigationController::cancelNavigationOperation(KXNavigationOperation*) { }
