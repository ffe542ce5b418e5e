// Placeholder until the synchronizer lands: runs nothing and reports the end at once.
#include "deckcore/actions/KXActionSynchronizer.h"

#include "deckcore/actions/KXAction.h"

QUOR_DEFINE_CLASS(KXActionSynchronizer, "KXActionSynchronizer")

struct KXActionSynchronizer::Impl {
    std::vector<plat::Ref<KXAction>> actions;
};

plat::Ref<KXActionSynchronizer> KXActionSynchronizer::initWithActions(std::vector<plat::Ref<KXAction>> actions)
{
    auto synchronizer = plat::make<KXActionSynchronizer>();
    synchronizer->impl_->actions = std::move(actions);
    return synchronizer;
}

KXActionSynchronizer::KXActionSynchronizer()
    : impl_(std::make_unique<Impl>())
{
}
KXActionSynchronizer::~KXActionSynchronizer() = default;
void KXActionSynchronizer::startInContext(KXActionExecutionContext*)
{
    if (delegate_) delegate_->actionSynchronizerDidFinishPerformActions(this);
}
void KXActionSynchronizer::stop(plat::Object*) { }
bool KXActionSynchronizer::isRunning() const { return false; }
std::vector<plat::Ref<KXAction>> KXActionSynchronizer::currentlyRunningActions() const { return {}; }
std::vector<plat::Ref<KXAction>> KXActionSynchronizer::actionsToStart() const { return {}; }
std::vector<plat::Ref<KXAction>> KXActionSynchronizer::notFinishedActions() const { return {}; }
