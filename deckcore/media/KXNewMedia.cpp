/*
 * Gives a media item its identity, its name and an ordered list of representations, and answers
 * questions about the item by asking those representations. The factories that take bytes, a path
 * or an image all end in initWithMediaUIDRepresentationName, which hands back the registered item
 * when the UID is already known. The order of the list matters: the front entry decides the media
 * type, while bytes, file and GPS data come from the first entry that can give them. A file made
 * on demand joins the end of the list, so later calls find it there.
 */
#include "deckcore/media/KXNewMedia.h"

#include "deckcore/media/KXImageMediaRepresentation.h"
#include "deckcore/media/KXMediaDataRepresentation.h"
#include "deckcore/media/KXMediaFileRepresentation.h"
#include "deckcore/media/KXMediaStreamRepresentation.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"
#include "platform/runtime/Format.h"

#include <fcntl.h>
#include <unistd.h>
#include <utility>

// The names here must match those in keysForExtraStoringWithCodingContext. "uid" and "mediaType"
// have a getter only, so they can't be set through their keys.
QUOR_DEFINE_CLASS(KXNewMedia, "KXNewMedia", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXNewMedia>("uid", [](const KXNewMedia& m) { return plat::Value(plat::Ref<plat::Object>(m.mediaUID())); });
    c.key<KXNewMedia>(
        "mediaName", [](const KXNewMedia& m) { return m.mediaName() ? plat::Value(*m.mediaName()) : plat::Value(); },
        [](KXNewMedia& m, const plat::Value& v) {
            // A value that is not a string, null included, clears the name.
            m.setMediaName(v.isString() ? std::optional<std::string>(v.asString()) : std::nullopt);
        });
    c.key<KXNewMedia>(
        "mediaPath", [](const KXNewMedia& m) { return m.mediaPath(); },
        [](KXNewMedia& m, const std::string& path) { m.setMediaPath(path); });
    c.key<KXNewMedia>("mediaType", [](const KXNewMedia& m) { return m.mediaType(); });
    c.key<KXNewMedia>(
        "storageRetainCount", [](const KXNewMedia& m) { return int64_t(m.storageRetainCount()); },
        [](KXNewMedia& m, int64_t count) { m.setStorageRetainCount(uint32_t(count)); });
})

// MARK: Creation

plat::Ref<KXNewMedia> KXNewMedia::initWithMediaUIDRepresentationName(
    const KXUID* uid, plat::Ref<KXMediaRepresentation> representation, std::optional<std::string> name)
{
    KXNewMediaAccessor* registry = KXNewMediaAccessor::sharedMediaAccessor();
    // The lookup comes before the check for a representation, so a known UID gives its item even
    // when the representation is null. The representation and name passed in are then dropped and
    // the registered item stays as it was.
    if (uid)
        if (plat::Ref<KXNewMedia> registered = registry->mediaForUID(uid)) return registered;
    // The factories below pass on what a representation's initializer returned without testing it;
    // a null ends here, before a UID or a registration is made.
    if (!representation) return nullptr;
    plat::Ref<KXNewMedia> media = plat::adopt(new KXNewMedia);
    media->uid_ = uid ? plat::staticCast<KXUID>(uid->copyObject()) : KXUID::UID();
    media->representations_.push_back(std::move(representation));
    media->mediaName_ = std::move(name);
    registry->registerMedia(media.get());
    return media;
}

plat::Ref<KXNewMedia> KXNewMedia::initWithDataNameType(
    const plat::Data& data, std::optional<std::string> name, const std::string& type)
{
    return initWithMediaUIDRepresentationName(
        nullptr, KXMediaDataRepresentation::initWithDataMediaType(data, type), std::move(name));
}

plat::Ref<KXNewMedia> KXNewMedia::initWithPathNameRemoveWhenDoneMediaUID(
    const std::string& path, std::optional<std::string> name, bool removeWhenDone, const KXUID* uid)
{
    return initWithMediaUIDRepresentationName(
        uid, KXMediaFileRepresentation::initWithPathRemoveWhenDone(path, removeWhenDone), std::move(name));
}

plat::Ref<KXNewMedia> KXNewMedia::initWithPathNameRemoveWhenDone(
    const std::string& path, std::optional<std::string> name, bool removeWhenDone)
{
    return initWithPathNameRemoveWhenDoneMediaUID(path, std::move(name), removeWhenDone, nullptr);
}

plat::Ref<KXNewMedia> KXNewMedia::initWithPathName(const std::string& path, std::optional<std::string> name)
{
    return initWithPathNameRemoveWhenDoneMediaUID(path, std::move(name), false, nullptr);
}

plat::Ref<KXNewMedia> KXNewMedia::initWithPathRemoveWhenDone(const std::string& path, bool removeWhenDone)
{
    // The item is named after the file: "/a/clip.mov" gives "clip.mov".
    return initWithPathNameRemoveWhenDoneMediaUID(path, plat::filepath::lastComponent(path), removeWhenDone, nullptr);
}

plat::Ref<KXNewMedia> KXNewMedia::initWithPathMediaUID(const std::string& path, const KXUID* uid)
{
    return initWithPathNameRemoveWhenDoneMediaUID(path, plat::filepath::lastComponent(path), false, uid);
}

plat::Ref<KXNewMedia> KXNewMedia::initWithPath(const std::string& path)
{
    return initWithPathNameRemoveWhenDoneMediaUID(path, plat::filepath::lastComponent(path), false, nullptr);
}

plat::Ref<KXNewMedia> KXNewMedia::initWithMediaType(KXNewMedia* source, const std::string& type)
{
    if (!source) return nullptr;
    plat::Ref<KXMediaRepresentation> representation;
    // Only a data or a file representation can be given another type, data first; an item holding
    // neither yields null.
    if (KXMediaDataRepresentation* data = source->dataRepresentation())
        representation = KXMediaDataRepresentation::initWithRepresentationMediaType(data, type);
    else if (KXMediaFileRepresentation* file = source->fileRepresentation())
        representation = KXMediaFileRepresentation::initWithRepresentationMediaType(file, type);
    if (!representation) return nullptr;
    plat::Ref<KXNewMedia> media = plat::adopt(new KXNewMedia);
    media->uid_ = KXUID::UID();
    if (source->mediaName_) {
        const std::string& name = *source->mediaName_;
        // With type "png", "photo.tiff" becomes "photo.png" and a bare "photo" becomes
        // "photo.png", while "photo.png" is kept. The comparison is case-sensitive, so "photo.PNG"
        // is rewritten too.
        media->mediaName_
            = plat::filepath::extension(name) == type ? name : plat::filepath::deletingExtension(name) + "." + type;
    }
    media->mediaGroup_ = source->mediaGroup_;
    media->representations_.push_back(std::move(representation));
    return media; // an export's private copy: not registered
}

plat::Ref<KXNewMedia> KXNewMedia::mediaWithImageName(plat::PlatformImage* image, const std::string& name)
{
    return initWithMediaUIDRepresentationName(
        nullptr, KXImageMediaRepresentation::initWithImage(image), name.empty() ? "image" : name);
}

KXNewMedia::~KXNewMedia()
{
    // Copies from initWithMediaType have a UID but were never registered, so the registry is also
    // called for items it doesn't hold.
    if (uid_) KXNewMediaAccessor::sharedMediaAccessor()->unregisterMedia(this);
}

// MARK: Type and bytes

std::string KXNewMedia::mediaType() const
{
    // Appending a representation leaves the type alone; changing the front entry can change it.
    return representations_.empty() ? std::string() : representations_.front()->mediaType();
}

std::optional<plat::Data> KXNewMedia::mediaData() const
{
    // A data representation that gives no bytes doesn't end the search: the whole list is then
    // tried in order.
    if (KXMediaDataRepresentation* data = dataRepresentation())
        if (std::optional<plat::Data> bytes = data->mediaData()) return bytes;
    for (const plat::Ref<KXMediaRepresentation>& rep : representations_)
        if (std::optional<plat::Data> bytes = rep->mediaData()) return bytes;
    return std::nullopt;
}

bool KXNewMedia::isValid() const
{
    for (const plat::Ref<KXMediaRepresentation>& rep : representations_)
        if (rep->isValid()) return true;
    return false;
}

std::optional<std::string> KXNewMedia::fullPathToMediaFileCreateIfNeeded(bool create)
{
    // An existing file wins whatever `create` says, and nothing is written. The test is on path()
    // but resolvedPath() is returned, so callers check the result for an empty string as well, as
    // the zip writer does.
    for (const plat::Ref<KXMediaRepresentation>& rep : representations_)
        if (auto* file = plat::objectCast<KXMediaFileRepresentation>(rep.get()))
            if (!file->path().empty()) return file->resolvedPath();
    if (!create) return std::nullopt;
    std::optional<std::string> path
        = KXTemporaryFilesManager::generatedTempFilePathWithExtension(extensionForMediaType(mediaType()));
    if (!path) return std::nullopt;
    if (!dataRepresentation() && !representations_.empty()
        && plat::objectCast<KXMediaStreamRepresentation>(representations_.front().get())) {
        // Bytes left where they lie are copied a chunk at a time, never held whole.
        std::unique_ptr<KXSeekableReader> reader = KXMediaStreamRepresentation::readerForMedia(*this);
        // A missing reader gives -1, so the one test below covers both failures. O_EXCL makes the
        // open fail rather than write over a file already at that path.
        plat::ScopedFd fd(reader ? ::open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1);
        if (!fd) return std::nullopt;
        // The close is checked because a write error may show up only there. The exchange takes
        // the descriptor away from ScopedFd first, so it isn't closed twice.
        if (!reader->copyToFile(fd.fd) || ::close(std::exchange(fd.fd, -1)) != 0) {
            ::unlink(path->c_str());
            return std::nullopt;
        }
    } else {
        std::optional<plat::Data> bytes = mediaData();
        if (!bytes || !KXMediaWriteFile(*path, *bytes, true)) return std::nullopt;
    }
    plat::Ref<KXMediaFileRepresentation> file = KXMediaFileRepresentation::initWithPathRemoveWhenDone(*path, true);
    // Without a representation nothing would own the new file, so it is deleted here.
    if (!file) {
        ::unlink(path->c_str());
        return std::nullopt;
    }
    // Added at the end so that the front entry, and with it mediaType(), stays the same. Growing
    // the vector can invalidate iterators: a caller looping over representations_ must leave the
    // loop after this call.
    representations_.push_back(file);
    return path;
}

plat::Dictionary KXNewMedia::dictionaryRepresentation() const
{
    plat::Dictionary out;
    const std::string type = mediaType();
    // Each part is added only if the one before it was there: an item without a name gives just
    // "mediaType", even when it has bytes.
    if (type.empty()) return out;
    out.set("mediaType", plat::Value(type));
    if (!mediaName_) return out;
    out.set("mediaName", plat::Value(*mediaName_));
    std::optional<plat::Data> bytes = mediaData();
    if (!bytes) return out;
    out.set("mediaData", plat::Value(*bytes));
    return out;
}

plat::Value KXNewMedia::GPSDictionary() const
{
    for (const plat::Ref<KXMediaRepresentation>& rep : representations_) {
        plat::Value gps = rep->GPSDictionary();
        if (!gps.isNull()) return gps;
    }
    return {};
}

std::string KXNewMedia::description() const
{
    return plat::format("<KXNewMedia: %p %@ '%@'>",
        { this, uid_ ? uid_->stringValue() : std::string(), mediaName_ ? *mediaName_ : std::string() });
}

std::string KXNewMedia::debugDescription() const
{
    std::string list = "(";
    for (size_t i = 0; i < representations_.size(); ++i) list += (i ? ", " : "") + representations_[i]->description();
    return plat::format("%@ %@", { description(), list + ")" });
}

// MARK: Stored form

std::vector<std::string> KXNewMedia::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // "mediaType" is written but mediaWithStoredDictionary doesn't read it back; a loaded item
    // takes its type from its representations.
    return { "uid", "mediaName", "mediaPath", "mediaType", "storageRetainCount" };
}

void KXNewMedia::setMediaPath(const std::string& path)
{
    // The path has no field of its own here: it goes into mediaName_, so whichever of name and
    // path is set last wins. That is why the loader sets the path first.
    if (!mediaName_ || *mediaName_ != path) mediaName_ = path;
}
