// Hands out the control of a system-control object's node data, made by its delegate (the data)
// on first request, and keeps the live duplicates of it that text-field editing and button
// tracking work on: while there are any, writing goes to the control and every duplicate at
// once, so that a value written once is seen everywhere; reading always asks the control.
#pragma once

#include "deckcore/model/KXSystemControl.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

#include <vector>

class KXSystemViewManager;

class KXSystemViewManagerDelegate {
public:
    virtual ~KXSystemViewManagerDelegate() = default;
    // The control; `create` asks for one to be made when there is none yet.
    virtual KXSystemControl* systemViewManagerViewCreateIfNeeded(KXSystemViewManager* manager, bool create) = 0;
    // A duplicate of the delegate's own making, or null for the archived copy.
    virtual plat::Ref<KXSystemControl> duplicatedViewForSystemManager(KXSystemViewManager*) { return {}; }
};

class KXSystemViewManager : public plat::Object {
    QUOR_OBJECT(KXSystemViewManager, plat::Object)
public:
    KXSystemViewManager() = default;

    // Not retained; the delegate clears itself before it goes.
    KXSystemViewManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXSystemViewManagerDelegate* delegate) { delegate_ = delegate; }

    // The control (null without a delegate or when none can be made).
    KXSystemControl* systemViewForGetAccessor();
    // The control, or while duplicates exist one control that writes into all of them.
    KXSystemControl* systemViewForSetAccessor();

    // A new duplicate of the control (the delegate's, else a copy archived under "myObject");
    // null when there is no control or it cannot be copied.
    KXSystemControl* addDuplicateQuorSystemView();
    void removeDuplicateQuorSystemView(KXSystemControl* duplicate);
    const std::vector<plat::Ref<KXSystemControl>>& duplicates() const { return duplicates_; }

protected:
    ~KXSystemViewManager() override = default;

private:
    KXSystemViewManagerDelegate* delegate_ = nullptr;
    std::vector<plat::Ref<KXSystemControl>> duplicates_;
    // Kept until the duplicates change.
    plat::Ref<KXSystemControl> writer_;
};
