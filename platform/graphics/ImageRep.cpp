/*
 * Keeps the attributes common to image representations and carries them through copying and
 * archiving, while subclasses supply the drawing. Stretching into a rectangle is done here once,
 * by changing the transform around the virtual draw. A process-wide list of representation
 * classes, guarded by a mutex, sits alongside.
 */
#include "platform/graphics/ImageRep.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace plat {

QUOR_DEFINE_CLASS(ImageRep, "KXImageRep")

namespace {

struct Registry {
    std::mutex lock;
    std::vector<const Class*> classes;
};

Registry& registry()
{
    // Allocated once and never destroyed, so classes can still be registered or listed while other
    // static objects are being torn down.
    static auto* r = new Registry;
    return *r;
}

} // namespace

bool ImageRep::drawInRect(GraphicsContext& context, const Rect& rect) const
{
    Size s = size();
    // Written as a negated comparison so that NaN is refused along with zero and negative sides,
    // before either becomes a divisor.
    if (!(s.width > 0) || !(s.height > 0)) return false;
    context.saveGState();
    // Moving before scaling keeps the origin unscaled: a 100 × 50 size drawn into a 200 × 100
    // rectangle at (10, 20) doubles, and its corner (100, 50) lands at (210, 120).
    context.translateCTM(rect.origin.x, rect.origin.y);
    context.scaleCTM(rect.size.width / s.width, rect.size.height / s.height);
    bool drawn = draw(context);
    context.restoreGState();
    return drawn;
}

Ref<ImageRep> ImageRep::copy() const
{
    // Only an exact ImageRep is copied here. A subclass that does not override this gets null
    // rather than a base object stripped of its own data.
    if (&isa() != &classObject()) return {};
    auto other = make<ImageRep>();
    copyAttributesTo(*other);
    return other;
}

void ImageRep::copyAttributesTo(ImageRep& other) const
{
    other.size_ = size_;
    other.pixelsWide_ = pixelsWide_;
    other.pixelsHigh_ = pixelsHigh_;
    other.bitsPerSample_ = bitsPerSample_;
    other.hasAlpha_ = hasAlpha_;
    other.opaque_ = opaque_;
    other.colorSpaceName_ = colorSpaceName_;
}

void ImageRep::encodeAttributesWithCoder(KeyedArchiver& coder) const
{
    coder.encodeDouble(size_.width, "KXImageRepWidth");
    coder.encodeDouble(size_.height, "KXImageRepHeight");
    coder.encodeInt64(pixelsWide_, "KXImageRepPixelsWide");
    coder.encodeInt64(pixelsHigh_, "KXImageRepPixelsHigh");
    coder.encodeInt64(bitsPerSample_, "KXImageRepBitsPerSample");
    coder.encodeBool(hasAlpha_, "KXImageRepHasAlpha");
    coder.encodeBool(opaque_, "KXImageRepOpaque");
    coder.encodeValue(Value(colorSpaceName_), "KXImageRepColorSpaceName");
}

void ImageRep::decodeAttributesWithCoder(KeyedUnarchiver& coder)
{
    // A stored size that is not finite (a damaged or hostile archive) reads as none: it would
    // reach every drawing rectangle and never compare equal to itself.
    const auto finiteOrZero = [](double side) { return std::isfinite(side) ? side : 0.0; };
    size_
        = { finiteOrZero(coder.decodeDouble("KXImageRepWidth")), finiteOrZero(coder.decodeDouble("KXImageRepHeight")) };
    pixelsWide_ = coder.decodeInt64("KXImageRepPixelsWide");
    pixelsHigh_ = coder.decodeInt64("KXImageRepPixelsHigh");
    bitsPerSample_ = coder.decodeInt64("KXImageRepBitsPerSample");
    hasAlpha_ = coder.decodeBool("KXImageRepHasAlpha");
    opaque_ = coder.decodeBool("KXImageRepOpaque");
    Value name = coder.decodeValue("KXImageRepColorSpaceName");
    // A missing or non-string name leaves the current one in place.
    if (name.isString()) colorSpaceName_ = name.asString();
}

void ImageRep::registerImageRepClass(const Class& cls)
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // Registering a class again keeps its first position. Only the pointer is stored, so the class
    // must outlive the registry.
    if (std::find(r.classes.begin(), r.classes.end(), &cls) == r.classes.end()) r.classes.push_back(&cls);
}

std::vector<const Class*> ImageRep::registeredImageRepClasses()
{
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    // The copy is made under the lock, so callers can walk it while others register.
    return r.classes;
}

} // namespace plat
