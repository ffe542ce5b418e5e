/*
 * Runs a list of copied actions as one action. Inserting copies an action and makes the group its
 * owner; starting hands the copies to a new synchronizer with the group as delegate, and the
 * synchronizer's finish becomes the group's own. Each start uses a fresh synchronizer, so a group
 * can be run again.
 */
#include "deckcore/actions/KXActionGroup.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXActionGroup, "KXActionGroup",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXActionGroup(); }); })

plat::Ref<KXActionGroup> KXActionGroup::initWithCallingObject(plat::Object* callingObject)
{
    auto group = plat::make<KXActionGroup>();
    group->callingObject_ = callingObject;
    return group;
}

KXActionGroup::~KXActionGroup()
{
    for (const auto& action : subActions_) {
        action->willRemoveFromDocument();
        action->setOwner(nullptr);
    }
    // The synchronizer may outlive the group, so it must not go on reporting to it.
    if (synchronizer_) synchronizer_->setDelegate(nullptr);
}

void KXActionGroup::addSubActions(const std::vector<plat::Ref<KXAction>>& actions)
{
    for (const auto& action : actions) addSubAction(action.get());
}

void KXActionGroup::insertSubActionAtIndex(KXAction* action, size_t index)
{
    if (!action) return;
    plat::Ref<KXAction> copy = action->copy();
    if (!copy) return;
    // The owner is set before the copy hears that it joined the document, so it can already reach
    // the calling object. An index past the end appends: with 2 sub-actions, index 5 becomes 2.
    copy->setOwner(this);
    subActions_.insert(subActions_.begin() + std::min(index, subActions_.size()), copy);
    copy->didAddToDocument();
}

void KXActionGroup::removeSubAction(KXAction* action)
{
    auto it = std::find(subActions_.begin(), subActions_.end(), plat::Ref<KXAction>(action));
    if (it == subActions_.end()) return;
    plat::Ref<KXAction> removed = *it;
    removed->willRemoveFromDocument();
    subActions_.erase(it);
}

void KXActionGroup::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXActionGroup> keep(this);
    if (synchronizer_) synchronizer_->setDelegate(nullptr);
    synchronizer_ = KXActionSynchronizer::initWithActions(subActions_);
    synchronizer_->setDelegate(this);
    // The actions may finish inside the start, which clears synchronizer_; this reference keeps
    // the synchronizer alive until the call returns.
    plat::Ref<KXActionSynchronizer> synchronizer = synchronizer_;
    synchronizer->startInContext(context);
}

void KXActionGroup::stop(plat::Object* sender)
{
    if (plat::Ref<KXActionSynchronizer> synchronizer = synchronizer_; synchronizer && synchronizer->isRunning())
        synchronizer->stop(sender);
}

void KXActionGroup::actionSynchronizerDidFinishPerformActions(KXActionSynchronizer* synchronizer)
{
    if (synchronizer != synchronizer_.get()) return;
    plat::Ref<KXActionGroup> keep(this);
    synchronizer_->setDelegate(nullptr);
    // Cleared before the report, so a listener finds the group not running and may start it again.
    synchronizer_ = nullptr;
    notifyDidFinish();
}

bool KXActionGroup::supportedInWebPlayer() const
{
    if (!KXAction::supportedInWebPlayer()) return false;
    return std::all_of(
        subActions_.begin(), subActions_.end(), [](const auto& action) { return action->supportedInWebPlayer(); });
}

bool KXActionGroup::isKindOfType(const std::string& type) const
{
    if (KXAction::isKindOfType(type)) return true;
    return std::any_of(
        subActions_.begin(), subActions_.end(), [&](const auto& action) { return action->isKindOfType(type); });
}
