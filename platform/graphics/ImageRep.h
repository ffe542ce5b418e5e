// The image representation: one way of drawing an image (pixels, a Quartz image, a PDF page),
// our stand-in for the platform's NSImageRep. A platform image (PlatformImage) holds one or
// more of them.
//
// A representation has a size in points, the pixel size it draws at best (0 when it has none),
// bits per sample, alpha, opaqueness and a colour-space name (the platform's names, below).
// `draw` draws it into the rectangle (0, 0, width, height) of its size in the context's current
// user space; the platform drew into "the current context", here the context is given.
//
// Subclasses: BitmapImageRep (pixels in memory), GraphicsImageRep (a graphics-layer image), and
// the core's KXPDFArtBoxImageRep (a PDF page cropped to its art box).
#pragma once

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/graphics/GraphicsContext.h"

#include <string>
#include <vector>

namespace plat {

// The platform's colour-space names.
inline constexpr const char* CalibratedWhiteColorSpace = "NSCalibratedWhiteColorSpace";
inline constexpr const char* CalibratedBlackColorSpace = "NSCalibratedBlackColorSpace";
inline constexpr const char* CalibratedRGBColorSpace = "NSCalibratedRGBColorSpace";
inline constexpr const char* DeviceWhiteColorSpace = "NSDeviceWhiteColorSpace";
inline constexpr const char* DeviceBlackColorSpace = "NSDeviceBlackColorSpace";
inline constexpr const char* DeviceRGBColorSpace = "NSDeviceRGBColorSpace";
inline constexpr const char* DeviceCMYKColorSpace = "NSDeviceCMYKColorSpace";

class ImageRep : public Object {
    QUOR_OBJECT(ImageRep, Object)
public:
    ImageRep() = default;

    Size size() const { return size_; }
    virtual void setSize(Size size) { size_ = size; }
    virtual int64_t pixelsWide() const { return pixelsWide_; }
    virtual int64_t pixelsHigh() const { return pixelsHigh_; }
    void setPixelsWide(int64_t pixels) { pixelsWide_ = pixels; }
    void setPixelsHigh(int64_t pixels) { pixelsHigh_ = pixels; }
    virtual int64_t bitsPerSample() const { return bitsPerSample_; }
    void setBitsPerSample(int64_t bits) { bitsPerSample_ = bits; }
    virtual bool hasAlpha() const { return hasAlpha_; }
    void setAlpha(bool alpha) { hasAlpha_ = alpha; }
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool opaque) { opaque_ = opaque; }
    const std::string& colorSpaceName() const { return colorSpaceName_; }
    void setColorSpaceName(std::string name) { colorSpaceName_ = std::move(name); }

    // Draws into (0, 0, width, height) of the size; false when nothing could be drawn. The base
    // class draws nothing.
    virtual bool draw(GraphicsContext& context) const { return false; }
    // Whether it draws outlines that stay sharp at any size (a PDF page) rather than pixels: an
    // image draws such a representation first.
    virtual bool isVector() const { return false; }
    // Draws stretched from the size onto `rect` (the graphics state is kept).
    bool drawInRect(GraphicsContext& context, const Rect& rect) const;

    // A copy of the same kind (sharing what is immutable); null when it cannot be copied.
    virtual Ref<ImageRep> copy() const;

    // MARK: Registry of representation classes
    // The classes the platform image may make representations of, in registration order.
    static void registerImageRepClass(const Class& cls);
    static std::vector<const Class*> registeredImageRepClasses();

protected:
    ~ImageRep() override = default;
    // Copies the attributes above into `other`.
    void copyAttributesTo(ImageRep& other) const;
    // What every representation archives of itself (size, pixels, bits, alpha, opaqueness,
    // colour space), and reads back.
    void encodeAttributesWithCoder(KeyedArchiver& coder) const;
    void decodeAttributesWithCoder(KeyedUnarchiver& coder);

private:
    Size size_;
    int64_t pixelsWide_ = 0, pixelsHigh_ = 0, bitsPerSample_ = 0;
    bool hasAlpha_ = false, opaque_ = false;
    std::string colorSpaceName_ = DeviceRGBColorSpace;
};

} // namespace plat
