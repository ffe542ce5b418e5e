// Keeps the pictures and bytes that media items hold in memory under a budget. Every
// representation that can be purged reports each use; the registry keeps them in one list
// ordered by last use with their sizes. When the total passes half the budget, the least
// recently used are asked to prepare (their contents are written to a file on the save thread,
// ahead of need); when it passes the whole budget, the least recently used are purged (their
// contents dropped, read back from the file at their next use).
//
// The registry is the purge services of the representations (KXMediaPurgeServices): the shared
// one is in use unless others are installed, and it hands saves and file removals to the save
// queue (KXSaveOperationQueue).
//
// Threads and locks. Uses and purges are reported from the main thread and from the save thread.
// The list lock is the one lock of the registry: a report holds it throughout, over the table
// too, so a node is never freed while another report works on it. The list sends
// `prepareToPurge` and `purge` (and asks `purgableSize`) while it holds its lock, which keeps the
// object it names alive: an object that goes away reports so (and waits for the list lock)
// before anything of it is torn down. No cycle of waiting can form: representations report only
// after letting their own locks go, `prepareToPurge` only hands work to the queue, and the queue
// makes its files with no lock of the registry held.
#pragma once

#include "deckcore/media/KXMediaRepresentation.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

class KXPurgableObjectList;

// One object in the list: a plain record, made and freed by the registry.
struct KXPurgableObjectListNode {
    KXPurgableObject* object = nullptr; // not retained
    uint32_t size = 0; // the object's purgable size at its last use
    KXPurgableObjectList* list = nullptr; // null while in no list
    KXPurgableObjectListNode* next = nullptr; // toward the most recently used end
    KXPurgableObjectListNode* previous = nullptr; // toward the least recently used end
};

// The objects by last use, with their total size, kept under a budget.
class KXPurgableObjectList {
public:
    explicit KXPurgableObjectList(uint64_t budget)
        : budget_(budget)
    {
    }
    // Appends the node (most recently used) and enforces the budget: past half of it, objects
    // from the least recently used end, as much as the node's own size, are asked to prepare;
    // past the whole of it, the least recently used are taken out and purged, never the node.
    void addObject(KXPurgableObjectListNode* node);
    // Takes the node out (nothing when it is not in this list).
    void removeObject(KXPurgableObjectListNode* node);

    uint64_t size() const;
    // The list's lock, which the registry takes around each report (recursive).
    std::recursive_mutex& lock() const { return dataLock_; }
    // The objects from the least to the most recently used.
    std::vector<KXPurgableObject*> objects() const;

private:
    void unlink(KXPurgableObjectListNode* node);

    mutable std::recursive_mutex dataLock_;
    const uint64_t budget_;
    KXPurgableObjectListNode* head_ = nullptr; // least recently used
    KXPurgableObjectListNode* last_ = nullptr; // most recently used
    uint64_t size_ = 0;
    // The last node asked to prepare; every node from the head up to it has been.
    KXPurgableObjectListNode* objectToPrepareToFreeCaches_ = nullptr;
};

class KXPurgableObjectRegistry : public KXMediaPurgeServices {
public:
    // The registry of the process, with the budget of the machine's memory.
    static KXPurgableObjectRegistry& sharedRegistry();
    // A registry of its own budget (tests install one).
    explicit KXPurgableObjectRegistry(uint64_t budget);
    ~KXPurgableObjectRegistry() override;

    // The object becomes the most recently used, counted with its current size.
    void purgableObjectDidUseData(KXPurgableObject* object) override;
    // The object dropped its contents or goes away: it leaves the list and the table.
    void purgableObjectDidPurgeOrDie(KXPurgableObject* object) override;
    // Handed to the shared save queue.
    void saveObjectOnSeparateThread(KXSaveOperationQueueObject* object, plat::Ref<plat::Object> keep) override;
    void removeFileAtPath(const std::string& path) override;
    std::optional<std::string> createUniqueFileInTempFolder() override;

    uint64_t budget() const { return budget_; }
    // What the list holds now, least recently used first, and their total size.
    std::vector<KXPurgableObject*> listedObjects() const;
    uint64_t listedSize() const;

    // A quarter of the machine's memory, but 402,653,184 bytes (384 MiB) when it has more than
    // 1,610,612,739 bytes. Worked out in 64 bits: machines of 2 GiB and more are common.
    static uint64_t memoryBudgetForMemorySize(uint64_t physicalMemory);
    // The budget of this machine, worked out once.
    static uint64_t memoryBudget();

private:
    const uint64_t budget_;
    KXPurgableObjectList* purgableObjectList_; // made with the registry
    // Guarded by the list's lock.
    std::unordered_map<KXPurgableObject*, KXPurgableObjectListNode*> purgableObjectToListMap_;
};
