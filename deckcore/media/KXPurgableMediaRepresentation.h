// What the representations that go to disk share: contents in memory that a purge writes to a
// file of their own on the save thread and then drops, and that the next use reads back.
//
// A subclass holds the contents and answers the hooks below; this class keeps the file, the
// pending purge and the reports to the purge services. Locks: the contents lock guards the
// contents and the pending flag, the file-name lock the file name; the contents lock may be
// taken before the file-name lock, never after it. Reports go out with neither held.
#pragma once

#include "deckcore/media/KXMediaRepresentation.h"

#include <mutex>

class KXPurgableMediaRepresentation : public KXMediaRepresentation,
                                      public KXPurgableObject,
                                      public KXSaveOperationQueueObject {
    QUOR_OBJECT(KXPurgableMediaRepresentation, KXMediaRepresentation)
public:
    void prepareToPurge() override;
    void purge() override;
    void writeDataToFileInSeparateThread() override;

    // The file that holds the contents once the save thread wrote it (empty before).
    std::string fileName() const;
    bool isPurged() const;

protected:
    // Removes the file.
    ~KXPurgableMediaRepresentation() override;
    // A use: reads the contents back from the file when they were dropped, cancels a pending
    // purge, runs `take` on them (under the contents lock) and reports the use.
    template <class F> void useContents(F&& take)
    {
        {
            std::lock_guard guard(contentsLock_);
            // The file name is read under the contents' lock: a save that finishes meanwhile
            // has dropped the contents only once its file existed.
            if (!holdsContents())
                if (const std::string file = fileName(); !file.empty()) loadContentsFromFile(file);
            isPurgePending_ = false;
            take();
        }
        purgeServices().purgableObjectDidUseData(this);
    }
    std::recursive_mutex& contentsLock() const { return contentsLock_; }

    // Hooks, called under the contents lock.
    virtual bool holdsContents() const = 0;
    virtual void dropContents() = 0;
    virtual void loadContentsFromFile(const std::string& path) = 0;
    // Called on the save thread with no lock held: the bytes of the file to write (nothing when
    // there are no contents or they make no file), and whether to write it atomically.
    virtual std::optional<plat::Data> fileBytesOfContents() = 0;
    virtual bool writesFileAtomically() const = 0;

private:
    // Drops the contents when a purge waits and the file exists; answers whether it did.
    bool purgeIfNeeded();

    mutable std::recursive_mutex contentsLock_;
    mutable std::recursive_mutex fileNameLock_;
    std::string fileName_;
    bool isPurgePending_ = false;
};
