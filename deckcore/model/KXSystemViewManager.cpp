/*
 * Fetches the control from the delegate on every request and holds only the duplicates and a
 * cached forwarding writer. Adding or removing a duplicate drops the writer, and the next request
 * for writing rebuilds it from the control and the current duplicates.
 */
#include "deckcore/model/KXSystemViewManager.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXSystemViewManager, "KXSystemViewManager")

KXSystemControl* KXSystemViewManager::systemViewForGetAccessor()
{
    return delegate_ ? delegate_->systemViewManagerViewCreateIfNeeded(this, true) : nullptr;
}

KXSystemControl* KXSystemViewManager::systemViewForSetAccessor()
{
    KXSystemControl* control = systemViewForGetAccessor();
    if (!control || duplicates_.empty()) return control;
    // Built on the first write after a change; the control goes first, then the duplicates in the
    // order they were added.
    if (!writer_) {
        std::vector<plat::Ref<KXSystemControl>> all { plat::Ref<KXSystemControl>(control) };
        all.insert(all.end(), duplicates_.begin(), duplicates_.end());
        writer_ = KXSystemControl::forwarding(std::move(all));
    }
    return writer_.get();
}

KXSystemControl* KXSystemViewManager::addDuplicateQuorSystemView()
{
    KXSystemControl* control = systemViewForGetAccessor();
    if (!control) return nullptr;
    // A non-null control implies a delegate, so delegate_ needs no check of its own here.
    plat::Ref<KXSystemControl> duplicate = delegate_->duplicatedViewForSystemManager(this);
    if (!duplicate) {
        plat::KeyedArchiver archiver;
        archiver.encodeObject(control, "myObject");
        plat::Data data = archiver.encodedData();
        plat::KeyedUnarchiver unarchiver(data, { KXSystemControl::classObject().name() });
        duplicate = unarchiver.decodeObjectOfClass<KXSystemControl>("myObject");
        if (!duplicate) return nullptr;
    }
    duplicates_.push_back(duplicate);
    writer_ = nullptr;
    // The pointer stays valid through the reference in duplicates_; after removal only a caller's
    // own reference keeps it.
    return duplicate.get();
}

void KXSystemViewManager::removeDuplicateQuorSystemView(KXSystemControl* duplicate)
{
    auto found = std::find_if(duplicates_.begin(), duplicates_.end(),
        [duplicate](const plat::Ref<KXSystemControl>& d) { return d.get() == duplicate; });
    if (found == duplicates_.end()) return;
    duplicates_.erase(found);
    writer_ = nullptr;
}
