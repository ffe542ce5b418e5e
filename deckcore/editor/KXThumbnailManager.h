// The store and maker of thumbnails: small pictures of media files, of card objects and of
// pictures a caller registers under a UID string, kept across runs of the program. A database,
// "Thumbnails.plist" (an XML property list), lists them and the folder "Images" holds one TIFF
// (LZW) file per entry, both in the "Thumbnails" folder of the application's support folder; a
// memory cache in front serves repeated requests. The editing application calls it; nothing in
// the player does.
//
//   KXThumbnailManager* thumbnails = KXThumbnailManager::sharedThumbnailManager();
//   plat::Ref<plat::PlatformImage> small = thumbnails->thumbnailForPath("/home/me/Pictures/sea.jpg");
//   thumbnails->removeThumbnailForObject(object);
//
// Keys: the caller's UID string, a card object's UID text, or a file's full path, all in one
// dictionary. A file's entry carries the file's modification date (whole seconds, what the
// property list keeps) and its pixel size; a changed date makes the next request draw it anew.
//
// Any thread may call the manager: every step takes one recursive lock, and a thread waiting
// for it keeps its run loop turning in KXThumbnailGenerationRunLoopMode, so the main thread
// still serves a movie poster that the lock's holder asked it for. Each change asks for a write
// of the database one second later on the calling thread's run loop (a burst gives one write).
// Creating a manager starts a one-shot thread that drops the entries of files gone since, and
// writes the database itself when it dropped any.
//
// The database is outside input (anything may have written the file): an entry whose file name
// is not one plain name inside "Images" names no picture, and removing it deletes nothing.
#pragma once

#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXNodeSupport.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace plat {
class RunLoop;
class Timer;
} // namespace plat

// The mode a thread waiting for the manager's lock runs its run loop in.
inline constexpr const char* KXThumbnailGenerationRunLoopMode = "KXThumbnailGenerationRunLoopMode";
// Database entry keys.
inline constexpr const char* KXThumbnailFileNameKey = "KXThumbnailFileName";
inline constexpr const char* KXOriginalFileModificationDateKey = "KXOriginalFileModificationDate";
inline constexpr const char* KXOriginalFileSizeKey = "KXOriginalFileSize";
// Memory cache entry key (beside KXOriginalFileModificationDateKey for files).
inline constexpr const char* KXCachedThumbnailImageKey = "KXCachedThumbnailImage";

class KXThumbnailManager : public plat::Object, public KXNodeSupport {
    QUOR_OBJECT(KXThumbnailManager, plat::Object)
public:
    // The program's manager over KXPathsProvider's "Thumbnails" folder, made on the first call
    // (which starts the clean-up) and kept for good. Null when there is no support folder.
    static KXThumbnailManager* sharedThumbnailManager();
    // A manager over a folder of its own ("Thumbnails.plist" and "Images" inside `folder`);
    // `cleanup` starts the clean-up thread as the shared manager does.
    static plat::Ref<KXThumbnailManager> createWithFolder(const std::string& folder, bool cleanup = true);

    // The largest width and height of a thumbnail, in points.
    static constexpr double thumbnailSize = 180.0;
    static constexpr const char* thumbnailFileExtension = "tiff";
    // The longest image file name, in bytes.
    static constexpr size_t maximumFileNameLength = 255;

    const std::string& thumbnailsFolder() const { return folder_; }
    std::string thumbnailsFilePath() const;
    std::string thumbnailsImagesFolder() const;

    // MARK: The store
    // A copy of the database (loaded on first use).
    plat::Dictionary thumbnails();
    // The number of entries of the memory cache.
    size_t cachedThumbnailCount();
    // Replaces the database by the file's content; empty when the file is missing or unreadable.
    void loadThumbnails();
    // Asks for a write one second from now on the calling thread's run loop, in place of one
    // pending there.
    void saveThumbnails();
    // Writes the database now when the lock is free (else asks again a second later); false
    // when nothing was written.
    bool saveThumbnailsDatabase();
    // Writes of the database so far (tests watch the delayed save through it).
    uint64_t databaseWriteCount() const { return writes_.load(); }
    // When the database was last written (plat::Clock's time; 0 before any write).
    double lastDatabaseWriteTime() const { return lastWrite_.load(); }

    // The cached picture of `key` while it is valid (a file's not changed since), else null.
    plat::Ref<plat::PlatformImage> cachedThumbnailImageForKey(const std::string& key);

    // Whether the database has an entry (the image file is not looked at). Empty keys and null
    // objects answer false.
    bool thumbnailExistForUID(const std::string& uid);
    bool thumbnailExistForObject(KXNode* object);
    bool thumbnailExistForObjectDescription(const plat::Value& description);
    bool thumbnailExistForPath(const std::string& path);
    bool thumbnailExistForURL(const std::string& fileURL);

    // Drops the cache entry, the image file and the database entry (then a delayed save).
    // Nothing for an empty key or a null object.
    void removeThumbnailForUID(const std::string& uid);
    void removeThumbnailForObject(KXNode* object);
    void removeThumbnailForObjectDescription(const plat::Value& description);
    void removeThumbnailForPath(const std::string& path);
    void removeThumbnailForURL(const std::string& fileURL);

    // The pixel size of the file a thumbnail was made of; zero without an entry or a size.
    plat::Size thumbnailOriginalSizeForPath(const std::string& path);
    plat::Size thumbnailOriginalSizeForURL(const std::string& fileURL);
    // Whether some entry names this image file.
    bool isThumbnailValid(const std::string& fileName);
    // Drops the entries of files that are gone, and writes the database when it dropped any.
    void cleanup();

    // MARK: Making (KXThumbnailManager+Making.cpp)
    // With a picture: replaces the UID's thumbnail by one of the picture, or by none when the
    // picture is not larger than a thumbnail. Without: the recorded thumbnail, or null.
    plat::Ref<plat::PlatformImage> thumbnailForUIDOriginalImage(const std::string& uid, plat::PlatformImage* image);
    // The object's thumbnail, made from its preview on first request and answered as recorded
    // after (until removed). The object's support is as before afterwards.
    plat::Ref<plat::PlatformImage> thumbnailForObject(KXNode* object);
    plat::Ref<plat::PlatformImage> thumbnailForObjectDescription(const plat::Value& description);
    // A picture file's thumbnail (a movie's poster when the file is no picture); null for files
    // that are neither, or pictures no larger than a thumbnail.
    plat::Ref<plat::PlatformImage> thumbnailForPath(const std::string& path);
    plat::Ref<plat::PlatformImage> thumbnailForURL(const std::string& fileURL);

    // The size a thumbnail of a source of `size` takes: scaled to fit 180 × 180, not rounded.
    static plat::Size thumbnailSizeForSourceSize(plat::Size size);
    // The image file name of a key ("<key>.tiff") or a file ("<name>.<date text>.tiff"), cut at
    // a character boundary of the first part to at most 255 bytes; a "/" of the key becomes ":".
    static std::string thumbnailFileName(const std::string& firstPart, const std::string& dateText);
    // The date as the file names carry it: "2026-12-17 22:53:07 +0000".
    static std::string dateDescription(plat::Date date);

    // MARK: KXNodeSupport (an object being drawn finds nothing through it)
    plat::UndoManager* undoManager() override { return nullptr; }
    plat::Object* scriptController() override { return nullptr; }
    plat::Object* delegate() override { return nullptr; }
    plat::Object* cardGroupController() override { return nullptr; }
    bool isAttributesNotificationPostingDisabled() override { return false; }

    KXThumbnailManager() = default;

protected:
    ~KXThumbnailManager() override;

private:
    // Takes the lock, turning the calling thread's run loop in KXThumbnailGenerationRunLoopMode
    // meanwhile.
    void KXThumbnailManager_lock();
    void unlock() { mutex_.unlock(); }
    // Holds the lock for a scope.
    struct Locker {
        explicit Locker(KXThumbnailManager* manager)
            : manager_(manager)
        {
            manager_->KXThumbnailManager_lock();
        }
        ~Locker() { manager_->unlock(); }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;
        KXThumbnailManager* manager_;
    };
    plat::Dictionary& database();
    void removeThumbnailForKey(const std::string& key, bool scheduleSave = true);
    bool ensureFolder(const std::string& folder);
    // The image file of an entry when its name is one plain name; empty otherwise.
    std::string imagePathOfEntry(const plat::Value& entry) const;
    void startCleanupThread();
    // The clean-up thread's body: one pass of cleanup.
    static void clenaupThread(KXThumbnailManager* manager);
    // On the main thread: opens the file as a movie and keeps its poster in mainThreadImage_.
    void generateMovieThumbnailInMainThread(const std::string& path);

    plat::Ref<plat::PlatformImage> cacheThumbnailForUID(const std::string& key);
    plat::Ref<plat::PlatformImage> cacheThumbnailForObject(const std::string& key, KXNode* object);
    plat::Ref<plat::PlatformImage> cacheThumbnailForPath(const std::string& path);
    plat::Ref<plat::PlatformImage> createThumbnailForUIDOriginalImage(
        const std::string& key, plat::PlatformImage* image);
    plat::Ref<plat::PlatformImage> createThumbnailForObject(const std::string& key, KXNode* object);
    plat::Ref<plat::PlatformImage> createThumbnailForPath(const std::string& path);
    // Writes the picture as LZW TIFF under `fileName` and records the entries; false when the
    // write failed (nothing recorded).
    bool writeAndRecord(const std::string& key, plat::PlatformImage* thumbnail, const std::string& fileName,
        const plat::Dictionary& entry, const plat::Value& date);

    std::string folder_;
    std::recursive_mutex mutex_;
    bool loaded_ = false;
    plat::Dictionary thumbnails_;
    std::map<std::string, std::pair<plat::Ref<plat::PlatformImage>, std::optional<plat::Date>>> cached_;
    // The pending delayed save of each thread's run loop.
    std::mutex saveMutex_;
    std::map<plat::RunLoop*, plat::Ref<plat::Timer>> pendingSaves_;
    // The poster handed over by the main thread (written there, taken by the requesting thread
    // after its wait, both under the lock the requesting thread holds).
    plat::Ref<plat::Image> mainThreadImage_;
    std::atomic<uint64_t> writes_ { 0 };
    std::atomic<double> lastWrite_ { 0 };
};
