/*
 * Keeps an immutable picture whose pixel bytes can move to a temporary file and come back on use.
 * prepareToPurge queues the image for a single worker thread, which writes the file and then
 * records its name; purge sets a pending flag, and the pixels go once both the name and the flag
 * are set, whichever comes second. Drawing and colour reading need a graphics image, which
 * coreGraphicsImage builds, reading the file first if necessary. imageLock_ guards the pixels, the
 * name and the flag, while fileNameLock_ keeps the write of one image from running twice.
 */
#include "paintkit/core/BTCGImageObject.h"

#include "paintkit/core/BTPixelFunctions.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/DataProvider.h"
#include "platform/runtime/Format.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using plat::Ref;

QUOR_DEFINE_PROTOCOL(BTPurgableObject, "BTPurgableObject")

QUOR_DEFINE_CLASS(BTCGImageObject, "BTCGImage", [](plat::Class& c) {
    c.adopt(BTCGImage::protocol());
    c.adopt(BTCocoaImage::protocol());
    c.adopt(BTPurgableObject::protocol());
})

// MARK: The saver thread

// One worker thread and a one-way queue: requests are handled one at a time in the order sent,
// and the sender never waits. A store request holds its image until the write is done.
class BTCGImageSaver {
public:
    static BTCGImageSaver& shared()
    {
        // Made once however many threads ask first; the worker lives for the process.
        static BTCGImageSaver* saver = new BTCGImageSaver;
        return *saver;
    }

    void storeImage(Ref<BTCGImageObject> image) { send({ std::move(image), {} }); }
    void removeFileAtPath(std::string path) { send({ nullptr, std::move(path) }); }

    void waitUntilIdle()
    {
        // An empty queue is not enough, since the worker takes a request out before handling it;
        // busy_ covers that gap. Calling this on the worker itself would wait forever.
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return queue_.empty() && !busy_; });
    }

private:
    // Either an image to store or a path to remove; the image is looked at first.
    struct Request {
        Ref<BTCGImageObject> image;
        std::string removePath;
    };

    BTCGImageSaver()
    {
        // The members declared further down are already initialized when the constructor's body
        // runs, so the thread can use them at once.
        std::thread([this] { run(); }).detach();
    }

    void send(Request request)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(request));
        }
        wake_.notify_one();
    }

    [[noreturn]] void run()
    {
        for (;;) {
            Request request;
            {
                std::unique_lock lock(mutex_);
                // The condition is checked before sleeping and after each wake-up, so a request
                // sent before the worker gets here is not missed and a spurious wake-up does no
                // harm.
                wake_.wait(lock, [&] { return !queue_.empty(); });
                request = std::move(queue_.front());
                queue_.pop_front();
                // Set under the same lock as the pop, so waitUntilIdle cannot see an empty queue
                // while a request is still in hand.
                busy_ = true;
            }
            if (request.image)
                request.image->writeDataToFileInSeparateThread();
            else if (!request.removePath.empty())
                ::unlink(request.removePath.c_str()); // failure is ignored
            // Dropping the last holder runs the image's destructor, which sends a removal request
            // and locks mutex_. This must therefore happen outside the lock, and while busy_ is
            // still true, so that waitUntilIdle also waits for that removal.
            request = {}; // the image goes here, on this thread, when it was the last holder
            {
                std::lock_guard lock(mutex_);
                busy_ = false;
                if (queue_.empty()) idle_.notify_all();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Request> queue_;
    bool busy_ = false;
};

// MARK: File names

namespace {

std::string temporaryFolder()
{
    const char* dir = std::getenv("TMPDIR");
    // A relative TMPDIR is passed over, as the path would change meaning with the working
    // directory. Trailing slashes are then cut, so "/var/tmp/" becomes "/var/tmp", while a lone
    // "/" stays.
    std::string folder = dir && dir[0] == '/' ? dir : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Twenty letters and digits from the system's random source (the C library's unique-name
// routines fill only six).
bool randomName(char out[20])
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[20];
    size_t got = 0;
    while (got < sizeof bytes) {
        // The call may deliver fewer bytes than asked for, so the loop goes on from `got`.
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += size_t(n);
    }
    // 62 letters: reject bytes of the incomplete last round to keep the letters uniform.
    for (int i = 0; i < 20; ++i) {
        unsigned char b = bytes[i];
        // 248 is 4 × 62. Byte 247 gives index 61, the last character; byte 248 would give index 0
        // a fifth chance, so it is drawn again.
        while (b >= 248) {
            if (::getrandom(&b, 1, 0) != 1) return false;
        }
        out[i] = alphabet[b % 62];
    }
    return true;
}

bool writeAll(int fd, const uint8_t* bytes, size_t size)
{
    while (size) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part of the bytes; the next round continues after that part.
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

// The whole file when it has exactly `expected` bytes; otherwise nothing, with the reason.
bool readExactly(const std::string& path, uint64_t expected, plat::Data& out, std::string& why)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    struct stat info { };
    // The length is checked before anything is read, and only a regular file has a size that can
    // be relied on here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) != expected) {
        why = "has " + std::to_string(uint64_t(info.st_size)) + " bytes, not the " + std::to_string(expected)
            + " of the image";
        ::close(fd);
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(expected));
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file became shorter after its size was checked. It counts as a failure,
        // since a partly filled buffer must not pass as pixels.
        if (n <= 0) {
            why = n == 0 ? "ended early" : std::string("cannot be read: ") + std::strerror(errno);
            ::close(fd);
            return false;
        }
        got += size_t(n);
    }
    ::close(fd);
    // Assigned only on success, so the caller's data is untouched after a failure.
    out = plat::Data(std::move(bytes));
    return true;
}

// Components of a colour space with the bitmap info's alpha.
size_t decodeComponents(const plat::ColorSpace* space, uint32_t bitmapInfo)
{
    size_t count = space ? space->numberOfComponents() : 0;
    // The low five bits hold the alpha info. An RGB space with alpha info 2 gives 3 + 1 = 4
    // components and so eight decode values; with 5 it stays at three components and six values.
    // Values above 7 are logged and add nothing.
    uint32_t alpha = bitmapInfo & 0x1F;
    if ((alpha >= 1 && alpha <= 4) || alpha == 7)
        ++count;
    else if (alpha > 7)
        plat::log("Invalid / unsupported image alpha info.");
    return count;
}

} // namespace

int BTCGImageCreateUniqueFileInTempFolder(std::string& path)
{
    const std::string folder = temporaryFolder();
    // A name already taken is tried again; a folder that refuses files stops at once.
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[20];
        if (!randomName(name)) return -1;
        std::string candidate = folder + "/kxundo" + std::string(name, 20);
        // O_EXCL makes the call fail with EEXIST when the name exists, even as a symbolic link, so
        // an existing file is never opened or overwritten. The descriptor passes to the caller,
        // who must close it.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            path = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// MARK: The image

Ref<BTCGImageObject> BTCGImageObject::imageWithBitmapData(plat::Data data, uint64_t width, uint64_t height,
    uint64_t bitsPerComponent, uint64_t bitsPerPixel, uint64_t bytesPerRow, Ref<plat::ColorSpace> space,
    uint32_t bitmapInfo, const double* decode, bool shouldInterpolate, plat::RenderingIntent intent)
{
    uint64_t bytes = 0, rowBits = 0;
    // The order matters: `bytes` and `rowBits` are filled by the overflow checks before they are
    // compared. Ten pixels of 1 bit need (10 + 7) / 8 = 2 bytes, so a row of 1 byte is refused.
    // Later code multiplies bytesPerRow_ by height_ again without a check, relying on this one.
    if (!width || !height || !bitsPerPixel || !space || __builtin_mul_overflow(bytesPerRow, height, &bytes)
        || __builtin_mul_overflow(width, bitsPerPixel, &rowBits) || (rowBits + 7) / 8 > bytesPerRow
        || data.size() < bytes)
        return nullptr;
    auto image = plat::make<BTCGImageObject>();
    image->bitmapData_ = std::move(data);
    image->hasData_ = true;
    image->purgeable_ = true;
    image->width_ = width;
    image->height_ = height;
    image->bitsPerComponent_ = bitsPerComponent;
    image->bitsPerPixel_ = bitsPerPixel;
    image->bytesPerRow_ = bytesPerRow;
    image->space_ = std::move(space);
    image->bitmapInfo_ = bitmapInfo;
    image->shouldInterpolate_ = shouldInterpolate;
    image->intent_ = intent;
    // The components are counted from space_, because the `space` argument has been moved away by
    // now.
    if (decode) image->decode_.assign(decode, decode + 2 * decodeComponents(image->space_.get(), bitmapInfo));
    return image;
}

Ref<BTCGImageObject> BTCGImageObject::imageWithCGImage(Ref<plat::Image> cgImage)
{
    if (!cgImage) return nullptr;
    auto image = plat::make<BTCGImageObject>();
    image->width_ = cgImage->width();
    image->height_ = cgImage->height();
    image->space_ = cgImage->colorSpace();
    // Moved last, as the lines above still read from it. purgeable_ stays false, which makes
    // prepareToPurge and purge return at once.
    image->image_ = std::move(cgImage);
    return image;
}

// The path is handed over as a string because the object itself will be gone when the saver
// removes the file.
BTCGImageObject::~BTCGImageObject()
{
    // No lock: nothing else holds the image any more (a store request would).
    if (!fileName_.empty()) BTCGImageSaver::shared().removeFileAtPath(fileName_);
}

plat::Size BTCGImageObject::imageSize() const { return plat::Size(double(width_), double(height_)); }

Ref<plat::Image> BTCGImageObject::coreGraphicsImage()
{
    // The mutex is recursive because drawInCGContextInRect and loadedBitmapData call this method
    // with it already locked.
    std::lock_guard lock(imageLock_);
    if (!image_ && purgeable_) {
        // Pixels still in memory are used as they are; only a purged image goes to its file. After
        // a failed read hasData_ stays false, so the next call tries the file again.
        if (!hasData_ && !fileName_.empty()) {
            std::string why;
            if (readExactly(fileName_, bytesPerRow_ * height_, bitmapData_, why))
                hasData_ = true;
            else
                plat::log("An image's pixels could not be read back: its file " + fileName_ + " " + why + ".");
        }
        if (hasData_) {
            image_ = plat::Image::create(size_t(width_), size_t(height_), size_t(bitsPerComponent_),
                size_t(bitsPerPixel_), size_t(bytesPerRow_), space_, bitmapInfo_,
                plat::DataProvider::createWithData(bitmapData_), decode_, shouldInterpolate_, intent_);
        }
    }
    // Use cancels a purge that is still waiting for its file.
    isPurgePending_ = false;
    return image_;
}

void BTCGImageObject::drawInCGContextAtPoint(plat::GraphicsContext& context, plat::Point point)
{
    drawInCGContextInRect(context, plat::Rect(point, imageSize()));
}

void BTCGImageObject::drawInCGContextInRect(plat::GraphicsContext& context, const plat::Rect& rect)
{
    // Held until the drawing is done, so a purge on another thread waits instead of dropping the
    // pixels between loading and use.
    std::lock_guard lock(imageLock_);
    if (Ref<plat::Image> image = coreGraphicsImage()) context.drawImage(rect, *image);
}

Ref<plat::Color> BTCGImageObject::colorAtPoint(plat::Point point)
{
    if (!BTIsImagePoint(this, point)) return nullptr;
    return BTCopyColorFromCGImage(this, point);
}

void BTCGImageObject::drawInCurrentNSGraphicsContextAtPoint(plat::Point point)
{
    if (plat::GraphicsContext* context = plat::currentGraphicsContext()) drawInCGContextAtPoint(*context, point);
}

void BTCGImageObject::drawInCurrentNSGraphicsContextInRect(const plat::Rect& rect)
{
    if (plat::GraphicsContext* context = plat::currentGraphicsContext()) drawInCGContextInRect(*context, rect);
}

void BTCGImageObject::prepareToPurge()
{
    if (!purgeable_) return;
    // The request's own reference keeps the image alive until the write is over. Preparing twice
    // is harmless, as the second request finds the file name set.
    BTCGImageSaver::shared().storeImage(Ref<BTCGImageObject>(this));
}

void BTCGImageObject::purge()
{
    if (!purgeable_) return;
    {
        std::lock_guard lock(imageLock_);
        isPurgePending_ = true;
    }
    // The lock is free for a moment before this call. If a load comes in between, it clears the
    // flag and nothing is freed. Without a file the flag simply stays set until a write completes
    // the purge or a load cancels it.
    purgeIfNeeded();
}

void BTCGImageObject::purgeIfNeeded()
{
    std::lock_guard lock(imageLock_);
    // Without a file the pixels in memory are the only copy, so they stay. This runs after a purge
    // request and again after a write, and the later of the two does the freeing.
    if (fileName_.empty() || !isPurgePending_) return;
    // The image was built from bitmapData_, so both are let go together.
    image_ = nullptr;
    bitmapData_ = plat::Data();
    hasData_ = false;
    isPurgePending_ = false;
}

void BTCGImageObject::writeDataToFileInSeparateThread()
{
    {
        // Held for the whole write, so the test for an existing name and the setting of a new one
        // act as one step. imageLock_ is taken inside it, never the other way round, and only
        // briefly, so drawing need not wait for the disk.
        std::lock_guard nameLock(fileNameLock_);
        plat::Data data;
        {
            std::lock_guard lock(imageLock_);
            // Written once: a later prepare after a reload finds the file.
            if (!fileName_.empty() || !hasData_) return;
            data = bitmapData_;
        }
        std::string path;
        int fd = BTCGImageCreateUniqueFileInTempFolder(path);
        if (fd < 0) {
            plat::log(
                std::string("An image's pixels could not be saved: no temporary file (") + std::strerror(errno) + ").");
            return;
        }
        // Writes exactly the length readExactly will ask for, even when the data is longer: 480
        // rows of 2560 bytes make 1,228,800 bytes.
        bool written = writeAll(fd, data.bytes(), size_t(bytesPerRow_ * height_));
        // The close stands first so that the descriptor is closed even after a failed write. Its
        // own error counts too, since some file systems report a failed write only then.
        written = ::close(fd) == 0 && written;
        if (!written) {
            plat::log(std::string("An image's pixels could not be saved: ") + std::strerror(errno) + ".");
            ::unlink(path.c_str());
            return;
        }
        std::lock_guard lock(imageLock_);
        // The name is set only after the file is complete; purgeIfNeeded takes a non-empty name as
        // proof that the pixels can be dropped. After a failed write it stays empty, the pixels
        // remain and a later prepareToPurge can try again.
        fileName_ = std::move(path);
    }
    purgeIfNeeded();
}

plat::Data BTCGImageObject::loadedBitmapData()
{
    std::lock_guard lock(imageLock_);
    // The call does the loading and cancels a pending purge. An image made over a graphics image
    // passes the first test but has no bytes of its own, hence the second. The lock keeps a purge
    // from slipping in before the return.
    if (!coreGraphicsImage() || !hasData_) return plat::Data();
    return bitmapData_;
}

std::string BTCGImageObject::fileName() const
{
    std::lock_guard lock(imageLock_);
    return fileName_;
}

bool BTCGImageObject::holdsPixels() const
{
    std::lock_guard lock(imageLock_);
    return hasData_ || image_;
}

bool BTCGImageObject::isPurgePending() const
{
    std::lock_guard lock(imageLock_);
    return isPurgePending_;
}

void BTCGImageObject::waitForSaver() { BTCGImageSaver::shared().waitUntilIdle(); }
