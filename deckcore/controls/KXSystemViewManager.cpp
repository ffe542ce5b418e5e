/*
 * Asks the delegate for the view afresh on each access. With no duplicates, a write request gets
 * the view itself; otherwise it gets a writer built once over the view and the duplicates and then
 * reused. Adding or removing a duplicate drops that writer, so the next write request builds one
 * over the new set.
 */
#include "deckcore/controls/KXSystemViewManager.h"

#include "deckcore/util/objects/KXMultiItemsProxy.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXSystemViewManager, "KXSystemViewManager")

plat::Object* KXSystemViewManager::systemViewForGetAccessor() { return systemViewCreatingIfNeeded(true); }

plat::Object* KXSystemViewManager::systemViewCreatingIfNeeded(bool create)
{
    return delegate_ ? delegate_->systemViewManagerViewCreateIfNeeded(this, create) : nullptr;
}

plat::Object* KXSystemViewManager::systemViewForSetAccessor()
{
    plat::Object* view = systemViewForGetAccessor();
    if (!view || duplicates_.empty()) return view;
    if (!writer_) {
        if (auto* control = plat::objectCast<KXSystemControl>(view)) {
            std::vector<plat::Ref<KXSystemControl>> all { plat::Ref<KXSystemControl>(control) };
            // The forwarding control takes controls only, so a duplicate of another kind is left
            // out of it.
            for (const plat::Ref<plat::Object>& duplicate : duplicates_)
                if (auto* copy = plat::objectCast<KXSystemControl>(duplicate.get())) all.emplace_back(copy);
            writer_ = KXSystemControl::forwarding(std::move(all));
        } else {
            KXMultiItemsProxy::Items all { plat::Ref<plat::Object>(view) };
            all.insert(all.end(), duplicates_.begin(), duplicates_.end());
            writer_ = plat::make<KXAllItemsProxy>(std::move(all), false);
        }
    }
    return writer_.get();
}

plat::Object* KXSystemViewManager::addDuplicateQuorSystemView()
{
    plat::Object* view = systemViewForGetAccessor();
    if (!view) return nullptr;
    // A view came back above, so delegate_ cannot be null here.
    plat::Ref<plat::Object> duplicate = delegate_->duplicatedViewForSystemManager(this);
    if (!duplicate) {
        // The fallback copy goes through an archive, which needs a view that can encode itself.
        if (!dynamic_cast<plat::Coding*>(view)) return nullptr;
        plat::KeyedArchiver archiver;
        archiver.encodeObject(view, "myObject");
        plat::Data data = archiver.encodedData();
        plat::KeyedUnarchiver unarchiver(data, { view->classObject().name() });
        duplicate = unarchiver.decodeObject("myObject");
        if (!duplicate) return nullptr;
    }
    duplicates_.push_back(duplicate);
    // The old writer does not know the new duplicate and would leave it unwritten.
    writer_ = nullptr;
    return duplicate.get();
}

void KXSystemViewManager::removeDuplicateQuorSystemView(plat::Object* duplicate)
{
    // Matches by identity; an unknown or null pointer leaves the list and the writer as they are.
    auto found = std::find_if(duplicates_.begin(), duplicates_.end(),
        [duplicate](const plat::Ref<plat::Object>& d) { return d.get() == duplicate; });
    if (found == duplicates_.end()) return;
    duplicates_.erase(found);
    writer_ = nullptr;
}
