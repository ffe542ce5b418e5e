// A media item: one picture, sound, movie or other file that the objects and actions of a stack
// use. Objects hold its UID and find it through the registry (KXNewMediaAccessor), which every
// item enters when made. Its bytes are held by one or more representations; the first gives the
// media type. Stored as "KXMediaWrapper", the class of the older media form, which reads both.
//
// Main thread only (its representations may be written out on the save thread).
//
// Zip streaming (writing the item into a zip package in page-sized chunks, with the replacement
// dialog for an unreadable file) is KXNewMedia+ZipStreaming.cpp; it changes the item only
// through the representation list operations below (`appendRepresentation`,
// `replaceFirstFileRepresentation`, `replaceRepresentations`), and posts
// KXMediaDidChangeDataSourceNotification when the user chose another file. Purging is the purge
// layer's (KXMediaPurgeServices); the saver and loader of the package's "Resources" are
// KXMediaSaver and KXMediaLoader, which use `fileWrapper`, `plainFileNameForName`,
// `mediaWithStoredDictionary` and the stored form.
#pragma once

#include "deckcore/media/KXMediaRepresentation.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/graphics/PlatformImage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KXMediaFileRepresentation;
class KXMediaDataRepresentation;
class KXImageMediaRepresentation;
class KXMovie;
class KXZipOutputStream;
namespace plat {
class Pasteboard;
}

// Posted with the item as object when the user chose another file for it.
inline constexpr const char* KXMediaDidChangeDataSourceNotification = "KXMediaDidChangeDataSourceNotification";
// The pasteboard types that mean a PNG or TIFF picture, filtered to "png" and "tiff".
inline constexpr const char* KXPNGFileType = "KXPNGFileType";
inline constexpr const char* KXTIFFPboardType = "NSTIFFPboardType";
// What the media library's panel puts on the pasteboard: a list of dictionaries, each naming one
// item by its UID's canonical text and the full path of its file.
inline constexpr const char* KXLibraryReusableMediaPboardType = "KXLibraryReusableMediaPboardType";
inline constexpr const char* KXLibraryReusableMediaGlobalUIDKey = "KXLibraryReusableMediaGlobalUIDKey";
inline constexpr const char* KXLibraryReusableMediaPathKey = "KXLibraryReusableMediaPathKey";
// A movie put on the pasteboard by the movie layer.
inline constexpr const char* QTMoviePasteboardType = "QTMoviePasteboardType";
// The placeholder the stored form carries until the media saver names the file.
inline constexpr const char* KXMediaPathPlaceholder = "to be defined in KXMediaSaver";

class KXNewMedia : public KXWeaklyReferencedObject, public EXKeyValueCoding {
    QUOR_OBJECT(KXNewMedia, KXWeaklyReferencedObject)
public:
    enum Group : int32_t { UnknownGroup = 0, MovieGroup = 1, SoundGroup = 2, ImageGroup = 3 };

    // MARK: Creation
    // The item of the UID when one is registered (the representation and name given are then
    // ignored); else a new item (with a new UID when none is given) that registers itself. Null
    // without a representation.
    static plat::Ref<KXNewMedia> initWithMediaUIDRepresentationName(
        const KXUID* uid, plat::Ref<KXMediaRepresentation> representation, std::optional<std::string> name);
    static plat::Ref<KXNewMedia> initWithDataNameType(
        const plat::Data& data, std::optional<std::string> name, const std::string& type);
    // Null unless the path names a readable file.
    static plat::Ref<KXNewMedia> initWithPathNameRemoveWhenDoneMediaUID(
        const std::string& path, std::optional<std::string> name, bool removeWhenDone, const KXUID* uid);
    static plat::Ref<KXNewMedia> initWithPathNameRemoveWhenDone(
        const std::string& path, std::optional<std::string> name, bool removeWhenDone);
    static plat::Ref<KXNewMedia> initWithPathName(const std::string& path, std::optional<std::string> name);
    static plat::Ref<KXNewMedia> initWithPathRemoveWhenDone(const std::string& path, bool removeWhenDone);
    static plat::Ref<KXNewMedia> initWithPathMediaUID(const std::string& path, const KXUID* uid);
    static plat::Ref<KXNewMedia> initWithPath(const std::string& path);
    // The same bytes under another type, for exports: a new UID, the name's extension replaced by
    // the type; not registered. Null when the source has neither bytes nor a file.
    static plat::Ref<KXNewMedia> initWithMediaType(KXNewMedia* source, const std::string& type);
    // A picture; named `name` when not empty, else "image".
    static plat::Ref<KXNewMedia> mediaWithImageName(plat::PlatformImage* image, const std::string& name);
    static plat::Ref<KXNewMedia> mediaWithImage(plat::PlatformImage* image) { return mediaWithImageName(image, {}); }

    // MARK: The pasteboard (KXNewMedia+Pasteboard.cpp)
    // An item of the group from the first of the library type, a file URL and a movie that the
    // pasteboard holds: the library's registered item of a listed UID, or an item of its file
    // under that UID; an item of the URL's file. Null when the first of them gives no item of
    // that group. Pasted contents come from anywhere: any shape of them answers null, never
    // more.
    static plat::Ref<KXNewMedia> mediaWithPasteboardMediaGroup(plat::Pasteboard* pasteboard, int32_t group);
    // Whether `mediaWithPasteboardMediaGroup` would find an item of the group, judged from the
    // types of the files named (and the registered items), without making an item.
    static bool canInitMediaWithPasteboardMediaGroup(plat::Pasteboard* pasteboard, int32_t group);

    // MARK: Accessors
    KXUID* mediaUID() const { return uid_.get(); }
    const std::optional<std::string>& mediaName() const { return mediaName_; }
    void setMediaName(std::optional<std::string> name) { mediaName_ = std::move(name); }
    // Worked out from the file at the first question that finds one, then kept.
    int32_t mediaGroup();
    // The type of the first representation.
    std::string mediaType() const;
    const std::vector<plat::Ref<KXMediaRepresentation>>& representations() const { return representations_; }
    uint32_t storageRetainCount() const { return storageRetainCount_; }
    void setStorageRetainCount(uint32_t count) { storageRetainCount_ = count; }
    void resetStorageRetainCount() { storageRetainCount_ = 0; }
    void incrementStorageRetainCountBy(uint32_t count) { storageRetainCount_ += count; }
    static std::string auxiliaryMediaType() { return "png"; }

    // MARK: Bytes and files
    // The first data representation's bytes, else the first bytes any representation has.
    std::optional<plat::Data> mediaData() const;
    bool isValid() const;
    std::optional<std::string> fullPathToMediaFile() { return fullPathToMediaFileCreateIfNeeded(false); }
    // The first file representation's (resolved) path; else, when asked, the bytes written once
    // to a new temporary file that a new file representation then holds. Nothing otherwise.
    std::optional<std::string> fullPathToMediaFileCreateIfNeeded(bool create);
    // "mediaType", "mediaName", "mediaData", stopping at the first that is missing.
    plat::Dictionary dictionaryRepresentation() const;
    plat::Value GPSDictionary() const;
    std::string debugDescription() const;

    // MARK: Representations
    KXMediaRepresentation* representationOfClass(const plat::Class& cls) const;
    KXImageMediaRepresentation* imageRepresentation() const;
    KXMediaDataRepresentation* dataRepresentation() const;
    KXMediaFileRepresentation* fileRepresentation() const;
    void appendRepresentation(plat::Ref<KXMediaRepresentation> representation);
    // Puts `replacement` in place of the first file representation (removed; the new one last).
    void replaceFirstFileRepresentation(plat::Ref<KXMediaRepresentation> replacement);
    void replaceRepresentations(std::vector<plat::Ref<KXMediaRepresentation>> representations);
    // The picture: of the image representation, else made from the bytes or the file (for groups
    // 0 and 3) and kept as an image representation.
    plat::Ref<plat::PlatformImage> image();
    plat::Data imagePNGRepresentation();
    // The movie of the item's file (written out first when needed).
    plat::Ref<KXMovie> kxMovie();

    // MARK: Zip streaming (KXNewMedia+ZipStreaming.cpp)
    // Writes the item's bytes into a zip archive at the stream's position: its file in chunks of
    // one memory page (never held whole; a user's file is copied to a temporary file in the same
    // pass, and the item then keeps the copy), else its bytes in one write. Answers the results
    // of KXZipStreamedContents: 1 written (`crc` and `writtenLength` set), 0 failed (`error`
    // set), 2 the user chose a replacement for a file that could not be read and the item is to
    // be written again from the same offset, with `retrying` set. Asking the user is
    // KXMediaZipStreamingServices' to allow.
    [[nodiscard]] int writeToStreamRetryingCRC32WrittenLengthError(
        KXZipOutputStream& stream, bool retrying, uint32_t& crc, uint64_t& writtenLength, plat::Error* error);

    // MARK: The auxiliary PNG (for pictures other platforms may not read)
    bool shouldStoreAuxiliaryMediaData();
    plat::Data auxiliaryMediaData() { return imagePNGRepresentation(); }
    // The name with its extension replaced by "png".
    static std::string auxiliaryPreferedFilenameForName(const std::string& name);

    // MARK: Groups and types
    int32_t mediaGroupForMediaAtPath(const std::optional<std::string>& path) const;
    static std::vector<int32_t> mediaTypesFromDictionaryForFileType(const plat::Value& table, const std::string& type);
    static bool canUseMediaFromPathForMediaType(const std::string& path, int32_t group);
    static plat::Value mediaTypesByGroups();
    static int32_t mediaGroupForMediaType(const std::string& type);
    static std::string filteredTypeForFileType(const std::string& type);
    // The file-name extension of a type: filtered, and a quoted four-character code through the
    // "MediaTypes" table.
    static std::string extensionForMediaType(const std::string& type);
    // "CrossMediaTypes": the lower-case types other platforms read without help.
    static std::vector<std::string> crossplatformCompatibleMediaTypes();

    // MARK: Names
    // A new path in the temporary folder whose name begins with the base name ("media" when
    // empty; at most 31 characters, control characters, dots, slashes and non-ASCII bytes made
    // blanks), with the extension ("mov" when empty), naming no existing file.
    static std::string uniqueTempPathWithExtensionBaseName(const std::string& extension, const std::string& baseName);
    // One plain file name made from an item name: "/" and NUL become "_", and a name that would
    // name no file of its own ("", "." and "..") becomes "media". Whoever names files after
    // items (the media saver, the auxiliary picture) goes through it, so no save fails on a name.
    static std::string plainFileNameForName(const std::string& name);

    // MARK: Storing support (the package's "Resources")
    // A new KXMediaFileWrapper of the item's bytes: its file, copied only when the tree is
    // written, when it has one; else the bytes it holds. Written into a zip package it streams
    // the item. Without a preferred name.
    plat::Ref<plat::FileWrapper> fileWrapper();
    // An item of a stored dictionary: "uid" (a new UID when missing or unreadable), "mediaPath"
    // then "mediaName" as its name, "storageRetainCount"; values of other types are passed over.
    // It has no representation and is not registered, as items read through the older media
    // class are.
    static plat::Ref<KXNewMedia> mediaWithStoredDictionary(const plat::Value& dictionary);
    // The UID of its stored form ({"stringValue" = ...}); null for anything else.
    static plat::Ref<KXUID> storedUID(const plat::Value& stored);

    // MARK: Stored form ("KXMediaWrapper")
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::string extraClassNameForStoring() const override { return "KXMediaWrapper"; }
    std::string mediaPath() const { return KXMediaPathPlaceholder; }
    // Reached by loading only: the stored file name becomes the name when it differs.
    void setMediaPath(const std::string& path);

    std::string description() const override;

protected:
    KXNewMedia() = default;
    ~KXNewMedia() override;

private:
    plat::Ref<KXUID> uid_;
    std::optional<std::string> mediaName_;
    int32_t mediaGroup_ = UnknownGroup;
    std::vector<plat::Ref<KXMediaRepresentation>> representations_;
    uint32_t storageRetainCount_ = 0;
};
