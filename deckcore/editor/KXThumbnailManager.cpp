/*
 * Keeps thumbnails under text keys, a UID or a file path, in two layers: a dictionary stored as a
 * property list that names image files, and a cache of loaded pictures in memory. Requests by
 * object, description or URL are first reduced to such a key and then work under one lock. The
 * dictionary is read on first use, and changes to it schedule a delayed save on the current
 * thread's run loop. That save writes the whole list if the lock is free and otherwise schedules
 * itself again. A clean-up thread drops the entries of files that can no longer be found.
 */
#include "deckcore/editor/KXThumbnailManager.h"

#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Adopting KXNodeSupport lets the manager be set as a node's support while thumbnailForObject
// works on it.
QUOR_DEFINE_CLASS(KXThumbnailManager, "KXThumbnailManager", [](plat::Class& c) { c.adopt(KXNodeSupport::protocol()); })

namespace {

// Seconds a save waits for further changes.
constexpr double kSaveDelay = 1.0;
// Seconds a thread waits between two attempts at the lock, that is one millisecond.
constexpr double kLockSlice = 0.001;

std::string pathOfURL(const std::string& fileURL)
{
    if (fileURL.empty()) return {};
    return KXURL::URLWithString(fileURL)->path();
}

} // namespace

// Made once, on the first call; C++ runs the initialiser of a local static a single time even when
// threads race to it. The result is null for the rest of the run when there is no folder, so
// callers must check it.
KXThumbnailManager* KXThumbnailManager::sharedThumbnailManager()
{
    static KXThumbnailManager* shared = [] {
        std::optional<std::string> folder = KXPathsProvider::sharedPathsProvider()->thumbnailsFolder();
        if (!folder) {
            plat::log("No support folder: thumbnails are not kept.");
            return static_cast<KXThumbnailManager*>(nullptr);
        }
        return createWithFolder(*folder, true).leak();
    }();
    return shared;
}

plat::Ref<KXThumbnailManager> KXThumbnailManager::createWithFolder(const std::string& folder, bool cleanup)
{
    auto manager = plat::make<KXThumbnailManager>();
    manager->folder_ = folder;
    // The folder is set before this, because the new thread reads the database from it.
    if (cleanup) manager->startCleanupThread();
    return manager;
}

KXThumbnailManager::~KXThumbnailManager()
{
    // Pending timers hold the manager only weakly, so it can go while they wait; invalidating them
    // takes them out of use.
    std::lock_guard guard(saveMutex_);
    for (auto& [loop, timer] : pendingSaves_)
        if (timer) timer->invalidate();
}

std::string KXThumbnailManager::thumbnailsFilePath() const
{
    return plat::filepath::appending(folder_, "Thumbnails.plist");
}

std::string KXThumbnailManager::thumbnailsImagesFolder() const { return plat::filepath::appending(folder_, "Images"); }

// MARK: - The lock

void KXThumbnailManager::KXThumbnailManager_lock()
{
    // Waits by trying again, serving the thread's run loop in between. A plain blocking lock could
    // leave two threads stuck: the holder may be waiting for the main thread to open a movie while
    // the main thread waits here.
    while (!mutex_.try_lock()) {
        plat::RunLoop* loop = plat::RunLoop::current();
        // A loop that reports Finished has not used up its slice, so the thread sleeps for that
        // long instead of spinning.
        if (loop->runInMode(KXThumbnailGenerationRunLoopMode, kLockSlice, false) == plat::RunLoop::RunResult::Finished)
            std::this_thread::sleep_for(std::chrono::duration<double>(kLockSlice));
    }
}

// MARK: - The database

plat::Dictionary& KXThumbnailManager::database()
{
    // The reference returned is to the live dictionary, so callers must hold the lock for as long
    // as they use it.
    if (!loaded_) loadThumbnails();
    return thumbnails_;
}

void KXThumbnailManager::loadThumbnails()
{
    // database() is called with the lock held, so the lock has to let its own thread take it
    // again.
    Locker locker(this);
    // Set before reading, so a missing or unreadable file counts as an empty database once and is
    // not read again at each call.
    loaded_ = true;
    plat::Error error;
    plat::Value list = plat::PropertyList::readFile(thumbnailsFilePath(), nullptr, &error);
    thumbnails_ = list.isDictionary() ? list.asDictionary() : plat::Dictionary();
}

plat::Dictionary KXThumbnailManager::thumbnails()
{
    Locker locker(this);
    return database();
}

size_t KXThumbnailManager::cachedThumbnailCount()
{
    Locker locker(this);
    return cached_.size();
}

// Schedules a save one second from now on the current run loop, replacing one already pending
// there. Changes at 0, 0.4 and 0.9 s thus end in one write at about 1.9 s.
void KXThumbnailManager::saveThumbnails()
{
    plat::RunLoop* loop = plat::RunLoop::current();
    plat::WeakRef<KXThumbnailManager> weak(this);
    auto timer = plat::Timer::make(
        plat::Date { plat::Clock::now().sinceReferenceDate + kSaveDelay }, 0, [weak, loop](plat::Timer* fired) {
            plat::Ref<KXThumbnailManager> self = weak.lock();
            if (!self) return;
            {
                std::lock_guard guard(self->saveMutex_);
                auto it = self->pendingSaves_.find(loop);
                // Only this very timer is taken out of the map; a later call may have put a newer
                // one in its place, which must stay.
                if (it != self->pendingSaves_.end() && it->second.get() == fired) self->pendingSaves_.erase(it);
            }
            // Runs after saveMutex_ is released, because a busy lock makes it call saveThumbnails,
            // which takes that mutex again.
            self->saveThumbnailsDatabase();
        });
    {
        std::lock_guard guard(saveMutex_);
        plat::Ref<plat::Timer>& pending = pendingSaves_[loop];
        if (pending) pending->invalidate();
        pending = timer;
    }
    loop->addTimer(timer.get(), plat::DefaultRunLoopMode);
}

bool KXThumbnailManager::ensureFolder(const std::string& folder)
{
    struct stat st { };
    // lstat looks at the name itself, so a symbolic link counts as something else even when it
    // leads to a folder, and is unlinked.
    if (::lstat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        // Something else stands where the folder belongs.
        if (::unlink(folder.c_str()) != 0) {
            plat::log("Thumbnails: cannot remove the file standing at " + folder);
            return false;
        }
    }
    std::string made;
    // Makes the parts from the top down: for a/b/c it tries a, then a/b, then a/b/c. A part that
    // exists already is no error.
    for (const std::string& part : plat::filepath::components(folder)) {
        made = made.empty() ? part : plat::filepath::appending(made, part);
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            plat::log("Thumbnails: cannot make the folder " + made);
            return false;
        }
    }
    // EEXIST is also reported for a plain file, so the outcome is checked once more.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool KXThumbnailManager::saveThumbnailsDatabase()
{
    // Does not wait for the lock: if another thread has it, the save is put off by another second
    // and the answer is false.
    if (!mutex_.try_lock()) {
        saveThumbnails();
        return false;
    }
    bool written = false;
    try {
        if (ensureFolder(folder_)) {
            plat::Error error;
            written = plat::PropertyList::writeFile(
                plat::Value(database()), thumbnailsFilePath(), plat::PropertyListFormat::XML, &error);
            if (written) {
                lastWrite_ = plat::Clock::now().sinceReferenceDate;
                ++writes_;
            } else
                plat::log("Thumbnails: the database could not be written: " + error.description());
        }
    } catch (...) {
        plat::log("Thumbnails: an exception was raised while writing the database. Ignored.");
    }
    // The lock was taken without a Locker, so it is given back by hand; the catch above makes sure
    // that this line is reached after an exception.
    unlock();
    return written;
}

// MARK: - Entries and the cache

std::string KXThumbnailManager::imagePathOfEntry(const plat::Value& entry) const
{
    if (!entry.isDictionary()) return {};
    const plat::Value& name = entry[KXThumbnailFileNameKey];
    if (!name.isString()) return {};
    const std::string& text = name.asString();
    // The name was read from a file, and the path made from it is later opened or unlinked. Only a
    // single component is accepted, so "../x" is refused for its slash and the result lies
    // directly in the images folder.
    if (text.empty() || text == "." || text == ".." || text.size() > maximumFileNameLength
        || text.find('/') != std::string::npos || text.find('\0') != std::string::npos)
        return {};
    return plat::filepath::appending(thumbnailsImagesFolder(), text);
}

namespace {

// The file's modification date in whole seconds (what the database keeps), following links.
std::optional<plat::Date> modificationDateOfFile(const std::string& path)
{
    struct stat st { };
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    return plat::Date::fromUnix(double(st.st_mtim.tv_sec));
}

} // namespace

plat::Ref<plat::PlatformImage> KXThumbnailManager::cachedThumbnailImageForKey(const std::string& key)
{
    Locker locker(this);
    auto it = cached_.find(key);
    if (it == cached_.end()) return nullptr;
    // An entry with a date has a file's path as its key. If that file is gone or its date differs,
    // the answer is null and the caller goes on to the database; entries without a date match as
    // they are.
    if (it->second.second) {
        std::optional<plat::Date> now = modificationDateOfFile(key);
        if (!now || *now != *it->second.second) return nullptr;
    }
    return it->second.first;
}

namespace {

std::string uidKeyOfObject(KXNode* object)
{
    if (!object) return {};
    auto* attributes = plat::query<KXObjectAttributes>(object);
    KXUID* uid = attributes ? attributes->quorUID() : nullptr;
    return uid ? uid->stringValue() : std::string();
}

// The object of a description, rebuilt on the main thread (where nodes live) and answered as
// its UID key.
std::string keyOfDescription(const plat::Value& description)
{
    if (!description.isDictionary()) return {};
    std::string key;
    // Exceptions are caught inside the block, so none leaves through the main thread's run loop.
    // The hand-over waits, so the key is filled in before it is returned.
    auto rebuild = [&] {
        try {
            plat::Ref<KXNode> node = KXNode::nodeWithDictionary(KXNode::classObject(), description);
            key = uidKeyOfObject(node.get());
        } catch (...) {
            plat::log("Thumbnails: an object description could not be read.");
        }
    };
    if (plat::Thread::isMainThread())
        rebuild();
    else
        plat::Thread::performOnMainThread(rebuild, true,
            { plat::DefaultRunLoopMode, plat::ModalPanelRunLoopMode, plat::EventTrackingRunLoopMode,
                KXThumbnailGenerationRunLoopMode });
    return key;
}

} // namespace

// Looks only for an entry; neither the image file nor the original's date is checked. Paths and
// UIDs share one dictionary, so the path version can call this one.
bool KXThumbnailManager::thumbnailExistForUID(const std::string& uid)
{
    if (uid.empty()) return false;
    Locker locker(this);
    return database().find(uid) != nullptr;
}

bool KXThumbnailManager::thumbnailExistForObject(KXNode* object)
{
    return thumbnailExistForUID(uidKeyOfObject(object));
}

bool KXThumbnailManager::thumbnailExistForObjectDescription(const plat::Value& description)
{
    return thumbnailExistForUID(keyOfDescription(description));
}

bool KXThumbnailManager::thumbnailExistForPath(const std::string& path) { return thumbnailExistForUID(path); }

bool KXThumbnailManager::thumbnailExistForURL(const std::string& fileURL)
{
    return thumbnailExistForPath(pathOfURL(fileURL));
}

void KXThumbnailManager::removeThumbnailForKey(const std::string& key, bool scheduleSave)
{
    if (key.empty()) return;
    Locker locker(this);
    try {
        // The cached picture goes even when the database has no entry for the key.
        cached_.erase(key);
        plat::Dictionary& db = database();
        const plat::Value* entry = db.find(key);
        if (!entry) return;
        // The entry points into the dictionary, so its image path must be worked out before the
        // entry is removed.
        const std::string image = imagePathOfEntry(*entry);
        if (!image.empty()) ::unlink(image.c_str()); // one already gone is no matter
        db.remove(key);
        if (scheduleSave) saveThumbnails();
    } catch (...) {
        plat::log("Thumbnails: an exception was raised while removing a thumbnail. Ignored.");
    }
}

void KXThumbnailManager::removeThumbnailForUID(const std::string& uid) { removeThumbnailForKey(uid); }

void KXThumbnailManager::removeThumbnailForObject(KXNode* object) { removeThumbnailForKey(uidKeyOfObject(object)); }

void KXThumbnailManager::removeThumbnailForObjectDescription(const plat::Value& description)
{
    removeThumbnailForKey(keyOfDescription(description));
}

void KXThumbnailManager::removeThumbnailForPath(const std::string& path) { removeThumbnailForKey(path); }

void KXThumbnailManager::removeThumbnailForURL(const std::string& fileURL)
{
    removeThumbnailForPath(pathOfURL(fileURL));
}

// The original's size in pixels as recorded with the thumbnail. An unknown path, an entry without
// that text, or text that does not parse to finite numbers gives an empty size.
plat::Size KXThumbnailManager::thumbnailOriginalSizeForPath(const std::string& path)
{
    if (path.empty()) return {};
    Locker locker(this);
    const plat::Value* entry = database().find(path);
    if (!entry || !entry->isDictionary()) return {};
    const plat::Value& text = (*entry)[KXOriginalFileSizeKey];
    if (!text.isString()) return {};
    std::optional<plat::Size> size = KXParseSize(text.asString());
    if (!size || !std::isfinite(size->width) || !std::isfinite(size->height)) return {};
    return *size;
}

plat::Size KXThumbnailManager::thumbnailOriginalSizeForURL(const std::string& fileURL)
{
    return thumbnailOriginalSizeForPath(pathOfURL(fileURL));
}

// Tells whether some entry still names this image file. Entries are keyed by UID or path, not by
// file name, so they are searched one by one.
bool KXThumbnailManager::isThumbnailValid(const std::string& fileName)
{
    // Under the lock here (the original read without it; another thread may be changing the
    // dictionary).
    Locker locker(this);
    for (const auto& [key, entry] : database()) {
        if (!entry.isDictionary()) continue;
        const plat::Value& name = entry[KXThumbnailFileNameKey];
        if (name.isString() && name.asString() == fileName) return true;
    }
    return false;
}

// MARK: - The clean-up

void KXThumbnailManager::cleanup()
{
    Locker locker(this);
    bool removed = false;
    try {
        // The loop walks a copy because removeThumbnailForKey changes the dictionary itself.
        const plat::Dictionary copy = database();
        for (const auto& [key, entry] : copy) {
            // Only entries made from files carry this date. A UID is not a path: stat would fail
            // on it and its thumbnail would be thrown away.
            if (!entry.isDictionary() || !entry[KXOriginalFileModificationDateKey].isDate()) continue;
            struct stat st { };
            if (::stat(key.c_str(), &st) == 0) continue;
            // No save is scheduled for each removal; a single write follows the loop.
            removeThumbnailForKey(key, false);
            removed = true;
        }
    } catch (...) {
        plat::log("Thumbnails: an exception was raised during the clean-up. Ignored.");
    }
    // This thread's run loop never runs a delayed save: the clean-up writes the database now.
    if (removed) saveThumbnailsDatabase();
}

void KXThumbnailManager::clenaupThread(KXThumbnailManager* manager) { manager->cleanup(); }

void KXThumbnailManager::startCleanupThread()
{
    // The thread's block holds this reference, so the manager lives at least until the clean-up
    // ends.
    plat::Ref<KXThumbnailManager> self(this);
    if (!plat::Thread::detachNewThread([self] { clenaupThread(self.get()); }, "KXThumbnailManager cleanup"))
        plat::log("Thumbnails: the clean-up thread could not be started.");
}
