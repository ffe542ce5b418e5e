/*
 * Keeps a named, identified record of a media file, either as a wrapper under a key in a package
 * tree or as a path on disk. The type, group, size and bytes are taken from the disk path, not
 * from the wrapper. Type and group are worked out on first request and cached until the path
 * changes. Storing lists the record's keys, while reading a stored record back, or copying one,
 * gives a KXNewMedia instead.
 */
#include "deckcore/media/KXMediaWrapper.h"

#include "deckcore/media/KXMediaRepresentation.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFINE_CLASS(KXMediaWrapper, "KXMediaWrapper", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.setFactory([]() -> plat::Object* { return new KXMediaWrapper(); });
    // A stored record is made as the current item.
    c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
        [](plat::Object&, std::span<const plat::Value> args) -> plat::Value {
            // A call without arguments is passed on as null, which is not a dictionary, so it
            // answers a null object.
            return plat::Value(KXMediaWrapper::initWithExtraDictionary(args.empty() ? plat::Value::null() : args[0]));
        });
    c.key<KXMediaWrapper>(
        "uid", [](const KXMediaWrapper& m) { return plat::Value(plat::Ref<plat::Object>(m.mediaUID())); });
    c.key<KXMediaWrapper>("mediaName", [](const KXMediaWrapper& m) { return m.mediaName(); });
    c.key<KXMediaWrapper>("mediaPath", [](const KXMediaWrapper& m) { return m.mediaPath(); });
    // The getter gives the fixed 2, so the number counted by `retainStorage` does not reach the
    // stored form.
    c.key<KXMediaWrapper>(
        "storageRetainCount", [](const KXMediaWrapper& m) { return int64_t(m.storageRetainCount()); });
    c.key<KXMediaWrapper>("fullPathToMediaFile", [](const KXMediaWrapper& m) { return m.fullPathToMediaFile(); });
})

plat::Ref<KXMediaWrapper> KXMediaWrapper::initWithUIDMediaNameFileWrapperKeyForFileWrapper(
    KXUID* uid, const std::string& mediaName, plat::FileWrapper* wrapper, const std::string& key)
{
    auto record = plat::make<KXMediaWrapper>();
    record->uid_ = uid;
    record->mediaName_ = mediaName;
    record->wrapper_ = wrapper;
    record->mediaPath_ = key;
    return record;
}

plat::Ref<plat::Object> KXMediaWrapper::initWithExtraDictionary(const plat::Value& dictionary)
{
    if (!dictionary.isDictionary()) return nullptr;
    return KXNewMedia::mediaWithStoredDictionary(dictionary);
}

KXMediaWrapper::~KXMediaWrapper()
{
    // A temporary file belongs to the record and goes with it; any other file is left alone.
    if (isFullPathTemporary_ && !fullPathToMediaFile_.empty()) ::unlink(fullPathToMediaFile_.c_str());
}

KXMediaWrapper* KXMediaWrapper::retainStorage()
{
    // Changes only what `countedStorage` answers; `storageRetainCount` stays 2.
    ++storageRetainCount_;
    return this;
}

void KXMediaWrapper::releaseStorage()
{
    // The count is unsigned, so a release at 0 is ignored instead of wrapping round to 4294967295.
    if (storageRetainCount_ > 0) --storageRetainCount_;
}

void KXMediaWrapper::setFullPathToMediaFileIsTemporary(const std::string& path, bool isTemporary)
{
    // `hasPath_` lets a first call with an empty path count as a change, although it equals the
    // initial value. Giving the same path again only updates the temporary flag below, with no
    // removal and no notification.
    if (path != fullPathToMediaFile_ || !hasPath_) {
        // The flag still describes the old file here, which is why the new value is stored only at
        // the end.
        if (isFullPathTemporary_ && !fullPathToMediaFile_.empty() && path != fullPathToMediaFile_)
            ::unlink(fullPathToMediaFile_.c_str());
        fullPathToMediaFile_ = path;
        hasPath_ = true;
        // The cached type and group describe the old file. They are cleared before the
        // notification, so an observer asking for them gets those of the new one.
        mediaType_.clear();
        mediaGroup_ = 0;
        plat::NotificationCenter::defaultCenter().postNotificationName(
            KXMediaPathToMediaFileDidChangeNotification, this);
    }
    isFullPathTemporary_ = isTemporary;
}

std::string KXMediaWrapper::mediaType()
{
    // An empty string means not yet known, so an empty answer is looked up again on the next call.
    if (mediaType_.empty()) mediaType_ = KXNewMediaAccessor::mediaTypeOfFileAtPath(fullPathToMediaFile_);
    return mediaType_;
}

int32_t KXMediaWrapper::mediaGroup()
{
    // 0 stands for unknown. Without a path there is nothing to test, so it is answered directly.
    if (mediaGroup_ != 0 || fullPathToMediaFile_.empty()) return mediaGroup_;
    // The groups listed for the type are tried in order and the first that can use the file is
    // kept. When none can, 0 remains and the next call searches again.
    for (int32_t group : KXNewMedia::mediaTypesFromDictionaryForFileType(KXNewMedia::mediaTypesByGroups(), mediaType()))
        if (KXNewMedia::canUseMediaFromPathForMediaType(fullPathToMediaFile_, group)) {
            mediaGroup_ = group;
            break;
        }
    return mediaGroup_;
}

std::optional<plat::Data> KXMediaWrapper::mediaData() const { return KXMediaReadFile(fullPathToMediaFile_); }

std::optional<uint64_t> KXMediaWrapper::mediaDataSize() const
{
    struct stat st { };
    if (fullPathToMediaFile_.empty() || ::stat(fullPathToMediaFile_.c_str(), &st) != 0) return std::nullopt;
    return uint64_t(st.st_size);
}

plat::Dictionary KXMediaWrapper::dictionaryRepresentation()
{
    plat::Dictionary out;
    const std::string type = mediaType();
    if (type.empty()) return out;
    out.set("mediaType", plat::Value(type));
    if (mediaName_.empty()) return out;
    out.set("mediaName", plat::Value(mediaName_));
    std::optional<plat::Data> bytes = mediaData();
    // An unreadable file still gives a dictionary with type and name, so callers must check for
    // "mediaData".
    if (!bytes) return out;
    out.set("mediaData", plat::Value(*bytes));
    return out;
}

std::string KXMediaWrapper::description() const
{
    return plat::format("<%@ path = '%@', name = '%@'>", { className(), mediaPath_, mediaName_ });
}

plat::Ref<plat::Object> KXMediaWrapper::copyObject() const
{
    plat::Ref<plat::Object> copy = initWithExtraDictionary(extraDictionaryRepresentation(this));
    // The stored form carries the fixed count of 2; the copy has no uses yet, so it is put back to
    // 0.
    if (auto* media = plat::objectCast<KXNewMedia>(copy.get())) media->setStorageRetainCount(0);
    return copy;
}

std::vector<std::string> KXMediaWrapper::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // Each of these names has a getter registered under the same key at the top; keep the two
    // lists in step.
    return { "uid", "mediaName", "mediaPath", "storageRetainCount", "fullPathToMediaFile" };
}
