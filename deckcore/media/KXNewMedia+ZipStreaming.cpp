// Writing an item into a zip package. The archive writes the entry's local header and hands the
// stream over; the item picks what to write (a file of its own, copied page by page, else bytes
// in memory), and when nothing it holds can be read it may ask the user for a replacement, after
// which the archive rewinds to the entry and asks again.

#include "deckcore/media/KXMediaDataRepresentation.h"
#include "deckcore/media/KXMediaFileRepresentation.h"
#include "deckcore/media/KXMediaStreamRepresentation.h"
#include "deckcore/media/KXMediaZipStreamingServices.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/storage/KXZipOutputStream.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

static_assert(KXZipStreamedContents::Failed == 0 && KXZipStreamedContents::Written == 1
    && KXZipStreamedContents::WriteAgain == 2);

namespace {

constexpr int kUserCancelledError = 3072;
constexpr uint64_t kLargestEntry = 0xFFFFFFFFu;

// What went wrong so far: a read failure leaves the replacement dialog open to the user, a write
// failure (the archive's stream refused bytes) never does.
struct Outcome {
    bool readFailed = false;
    bool writeFailed = false;
    std::optional<plat::Error> error;
};

plat::Error posixError(int number, const std::string& path)
{
    plat::Error error(plat::POSIXErrorDomain, number, std::strerror(number));
    error.userInfo.set(plat::FilePathErrorKey, plat::Value(path));
    return error;
}

plat::Value errorValue(const plat::Error& error)
{
    return plat::Value::dict({ { "domain", plat::Value(error.domain) }, { "code", plat::Value(error.code) },
        { "userInfo", plat::Value(error.userInfo) } });
}

ssize_t readChunk(int fd, std::vector<uint8_t>& buffer)
{
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0 || errno != EINTR) return n;
    }
}

// The movie of some bytes. The movie layer opens files, so the bytes go through a temporary
// file that is removed again at once.
plat::Ref<KXMovie> movieWithData(const plat::Data& bytes)
{
    std::optional<std::string> path = KXTemporaryFilesManager::generatedTempFilePathWithExtension("mov");
    if (!path || !KXMediaWriteFile(*path, bytes, false)) return nullptr;
    plat::Ref<KXMovie> movie = KXMovie::initWithURLError(KXFileURLWithPath(*path));
    ::unlink(path->c_str());
    return movie;
}

bool isCopiedAsItIs(const KXMovie& movie) { return movie.isAnimatedGifMovie() || movie.isMovieSelfContained(); }

// The file step: copies the file at `path` to the stream one memory page at a time, taking its
// CRC-32 on the way. With `privateCopy` it also writes each page to a new temporary file and
// hands that back, when the item's own file is a user's (not a temporary file of ours), so that
// the user's file is read only once. A read failure part-way fails the step, so no entry is
// stored cut short; a failed step leaves no copy behind.
bool writeFileAtPath(KXNewMedia& media, const std::string& path, KXZipOutputStream& stream, uint32_t& crc,
    uint64_t& writtenLength, Outcome& outcome, std::string* privateCopy)
{
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (path.empty() || pageSize <= 0) {
        outcome.writeFailed = true;
        return false;
    }
    std::vector<uint8_t> buffer(static_cast<size_t>(pageSize));
    plat::ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        outcome.readFailed = true;
        outcome.error = posixError(errno, path);
        return false;
    }
    ssize_t n = readChunk(fd.fd, buffer);
    if (n <= 0) {
        outcome.readFailed = true;
        if (n < 0) {
            outcome.error = posixError(errno, path);
        } else {
            outcome.error = plat::Error(plat::CocoaErrorDomain, plat::FileReadCorruptFileError, path + " is empty");
            outcome.error->userInfo.set(plat::FilePathErrorKey, plat::Value(path));
        }
        return false;
    }

    std::string copyPath;
    plat::ScopedFd copy;
    if (privateCopy) {
        std::optional<std::string> own = media.fullPathToMediaFile();
        if (own && !own->empty()
            && !KXTemporaryFilesManager::sharedTemporaryFilesManager()->containsTempFileAtPath(*own)) {
            std::optional<std::string> generated = KXTemporaryFilesManager::generatedTempFilePathWithExtension(
                KXNewMedia::extensionForMediaType(media.mediaType()));
            if (generated) copy.fd = ::open(generated->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (!copy) {
                outcome.writeFailed = true;
                if (generated) outcome.error = posixError(errno, *generated);
                return false;
            }
            copyPath = *generated;
        }
    }
    auto fail = [&](bool writing, plat::Error error) {
        (writing ? outcome.writeFailed : outcome.readFailed) = true;
        outcome.error = std::move(error);
        if (!copyPath.empty()) ::unlink(copyPath.c_str());
        return false;
    };

    crc = 0;
    writtenLength = 0;
    while (n > 0) {
        if (stream.write(buffer.data(), size_t(n)) != n) return fail(true, stream.streamError());
        if (copy && !plat::writeAll(copy.fd, buffer.data(), size_t(n))) return fail(true, posixError(errno, copyPath));
        crc = uint32_t(::crc32(crc, buffer.data(), uInt(n)));
        writtenLength += uint64_t(n);
        // An archive holds no entry of 4 GiB or more: a file that keeps growing is not followed
        // further than that.
        if (writtenLength >= kLargestEntry)
            return fail(true,
                plat::Error(
                    plat::CocoaErrorDomain, plat::FileWriteUnknownError, path + " is too large for a zip archive"));
        n = readChunk(fd.fd, buffer);
        if (n < 0) return fail(false, posixError(errno, path));
    }
    if (copy && ::close(std::exchange(copy.fd, -1)) != 0) return fail(true, posixError(errno, copyPath));
    if (privateCopy) *privateCopy = copyPath;
    return true;
}

// Copies what a reader reads to the stream a chunk at a time, taking the CRC-32 on the way. A read
// failure part-way fails the step, so no entry is stored cut short.
bool writeReader(KXSeekableReader& reader, const std::string& name, KXZipOutputStream& stream, uint32_t& crc,
    uint64_t& writtenLength, Outcome& outcome)
{
    constexpr size_t kChunk = 256 * 1024;
    std::vector<uint8_t> buffer(kChunk);
    crc = 0;
    writtenLength = 0;
    if (reader.size() >= kLargestEntry) {
        outcome.writeFailed = true;
        outcome.error = plat::Error(plat::CocoaErrorDomain, plat::FileWriteUnknownError,
            "The media \"" + name + "\" is too large for a zip archive");
        return false;
    }
    while (writtenLength < reader.size()) {
        int64_t n = reader.readAt(writtenLength, buffer.data(), buffer.size());
        if (n <= 0) {
            outcome.readFailed = true;
            outcome.error = plat::Error(plat::CocoaErrorDomain, plat::FileReadCorruptFileError,
                "The media \"" + name + "\" can no longer be read");
            return false;
        }
        if (stream.write(buffer.data(), size_t(n)) != n) {
            outcome.writeFailed = true;
            outcome.error = stream.streamError();
            return false;
        }
        crc = uint32_t(::crc32(crc, buffer.data(), uInt(n)));
        writtenLength += uint64_t(n);
    }
    if (writtenLength == 0) {
        outcome.readFailed = true;
        outcome.error = plat::Error(
            plat::CocoaErrorDomain, plat::FileReadCorruptFileError, "The media \"" + name + "\" has no bytes");
        return false;
    }
    return true;
}

// A text of the "Alerts" table; nothing when the table lacks it.
std::optional<std::string> alertText(const std::string& key)
{
    static const std::string absent = std::string("\x01") + "absent";
    std::string text
        = KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, absent, "Alerts");
    if (text == absent) return std::nullopt;
    return text;
}

} // namespace

int KXNewMedia::writeToStreamRetryingCRC32WrittenLengthError(
    KXZipOutputStream& stream, bool retrying, uint32_t& crc, uint64_t& writtenLength, plat::Error* error)
{
    if (error) *error = {};
    Outcome outcome;
    int result = KXZipStreamedContents::Failed;
    const uint64_t start = stream.offset();
    const int32_t group = mediaGroup();
    KXMediaZipStreamingServices& services = KXMediaZipStreamingServices::current();
    // Flattened files no representation took over; removed when the call ends.
    std::vector<std::string> strayFiles;
    // Each attempt writes from the entry's start, over whatever an attempt that failed to read
    // left there.
    auto rewind = [&] {
        if (stream.offset() == start || stream.setOffset(start)) return true;
        outcome.writeFailed = true;
        outcome.error = stream.streamError();
        return false;
    };
    auto keepFlattened = [&](const std::string& path) {
        if (plat::Ref<KXMediaFileRepresentation> rep
            = KXMediaFileRepresentation::initWithPathRemoveWhenDone(path, true))
            appendRepresentation(rep);
        else
            strayFiles.push_back(path);
    };

    // Bytes left where they lie (a large file of a zipped package, read from the archive) are
    // written a chunk at a time, never held whole, when the item has no file. A movie goes
    // through a temporary file the item keeps, copied the same way, since the movie layer tells
    // from a file whether it must be flattened.
    std::unique_ptr<KXSeekableReader> inPlace;
    if (!fileRepresentation())
        for (const plat::Ref<KXMediaRepresentation>& rep : representations_)
            if (auto* lying = plat::objectCast<KXMediaStreamRepresentation>(rep.get())) {
                if (group == MovieGroup)
                    (void)fullPathToMediaFileCreateIfNeeded(true);
                else
                    inPlace = lying->reader();
                break;
            }

    // 1. Files to copy as they are, files to flatten first, bytes, and what can only give bytes.
    std::vector<std::string> copyList, flattenList;
    std::optional<plat::Data> bytesToCopy, bytesToFlatten;
    std::vector<plat::Ref<KXMediaRepresentation>> others;
    const std::vector<plat::Ref<KXMediaRepresentation>> listed = representations_;
    for (const plat::Ref<KXMediaRepresentation>& rep : listed) {
        if (auto* file = plat::objectCast<KXMediaFileRepresentation>(rep.get())) {
            if (!file->isValid() || file->resolvedPath().empty()) continue;
            const std::string path = file->resolvedPath();
            if (resourceTypesCountAtPath(path) > 0 && plat::filepath::extension(path) != "dv") {
                flattenList.push_back(path);
            } else if (group == MovieGroup) {
                plat::Ref<KXMovie> movie = KXMovie::initWithURLError(KXFileURLWithPath(path));
                if (!movie) continue;
                (isCopiedAsItIs(*movie) ? copyList : flattenList).push_back(path);
            } else {
                copyList.push_back(path);
            }
            continue;
        }
        if (bytesToCopy) continue;
        if (auto* data = plat::objectCast<KXMediaDataRepresentation>(rep.get())) {
            std::optional<plat::Data> bytes = data->mediaData();
            if (!bytes) continue;
            if (group != MovieGroup) {
                bytesToCopy = std::move(bytes);
            } else if (plat::Ref<KXMovie> movie = movieWithData(*bytes)) {
                (isCopiedAsItIs(*movie) ? bytesToCopy : bytesToFlatten) = std::move(bytes);
            }
            continue;
        }
        others.push_back(rep);
    }

    // 2. Files, those to copy first.
    std::vector<std::pair<std::string, bool>> candidates;
    for (const std::string& path : copyList) candidates.emplace_back(path, false);
    for (const std::string& path : flattenList) candidates.emplace_back(path, true);
    for (const auto& [candidate, flatten] : candidates) {
        std::string path = candidate;
        if (flatten) {
            std::optional<std::string> flattened = services.pathToFlattenMediaAtPath(path);
            if (!flattened) continue;
            path = *flattened;
            keepFlattened(path);
        }
        if (!rewind()) break;
        std::string privateCopy;
        if (writeFileAtPath(*this, path, stream, crc, writtenLength, outcome, &privateCopy)) {
            if (!privateCopy.empty()) {
                if (plat::Ref<KXMediaFileRepresentation> rep
                    = KXMediaFileRepresentation::initWithPathRemoveWhenDone(privateCopy, true))
                    replaceFirstFileRepresentation(rep);
                else
                    ::unlink(privateCopy.c_str());
            }
            result = KXZipStreamedContents::Written;
            break;
        }
        if (outcome.writeFailed) break;
    }

    if (result != KXZipStreamedContents::Written && !outcome.writeFailed && inPlace && rewind()
        && writeReader(*inPlace, mediaName_.value_or(std::string()), stream, crc, writtenLength, outcome))
        result = KXZipStreamedContents::Written;

    // 3. Bytes, when no file was written.
    if (result != KXZipStreamedContents::Written && !outcome.writeFailed) {
        if (!bytesToCopy && !bytesToFlatten) {
            for (const plat::Ref<KXMediaRepresentation>& rep : others) {
                std::optional<plat::Data> bytes = rep->mediaData();
                if (!bytes) continue;
                if (group != MovieGroup) {
                    bytesToCopy = std::move(bytes);
                    break;
                }
                if (plat::Ref<KXMovie> movie = movieWithData(*bytes)) {
                    (isCopiedAsItIs(*movie) ? bytesToCopy : bytesToFlatten) = std::move(bytes);
                    break;
                }
            }
        }
        if (bytesToCopy) {
            if (bytesToCopy->empty()) {
                outcome.readFailed = true;
                outcome.error = plat::Error(plat::CocoaErrorDomain, plat::FileReadCorruptFileError,
                    "The media \"" + mediaName_.value_or(std::string()) + "\" has no bytes");
            } else if (rewind()) {
                ssize_t n = stream.write(bytesToCopy->bytes(), bytesToCopy->size());
                if (n < 0) {
                    outcome.writeFailed = true;
                    outcome.error = stream.streamError();
                } else {
                    crc = uint32_t(::crc32(0, bytesToCopy->bytes(), uInt(n)));
                    writtenLength = uint64_t(n);
                    if (size_t(n) == bytesToCopy->size())
                        result = KXZipStreamedContents::Written;
                    else
                        outcome.writeFailed = true;
                }
            }
        } else if (bytesToFlatten) {
            std::optional<std::string> flattened = services.pathToFlattenMediaForData(*bytesToFlatten);
            if (!flattened) {
                outcome.readFailed = true;
            } else {
                keepFlattened(*flattened);
                if (rewind() && writeFileAtPath(*this, *flattened, stream, crc, writtenLength, outcome, nullptr))
                    result = KXZipStreamedContents::Written;
            }
        } else {
            outcome.readFailed = true;
        }
    }

    // 4. Nothing could be read: the user may choose another file. Not after a write that
    // succeeded from a later candidate: the item is stored, and there is nothing to replace.
    const bool mayAsk = retrying
        || (services.hasOpenDocuments()
            && services.firstDocumentCurrentSaveOperationType() != KXMediaZipStreamingServices::AutosaveOperation);
    if (result != KXZipStreamedContents::Written && !outcome.writeFailed && outcome.readFailed && mayAsk) {
        std::string fileName = mediaName_.value_or(std::string());
        if (fileName.empty())
            for (const plat::Ref<KXMediaRepresentation>& rep : representations_)
                if (auto* file = plat::objectCast<KXMediaFileRepresentation>(rep.get());
                    file && !file->path().empty()) {
                    fileName = plat::filepath::lastComponent(file->path());
                    break;
                }
        std::optional<std::string> message = alertText(
            retrying ? "KXInvalidMediaFileReplacementAlertMessageText" : "KXInvalidMediaFileAlertMessageText");
        std::optional<std::string> informative
            = alertText(retrying ? "KXInvalidMediaFileReplacementAlertInformativeText"
                                 : "KXInvalidMediaFileAlertInformativeTextFormat");
        std::optional<std::string> find = alertText(
            retrying ? "KXInvalidMediaFileReplacementAlertFindButtonTitle" : "KXInvalidMediaFileAlertFindButtonTitle");
        std::optional<std::string> cancel = alertText(retrying ? "KXInvalidMediaFileReplacementAlertCancelButtonTitle"
                                                               : "KXInvalidMediaFileAlertCancelButtonTitle");
        if (!fileName.empty() && message && informative && find && cancel) {
            auto alert = plat::make<KXAlert>();
            alert->setMessageText(*message);
            alert->setInformativeText(retrying ? *informative : plat::format(*informative, { plat::Value(fileName) }));
            alert->addButtonWithTitle(*find);
            alert->addButtonWithTitle(*cancel);
            bool cancelled = alert->runModal() != KXAlert::FirstButtonReturn;
            if (!cancelled) {
                KXPathsProvider* paths = KXPathsProvider::sharedPathsProvider();
                if (KXPathsProvider::Path folder = paths->mediaObjectsFolder(); folder && !folder->empty()) {
                    std::optional<std::string> chosen = services.chooseReplacementFile(*folder, fileName, mediaType());
                    plat::Ref<KXMediaFileRepresentation> replacement
                        = chosen ? KXMediaFileRepresentation::initWithPathRemoveWhenDone(*chosen, false) : nullptr;
                    if (!chosen) {
                        cancelled = true;
                    } else if (replacement) {
                        paths->setMediaObjectsFolder(plat::filepath::parentOrCurrent(*chosen));
                        replaceRepresentations({ replacement });
                        plat::NotificationCenter::defaultCenter().postNotificationName(
                            KXMediaDidChangeDataSourceNotification, this);
                        mediaName_ = plat::filepath::lastComponent(*chosen);
                        result = KXZipStreamedContents::WriteAgain;
                    }
                }
            }
            if (cancelled) {
                plat::Error userCancelled(plat::CocoaErrorDomain, kUserCancelledError);
                if (outcome.error) userCancelled.userInfo.set(plat::UnderlyingErrorKey, errorValue(*outcome.error));
                outcome.error = std::move(userCancelled);
            }
        }
    }

    // 5. The error handed out.
    for (const std::string& path : strayFiles) ::unlink(path.c_str());
    if (!outcome.error && outcome.writeFailed)
        outcome.error = plat::Error(plat::CocoaErrorDomain, plat::FileWriteUnknownError);
    else if (!outcome.error && outcome.readFailed)
        outcome.error = plat::Error(plat::CocoaErrorDomain, plat::FileReadUnknownError);
    if (error && outcome.error) *error = *outcome.error;
    return result;
}
