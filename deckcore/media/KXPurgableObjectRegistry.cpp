/*
 * Orders purgable objects by last use and turns growth of their total size into prepare and purge
 * calls. A reported use finds or makes the object's node, takes it out of the list, measures it
 * again and appends it; the append is the step that compares the total with the budget. A reported
 * purge or death takes the node out of table and list and frees it. Both reports hold the list's
 * recursive lock throughout, so the list methods they call, and reports sent back from a purge on
 * the same thread, can take it again.
 */
#include "deckcore/media/KXPurgableObjectRegistry.h"

#include "deckcore/media/KXSaveOperationQueue.h"

#include <unistd.h>

// MARK: The list

void KXPurgableObjectList::addObject(KXPurgableObjectListNode* node)
{
    std::lock_guard guard(dataLock_);
    if (!node || node->list) return;
    node->next = nullptr;
    node->previous = last_;
    node->list = this;
    if (last_)
        last_->next = node;
    else
        head_ = node;
    last_ = node;
    size_ += node->size;

    // With a budget of 100, entries of 30 and 20 and a new node of 10, the total of 60 is past 50.
    // The amount is 10, so asking the entry of 30 to prepare is enough.
    if (size_ > budget_ / 2) {
        // Objects ahead of the new one, as much as its own size, start writing their contents.
        int64_t amount = int64_t(node->size);
        // The mark is null before the first preparation and after a marked head has left; the
        // sweep then starts at the head. A node alone in the list prepares nothing.
        if (!objectToPrepareToFreeCaches_ && head_ != node) {
            objectToPrepareToFreeCaches_ = head_;
            head_->object->prepareToPurge();
            amount -= int64_t(head_->size);
        }
        while (amount > 0 && objectToPrepareToFreeCaches_) {
            KXPurgableObjectListNode* next = objectToPrepareToFreeCaches_->next;
            if (!next || next == node) break;
            objectToPrepareToFreeCaches_ = next;
            next->object->prepareToPurge();
            amount -= int64_t(next->size);
        }
    }
    // The new node stays even when it exceeds the budget by itself: with a budget of 100 and a
    // node of 150, everything before it is purged and the loop ends once it is the head.
    while (size_ > budget_ && head_ && head_ != node) {
        KXPurgableObjectListNode* oldest = head_;
        // Taking it out first lowers the total and clears `node->list`, so a report that comes
        // back from the purge can free the node without unlinking it twice.
        removeObject(oldest);
        // May report the purge at once (and so free the node): nothing of it is used after.
        oldest->object->purge();
    }
}

void KXPurgableObjectList::removeObject(KXPurgableObjectListNode* node)
{
    std::lock_guard guard(dataLock_);
    // Both registry reports count on this check: a new node is in no list yet, and a purged one
    // has left already.
    if (!node || node->list != this) return;
    unlink(node);
}

void KXPurgableObjectList::unlink(KXPurgableObjectListNode* node)
{
    if (node->previous)
        node->previous->next = node->next;
    else
        head_ = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        last_ = node->previous;
    // The mark steps back to a node that has been prepared as well, or to null at the head, so it
    // never points to a node that is about to be freed.
    if (objectToPrepareToFreeCaches_ == node) objectToPrepareToFreeCaches_ = node->previous;
    node->next = node->previous = nullptr;
    node->list = nullptr;
    size_ = size_ > node->size ? size_ - node->size : 0;
}

uint64_t KXPurgableObjectList::size() const
{
    std::lock_guard guard(dataLock_);
    return size_;
}

std::vector<KXPurgableObject*> KXPurgableObjectList::objects() const
{
    std::lock_guard guard(dataLock_);
    std::vector<KXPurgableObject*> out;
    for (KXPurgableObjectListNode* node = head_; node; node = node->next) out.push_back(node->object);
    return out;
}

// MARK: The registry

KXPurgableObjectRegistry& KXPurgableObjectRegistry::sharedRegistry()
{
    static KXPurgableObjectRegistry* shared = new KXPurgableObjectRegistry(memoryBudget()); // kept for the process
    return *shared;
}

KXPurgableObjectRegistry::KXPurgableObjectRegistry(uint64_t budget)
    : budget_(budget)
    , purgableObjectList_(new KXPurgableObjectList(budget))
{
}

KXPurgableObjectRegistry::~KXPurgableObjectRegistry()
{
    // The table owns the nodes; the list only links them.
    for (auto& [object, node] : purgableObjectToListMap_) delete node;
    delete purgableObjectList_;
}

void KXPurgableObjectRegistry::purgableObjectDidUseData(KXPurgableObject* object)
{
    if (!object) return;
    // The list lock guards the table too.
    std::lock_guard listGuard(purgableObjectList_->lock());
    KXPurgableObjectListNode* node = nullptr;
    auto found = purgableObjectToListMap_.find(object);
    if (found == purgableObjectToListMap_.end()) {
        node = new KXPurgableObjectListNode;
        node->object = object;
        purgableObjectToListMap_.emplace(object, node);
    } else {
        node = found->second;
    }
    // The node has to leave before its size changes, because unlinking subtracts the size that was
    // added. An object that grew from 10 to 30 takes 10 off the total and then adds 30.
    purgableObjectList_->removeObject(node);
    node->size = object->purgableSize();
    purgableObjectList_->addObject(node);
}

void KXPurgableObjectRegistry::purgableObjectDidPurgeOrDie(KXPurgableObject* object)
{
    if (!object) return;
    std::lock_guard listGuard(purgableObjectList_->lock());
    auto found = purgableObjectToListMap_.find(object);
    if (found == purgableObjectToListMap_.end()) return;
    KXPurgableObjectListNode* node = found->second;
    purgableObjectToListMap_.erase(found);
    purgableObjectList_->removeObject(node);
    delete node;
}

void KXPurgableObjectRegistry::saveObjectOnSeparateThread(
    KXSaveOperationQueueObject* object, plat::Ref<plat::Object> keep)
{
    KXSaveOperationQueue::sharedQueue().saveObjectOnSeparateThread(object, std::move(keep));
}

void KXPurgableObjectRegistry::removeFileAtPath(const std::string& path)
{
    KXSaveOperationQueue::sharedQueue().removeFileAtPath(path);
}

std::optional<std::string> KXPurgableObjectRegistry::createUniqueFileInTempFolder()
{
    return KXSaveOperationQueue::createUniqueFileInTempFolder();
}

std::vector<KXPurgableObject*> KXPurgableObjectRegistry::listedObjects() const
{
    return purgableObjectList_->objects();
}

uint64_t KXPurgableObjectRegistry::listedSize() const { return purgableObjectList_->size(); }

uint64_t KXPurgableObjectRegistry::memoryBudgetForMemorySize(uint64_t physicalMemory)
{
    // The cap meets the quarter without a jump: 1,610,612,739 / 4 is 402,653,184 in integer
    // division. A machine of 1 GiB gets 256 MiB.
    if (physicalMemory > 1610612739ull) return 402653184ull;
    return physicalMemory / 4;
}

uint64_t KXPurgableObjectRegistry::memoryBudget()
{
    static const uint64_t budget = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        const uint64_t memory = pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
        return memoryBudgetForMemorySize(memory);
    }();
    return budget;
}
