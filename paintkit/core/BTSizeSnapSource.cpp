/*
 * Builds the size snap requests and maps a snapped size back to a point. Both factories fill the
 * base fields through storeSize, which rejects options of the wrong kind, and give back null on
 * failure. The size-to-point factory then adds its base point, centre and transform, which
 * reflectedPointForSize combines with the stored size. Descriptions are assembled through the
 * virtual describeMembers, so the subclass only appends its own part.
 */
#include "paintkit/core/BTSizeSnapSource.h"

#include <cstdio>

// Shared with the point sources (BTPointSnapSource.cpp).
std::string BTDescribeSnapSource(const plat::Object& source, const std::string& members);
std::string BTDescribeOptions(const plat::Value& options);

const plat::Protocol& BTSizeSnapSourceProtocol()
{
    // Allocated once on first use and never deleted, so the reference stays valid even while other
    // statics are being destroyed at exit.
    static const plat::Protocol* p = new plat::Protocol("BTSizeSnapSource");
    return *p;
}

const plat::Protocol& BTSizeToPointReflectingProtocol()
{
    static const plat::Protocol* p = new plat::Protocol("BTSizeToPointReflecting");
    return *p;
}

QUOR_DEFINE_CLASS(BTSizeSnapSource, "BTSizeSnapSource", [](plat::Class& c) { c.adopt(BTSizeSnapSourceProtocol()); })
QUOR_DEFINE_CLASS(BTSizeToPointSnapSource, "BTSizeToPointSnapSource",
    [](plat::Class& c) { c.adopt(BTSizeToPointReflectingProtocol()); })

plat::Ref<BTSizeSnapSource> BTSizeSnapSource::create(plat::Size size, plat::Size minSize, plat::Size maxSize,
    double proportionFactor, const plat::AffineTransform& showTransform, const plat::Value& options)
{
    auto source = plat::make<BTSizeSnapSource>();
    if (!source->initWithSize(size, minSize, maxSize, proportionFactor, showTransform, options)) return {};
    return source;
}

bool BTSizeSnapSource::initWithSize(plat::Size size, plat::Size minSize, plat::Size maxSize, double proportionFactor,
    const plat::AffineTransform& showTransform, const plat::Value& options)
{
    return storeSize(size, minSize, maxSize, proportionFactor, showTransform, options);
}

// Not virtual, unlike initWithSize, so the subclass's factory can still fill the base fields
// although its initWithSize refuses.
bool BTSizeSnapSource::storeSize(plat::Size size, plat::Size minSize, plat::Size maxSize, double proportionFactor,
    const plat::AffineTransform& showTransform, const plat::Value& options)
{
    // Checked before any assignment, so a refused call leaves the source's fields as they were.
    if (!options.isNull() && !options.isDictionary()) return false;
    size_ = size;
    minSize_ = minSize;
    maxSize_ = maxSize;
    proportionFactor_ = proportionFactor;
    showTransform_ = showTransform;
    options_ = options;
    return true;
}

std::string BTSizeSnapSource::describeMembers() const
{
    char buffer[512];
    const auto& t = showTransform_;
    // snprintf writes at most 511 characters and a terminator, so very large numbers shorten the
    // text instead of overrunning the buffer.
    std::snprintf(buffer, sizeof buffer,
        "size = {%f, %f}; min size = {%f, %f}; max size = {%f, %f}; proportion factor = %f; "
        "show transform = {%f, %f, %f, %f, %f, %f}; options = ",
        size_.width, size_.height, minSize_.width, minSize_.height, maxSize_.width, maxSize_.height, proportionFactor_,
        t.a, t.b, t.c, t.d, t.tx, t.ty);
    // The options are appended as a string, outside the buffer, so their length is not bounded by
    // it.
    return buffer + BTDescribeOptions(options_);
}

std::string BTSizeSnapSource::description() const { return BTDescribeSnapSource(*this, describeMembers()); }

plat::Ref<BTSizeToPointSnapSource> BTSizeToPointSnapSource::source(plat::Size size, plat::Size minSize,
    plat::Size maxSize, double proportionFactor, const plat::AffineTransform& showTransform, const plat::Value& options,
    plat::Point basePoint, plat::Point resizingCenter, const plat::AffineTransform& reflectingTransform)
{
    auto source = plat::make<BTSizeToPointSnapSource>();
    // Calls storeSize directly, because initWithSize on this class always returns false.
    if (!source->storeSize(size, minSize, maxSize, proportionFactor, showTransform, options)) return {};
    source->basePoint_ = basePoint;
    source->resizingCenter_ = resizingCenter;
    source->reflectingTransform_ = reflectingTransform;
    return source;
}

bool BTSizeToPointSnapSource::initWithSize(
    plat::Size, plat::Size, plat::Size, double, const plat::AffineTransform&, const plat::Value&)
{
    return false;
}

// Scales per axis, so the point keeps its relative place in the resized area. With size 100 by 50,
// centre (10, 10) and base point (110, 60), a new size of 200 by 50 gives scales 2 and 1 and the
// point (210, 60), which then goes through the reflecting transform.
plat::Point BTSizeToPointSnapSource::reflectedPointForSize(plat::Size newSize) const
{
    // The stored size is the reference: a new size equal to it leaves the base point in place
    // before the reflection.
    double scaleX = size().width == 0 ? 1 : newSize.width / size().width;
    double scaleY = size().height == 0 ? 1 : newSize.height / size().height;
    plat::Point scaled { resizingCenter_.x + (basePoint_.x - resizingCenter_.x) * scaleX,
        resizingCenter_.y + (basePoint_.y - resizingCenter_.y) * scaleY };
    return BTApplyTransform(reflectingTransform_, scaled);
}

std::string BTSizeToPointSnapSource::describeMembers() const
{
    char buffer[512];
    const auto& t = reflectingTransform_;
    std::snprintf(buffer, sizeof buffer,
        "; base point = {%f, %f}; resizing center = {%f, %f}; reflecting transform = {%f, %f, %f, %f, %f, %f}",
        basePoint_.x, basePoint_.y, resizingCenter_.x, resizingCenter_.y, t.a, t.b, t.c, t.d, t.tx, t.ty);
    // The base text must come first, since this part opens with a semicolon that continues it.
    return BTSizeSnapSource::describeMembers() + buffer;
}
