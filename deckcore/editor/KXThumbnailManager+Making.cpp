// Making thumbnails: scaling a picture into 180 × 180, a card object's preview, a movie's
// poster; writing them as LZW TIFF files and recording them.

#include "deckcore/editor/KXThumbnailManager.h"
#include "deckcore/media/KXMovie+Poster.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/render/KXUserObjectInPlayerPreviewView.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/graphics/NSImage+KXImageConvert.h"
#include "deckcore/util/graphics/NSImage+KXImageCreation.h"
#include "deckcore/util/graphics/NSImage+KXImageSize.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TIFFEncoding.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Picture files larger than this are not read whole to be decoded (a movie is tried instead).
constexpr off_t kLargestPictureFile = off_t(512) << 20;

// The file's modification date, following links, or no value when stat fails. The fraction of a
// second is dropped, so a file stamped 12.9 s counts as 12 s both when it is recorded and when
// cacheThumbnailForPath compares it later.
std::optional<plat::Date> modificationDate(const std::string& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return plat::Date::fromUnix(double(st.st_mtim.tv_sec));
}

// Judges a file by its first 16 bytes at most, without decoding it. An unreadable or empty file
// answers false, which leaves createThumbnailForPath free to try it as a movie.
bool beginsAsAPicture(const std::string& path)
{
    uint8_t head[16] = {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return n > 0 && plat::Image::fileTypeOfData(plat::Data(head, size_t(n))) != plat::ImageFileType::Unknown;
}

// The text of the object's UID, used as its key in the database and the cache. It is empty for a
// null object, one without KXObjectAttributes or one without a UID, and thumbnailForObject then
// answers null.
std::string objectKey(KXNode* object)
{
    auto* attributes = object ? plat::query<KXObjectAttributes>(object) : nullptr;
    KXUID* uid = attributes ? attributes->quorUID() : nullptr;
    return uid ? uid->stringValue() : std::string();
}

// The source drawn whole into a new picture of `size`, interpolation high, copying.
plat::Ref<plat::PlatformImage> drawnThumbnail(plat::PlatformImage& source, plat::Size size)
{
    auto thumbnail = plat::PlatformImage::create(size);
    if (!thumbnail->lockFocus()) return nullptr;
    plat::GraphicsContext* context = thumbnail->focusContext();
    context->setInterpolationQuality(plat::InterpolationQuality::High);
    // Copy replaces the destination's pixels instead of blending with them, so the source's
    // transparency reaches the thumbnail as it is.
    context->setBlendMode(plat::BlendMode::Copy);
    source.drawInRect(*context, plat::Rect(0, 0, size.width, size.height));
    thumbnail->unlockFocus();
    return thumbnail;
}

// The largest cut at or before `cut` that does not split a UTF-8 sequence.
size_t characterBoundaryAtOrBefore(const std::string& text, size_t cut)
{
    // A cut at or past the end keeps the whole text, and the test also keeps text[cut] in bounds
    // below. Bytes of the form 10xxxxxx continue a character: in the bytes 61 C3 A9 a cut at 2
    // lands on A9 and moves back to 1, so only the 61 is kept.
    if (cut >= text.size()) return text.size();
    while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

} // namespace

// MARK: - Sizes and names

plat::Size KXThumbnailManager::thumbnailSizeForSourceSize(plat::Size size)
{
    // One factor for both sides keeps the proportions. The width is fitted first, and the height
    // is tested as already scaled: 360 x 720 gives s = 0.5, the height is still 360, so s becomes
    // 0.25 and the result 90 x 180. A size that fits keeps s = 1, so nothing is enlarged.
    double s = 1;
    if (size.width > thumbnailSize) s = thumbnailSize / size.width;
    if (s * size.height > thumbnailSize) s = thumbnailSize / size.height;
    return { size.width * s, size.height * s };
}

// The date as UTC text, so the same date gives the same file name in any time zone. The floor
// rounds dates before 1970 downwards too: -0.5 s becomes -1, that is 1969-12-31 23:59:59 +0000.
std::string KXThumbnailManager::dateDescription(plat::Date date)
{
    const std::time_t seconds = std::time_t(std::floor(date.toUnix()));
    std::tm utc {};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

std::string KXThumbnailManager::thumbnailFileName(const std::string& firstPart, const std::string& dateText)
{
    std::string first = firstPart;
    // The first part must stay a single path component: a slash would split it and a NUL would end
    // it early. imagePathOfEntry also refuses names that hold either one.
    for (char& c : first)
        if (c == '/' || c == '\0') c = ':';
    const std::string tail = dateText + "." + thumbnailFileExtension;
    // Only the first part is shortened, so the date and the extension survive. With a limit of 255
    // bytes and a tail of 30, for example, 225 bytes remain for it, or slightly fewer when the cut
    // would fall inside a character.
    if (first.size() + tail.size() > maximumFileNameLength) {
        const size_t room = tail.size() < maximumFileNameLength ? maximumFileNameLength - tail.size() : 0;
        first.resize(characterBoundaryAtOrBefore(first, room));
    }
    return first + tail;
}

// MARK: - Writing and recording

bool KXThumbnailManager::writeAndRecord(const std::string& key, plat::PlatformImage* thumbnail,
    const std::string& fileName, const plat::Dictionary& entry, const plat::Value& date)
{
    const std::string path = plat::filepath::appending(thumbnailsImagesFolder(), fileName);
    // The image file is written before the entry that names it. A failure in this first half
    // answers false with the database untouched; an exception in the second half is only logged,
    // and the answer is still true because the image is there.
    try {
        plat::Error error;
        plat::Ref<plat::Image> pixels = quorQuartzImage(*thumbnail);
        const plat::Data tiff = pixels ? plat::encodeTIFF(*pixels, plat::TIFFCompression::LZW, &error) : plat::Data();
        if (tiff.empty()) {
            plat::log("Thumbnails: the thumbnail could not be encoded: " + error.description());
            return false;
        }
        // O_TRUNC replaces an older image of the same name, O_NOFOLLOW makes the open fail when a
        // symbolic link stands at that name instead of writing through it, and 0600 keeps the file
        // to its owner.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            plat::log("Thumbnails: cannot write " + path);
            return false;
        }
        plat::ScopedFd file(fd);
        if (!plat::writeAll(fd, tiff.bytes(), tiff.size())) {
            plat::log("Thumbnails: cannot write " + path);
            return false;
        }
    } catch (...) {
        plat::log("Thumbnails: an exception was raised while writing a thumbnail. Ignored.");
        return false;
    }
    try {
        plat::Dictionary recorded = entry;
        recorded.set(KXThumbnailFileNameKey, plat::Value(fileName));
        database().set(key, plat::Value(std::move(recorded)));
        saveThumbnails();
        // Only thumbnails of files come with a date. Once cached with it, they are checked against
        // the file at each lookup by cachedThumbnailImageForKey; those kept under a UID have none
        // and stay until removed or replaced.
        std::optional<plat::Date> cachedDate;
        if (date.isDate()) cachedDate = date.asDate();
        cached_[key] = { plat::Ref<plat::PlatformImage>(thumbnail), cachedDate };
    } catch (...) {
        plat::log("Thumbnails: an exception was raised while recording a thumbnail. Ignored.");
    }
    return true;
}

// MARK: - Registered pictures

plat::Ref<plat::PlatformImage> KXThumbnailManager::thumbnailForUIDOriginalImage(
    const std::string& uid, plat::PlatformImage* image)
{
    if (uid.empty()) return nullptr;
    Locker locker(this);
    if (image) {
        // A given picture replaces whatever was registered. The old entry goes first, so a new
        // picture too small to need a thumbnail leaves the UID without one instead of with the old
        // one.
        if (database().contains(uid)) removeThumbnailForUID(uid);
        return createThumbnailForUIDOriginalImage(uid, image);
    }
    // Without a picture there is nothing to draw from, so only the cache and then the recorded
    // file are tried.
    if (plat::Ref<plat::PlatformImage> cached = cachedThumbnailImageForKey(uid)) return cached;
    if (database().contains(uid)) return cacheThumbnailForUID(uid);
    return nullptr;
}

plat::Ref<plat::PlatformImage> KXThumbnailManager::createThumbnailForUIDOriginalImage(
    const std::string& key, plat::PlatformImage* image)
{
    if (key.empty() || !image) return nullptr;
    const plat::Size size = image->size();
    // Only a picture longer than the limit in some direction gets a thumbnail: 181 x 10 does, 180
    // x 180 does not. Written as a negation, the test also turns away sizes that are not numbers.
    if (!(size.width > thumbnailSize || size.height > thumbnailSize)) return nullptr;
    plat::Ref<plat::PlatformImage> thumbnail = drawnThumbnail(*image, thumbnailSizeForSourceSize(size));
    if (!thumbnail || !ensureFolder(thumbnailsImagesFolder())) return nullptr;
    if (!writeAndRecord(key, thumbnail.get(), thumbnailFileName(key, ""), {}, {})) return nullptr;
    return thumbnail;
}

// Loads the recorded image into the cache. The original picture is not at hand here, so a missing
// or unreadable file answers null, where the versions for objects and paths make the thumbnail
// again.
plat::Ref<plat::PlatformImage> KXThumbnailManager::cacheThumbnailForUID(const std::string& key)
{
    const plat::Value* entry = database().find(key);
    const std::string path = entry ? imagePathOfEntry(*entry) : std::string();
    if (path.empty()) return nullptr;
    plat::Ref<plat::PlatformImage> image = plat::PlatformImage::createWithContentsOfFile(path);
    if (!image) return nullptr;
    cached_[key] = { image, std::nullopt };
    return image;
}

// MARK: - Card objects

plat::Ref<plat::PlatformImage> KXThumbnailManager::thumbnailForObject(KXNode* object)
{
    if (!object) return nullptr;
    // Nodes live on the main thread: another thread hands the whole request over (before it
    // takes the lock, which the main thread takes in its turn) and waits.
    if (!plat::Thread::isMainThread()) {
        plat::Ref<plat::PlatformImage> answer;
        plat::Ref<KXNode> keep(object);
        // The call waits for the block to end, so capturing locals by reference holds. The last
        // mode matters when the main thread is itself waiting for the lock:
        // KXThumbnailManager_lock runs its loop in that mode, so the request is still served.
        plat::Thread::performOnMainThread([&] { answer = thumbnailForObject(object); }, true,
            { plat::DefaultRunLoopMode, plat::ModalPanelRunLoopMode, plat::EventTrackingRunLoopMode,
                KXThumbnailGenerationRunLoopMode });
        return answer;
    }
    plat::Ref<KXNode> keep(object);
    Locker locker(this);
    // While the thumbnail is looked up or drawn, the manager stands in as the node's support. The
    // node's own support is remembered here and put back before returning; a node that already
    // answers this manager is left alone.
    KXNodeSupport* previous = object->ownSupport();
    const bool swap = object->support() != this;
    if (swap) object->setSupport(this);
    plat::Ref<plat::PlatformImage> answer;
    const std::string key = objectKey(object);
    if (!key.empty()) {
        answer = cachedThumbnailImageForKey(key);
        if (!answer)
            answer = database().contains(key) ? cacheThumbnailForObject(key, object)
                                              : createThumbnailForObject(key, object);
    }
    if (swap) object->setSupport(previous);
    return answer;
}

plat::Ref<plat::PlatformImage> KXThumbnailManager::thumbnailForObjectDescription(const plat::Value& description)
{
    if (!description.isDictionary()) return nullptr;
    // Nodes are rebuilt on the main thread, so the whole request moves there first;
    // thumbnailForObject then finds itself on the right thread.
    if (!plat::Thread::isMainThread()) {
        plat::Ref<plat::PlatformImage> answer;
        plat::Thread::performOnMainThread([&] { answer = thumbnailForObjectDescription(description); }, true,
            { plat::DefaultRunLoopMode, plat::ModalPanelRunLoopMode, plat::EventTrackingRunLoopMode,
                KXThumbnailGenerationRunLoopMode });
        return answer;
    }
    plat::Ref<KXNode> node;
    try {
        node = KXNode::nodeWithDictionary(KXNode::classObject(), description);
    } catch (...) {
        plat::log("Thumbnails: an object description could not be read.");
    }
    return node ? thumbnailForObject(node.get()) : nullptr;
}

plat::Ref<plat::PlatformImage> KXThumbnailManager::createThumbnailForObject(const std::string& key, KXNode* object)
{
    // On the main thread (thumbnailForObject saw to it), where views draw.
    plat::Ref<plat::PlatformImage> preview
        = KXUserObjectPreviewView::thumbnailPreviewImageWithMaxSize<KXUserObjectInPlayerPreviewView>(
            { thumbnailSize, thumbnailSize }, object);
    // The size limit was given to the preview view, so no scaling follows here. A null preview
    // leaves the database as it was.
    if (!preview || !ensureFolder(thumbnailsImagesFolder())) return nullptr;
    if (!writeAndRecord(key, preview.get(), thumbnailFileName(key, ""), {}, {})) return nullptr;
    return preview;
}

plat::Ref<plat::PlatformImage> KXThumbnailManager::cacheThumbnailForObject(const std::string& key, KXNode* object)
{
    const plat::Value* entry = database().find(key);
    const std::string path = entry ? imagePathOfEntry(*entry) : std::string();
    plat::Ref<plat::PlatformImage> image = path.empty() ? nullptr : plat::PlatformImage::createWithContentsOfFile(path);
    // An entry whose image is gone, unreadable or badly named is no dead end: the object is at
    // hand, so the preview is drawn again and recorded over the old entry.
    if (!image) return createThumbnailForObject(key, object);
    cached_[key] = { image, std::nullopt };
    return image;
}

// MARK: - Files

void KXThumbnailManager::generateMovieThumbnailInMainThread(const std::string& path)
{
    // Leaves its result in mainThreadImage_, null included, for createThumbnailForPath to collect.
    // It must not take the lock: when another thread asks, that thread holds the lock while it
    // waits for this method, and each would then wait for the other.
    plat::Error error;
    plat::Ref<KXMovie> movie = KXMovie::movieWithURL(KXFileURLWithPath(path), &error);
    mainThreadImage_ = movie ? KXMoviePosterImage(*movie) : nullptr;
}

plat::Ref<plat::PlatformImage> KXThumbnailManager::thumbnailForURL(const std::string& fileURL)
{
    if (fileURL.empty()) return nullptr;
    return thumbnailForPath(KXURL::URLWithString(fileURL)->path());
}

plat::Ref<plat::PlatformImage> KXThumbnailManager::thumbnailForPath(const std::string& path)
{
    if (path.empty()) return nullptr;
    Locker locker(this);
    if (plat::Ref<plat::PlatformImage> cached = cachedThumbnailImageForKey(path)) return cached;
    return database().contains(path) ? cacheThumbnailForPath(path) : createThumbnailForPath(path);
}

// Uses the recorded image only while the file still has the recorded date. A missing date, a
// different one (earlier or later) or an unreadable image leads to a new thumbnail.
plat::Ref<plat::PlatformImage> KXThumbnailManager::cacheThumbnailForPath(const std::string& path)
{
    const plat::Value* entry = database().find(path);
    if (!entry) return nullptr;
    std::optional<plat::Date> now = modificationDate(path);
    const plat::Value recorded = entry->isDictionary() ? (*entry)[KXOriginalFileModificationDateKey] : plat::Value();
    if (now && recorded.isDate() && recorded.asDate() == *now) {
        const std::string image = imagePathOfEntry(*entry);
        if (plat::Ref<plat::PlatformImage> read
            = image.empty() ? nullptr : plat::PlatformImage::createWithContentsOfFile(image)) {
            cached_[path] = { read, *now };
            return read;
        }
    }
    return createThumbnailForPath(path);
}

plat::Ref<plat::PlatformImage> KXThumbnailManager::createThumbnailForPath(const std::string& path)
{
    struct stat st { };
    // Folders, pipes and devices are turned away before anything is opened; reading a pipe, for
    // one, could block. Links are followed, so a link to a regular file passes.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;

    plat::Ref<plat::PlatformImage> source;
    // The limit is 512 << 20, or 536870912 bytes. A larger file leaves the source null and goes on
    // to the movie attempt, unless its first bytes are those of a picture.
    if (st.st_size <= kLargestPictureFile) {
        plat::Error error;
        source = plat::PlatformImage::createWithContentsOfFile(path, &error);
    } else {
        plat::log("Thumbnails: " + path + " is too large to be read as a picture.");
    }
    bool poster = false;
    // A file that begins as a picture does but did not decode is a damaged picture, not a movie:
    // it is not handed to the movie decoders.
    if (!source && !beginsAsAPicture(path)) {
        // Movies open on the main thread; a waiting main thread serves this in the lock's mode.
        if (plat::Thread::isMainThread())
            generateMovieThumbnailInMainThread(path);
        else
            plat::Thread::performOnMainThread([this, path] { generateMovieThumbnailInMainThread(path); }, true,
                { plat::DefaultRunLoopMode, plat::ModalPanelRunLoopMode, plat::EventTrackingRunLoopMode,
                    KXThumbnailGenerationRunLoopMode });
        plat::Ref<plat::Image> frame = std::move(mainThreadImage_);
        mainThreadImage_ = nullptr;
        if (frame) source = quorImageWithCGImage(frame.get());
        poster = source != nullptr;
    }
    if (!source) {
        plat::log("Thumbnails: " + path + " is neither a picture nor a movie with pictures.");
        return nullptr;
    }

    const plat::Size pixels = quorPixelsSize(*source);
    // A picture within 180 x 180 pixels gets no thumbnail, but a movie's poster does, whatever its
    // size; a small poster is drawn without enlarging.
    if (!poster && !(pixels.width > thumbnailSize || pixels.height > thumbnailSize)) return nullptr;
    // Drawn at the pixel size: the source's points may differ from its pixels.
    source->setSize(pixels);
    plat::Ref<plat::PlatformImage> thumbnail = drawnThumbnail(*source, thumbnailSizeForSourceSize(pixels));
    if (!thumbnail || !ensureFolder(thumbnailsImagesFolder())) return nullptr;

    std::optional<plat::Date> date = modificationDate(path);
    // The file may have gone since the first stat. Without a date cacheThumbnailForPath could not
    // match the entry later, so nothing is recorded.
    if (!date) return nullptr;
    // For a file "a.png" dated at the Unix epoch the name becomes "a.png.1970-01-01 00:00:00
    // +0000." followed by the extension.
    const std::string name = thumbnailFileName(plat::filepath::lastComponent(path) + ".", dateDescription(*date));
    // The old thumbnail must go before the new one is written. Both can have the same file name,
    // and a removal afterwards would delete the new image along with its entry.
    removeThumbnailForPath(path);
    plat::Dictionary entry;
    entry.set(KXOriginalFileModificationDateKey, plat::Value(*date));
    // This is the size before scaling, kept as text that thumbnailOriginalSizeForPath parses back.
    entry.set(KXOriginalFileSizeKey, plat::Value(KXStringFromSize(pixels)));
    if (!writeAndRecord(path, thumbnail.get(), name, entry, plat::Value(*date))) return nullptr;
    return thumbnail;
}
