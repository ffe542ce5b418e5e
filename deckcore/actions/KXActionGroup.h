// An action that runs copies of actions through a synchronizer of its own and reports its own
// finish when they have all finished. The action queue packs an object's actions into groups
// (the sound, the ordered actions, the card change, the quit) and runs the groups in turn.
//
// The copies are owned by the group, so running never touches the stored actions; the group
// answers the object the run was started for as the copies' object, and through it their card,
// stack and document.
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionSynchronizer.h"

#include <vector>

class KXActionGroup : public KXAction, public KXActionOwner, public KXActionSynchronizerDelegate {
    QUOR_OBJECT(KXActionGroup, KXAction)
public:
    static plat::Ref<KXActionGroup> initWithCallingObject(plat::Object* callingObject);
    KXActionGroup() = default;

    plat::Object* callingObject() const { return callingObject_.get(); }
    plat::Object* quorObjectForAction(KXAction*) override { return callingObject_.get(); }

    const std::vector<plat::Ref<KXAction>>& subActions() const { return subActions_; }
    // Each adds a copy of the action, owned by the group and told it joined the document.
    void addSubAction(KXAction* action) { insertSubActionAtIndex(action, subActions_.size()); }
    void addSubActions(const std::vector<plat::Ref<KXAction>>& actions);
    void insertSubActionAtIndex(KXAction* action, size_t index);
    // Takes out that very sub-action (a copy the group holds).
    void removeSubAction(KXAction* action);

    void startInContext(KXActionExecutionContext* context) override;
    // Stops the running copies that can be stopped; the group's finish follows theirs.
    void stop(plat::Object* sender) override;
    bool canBeStopped() const override { return true; }
    bool isRunning() const { return synchronizer_ && synchronizer_->isRunning(); }

    bool supportedInWebPlayer() const override;
    // Also for any of its sub-actions: a group holding a navigation action is a takeaway.
    bool isKindOfType(const std::string& type) const override;

    void actionSynchronizerDidFinishPerformActions(KXActionSynchronizer* synchronizer) override;

protected:
    ~KXActionGroup() override;

private:
    plat::Ref<plat::Object> callingObject_;
    std::vector<plat::Ref<KXAction>> subActions_;
    plat::Ref<KXActionSynchronizer> synchronizer_;
};
