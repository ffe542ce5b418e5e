// The older form of a media record: a file in a package's file-wrapper tree, or a file on disk,
// with a name and a UID. Items (KXNewMedia) still store themselves under this class's name, and
// a stored record of it reads back as a KXNewMedia; the class keeps its own operations for
// callers that make such records directly.
//
// Linux files carry no four-character type and creator codes, so the record keeps none; a file on
// disk is followed by its path alone.
//
// Main thread only.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/FileWrapper.h"

#include <cstdint>
#include <optional>
#include <string>

// Posted with the record as object when its file on disk changed.
inline constexpr const char* KXMediaPathToMediaFileDidChangeNotification
    = "KXMediaPathToMediaFileDidChangeNotification";

class KXMediaWrapper : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXMediaWrapper, plat::Object)
public:
    // A record of a file in a package tree, kept under `key`; counted 0.
    static plat::Ref<KXMediaWrapper> initWithUIDMediaNameFileWrapperKeyForFileWrapper(
        KXUID* uid, const std::string& mediaName, plat::FileWrapper* wrapper, const std::string& key);
    // A stored record: the KXNewMedia of the same dictionary (see KXNewMedia::
    // mediaWithStoredDictionary); null for anything but a dictionary.
    static plat::Ref<plat::Object> initWithExtraDictionary(const plat::Value& dictionary);

    KXUID* mediaUID() const { return uid_.get(); }
    const std::string& mediaName() const { return mediaName_; }
    const std::string& mediaPath() const { return mediaPath_; }
    plat::FileWrapper* fileWrapper() const { return wrapper_.get(); }
    void setFileWrapper(plat::FileWrapper* wrapper) { wrapper_ = wrapper; }

    // Always 2, whatever was counted: the older form never let its files go by count.
    uint32_t storageRetainCount() const { return 2; }
    KXMediaWrapper* retainStorage();
    void releaseStorage();
    uint32_t countedStorage() const { return storageRetainCount_; }

    const std::string& fullPathToMediaFile() const { return fullPathToMediaFile_; }
    // A new path (or the first one) replaces the old, removing the old file when it was
    // temporary, and posts KXMediaPathToMediaFileDidChangeNotification.
    void setFullPathToMediaFileIsTemporary(const std::string& path, bool isTemporary);
    // The file's type (its lower-cased extension when not a supported type), kept.
    std::string mediaType();
    // The group of the file for the type, kept once known.
    int32_t mediaGroup();
    std::optional<plat::Data> mediaData() const;
    // The file's size (links followed); nothing when it cannot be read.
    std::optional<uint64_t> mediaDataSize() const;
    // "mediaType", "mediaName", "mediaData", stopping at the first that is missing.
    plat::Dictionary dictionaryRepresentation();
    std::string description() const override;
    // A KXNewMedia of the record's stored dictionary, counted 0.
    plat::Ref<plat::Object> copyObject() const override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    KXMediaWrapper() = default;

protected:
    ~KXMediaWrapper() override;

private:
    plat::Ref<plat::FileWrapper> wrapper_;
    plat::Ref<KXUID> uid_;
    uint32_t storageRetainCount_ = 0;
    std::string mediaName_;
    std::string mediaPath_;
    std::string fullPathToMediaFile_;
    bool isFullPathTemporary_ = false;
    bool hasPath_ = false; // a path was set (the older form's file alias)
    int32_t mediaGroup_ = 0;
    std::string mediaType_;
};
