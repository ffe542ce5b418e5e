// A form in which a media item (KXNewMedia) holds its bytes: a picture in memory, bytes in
// memory, a file on disk, or bytes another object promises on demand. An item keeps an ordered
// list of them; the first gives the item's media type.
//
// Pictures and bytes in memory take part in purging: when memory use grows they are written to a
// temporary file on the save thread, dropped, and read back at their next use. The purge
// registry and the save queue that drive this are reached through KXMediaPurgeServices: the
// process's purge registry (KXPurgableObjectRegistry) unless others are installed. Each
// representation keeps the services in use when it was made for its whole life.
//
// Locks: a representation takes its file-name lock only inside its contents lock (to read the
// name), never the other way round, and it reports to the purge services only after letting its
// locks go. So the registry may call `purge` under its own lock while the save thread finishes
// the same representation and reports, without the two ever waiting for each other.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What purging asks of a representation whose contents can be dropped and read back.
class KXPurgableObject {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXPurgableObject() = default;
    // Starts writing the contents to a file (on the save thread), so a later purge can drop them.
    virtual void prepareToPurge() = 0;
    // Drops the contents once a file holds them; until then the purge waits.
    virtual void purge() = 0;
    // The bytes a purge would free.
    virtual uint32_t purgableSize() = 0;
};

// The one operation the save thread runs on a representation handed to it.
class KXSaveOperationQueueObject {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXSaveOperationQueueObject() = default;
    virtual void writeDataToFileInSeparateThread() = 0;
};

// The purge registry and the save queue, as the representations see them. The operations of this
// base stand for "no purging" (uses are not counted, nothing is written out, files handed back
// are removed at once), for stand-ins that override only some of them.
class KXMediaPurgeServices {
public:
    virtual ~KXMediaPurgeServices() = default;
    // Called (from any thread, never under a representation's lock) when contents were made or
    // used: the object becomes the most recently used.
    virtual void purgableObjectDidUseData(KXPurgableObject* object) { }
    // The object dropped its contents or goes away.
    virtual void purgableObjectDidPurgeOrDie(KXPurgableObject* object) { }
    // Runs `object->writeDataToFileInSeparateThread()` on the save thread, keeping `keep` alive
    // until then. The default does nothing: without a queue nothing is written out.
    virtual void saveObjectOnSeparateThread(KXSaveOperationQueueObject* object, plat::Ref<plat::Object> keep) { }
    // Removes a file the save thread wrote (in order after the saves sent before).
    virtual void removeFileAtPath(const std::string& path);
    // A new empty file in the save queue's folder; nothing when none can be made.
    virtual std::optional<std::string> createUniqueFileInTempFolder() { return std::nullopt; }

    // The services in use (never null): the installed ones, else the process's purge registry.
    // `install` answers the previous ones; null puts the registry back. A representation keeps
    // the services in use when it was made, so ones installed later serve new ones only (and
    // installed services must outlive the representations made under them).
    static KXMediaPurgeServices& current();
    static KXMediaPurgeServices* install(KXMediaPurgeServices* services);
};

// The GPS position keys of a media's GPS dictionary (the platform's image-property names).
inline constexpr const char* KXGPSLatitudeRefKey = "LatitudeRef";
inline constexpr const char* KXGPSLatitudeKey = "Latitude";
inline constexpr const char* KXGPSLongitudeRefKey = "LongitudeRef";
inline constexpr const char* KXGPSLongitudeKey = "Longitude";

// One tagged metadata item of a picture: the type code and its bytes, as the metadata reader
// hands them out. GPS items have the codes "gp" followed by the 16-bit GPS tag.
struct KXMediaTaggedItem {
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
};
inline constexpr uint32_t KXGPSLatitudeRefItemType = 0x67700001;
inline constexpr uint32_t KXGPSLatitudeItemType = 0x67700002;
inline constexpr uint32_t KXGPSLongitudeRefItemType = 0x67700003;
inline constexpr uint32_t KXGPSLongitudeItemType = 0x67700004;

class KXMediaRepresentation : public plat::Object {
    QUOR_OBJECT(KXMediaRepresentation, plat::Object)
public:
    // The kind of bytes: a lower-case file-name extension ("png") or a quoted four-character
    // file type; empty when it is not known.
    virtual std::string mediaType() = 0;
    // The bytes; nothing when there are none to be had.
    virtual std::optional<plat::Data> mediaData() = 0;
    virtual bool isValid() { return true; }
    // The position where a photograph was taken (the four KXGPS… keys); null when unknown.
    virtual plat::Value GPSDictionary() { return {}; }

    // The GPS dictionary of a picture's tagged items: latitude (0x67700002) and longitude
    // (0x67700004) from their first item of exactly 24 bytes (three big-endian rationals:
    // degrees, minutes, seconds), signs from the first reference item (0x67700001, 0x67700003)
    // of exactly 2 bytes beginning 'N'/'S' or 'E'/'W'. Null when any of the four is missing or a
    // rational has the denominator 0.
    static plat::Value GPSDictionaryFromTaggedItems(std::span<const KXMediaTaggedItem> items);
    // The GPS items of a picture's EXIF metadata (a JPEG file or a bare EXIF block), rationals
    // turned big-endian whatever order the file uses; none when the bytes carry no GPS block.
    static std::vector<KXMediaTaggedItem> GPSTaggedItemsFromEXIFData(const plat::Data& bytes);
    // The two together.
    static plat::Value GPSDictionaryFromPictureData(const plat::Data& bytes);

protected:
    KXMediaRepresentation()
        : purgeServices_(&KXMediaPurgeServices::current())
    {
    }
    ~KXMediaRepresentation() override = default;
    // A purgeable representation leaves the purge list while it is still whole and counted: a
    // list that hands it to the save thread meanwhile (which takes a reference) keeps it alive
    // rather than reaching an object already going.
    void lastRelease() const override;
    // Reports a purgeable representation gone, once. The purge services may be asking it for its
    // size or starting its save on another thread until they hear of it: the last release reports
    // it, and a subclass whose destructor tears down what they use calls this first there too
    // (later calls do nothing).
    void reportGone() const;
    // The services in use when the representation was made.
    KXMediaPurgeServices& purgeServices() const { return *purgeServices_; }

private:
    KXMediaPurgeServices* purgeServices_;
    mutable std::atomic<bool> goneReported_ { false };
};

// The whole file's bytes; nothing when it cannot be read. Files are read, not mapped: a mapped
// file that another program shortens ends the process on the next access.
std::optional<plat::Data> KXMediaReadFile(const std::string& path);
// Writes the bytes; atomically through a hidden file beside it renamed into place. False, with
// nothing left behind, on failure.
[[nodiscard]] bool KXMediaWriteFile(const std::string& path, const plat::Data& data, bool atomically);
