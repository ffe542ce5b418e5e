// Hands out the live view of a system object (a control of a system-control object's node data, a
// text view's scroll view), made by its delegate on first request, and keeps the live duplicates
// of it that editing and button tracking work on: while there are any, writing goes to the view
// and every duplicate at once, so that a value written once is seen everywhere; reading always
// asks the view.
//
// Views are plain objects to the manager. While duplicates exist the writer stands for all of
// them: for controls a forwarding control (KXSystemControl::forwarding) that takes their
// properties, for any other kind an all-items proxy (KXMultiItemsProxy) whose isQuorProxy and
// allQuorInterfaces let a typed caller reach each view in turn (NSObject+KXMultiProxy.h).
#pragma once

#include "deckcore/controls/KXSystemControl.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"

#include <vector>

class KXSystemViewManager;

class KXSystemViewManagerDelegate {
public:
    virtual ~KXSystemViewManagerDelegate() = default;
    // The view; `create` asks for one to be made when there is none yet.
    virtual plat::Object* systemViewManagerViewCreateIfNeeded(KXSystemViewManager* manager, bool create) = 0;
    // A duplicate of the delegate's own making, or null for the archived copy.
    virtual plat::Ref<plat::Object> duplicatedViewForSystemManager(KXSystemViewManager*) { return {}; }
};

class KXSystemViewManager : public plat::Object {
    QUOR_OBJECT(KXSystemViewManager, plat::Object)
public:
    KXSystemViewManager() = default;

    // Not retained; the delegate clears itself before it goes.
    KXSystemViewManagerDelegate* delegate() const { return delegate_; }
    void setDelegate(KXSystemViewManagerDelegate* delegate) { delegate_ = delegate; }

    // The view, made when missing (null without a delegate or when none can be made).
    plat::Object* systemViewForGetAccessor();
    // The view as it is, made only when `create` says so.
    plat::Object* systemViewCreatingIfNeeded(bool create);
    // The view, or while duplicates exist one writer that reaches all of them (see above).
    plat::Object* systemViewForSetAccessor();
    plat::Object* quorSystemView() { return systemViewForGetAccessor(); }

    // A new duplicate of the view (the delegate's, else a copy archived under "myObject");
    // null when there is no view or it cannot be copied.
    plat::Object* addDuplicateQuorSystemView();
    void removeDuplicateQuorSystemView(plat::Object* duplicate);
    const std::vector<plat::Ref<plat::Object>>& duplicates() const { return duplicates_; }

protected:
    ~KXSystemViewManager() override = default;

private:
    KXSystemViewManagerDelegate* delegate_ = nullptr;
    std::vector<plat::Ref<plat::Object>> duplicates_;
    // Kept until the duplicates change.
    plat::Ref<plat::Object> writer_;
};
