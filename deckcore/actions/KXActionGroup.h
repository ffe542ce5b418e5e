// An action that runs copies of other actions through its own synchronizer and reports its
// own finish when they have all finished. The queue packs an object's actions into groups; a
// group answers the object that started the run as its copies' object, so that they reach its
// card, stack and document. Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"

class KXActionSynchronizer;

class KXActionGroup : public KXAction, public KXActionOwner {
    QUOR_OBJECT(KXActionGroup, KXAction)
public:
    static plat::Ref<KXActionGroup> initWithCallingObject(plat::Object* callingObject);
    KXActionGroup() = default;

    plat::Object* callingObject() const { return callingObject_.get(); }
    plat::Object* quorObjectForAction(KXAction*) override { return callingObject_.get(); }

    const std::vector<plat::Ref<KXAction>>& subActions() const { return subActions_; }
    // Each inserts a copy of the action, owned by the group (`didAddToDocument` sent).
    void addSubAction(KXAction* action);
    void addSubActions(const std::vector<plat::Ref<KXAction>>& actions);
    void insertSubActionAtIndex(KXAction* action, size_t index);
    void removeSubAction(KXAction* subAction);

    void startInContext(KXActionExecutionContext* context) override;
    void stop(plat::Object* sender) override;
    bool canBeStopped() const override { return true; }
    bool supportedInWebPlayer() const override;
    bool isKindOfType(const std::string& type) const override;

    // As the synchronizer's delegate.
    void actionSynchronizerDidFinishPerformActions(KXActionSynchronizer* synchronizer);

protected:
    ~KXActionGroup() override;

private:
    plat::Ref<plat::Object> callingObject_;
    std::vector<plat::Ref<KXAction>> subActions_;
    plat::Ref<KXActionSynchronizer> synchronizer_;
};
