/*
 * Serves media from a file on disk, reading its bytes on first demand and keeping them until a
 * purge. The file itself is the backing store, so a purge just drops the bytes. The device and
 * inode noted at creation let a renamed file be found again, and most accessors try that before
 * they touch the path. Temporary files are held through counted registrations, which must follow
 * the path whenever it changes.
 */
#include "deckcore/media/KXMediaFileRepresentation.h"

#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/storage/KXTemporaryFilesManager.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

QUOR_DEFINE_CLASS(KXMediaFileRepresentation, "KXMediaFileRepresentation",
    [](plat::Class& c) { c.adopt(KXPurgableObject::protocol()); })
QUOR_DEFINE_CLASS(KXMediaLinkRepresentation, "KXMediaLinkRepresentation")

namespace {

// The EXIF block of a photograph sits in the first segments of the file: the position never
// needs more of a large file than this.
constexpr size_t kMetadataReadLimit = 1 << 20;

// Reads at most `limit` bytes, looping because one read may return fewer than asked for. A shorter
// file gives just its own bytes; null means that the file could not be opened.
std::optional<plat::Data> fileStart(const std::string& path, size_t limit)
{
    plat::ScopedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::vector<uint8_t> bytes(limit);
    size_t got = 0;
    while (got < limit) {
        ssize_t n = ::read(fd.fd, bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    bytes.resize(got);
    return plat::Data(std::move(bytes));
}

} // namespace

plat::Ref<KXMediaFileRepresentation> KXMediaFileRepresentation::initWithPathRemoveWhenDone(
    const std::string& path, bool removeWhenDone)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return nullptr;
    if (!quorIsReadableFileAtPathShowAlertError(path, true)) return nullptr;
    auto rep = plat::make<KXMediaFileRepresentation>();
    rep->filePath_ = path;
    rep->removeWhenDone_ = removeWhenDone;
    KXTemporaryFilesManager* temporary = KXTemporaryFilesManager::sharedTemporaryFilesManager();
    // A file that is already registered as temporary gets a further registration even when removal
    // was not asked for, so another holder letting go does not take it away from this one.
    if (removeWhenDone || temporary->containsTempFileAtPath(path)) {
        temporary->registerTempFileAtPath(path);
        rep->registered_ = true;
    }
    rep->device_ = st.st_dev;
    rep->inode_ = st.st_ino;
    rep->fsRefValid_ = true;
    return rep;
}

plat::Ref<KXMediaFileRepresentation> KXMediaFileRepresentation::initWithRepresentationMediaType(
    KXMediaFileRepresentation* other, std::string mediaType)
{
    if (!other) return nullptr;
    plat::Ref<KXMediaFileRepresentation> rep = initWithPath(other->resolvedPath());
    if (!rep) return nullptr;
    rep->mediaType_ = std::move(mediaType);
    // Holding the other representation keeps its registration in place for as long as this one
    // uses the same file.
    if (other->removeWhenDone()) rep->fileRepresentation_ = other;
    return rep;
}

KXMediaFileRepresentation::~KXMediaFileRepresentation()
{
    reportGone();
    // Only the registration this holder made is given back: the file goes with its last holder.
    if (registered_) KXTemporaryFilesManager::sharedTemporaryFilesManager()->unregisterTempFileAtPath(filePath_);
}

bool KXMediaFileRepresentation::isFilePathValid() const
{
    if (filePath_.empty() || ::access(filePath_.c_str(), R_OK) != 0) return false;
    struct stat st;
    // An empty file counts as invalid, just like a missing or unreadable one.
    return ::stat(filePath_.c_str(), &st) == 0 && st.st_size > 0;
}

// Looks for the file under a new name only when the old path no longer works. The search covers
// the old folder without its subfolders, so a file moved elsewhere is not found and the path stays
// as it was.
void KXMediaFileRepresentation::updatePathFromFSRefIfNeeded()
{
    if (!fsRefValid_ || isFilePathValid()) return;
    const std::string folder = plat::filepath::parentOrCurrent(filePath_);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    std::string found;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (::fstatat(::dirfd(dir), name.c_str(), &st, 0) != 0) continue;
        // An inode number is unique only within its device, so both must match.
        if (st.st_dev == device_ && st.st_ino == inode_ && S_ISREG(st.st_mode)) {
            found = plat::filepath::appending(plat::filepath::parent(filePath_), name);
            break;
        }
    }
    ::closedir(dir);
    if (found.empty()) return;
    KXTemporaryFilesManager* temporary = KXTemporaryFilesManager::sharedTemporaryFilesManager();
    // The registration moves along with the path because the destructor gives it back under
    // whatever `filePath_` holds then.
    if (registered_) {
        temporary->moveTempFileRegistration(filePath_, found);
    } else if (temporary->containsTempFileAtPath(found)) {
        temporary->registerTempFileAtPath(found);
        registered_ = true;
    }
    filePath_ = found;
}

const std::string& KXMediaFileRepresentation::resolvedPath()
{
    updatePathFromFSRefIfNeeded();
    return filePath_;
}

bool KXMediaFileRepresentation::isValid()
{
    // Bytes in memory are enough, even if the file has since gone.
    if (data_) return true;
    updatePathFromFSRefIfNeeded();
    return isFilePathValid();
}

std::string KXMediaFileRepresentation::mediaType()
{
    // The type is worked out once and kept, unless one was given at creation.
    if (mediaType_.empty()) mediaType_ = KXNewMediaAccessor::mediaTypeOfFileAtPath(filePath_);
    return mediaType_;
}

std::optional<plat::Data> KXMediaFileRepresentation::mediaData()
{
    // Bytes already loaded are returned without looking at the disk. Otherwise the path is brought
    // up to date first, and a failed read leaves the field empty so that the next call tries
    // again.
    if (!data_) {
        updatePathFromFSRefIfNeeded();
        if (isFilePathValid()) data_ = KXMediaReadFile(filePath_);
    }
    if (!data_) return std::nullopt;
    purgeServices().purgableObjectDidUseData(this);
    return data_;
}

plat::Value KXMediaFileRepresentation::GPSDictionary()
{
    // Loaded bytes are used if present; otherwise only the start of the file is read, and it is
    // not kept, so asking for the position adds nothing to the purgeable size.
    const std::string& path = resolvedPath();
    if (data_) return GPSDictionaryFromPictureData(*data_);
    std::optional<plat::Data> start = fileStart(path, kMetadataReadLimit);
    if (!start) return {};
    return GPSDictionaryFromPictureData(*start);
}

void KXMediaFileRepresentation::purge()
{
    // Without loaded bytes there is nothing to give up, and the purge services are not told.
    if (filePath_.empty() || !data_) return;
    data_.reset();
    purgeServices().purgableObjectDidPurgeOrDie(this);
}

uint32_t KXMediaFileRepresentation::purgableSize()
{
    // Only bytes in memory count, so the size is 0 until mediaData() has loaded them, however
    // large the file is.
    if (!data_) return 0;
    return uint32_t(std::min<uint64_t>(data_->size(), std::numeric_limits<uint32_t>::max()));
}

std::string KXMediaFileRepresentation::description() const
{
    return plat::format("%@ path='%@' removeWhenDone=%@",
        { KXMediaRepresentation::description(), filePath_, removeWhenDone_ ? "YES" : "NO" });
}
