/*
 * Checks that a bitmap image can give up its pixels and get them back from a temporary file.
 * prepareToPurge() has the saver write the bytes out, purge() lets the pixels go once the file
 * exists, and the next use reads them in again. Saving runs apart from the caller, so the tests
 * call waitForSaver() before judging what it did. The later tests cover images that get no file,
 * files of a wrong length, refused layouts and the naming of the files.
 */
#include "paintkit/core/BTCGImageObject.h"
#include "paintkit/core/BTWorkingBitmap.h"
#include "platform/graphics/BitmapContext.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using plat::Ref;

namespace {

bool fileExists(const std::string& path)
{
    struct stat info { };
    return ::stat(path.c_str(), &info) == 0;
}

// A working-bitmap snapshot of w × h pixels whose bytes count up.
struct Snapshot {
    Snapshot(size_t w, size_t h)
        : width(w)
        , height(h)
        , bytesPerRow(BTWorkingBitmapBytesPerRow(w))
    {
        std::vector<uint8_t> pixels(bytesPerRow * h);
        // Products wrap at 8 bits: byte 37 holds 259 − 256 = 3, while byte 36, a multiple of 4,
        // holds 255.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % 4 == 0 ? 255 : i * 7);
        bytes = plat::Data(std::move(pixels));
        image = BTCGImageObject::imageWithBitmapData(bytes, w, h, 8, 32, bytesPerRow, plat::ColorSpace::deviceRGB(),
            BTWorkingBitmapInfo, nullptr, false, plat::RenderingIntent::Default);
    }
    // The snapshot drawn into a fresh working bitmap, as bytes.
    std::vector<uint8_t> drawn() const
    {
        auto context = BTWorkingBitmapContextCreate(plat::Size(double(width), double(height)));
        image->drawInCGContextAtPoint(*context, plat::Point(0, 0));
        context->flush();
        auto* data = static_cast<const uint8_t*>(context->data());
        // The bytes are copied out because the context they live in ends with this call.
        return std::vector<uint8_t>(data, data + bytesPerRow * height);
    }
    size_t width, height, bytesPerRow;
    plat::Data bytes;
    Ref<BTCGImageObject> image;
};

TEST(PurgeableImage, PurgeRightAfterPrepareFreesThePixelsOnceTheFileExists)
{
    Snapshot s(13, 7);
    ASSERT_TRUE(s.image);
    std::vector<uint8_t> before = s.drawn();
    s.image->prepareToPurge();
    // Asked while the file may still be unwritten, so the purge can stay pending until the saver
    // has finished.
    s.image->purge();
    BTCGImageObject::waitForSaver();
    EXPECT_FALSE(s.image->holdsPixels());
    EXPECT_FALSE(s.image->isPurgePending());

    std::string path = s.image->fileName();
    std::string folder = std::getenv("TMPDIR") && std::getenv("TMPDIR")[0] == '/' ? std::getenv("TMPDIR") : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // Searching backwards from position 0 can match only there, which makes this a prefix test.
    ASSERT_EQ(path.rfind(folder + "/kxundo", 0), 0u) << path;
    // One slash, the six letters of "kxundo" and 20 random characters: under "/tmp" that is 4 + 1
    // + 6 + 20 = 31.
    EXPECT_EQ(path.size(), folder.size() + 1 + 6 + 20);
    struct stat info { };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The file is the bare rows with no header, so its length alone can tell whether it is whole.
    EXPECT_EQ(uint64_t(info.st_size), s.bytesPerRow * s.height);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Drawing reloads the same pixels; a second purge frees them at once, with no second file.
    EXPECT_EQ(s.drawn(), before);
    EXPECT_TRUE(s.image->holdsPixels());
    s.image->purge();
    // Checked without waiting for the saver: with the file already there, purge() must free the
    // pixels before it returns.
    EXPECT_FALSE(s.image->holdsPixels());
    s.image->prepareToPurge();
    BTCGImageObject::waitForSaver();
    EXPECT_EQ(s.image->fileName(), path);
    EXPECT_EQ(s.drawn(), before);

    // The file goes with the image.
    s.image = nullptr;
    BTCGImageObject::waitForSaver();
    EXPECT_FALSE(fileExists(path));
}

TEST(PurgeableImage, UseCancelsAPendingPurge)
{
    Snapshot s(4, 4);
    s.image->purge(); // no file: stays pending
    EXPECT_TRUE(s.image->isPurgePending());
    EXPECT_TRUE(s.image->holdsPixels());
    // Asking for the graphics image counts as a use and withdraws the purge.
    ASSERT_TRUE(s.image->coreGraphicsImage());
    EXPECT_FALSE(s.image->isPurgePending());
    s.image->prepareToPurge();
    BTCGImageObject::waitForSaver();
    // Written, but no purge was asked since the use.
    EXPECT_FALSE(s.image->fileName().empty());
    EXPECT_TRUE(s.image->holdsPixels());
}

TEST(PurgeableImage, ImagesOverAGraphicsImageNeverWriteAFile)
{
    Snapshot s(3, 3);
    auto wrapped = BTCGImageObject::imageWithCGImage(s.image->coreGraphicsImage());
    ASSERT_TRUE(wrapped);
    wrapped->prepareToPurge();
    wrapped->purge();
    BTCGImageObject::waitForSaver();
    EXPECT_TRUE(wrapped->fileName().empty());
    EXPECT_TRUE(wrapped->coreGraphicsImage());
    EXPECT_EQ(wrapped->imageSize(), plat::Size(3, 3));
}

TEST(PurgeableImage, AFileOfTheWrongLengthIsNotReadBack)
{
    // The intact file has at least 8 × 8 × 4 = 256 bytes, so these are too short, empty and too
    // long.
    for (off_t length : { off_t(10), off_t(0), off_t(1 << 20) }) {
        SCOPED_TRACE(length);
        Snapshot s(8, 8);
        s.image->prepareToPurge();
        s.image->purge();
        BTCGImageObject::waitForSaver();
        // Were the pixels still held, the image could answer from memory and the file would never
        // be read.
        ASSERT_FALSE(s.image->holdsPixels());
        ASSERT_EQ(::truncate(s.image->fileName().c_str(), length), 0);
        EXPECT_FALSE(s.image->coreGraphicsImage());
        // Drawing draws nothing and the context stays usable.
        std::vector<uint8_t> drawn = s.drawn();
        EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 0), ptrdiff_t(drawn.size()));
    }
}

TEST(PurgeableImage, BadLayoutsMakeNoImage)
{
    // Exactly what 4 rows of 16 bytes need, so the first layout fits with nothing to spare.
    plat::Data bytes(std::vector<uint8_t>(64, 0));
    auto space = plat::ColorSpace::deviceRGB();
    auto make = [&](uint64_t w, uint64_t h, uint64_t bpr) {
        return BTCGImageObject::imageWithBitmapData(
            bytes, w, h, 8, 32, bpr, space, BTWorkingBitmapInfo, nullptr, false, plat::RenderingIntent::Default);
    };
    EXPECT_TRUE(make(4, 4, 16));
    EXPECT_FALSE(make(0, 4, 16));
    EXPECT_FALSE(make(4, 0, 16));
    EXPECT_FALSE(make(4, 4, 12)); // rows shorter than their pixels
    EXPECT_FALSE(make(4, 5, 16)); // more bytes than the data holds
    // 2^62 × 16 is 2^66, which wraps to 0 in 64 bits and would pass a plain size comparison.
    EXPECT_FALSE(make(4, uint64_t(1) << 62, 16)); // a byte count beyond 64 bits
    EXPECT_FALSE(make(uint64_t(1) << 62, 1, 16));
}

TEST(PurgeableImage, UniqueFilesAreNewPrivateAndRandom)
{
    std::string a, b;
    int fa = BTCGImageCreateUniqueFileInTempFolder(a);
    int fb = BTCGImageCreateUniqueFileInTempFolder(b);
    ASSERT_GE(fa, 0);
    ASSERT_GE(fb, 0);
    EXPECT_NE(a, b);
    for (const std::string& path : { a, b }) {
        std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(name.size(), 26u);
        EXPECT_EQ(name.substr(0, 6), "kxundo");
        // isalnum() is undefined for negative values, hence the cast from a possibly signed char.
        for (char c : name.substr(6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
    }
    ::close(fa);
    ::close(fb);
    ::unlink(a.c_str());
    ::unlink(b.c_str());
}

} // namespace
