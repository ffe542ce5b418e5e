// The save thread of the media library: one thread of its own that writes the contents of
// pictures and bytes held in memory to files, so that purging can drop them, and removes those
// files again when their representations go. The main thread (or any other) hands it work and
// goes on at once; the thread carries the work out in the order it was handed over.
//
// Files are made in a folder of the queue (a new UUID in the system's temporary folder, 0700),
// named "kxmr" and 20 random characters, created exclusively (0600) so that no other program's
// file or link can stand in for one. The folder is removed at quit (`cleanupTempFolder`).
//
// Nothing here waits for the thread but `waitUntilAllOperationsAreFinished`, and no lock of the
// queue is held while an operation runs: an operation may hand the queue further work (a
// representation that dies on the thread removes its file through it).
#pragma once

#include "deckcore/media/KXMediaRepresentation.h"

#include <optional>
#include <string>

class KXSaveOperationQueue {
public:
    // The one queue; its thread starts at the first call.
    static KXSaveOperationQueue& sharedQueue();

    // Runs `object->writeDataToFileInSeparateThread()` on the thread; `keep` (the object itself)
    // is held until then and let go on the thread.
    void saveObjectOnSeparateThread(KXSaveOperationQueueObject* object, plat::Ref<plat::Object> keep);
    // Removes the file on the thread (after the saves handed over before); errors are ignored.
    void removeFileAtPath(const std::string& path);
    // Waits until every operation handed over so far (and any they handed over in turn) ran.
    // Not to be called on the queue's own thread.
    void waitUntilAllOperationsAreFinished();
    // Whether the caller runs on the queue's thread.
    bool isQueueThread() const;

    // The queue's folder, made on first use; nothing when it cannot be made (a later call tries
    // a new name).
    static std::optional<std::string> tempFolderPath();
    // A new empty file in the folder; nothing when the folder or the file cannot be made.
    static std::optional<std::string> createUniqueFileInTempFolder();
    // Removes the folder with its files; the next file is made in a new folder.
    static void cleanupTempFolder();

    KXSaveOperationQueue(const KXSaveOperationQueue&) = delete;
    KXSaveOperationQueue& operator=(const KXSaveOperationQueue&) = delete;

private:
    KXSaveOperationQueue();
    struct State;
    State* state_; // kept for the process, like the thread
};
