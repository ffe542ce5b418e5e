// Placeholder until the queue lands: holds copies and finishes at once.
#include "deckcore/actions/KXActionGroup.h"

#include "deckcore/actions/KXActionSynchronizer.h"

QUOR_DEFINE_CLASS(KXActionGroup, "KXActionGroup", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXActionGroup(); });
    c.adopt(KXActionOwner::protocol());
})

plat::Ref<KXActionGroup> KXActionGroup::initWithCallingObject(plat::Object* callingObject)
{
    auto group = plat::make<KXActionGroup>();
    group->callingObject_ = callingObject;
    return group;
}

KXActionGroup::~KXActionGroup() = default;
void KXActionGroup::addSubAction(KXAction* action) { insertSubActionAtIndex(action, subActions_.size()); }
void KXActionGroup::addSubActions(const std::vector<plat::Ref<KXAction>>& actions)
{
    for (const auto& action : actions) addSubAction(action.get());
}
void KXActionGroup::insertSubActionAtIndex(KXAction* action, size_t index)
{
    if (plat::Ref<KXAction> copy = action ? action->copy() : nullptr) {
        copy->setOwner(this);
        subActions_.insert(subActions_.begin() + std::ptrdiff_t(std::min(index, subActions_.size())), copy);
    }
}
void KXActionGroup::removeSubAction(KXAction* subAction)
{
    std::erase_if(subActions_, [&](const plat::Ref<KXAction>& held) { return held.get() == subAction; });
}
void KXActionGroup::startInContext(KXActionExecutionContext*) { notifyDidFinish(); }
void KXActionGroup::stop(plat::Object*) { }
bool KXActionGroup::supportedInWebPlayer() const { return true; }
bool KXActionGroup::isKindOfType(const std::string& type) const { return KXAction::isKindOfType(type); }
void KXActionGroup::actionSynchronizerDidFinishPerformActions(KXActionSynchronizer*) { notifyDidFinish(); }
