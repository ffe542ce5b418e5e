/*
 * Builds the snap requests and their text form. The factories make an empty object and fill it
 * through initWithPoint, which may refuse; the caller then gets an empty reference and the
 * half-made object is dropped. The description is put together from a shared head and a virtual
 * list of members, so a subclass adds its own members without repeating the frame.
 */
#include "paintkit/core/BTPointSnapSource.h"

#include <cmath>
#include <cstdio>

const plat::Protocol& BTPointSnapSourceProtocol()
{
    // Made on the first call and never deleted, so the reference stays valid for as long as the
    // process runs.
    static const plat::Protocol* p = new plat::Protocol("BTPointSnapSource");
    return *p;
}

const plat::Protocol& BTPointToPointReflectingProtocol()
{
    static const plat::Protocol* p = new plat::Protocol("BTPointToPointReflecting");
    return *p;
}

QUOR_DEFINE_CLASS(BTPointSnapSource, "BTPointSnapSource", [](plat::Class& c) { c.adopt(BTPointSnapSourceProtocol()); })
QUOR_DEFINE_CLASS(BTPointToPointSnapSource, "BTPointToPointSnapSource",
    [](plat::Class& c) { c.adopt(BTPointToPointReflectingProtocol()); })

namespace {

std::string printf6(const char* format, double a, double b, double c, double d, double e, double f)
{
    // Longer text is cut off at 511 characters. The format must take exactly six doubles, as
    // nothing here checks it.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, a, b, c, d, e, f);
    return buffer;
}

} // namespace

std::string BTDescribeSnapSource(const plat::Object& source, const std::string& members)
{
    char head[128];
    // The address is narrowed to unsigned to match %x, so with 64-bit pointers the text shows the
    // low 32 bits.
    std::snprintf(head, sizeof head, "<%s: 0x%x> {", source.isa().name().c_str(),
        static_cast<unsigned>(reinterpret_cast<uintptr_t>(&source)));
    return head + members + "}";
}

std::string BTDescribeOptions(const plat::Value& options)
{
    return options.isNull() ? std::string("(null)") : options.description();
}

plat::Ref<BTPointSnapSource> BTPointSnapSource::create(plat::Point point, double minXBound, double maxXBound,
    double minYBound, double maxYBound, CGELine trajectoryLine, const plat::Value& options)
{
    auto source = plat::make<BTPointSnapSource>();
    if (!source->initWithPoint(point, minXBound, maxXBound, minYBound, maxYBound, trajectoryLine, options)) return {};
    return source;
}

bool BTPointSnapSource::initWithPoint(plat::Point point, double minXBound, double maxXBound, double minYBound,
    double maxYBound, CGELine trajectoryLine, const plat::Value& options)
{
    // Tested before the first assignment, so refused options leave the members at their defaults.
    if (!options.isNull() && !options.isDictionary()) return false;
    point_ = point;
    minXBound_ = minXBound;
    maxXBound_ = maxXBound;
    minYBound_ = minYBound;
    maxYBound_ = maxYBound;
    trajectoryLine_ = trajectoryLine;
    options_ = options;
    return true;
}

std::string BTPointSnapSource::describeMembers() const
{
    char buffer[512];
    const CGELine& l = trajectoryLine_;
    // Signs are printed apart from the magnitudes: a = 1, b = -2, c = 3 reads 1.000000x -
    // 2.000000y + 3.000000 == 0. The options are appended outside the buffer, so their length is
    // not limited by it.
    std::snprintf(buffer, sizeof buffer,
        "point = {%f, %f}; minXBound = %f; maxXBound = %f; minYBound = %f; maxYBound = %f; "
        "trajectory = (%fx %c %fy %c %f == 0); options = ",
        point_.x, point_.y, minXBound_, maxXBound_, minYBound_, maxYBound_, l.a, l.b >= 0 ? '+' : '-', std::fabs(l.b),
        l.c >= 0 ? '+' : '-', std::fabs(l.c));
    return buffer + BTDescribeOptions(options_);
}

std::string BTPointSnapSource::description() const { return BTDescribeSnapSource(*this, describeMembers()); }

plat::Ref<BTPointToPointSnapSource> BTPointToPointSnapSource::source(plat::Point point, double minXBound,
    double maxXBound, double minYBound, double maxYBound, CGELine trajectoryLine, const plat::Value& options,
    const plat::AffineTransform& reflectingTransform)
{
    auto source = plat::make<BTPointToPointSnapSource>();
    if (!source->initWithPoint(point, minXBound, maxXBound, minYBound, maxYBound, trajectoryLine, options)) return {};
    // Set after the shared initialisation, which knows nothing of the transform.
    source->reflectingTransform_ = reflectingTransform;
    return source;
}

plat::Point BTPointToPointSnapSource::reflectedPointForPoint(plat::Point point) const
{
    return BTApplyTransform(reflectingTransform_, point);
}

std::string BTPointToPointSnapSource::describeMembers() const
{
    const auto& t = reflectingTransform_;
    return BTPointSnapSource::describeMembers()
        + printf6("; reflecting transform = {%f, %f, %f, %f, %f, %f}", t.a, t.b, t.c, t.d, t.tx, t.ty);
}
