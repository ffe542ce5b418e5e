/*
 * Lets media contents leave memory once a temporary file holds them. `prepareToPurge` hands over
 * the writing and `purge` marks the wish; whichever finishes last drops the contents, through
 * `purgeIfNeeded`. `contentsLock_` is taken before `fileNameLock_`, and the reverse order could
 * deadlock.
 */
#include "deckcore/media/KXPurgableMediaRepresentation.h"

QUOR_DEFINE_CLASS(KXPurgableMediaRepresentation, "KXPurgableMediaRepresentation", [](plat::Class& c) {
    c.adopt(KXPurgableObject::protocol());
    c.adopt(KXSaveOperationQueueObject::protocol());
})

KXPurgableMediaRepresentation::~KXPurgableMediaRepresentation()
{
    reportGone();
    if (!fileName_.empty()) purgeServices().removeFileAtPath(fileName_);
}

void KXPurgableMediaRepresentation::prepareToPurge()
{
    purgeServices().saveObjectOnSeparateThread(this, plat::Ref<plat::Object>(this));
}

void KXPurgableMediaRepresentation::purge()
{
    {
        std::lock_guard guard(contentsLock_);
        isPurgePending_ = true;
    }
    purgeIfNeeded();
}

bool KXPurgableMediaRepresentation::purgeIfNeeded()
{
    bool purged = false;
    {
        std::lock_guard guard(contentsLock_);
        // Without a file name the contents are the only copy, so the purge stays pending until the
        // file is written.
        if (!fileName().empty() && isPurgePending_ && holdsContents()) {
            dropContents();
            isPurgePending_ = false;
            purged = true;
        }
    }
    if (purged) purgeServices().purgableObjectDidPurgeOrDie(this);
    return purged;
}

void KXPurgableMediaRepresentation::writeDataToFileInSeparateThread()
{
    if (fileName().empty())
        if (std::optional<plat::Data> bytes = fileBytesOfContents()) {
            KXMediaPurgeServices& services = purgeServices();
            // Asked for with no lock held: the services take locks of their own.
            std::optional<std::string> file = services.createUniqueFileInTempFolder();
            bool kept = false;
            if (file) {
                std::lock_guard guard(fileNameLock_);
                // Checked again under the lock, since another thread may have stored a file
                // meanwhile; the surplus file is removed below. The name is set only after a
                // successful write, because `purgeIfNeeded` takes it as proof of a copy.
                if (fileName_.empty() && KXMediaWriteFile(*file, *bytes, writesFileAtomically())) {
                    fileName_ = *file;
                    kept = true;
                }
            }
            if (file && !kept) services.removeFileAtPath(*file);
        }
    // Carries out a purge that was asked for before the file existed.
    purgeIfNeeded();
}

std::string KXPurgableMediaRepresentation::fileName() const
{
    std::lock_guard guard(fileNameLock_);
    return fileName_;
}

bool KXPurgableMediaRepresentation::isPurged() const
{
    std::lock_guard guard(contentsLock_);
    return !holdsContents();
}
