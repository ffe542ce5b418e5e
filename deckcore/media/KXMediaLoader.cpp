/*
 * Turns stored media into KXNewMedia items from three sources: the wrapper tree of a resources
 * folder, a pasteboard, and a folder on disk that is first read into such a tree. A new item is
 * made by choosing a UID, wrapping the bytes in a data or stream representation and handing both
 * to KXNewMedia with a name. The shared accessor is asked whether a stored UID is registered
 * already; the folder path then answers that item, while the pasteboard path leaves it out. Each
 * entry is judged alone, so one that fails a check is skipped and the loop goes on.
 */
#include "deckcore/media/KXMediaLoader.h"

#include "deckcore/media/KXMediaDataRepresentation.h"
#include "deckcore/media/KXMediaStreamRepresentation.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/storage/KXZipEntryFileWrapper.h"
#include "deckcore/util/system/NSFileWrapper+KXExtensions.h"
#include "platform/foundation/FilePath.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

plat::Data KXMediaLoader::dataFromFileWrapper(const plat::FileWrapper& wrapper)
{
    return wrapper.isRegularFile() ? wrapper.regularFileContents() : plat::Data();
}

// Walks the property lists of the accessor folder, not the media files, so a file that no entry
// names gives no item. The file's bytes are read only after the UID, the path and the file itself
// have passed their checks.
std::vector<plat::Ref<KXNewMedia>> KXMediaLoader::loadResourcesWrapper(const plat::FileWrapper& resources,
    bool loadUIDs, const plat::Dictionary* filenamesMapping, std::vector<std::string>* problems)
{
    std::vector<plat::Ref<KXNewMedia>> items;
    plat::FileWrapper* accessor = resources.fileWrapperNamed(KXMediaAccessorFolderName);
    // A folder without an accessor directory gives an empty result and adds nothing to the
    // problems.
    if (!accessor || !accessor->isDirectory()) return items;
    KXNewMediaAccessor* registry = KXNewMediaAccessor::sharedMediaAccessor();
    for (const auto& [entryName, entry] : accessor->fileWrappers()) {
        // Drained at the end of each pass, also when a check leaves it early, so temporary objects
        // do not pile up over a large folder.
        plat::AutoreleasePool pool;
        // Only reports the entry; it cannot leave the loop, so each call needs its own continue
        // after it.
        auto passOver = [&, &entryName = entryName](const std::string& why) {
            const std::string line = plat::format("Media entry \"%@\" passed over: %@", { entryName, why });
            plat::log(line);
            if (problems) problems->push_back(line);
        };
        if (!entry->isRegularFile()) {
            passOver("not a file");
            continue;
        }
        const plat::Value stored = quorDictionaryRepresentation(*entry);
        if (!stored.isDictionary()) {
            passOver("not a property-list dictionary");
            continue;
        }
        // An entry without this key is passed over in both modes; one whose value cannot be read
        // is refused only when the UIDs are kept.
        if (stored["uid"].isNull()) {
            passOver("no \"uid\"");
            continue;
        }
        plat::Ref<KXUID> uid;
        if (loadUIDs) {
            uid = KXNewMedia::storedUID(stored["uid"]);
            if (!uid) {
                passOver("its \"uid\" cannot be read");
                continue;
            }
            // The registered item is answered as it is and the rest of the entry goes unchecked,
            // so its file may even be absent.
            if (plat::Ref<KXNewMedia> registered = registry->mediaForUID(uid.get())) {
                items.push_back(registered);
                continue;
            }
        } else {
            uid = KXUID::UID();
        }
        const plat::Value& mediaPath = stored["mediaPath"];
        if (!mediaPath.isString()) {
            passOver("no \"mediaPath\" text");
            continue;
        }
        // Only a plain file name of this folder: a path ("a/b", "../b") or "." and ".." never
        // reach outside it nor name it.
        std::string key = mediaPath.asString();
        // A std::string can hold a NUL in its middle, where a C call would cut the name short, so
        // that is refused here as well.
        if (!plat::FileWrapper::isValidChildName(key) || key.find('\0') != std::string::npos) {
            passOver("its \"mediaPath\" is not one file name");
            continue;
        }
        plat::FileWrapper* file = resources.fileWrapperNamed(key);
        // The stored name wins, and the mapping is asked only when no child has that name. With
        // "a.png" absent and mapped to "a-1.png", key becomes "a-1.png", and the messages, the
        // fallback name and the fallback extension below follow it.
        if (!file && filenamesMapping)
            if (const plat::Value* mapped = filenamesMapping->find(key);
                mapped && mapped->isString() && plat::FileWrapper::isValidChildName(mapped->asString())) {
                key = mapped->asString();
                file = resources.fileWrapperNamed(key);
            }
        if (!file || !file->isRegularFile() || key == KXMediaAccessorFolderName) {
            passOver("its file \"" + key + "\" is not there");
            continue;
        }
        const plat::Value& name = stored["mediaName"];
        const std::string mediaName = name.isString() ? name.asString() : key;
        const plat::Value& type = stored["mediaType"];
        // A stored text is taken even when empty; only a missing or non-text value falls back to
        // the extension.
        std::string mediaType = type.isString() ? type.asString() : plat::filepath::extension(key);
        plat::Ref<KXMediaRepresentation> representation;
        if (auto* entry = plat::objectCast<KXZipEntryFileWrapper>(file)) {
            // A large file the zip reader left in the archive: read from there as it is used.
            representation = KXMediaStreamRepresentation::initWithReaderMakerMediaType(
                [held = plat::Ref<KXZipEntryFileWrapper>(entry)]() -> std::unique_ptr<KXSeekableReader> {
                    // The lambda owns a reference to the wrapper, so the entry stays readable
                    // after the resources tree is gone.
                    return held->reader();
                },
                std::move(mediaType));
        } else {
            plat::Data bytes = dataFromFileWrapper(*file);
            // Emptiness is tested only for bytes read here; a streamed entry is not opened at this
            // point.
            if (bytes.empty()) {
                passOver("its file \"" + key + "\" is empty");
                continue;
            }
            representation = KXMediaDataRepresentation::initWithDataMediaType(bytes, std::move(mediaType));
        }
        plat::Ref<KXNewMedia> media
            = KXNewMedia::initWithMediaUIDRepresentationName(uid.get(), std::move(representation), mediaName);
        if (!media) {
            passOver("no item can be made of it");
            continue;
        }
        items.push_back(media);
    }
    return items;
}

std::vector<plat::Ref<KXNewMedia>> KXMediaLoader::forceLoadMediasFromPasteboard(plat::Pasteboard* pasteboard)
{
    std::vector<plat::Ref<KXNewMedia>> items;
    if (!pasteboard) return items;
    KXNewMediaAccessor* registry = KXNewMediaAccessor::sharedMediaAccessor();
    const std::string prefix = KXMediaInfoPasteboardTypePrefix;
    for (const std::string& type : pasteboard->types()) {
        // A type shorter than the prefix compares unequal, so the substr below starts within the
        // text: "KXMediaInfo_AB" leaves "AB".
        if (type.compare(0, prefix.size(), prefix) != 0) continue;
        plat::AutoreleasePool pool;
        // Text after the prefix that is no UID gives the item a new one, as no text does.
        plat::Ref<KXUID> uid = KXUID::UIDWithString(std::string_view(type).substr(prefix.size()));
        // Asked before the property list is fetched, so the bytes of a registered item are not
        // requested from the pasteboard.
        if (uid && registry->mediaForUID(uid.get())) continue;
        const plat::Value info = pasteboard->propertyListForType(type);
        if (!info.isDictionary()) continue;
        const plat::Value& data = info["mediaData"];
        const plat::Value& mediaType = info["mediaType"];
        const plat::Value& name = info["mediaName"];
        if (!data.isData() || data.asData().empty() || !mediaType.isString()) continue;
        // The type becomes the extension of the item's temporary file: one that could make the
        // file's name a path is no type.
        const std::string& typeText = mediaType.asString();
        // The explicit length 2 keeps the NUL in the searched set; a view made from the literal
        // alone would hold just the slash.
        if (typeText.empty() || typeText.find_first_of(std::string_view("/\0", 2)) != std::string::npos) continue;
        plat::Ref<KXNewMedia> media = KXNewMedia::initWithMediaUIDRepresentationName(uid.get(),
            KXMediaDataRepresentation::initWithDataMediaType(data.asData(), typeText),
            name.isString() ? std::optional<std::string>(name.asString()) : std::nullopt);
        if (media) items.push_back(media);
    }
    return items;
}

// Only the parent of the given path is used, because the loader finds the accessor folder by its
// fixed name and needs the files beside it. Without a problems list, entries passed over show up
// in the log alone.
std::vector<plat::Ref<KXNewMedia>> KXMediaLoader::loadBuiltInMediaFolder(const std::string& mediaAccessorFolder)
{
    plat::Ref<plat::FileWrapper> resources
        = plat::FileWrapper::readFromPath(plat::filepath::parentOrCurrent(mediaAccessorFolder));
    if (!resources || !resources->isDirectory()) return {};
    return loadResourcesWrapper(*resources, true);
}
