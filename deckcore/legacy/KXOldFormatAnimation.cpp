/*
 * Reads a sprite record into settings, a path with key times and one card object. A getter made by
 * the macro runs the read on first use, and the results stay in the fields until another record is
 * set. The path comes first, because its point count and first point feed the timing and the
 * placing of the object. The cel area then decides the object: a movie file, a cel movie or a
 * single image. The helpers at the top give bounded big-endian reads and set up the new objects.
 */
#include "deckcore/legacy/KXOldFormatAnimation.h"

#include "deckcore/celmovie/KXCelMovieObject.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatText.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/geometry/KXTimeRange.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/legacy/KXOldFormatGraphicsImport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

// Offsets of the sprite record.
constexpr int64_t kRecordMinimum = 600, kRecordWithPath = 738;
// Relative to the path area, so the first point lies at 600 + 110 = 710. One point of 28 bytes
// ends at 738, the smallest record whose path is read.
constexpr int64_t kPathArea = 600, kPointCount = 106, kFirstPoint = 110, kPointSize = 28;
// The value stored here counts from the path area, not from the start of the record.
constexpr int64_t kCelAreaOffset = 456;
// Offsets of the cel area.
constexpr int64_t kCelKind = 32, kHasTransColor = 34, kTransColor = 40, kFrameCount = 46, kFirstPictureLength = 166,
                  kFrames = 242, kFrameSize = 120, kCelAreaHead = 362;

// Big-endian reads inside the record; 0 past it.
struct Record {
    // Only a reference: the data has to outlive the Record.
    const plat::Data& data;
    int64_t size() const { return int64_t(data.size()); }
    bool holds(int64_t at, int64_t length) const
    {
        // The length is compared with what remains after `at`, so no sum of offset and length is
        // formed that could overflow.
        return at >= 0 && length >= 0 && at <= size() && length <= size() - at;
    }
    uint8_t u8(int64_t at) const { return holds(at, 1) ? data.bytes()[at] : 0; }
    uint16_t u16(int64_t at) const { return holds(at, 2) ? uint16_t(data.bytes()[at] << 8 | data.bytes()[at + 1]) : 0; }
    int16_t s16(int64_t at) const { return int16_t(u16(at)); }
    // Both halves are checked on their own: when only the upper two bytes lie inside, the result
    // is that half with zeros below it.
    uint32_t u32(int64_t at) const { return uint32_t(u16(at)) << 16 | u16(at + 2); }
    plat::Data slice(int64_t at, int64_t length) const
    {
        // A range that is not wholly inside gives empty data, not a shortened piece.
        return holds(at, length) ? plat::Data(data.bytes() + at, size_t(length)) : plat::Data();
    }
};

// Bounds of a frame descriptor: width and height of |right − left| × |bottom − top|.
plat::Size frameSize(const Record& record, int64_t descriptor)
{
    // The stored order is top, left, bottom, right. For example 10, 20, 110, 220 gives a width of
    // 200 and a height of 100; swapped edges give the same size.
    const int top = record.s16(descriptor), left = record.s16(descriptor + 2), bottom = record.s16(descriptor + 4),
              right = record.s16(descriptor + 6);
    return plat::Size(std::abs(right - left), std::abs(bottom - top));
}

// Sets the size and moves the object so that its middle lies on `centre`: a 100 by 50 object
// centred at (300, 200) gets the translation (250, 175). An object without geometry attributes is
// left as it is.
void placeCentred(KXConcreteCardObject* object, plat::Point centre, plat::Size size)
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object);
    if (!geometry) return;
    geometry->setSize(size);
    geometry->setAffineTransform(plat::transformMakeTranslation(centre.x - size.width / 2, centre.y - size.height / 2));
}

// At the start of its playback, playing the whole of its duration.
void rewindWholeRange(KXConcreteCardObject* object)
{
    // The range is taken from the duration at the time of the call, so the object needs its media
    // before this runs.
    auto* playable = plat::query<KXExtendedPlayableObjectAttributes>(object);
    if (!playable) return;
    playable->setQuorCurrentTime(0);
    playable->setQuorPlayRange(KXTimeRange { 0, playable->quorDuration() });
}

void shadowOff(KXConcreteCardObject* object)
{
    if (auto* shadowed = dynamic_cast<KXShadowedObject*>(object)) shadowed->setShadowEnabled(false);
}

// An empty (clear) picture of the frame's size for a difference frame that could not be built.
plat::Ref<plat::PlatformImage> emptyImage(plat::Size size)
{
    return plat::PlatformImage::create(plat::Size(std::max(size.width, 1.0), std::max(size.height, 1.0)));
}

// The part `bounds` of premultiplied 32-bit sheet rows (bytes alpha, red, green, blue), or null
// when it does not lie inside the sheet.
plat::Ref<plat::PlatformImage> sheetFrame(
    const plat::Data& sheet, size_t width, size_t height, size_t rowBytes, int top, int left, int bottom, int right)
{
    // Swapped edges are accepted: the smaller coordinate is the origin and the absolute difference
    // the extent.
    const int x0 = std::min(left, right), y0 = std::min(top, bottom);
    const size_t w = size_t(std::abs(right - left)), h = size_t(std::abs(bottom - top));
    // The signs are tested before the casts to size_t, where a negative origin would turn into a
    // huge number. Empty frames are refused as well.
    if (w == 0 || h == 0 || x0 < 0 || y0 < 0 || size_t(x0) + w > width || size_t(y0) + h > height) return nullptr;
    // The copy is packed tightly at w * 4 bytes per row, while the sheet's rows may be longer.
    // Each row is therefore copied separately, starting x0 * 4 bytes into row y0 + r.
    std::vector<uint8_t> pixels(w * 4 * h);
    for (size_t r = 0; r < h; ++r)
        std::copy_n(sheet.bytes() + (size_t(y0) + r) * rowBytes + size_t(x0) * 4, w * 4, pixels.data() + r * w * 4);
    plat::Ref<plat::Image> image = plat::Image::create(w, h, 8, 32, w * 4, plat::ColorSpace::deviceRGB(),
        uint32_t(plat::ImageAlphaInfo::PremultipliedFirst) | plat::BitmapInfo::ByteOrderDefault,
        plat::DataProvider::createWithCopyOfBytes(pixels.data(), pixels.size()), {}, false);
    if (!image) return nullptr;
    auto result = plat::PlatformImage::create(plat::Size(double(w), double(h)));
    result->addRepresentation(plat::KXOldFormatGraphicsImportCGImageImageRep::create(image.get(), plat::Data()));
    return result;
}

} // namespace

KXOldFormatAnimation::KXOldFormatAnimation() = default;
KXOldFormatAnimation::~KXOldFormatAnimation() = default;

void KXOldFormatAnimation::setSpriteData(plat::Data data)
{
    // Clearing the flag is what makes the next generated getter read the new record. The document
    // and the graphics import must be set before that getter, since the read uses both.
    spriteData_ = std::move(data);
    hasSpriteData_ = true;
    isAnimationInited_ = false;
}

// Generates a getter that reads the record before it returns the field. Callers may thus ask for
// the properties in any order; after the first read the call costs only a flag test.
#define KX_READ_FIRST(type, name, field)                                                                               \
    type KXOldFormatAnimation::name()                                                                                  \
    {                                                                                                                  \
        animationStructuresInit();                                                                                     \
        return field;                                                                                                  \
    }
KX_READ_FIRST(int16_t, triggerKind, triggerKind_)
KX_READ_FIRST(int16_t, timerKind, timerKind_)
KX_READ_FIRST(int16_t, motionKind, motionKind_)
KX_READ_FIRST(int16_t, layerKind, layerKind_)
KX_READ_FIRST(bool, isShowFirstFrame, isShowFirstFrame_)
KX_READ_FIRST(bool, isShowLastFrame, isShowLastFrame_)
KX_READ_FIRST(bool, isMatchToMovement, isMatchToMovement_)
KX_READ_FIRST(bool, isAllowClones, isAllowClones_)
KX_READ_FIRST(bool, isHasTransColor, isHasTransColor_)
KX_READ_FIRST(int32_t, filmMotionWhen, filmMotionWhen_)
KX_READ_FIRST(float, framesPerSec, framesPerSec_)
KX_READ_FIRST(float, playSeconds, playSeconds_)
KX_READ_FIRST(float, playPathRepeats, playPathRepeats_)
KX_READ_FIRST(float, playFrameRepeats, playFrameRepeats_)
KX_READ_FIRST(bool, isNonStop, isNonStop_)
KX_READ_FIRST(int32_t, layerType, layerType_)
KX_READ_FIRST(float, moveTimesPerSecond, moveTimesPerSecond_)
KX_READ_FIRST(float, moveMultiple, moveMultiple_)
KX_READ_FIRST(float, moveSeconds, moveSeconds_)
KX_READ_FIRST(bool, isFloatOver, isFloatOver_)
KX_READ_FIRST(bool, isDontErase, isDontErase_)
KX_READ_FIRST(bool, isEndFlip, isEndFlip_)
KX_READ_FIRST(bool, isBegFlipHor, isBegFlipHor_)
KX_READ_FIRST(bool, isBegFlipVert, isBegFlipVert_)
KX_READ_FIRST(bool, isEndFlipHor, isEndFlipHor_)
KX_READ_FIRST(bool, isEndFlipVert, isEndFlipVert_)
KX_READ_FIRST(int16_t, hideMode, hideMode_)
KX_READ_FIRST(KXConcreteCardObject*, movieObject, movieObject_.get())
KX_READ_FIRST(KXImageObject*, imageObject, imageObject_.get())
KX_READ_FIRST(plat::BezierPath*, bezierPath, bezierPath_.get())
KX_READ_FIRST(const std::vector<double>&, keyFrames, keyFrames_)
KX_READ_FIRST(const std::vector<int64_t>&, timeFrameArray, timeFrameArray_)
#undef KX_READ_FIRST

plat::Color* KXOldFormatAnimation::transColor()
{
    // Unlike the generated getters, this does not start the read. Call one of those first to get
    // the record's colour; otherwise the black made here is returned.
    if (!transColor_) transColor_ = plat::Color::createDeviceRGB(0, 0, 0, 1);
    return transColor_.get();
}

void KXOldFormatAnimation::setTransColor(plat::Ref<plat::Color> color) { transColor_ = std::move(color); }
void KXOldFormatAnimation::setMovieObject(KXConcreteCardObject* object) { movieObject_ = object; }
void KXOldFormatAnimation::setImageObject(KXImageObject* object) { imageObject_ = object; }

void KXOldFormatAnimation::animationStructuresInit()
{
    // Without data the flag stays clear, so a getter called too early does not prevent a later
    // read.
    if (isAnimationInited_ || !hasSpriteData_) return;
    // Set before the checks: a record that is refused is not tried again on each getter call, and
    // the fields keep the values they had.
    isAnimationInited_ = true;
    const Record r { spriteData_ };
    // The size test stands first so that the comparison has its four bytes.
    if (r.size() < kRecordMinimum || std::memcmp(r.data.bytes(), "Sprt", 4) != 0) return;

    // Not taken from the record: it is the same for all records that pass the check above.
    hideMode_ = 3;
    uint32_t points = 0;
    plat::Point firstPoint;
    // Has to come before the timing and the objects below, which use both outputs. A shorter
    // record leaves `points` at 0, which makes moveSeconds_ 0 too.
    if (r.size() >= kRecordWithPath) initializeBezierPath(kPathArea, &points, &firstPoint);

    layerKind_ = r.s16(140);
    triggerKind_ = r.s16(52);
    timerKind_ = r.s16(334);
    motionKind_ = r.s16(360);
    // Only the lowest bit of these bytes counts, so 2 reads as false and 3 as true.
    isShowFirstFrame_ = r.u8(130) & 1;
    isShowLastFrame_ = r.u8(131) & 1;
    isAllowClones_ = r.u8(124) & 1;
    isEndFlip_ = r.u8(139) & 1;
    goingDraw_ = r.u8(133) & 1;
    returnDraw_ = r.u8(134) & 1;
    goingOver_ = r.u8(136) & 1;
    returnOver_ = r.u8(137) & 1;
    isMatchToMovement_ = r.u16(50) == 4;
    isBegFlipHor_ = r.u16(150) == 180;
    isBegFlipVert_ = r.u16(152) == 180;
    isEndFlipHor_ = r.u16(156) == 180;
    isEndFlipVert_ = r.u16(158) == 180;
    isStartEnd_ = r.u32(376) == 0xFFFFFFFF;
    // Derived from the trigger kind, so it must follow that read.
    isNonStop_ = triggerKind_ == 0;

    filmMotionWhen_ = int32_t(r.s16(244));
    const uint32_t timePerCel = r.u32(276);
    // Milliseconds per cel become cels per second: 100 gives 10. Zero would divide by zero and
    // leaves the rate unchanged.
    if (timePerCel != 0) framesPerSec_ = 1000.0f / float(timePerCel);
    playSeconds_ = float(r.u32(84));
    playFrameRepeats_ = float(r.u32(296));
    playPathRepeats_ = float(r.u32(384));

    const uint32_t stepTime = r.u32(364), multiple = r.u32(368);
    // A step time of 50 ms gives 20 moves per second and a stored multiple of 50 gives a factor of
    // 2. Zero in either yields 1 instead of a division by zero.
    moveTimesPerSecond_ = stepTime ? 1000.0f / float(stepTime) : 1.0f;
    moveMultiple_ = multiple ? 100.0f / float(multiple) : 1.0f;
    // Step time times the number of points read, in seconds: 50 ms and 12 points give 0.6. The
    // product is formed in double because it can exceed 32 bits.
    moveSeconds_ = float(double(stepTime) * points / 1000.0);

    const int64_t celArea = kPathArea + int64_t(r.u32(kCelAreaOffset));
    // The whole head must be present before its fields are used, since a read past the record
    // would yield 0 and look like a real value. Without it the settings above still stand, but no
    // object is made.
    if (!r.holds(celArea, kCelAreaHead)) return;
    isHasTransColor_ = r.u16(celArea + kHasTransColor) != 0;
    // Kind 3 stores a path to a movie file right after the head. It returns before the colour is
    // read, so transColor() then falls back to its black.
    if (r.u16(celArea + kCelKind) == 3) {
        createMovieObjectWithQTMovieData(
            celArea + kCelAreaHead, plat::Rect(firstPoint, frameSize(r, celArea + kFrames)));
        return;
    }
    createMovieObjectWithImageSequence(celArea, timePerCel, firstPoint);
    const uint16_t red = r.u16(celArea + kTransColor), green = r.u16(celArea + kTransColor + 2),
                   blue = r.u16(celArea + kTransColor + 4);
    // Components may be stored in 8 or 16 bits. If all three are below 256 they are divided by
    // 255, so 255, 128, 0 becomes about 1, 0.5, 0. One larger component makes all three 16-bit
    // values.
    const double scale = red < 256 && green < 256 && blue < 256 ? 255.0 : 65535.0;
    setTransColor(plat::Color::createDeviceRGB(red / scale, green / scale, blue / scale, 1));
}

// Builds a polyline through the points and the running time at each one. On success it replaces
// the key times and hands back the number of points read, which can be lower than the stored
// count; with no points the outputs and fields stay untouched.
void KXOldFormatAnimation::initializeBezierPath(int64_t pathArea, uint32_t* pointCount, plat::Point* firstPoint)
{
    const Record r { spriteData_ };
    const int64_t first = pathArea + kFirstPoint;
    // Points past the record are not read.
    const int64_t room = std::max<int64_t>(0, (r.size() - first) / kPointSize);
    // A record of 800 bytes has room for (800 - 710) / 28 = 3 whole points, so a stored count of 5
    // is cut to 3.
    const int64_t count = std::min<int64_t>(r.u32(pathArea + kPointCount), room);
    if (count == 0) return;
    auto path = plat::BezierPath::bezierPath();
    // The first point is at time 0, so n points give n key times but only n - 1 stored intervals.
    keyFrames_.assign(1, 0.0);
    timeFrameArray_.clear();
    double elapsed = 0;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t at = first + i * kPointSize;
        const plat::Point point(r.s16(at), r.s16(at + 2));
        if (i == 0) {
            path->moveToPoint(point);
            *firstPoint = point;
        } else {
            path->lineToPoint(point);
        }
        // The last point has no next one, so its time field is not read.
        if (i + 1 < count) {
            const uint32_t time = r.u32(at + 6);
            // A zero interval counts as 0.1 ms, which keeps the key times strictly rising, and a
            // long one is cut to 9.999 s. Intervals of 500, 0 and 20000 give the keys 0, 0.5,
            // 0.5001 and 10.4991, while timeFrameArray_ keeps the three numbers as stored.
            elapsed += time == 0 ? 0.0001 : std::min<uint32_t>(time, 9999) / 1000.0;
            keyFrames_.push_back(elapsed);
            timeFrameArray_.push_back(time);
        }
    }
    bezierPath_ = std::move(path);
    *pointCount = uint32_t(count);
}

// Collects the cels as pictures, in one of three ways depending on kind and count, and then makes
// either an image object or a cel movie. The early returns leave both object fields as they were.
void KXOldFormatAnimation::createMovieObjectWithImageSequence(
    int64_t celArea, uint32_t filmMotionTime, plat::Point firstPoint)
{
    const Record r { spriteData_ };
    if (!graphicsImport_) return;
    const int64_t frames = r.u32(celArea + kFrameCount), firstLength = r.u32(celArea + kFirstPictureLength);
    if (frames == 0 || firstLength == 0) return;
    // The frame descriptors and the first picture lie inside the record.
    const int64_t descriptors = celArea + kFrames;
    // Bounds the stored count before the loops and the address below rely on it; the head checked
    // by the caller already covers the first descriptor.
    if (frames > (r.size() - descriptors) / kFrameSize) return;
    // The head includes one descriptor slot, so one slot of 120 bytes lies between the last
    // descriptor and the picture. With 3 frames the descriptors start at 242, 362 and 482, and the
    // picture at 722, all from the cel area.
    const int64_t firstAt = celArea + kCelAreaHead + kFrameSize * frames;
    if (!r.holds(firstAt, firstLength)) return;
    const plat::Data first = r.slice(firstAt, firstLength);
    plat::Size size = frameSize(r, descriptors);

    std::vector<plat::Ref<plat::PlatformImage>> images;
    // Kind 2 holds one full picture and then differences. The later frames are decoded from the
    // first picture plus their own data, not from the frame before, so a failed frame does not
    // spoil its successors.
    if (r.u16(celArea + kCelKind) == 2) {
        plat::Ref<plat::PlatformImage> image = graphicsImport_->imageForPPakData(first, plat::Data(), plat::Data());
        if (!image) return;
        images.push_back(std::move(image));
        // Replaces the intervals that the path reading stored; keyFrames_ keeps the path's times.
        timeFrameArray_.clear();
        // Frame offsets count from the end of the first picture.
        const int64_t dataBase = firstAt + firstLength;
        for (int64_t i = 1; i < frames; ++i) {
            const int64_t descriptor = descriptors + i * kFrameSize;
            const int64_t offset = r.u32(descriptor + 60), length = r.u32(descriptor + 64);
            plat::Ref<plat::PlatformImage> frame;
            if (r.holds(dataBase + offset, length))
                frame = graphicsImport_->imageForPPakData(first, plat::Data(), r.slice(dataBase + offset, length));
            // A clear picture takes the place of a failed frame, so the number of images still
            // equals the frame count.
            images.push_back(frame ? std::move(frame) : emptyImage(size));
            timeFrameArray_.push_back(filmMotionTime);
        }
    } else if (frames == 1) {
        if (plat::Ref<plat::PlatformImage> image = graphicsImport_->imageForPPakData(first, plat::Data(), plat::Data()))
            images.push_back(std::move(image));
    } else {
        // In the remaining case one picture is a sheet that holds all the cels, and the
        // descriptors' bounds say where to cut them out.
        size_t width = 0, height = 0, rowBytes = 0;
        std::optional<plat::Data> sheet = graphicsImport_->imageARGB8888PremultipliedDataForPPakData(
            first, plat::Data(), &width, &height, &rowBytes);
        // Confirms that the buffer really has `height` rows of at least width * 4 bytes, which
        // sheetFrame relies on. The width test comes before the division, so rowBytes cannot be
        // zero there.
        if (!sheet || width == 0 || height == 0 || rowBytes < width * 4 || sheet->size() / rowBytes < height) return;
        for (int64_t i = 0; i < frames; ++i) {
            const int64_t descriptor = descriptors + i * kFrameSize;
            // A frame outside the sheet is left out.
            if (plat::Ref<plat::PlatformImage> frame = sheetFrame(*sheet, width, height, rowBytes, r.s16(descriptor),
                    r.s16(descriptor + 2), r.s16(descriptor + 4), r.s16(descriptor + 6)))
                images.push_back(std::move(frame));
            size = frameSize(r, descriptor);
        }
    }

    // Exactly one picture becomes an image object. Any other number makes a cel movie, and so does
    // a single picture when an image object is already set.
    if (images.size() != 1 || imageObject_) {
        std::vector<plat::Ref<KXUID>> media = KXCelMovieObject::framesMediaWithImages(images);
        plat::Ref<KXCelMovieObject> movie
            = KXCelMovieObject::initWithFramesMediaPrecachedFramesFrameTimeLengthFrameSize(media, images, 0, size);
        if (!movie) return;
        rewindWholeRange(movie.get());
        movie->setAutoplayed(false);
        placeCentred(movie.get(), firstPoint, size);
        movieObject_ = movie;
        return;
    }
    // Through the import, equal pictures share one media item.
    plat::Ref<KXNewMedia> media = oldFormatDocument_
        ? plat::Ref<KXNewMedia>(oldFormatDocument_->mediaForImage(images[0].get()))
        : KXNewMedia::mediaWithImage(images[0].get());
    plat::Ref<KXImageObject> image = media ? KXImageObject::initWithMedia(media.get()) : nullptr;
    if (!image) return;
    shadowOff(image.get());
    placeCentred(image.get(), firstPoint, size);
    imageObject_ = image;
}

void KXOldFormatAnimation::createMovieObjectWithQTMovieData(int64_t pathAt, plat::Rect objectRect)
{
    const Record r { spriteData_ };
    // The path is stored as a length byte followed by its characters. A record that ends right at
    // `pathAt` reads as length 0 and is then refused by the next test.
    const int64_t length = r.u8(pathAt);
    if (!r.holds(pathAt + 1, length)) return;
    const std::string oldPath = KXOldFormatMacRomanString(r.data.bytes() + pathAt + 1, size_t(length));
    // With a document its own lookup resolves the old path; without one the plain conversion has
    // to do.
    const std::string path = oldFormatDocument_ ? oldFormatDocument_->actionObjectPathForApplePath(oldPath)
                                                : KXOldFormatDocument::pathForApplePath(oldPath);
    plat::Ref<KXNewMedia> media
        = KXNewMedia::initWithDataNameType(KXOldFormatDocument::regularFileData(path), "Animation Movie", "mov");
    plat::Ref<KXMovieObject> movie = media ? KXMovieObject::initWithMedia(media.get()) : nullptr;
    if (!movie) return;
    movie->setHidden(true);
    shadowOff(movie.get());
    placeCentred(movie.get(), objectRect.origin, objectRect.size);
    rewindWholeRange(movie.get());
    movie->setAutoplayed(false);
    // Overrides the rate computed from the time per cel, so this has to run after that value is
    // set. Without a player the record's rate remains.
    if (KXMovie* player = movie->movie()) framesPerSec_ = float(player->framesPerSecond());
    movieObject_ = movie;
}
