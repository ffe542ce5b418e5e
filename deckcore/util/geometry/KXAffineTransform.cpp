/*
 * Builds, composes, applies and serialises 2-D affine transforms held as six floats. Small helpers
 * produce plain matrices for translation, scale, rotation and flip; the constructors wrap them in
 * new objects, and the composing methods feed the same matrices to pre or post, which rewrite the
 * receiver. The order of composition is therefore decided in those two functions alone. Text and
 * keyed storage each carry the six components in the same order, while equality comes in an exact
 * form, matched by the hash, and a tolerant one.
 */
#include "deckcore/util/geometry/KXAffineTransform.h"

#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/geometry/KXRelativeTolerance.h"
#include "platform/graphics/Geometry.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <charconv>
#include <cmath>

using plat::AffineTransform;
using plat::Point;
using plat::Rect;
using plat::Size;
using T = KXAffineTransform;

// The six components are stored as numbers of their own names.
#define QUOR_TRANSFORM_COMPONENT(c, name)                                                                              \
    c.key<T>(                                                                                                          \
        #name, [](const T& t) { return double(t.transformStruct().name); },                                            \
        [](T& t, double v) {                                                                                           \
            KXAffineTransformStruct m = t.transformStruct();                                                           \
            m.name = float(v);                                                                                         \
            t.setTransformStruct(m);                                                                                   \
        })

// The alias is the name that extraClassNameForStoring answers. Each component setter copies the
// whole structure, changes one member and writes it back, so the keys can be set in any order
// without disturbing each other.
QUOR_DEFINE_CLASS(KXAffineTransform, "KXAffineTransform", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.alias("NSAffineTransform");
    QUOR_TRANSFORM_COMPONENT(c, m11);
    QUOR_TRANSFORM_COMPONENT(c, m12);
    QUOR_TRANSFORM_COMPONENT(c, m21);
    QUOR_TRANSFORM_COMPONENT(c, m22);
    QUOR_TRANSFORM_COMPONENT(c, tX);
    QUOR_TRANSFORM_COMPONENT(c, tY);
})
#undef QUOR_TRANSFORM_COMPONENT

namespace {

AffineTransform translation(Size d) { return { 1, 0, 0, 1, float(d.width), float(d.height) }; }
AffineTransform scaling(Size s) { return { float(s.width), 0, 0, float(s.height), 0, 0 }; }

// The offset (1 - s)·p keeps p where it is. Scaling x by 2 about x = 10 gives tX = -10, so 10 maps
// to 20 - 10 = 10.
AffineTransform scalingAbout(Size s, Point p)
{
    float sx = float(s.width), sy = float(s.height), px = float(p.x), py = float(p.y);
    return { sx, 0, 0, sy, (1 - sx) * px, (1 - sy) * py };
}

// The angle is narrowed to float before the sine and cosine are taken. A positive angle turns the
// x axis towards the y axis: a quarter turn takes (1, 0) to about (0, 1).
AffineTransform rotation(double radians)
{
    float a = float(radians), cs = std::cos(a), sn = std::sin(a);
    return { cs, sn, -sn, cs, 0, 0 };
}

// The offset is p minus the rotated p, which leaves p fixed. A quarter turn about (1, 0) gives an
// offset of about (1, -1): the point first goes to (0, 1), then back to (1, 0).
AffineTransform rotationAbout(double radians, Point p)
{
    float a = float(radians), cs = std::cos(a), sn = std::sin(a), px = float(p.x), py = float(p.y);
    return { cs, sn, -sn, cs, px - cs * px + sn * py, py - sn * px - cs * py };
}

AffineTransform xFlip(double width) { return { -1, 0, 0, 1, float(width), 0 }; }
AffineTransform yFlip(double height) { return { 1, 0, 0, -1, 0, float(height) }; }
// Mirroring inside a rectangle swaps its two edges, so the offset is their sum, x + (x + width).
// With x = 10 and width 20 it is 40, and 10 maps to 30 while 30 maps to 10.
AffineTransform xFlipIn(const Rect& r) { return { -1, 0, 0, 1, 2 * float(r.origin.x) + float(r.size.width), 0 }; }
AffineTransform yFlipIn(const Rect& r) { return { 1, 0, 0, -1, 0, 2 * float(r.origin.y) + float(r.size.height) }; }

T::Ref make(const AffineTransform& t) { return plat::make<KXAffineTransform>(t); }

bool componentsEqual(double a, double b) { return KXWithinRelativeTolerance(a, b, 5e-4); }

// A part of the text form: its leading number, 0 when it has none.
float leadingFloat(std::string_view part)
{
    size_t start = part.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) return 0;
    // from_chars accepts a minus sign but not a plus, so the plus is stepped over first.
    if (part[start] == '+') ++start;
    float v = 0;
    auto [end, ec] = std::from_chars(part.data() + start, part.data() + part.size(), v);
    // Text after the number is ignored, so "12px" reads as 12. The finite check is needed because
    // from_chars also accepts "inf" and "nan".
    if (ec != std::errc() || !std::isfinite(v)) return 0;
    return v;
}

} // namespace

// MARK: Constructors

T::Ref KXAffineTransform::quorTranslationBy(Size delta) { return make(translation(delta)); }
T::Ref KXAffineTransform::quorScalingBy(Size scale) { return make(scaling(scale)); }
T::Ref KXAffineTransform::quorScalingByAboutPoint(Size scale, Point about) { return make(scalingAbout(scale, about)); }
T::Ref KXAffineTransform::quorRotationBy(double radians) { return make(rotation(radians)); }
T::Ref KXAffineTransform::quorRotationByAboutPoint(double radians, Point about)
{
    return make(rotationAbout(radians, about));
}
T::Ref KXAffineTransform::quorXFlipWithWidth(double width) { return make(xFlip(width)); }
T::Ref KXAffineTransform::quorYFlipWithHeight(double height) { return make(yFlip(height)); }
T::Ref KXAffineTransform::quorXFlipInRect(const Rect& rect) { return make(xFlipIn(rect)); }
T::Ref KXAffineTransform::quorYFlipInRect(const Rect& rect) { return make(yFlipIn(rect)); }

// The offset is worked out after scaling, so that the origin of `from` lands on that of `to`. From
// x 10, width 20 to x 100, width 40 the scale is 2 and tX is 100 - 20 = 80: 10 maps to 100 and 30
// to 140.
T::Ref KXAffineTransform::quorTransitionFromRectToRect(const Rect& from, const Rect& to)
{
    float sx = from.size.width == 0 ? 1.0f : float(to.size.width) / float(from.size.width);
    float sy = from.size.height == 0 ? 1.0f : float(to.size.height) / float(from.size.height);
    return make({ sx, 0, 0, sy, float(to.origin.x) - float(from.origin.x) * sx,
        float(to.origin.y) - float(from.origin.y) * sy });
}

T::Ref KXAffineTransform::transformWithQuorTransformStruct(const KXAffineTransformStruct& m)
{
    return plat::make<KXAffineTransform>(m);
}

T::Ref KXAffineTransform::transformWithQuorCGAffineTransform(const AffineTransform& t) { return make(t); }

T::Ref KXAffineTransform::transformWithQuorString(std::optional<std::string_view> text)
{
    if (!text) return {};
    std::vector<std::string_view> parts;
    std::string_view rest = *text;
    for (;;) {
        // Every blank ends a part, so two blanks in a row or one at either end add an empty part.
        // Six numbers with a doubled blank make seven parts and give the identity.
        size_t blank = rest.find(' ');
        parts.push_back(rest.substr(0, blank));
        if (blank == std::string_view::npos) break;
        rest.remove_prefix(blank + 1);
    }
    if (parts.size() != 6) return transform();
    return plat::make<KXAffineTransform>(KXAffineTransformStruct { leadingFloat(parts[0]), leadingFloat(parts[1]),
        leadingFloat(parts[2]), leadingFloat(parts[3]), leadingFloat(parts[4]), leadingFloat(parts[5]) });
}

// MARK: Components

void KXAffineTransform::setQuorCGAffineTransform(const AffineTransform& t)
{
    // Composition and inversion both store their result through here, so each such step ends in
    // single precision.
    m_ = { float(t.a), float(t.b), float(t.c), float(t.d), float(t.tx), float(t.ty) };
}

// The separators must stay single blanks, because transformWithQuorString counts a part at every
// blank and falls back to the identity when there are not six.
std::string KXAffineTransform::quorString() const
{
    return KXFloatString(m_.m11) + " " + KXFloatString(m_.m12) + " " + KXFloatString(m_.m21) + " "
        + KXFloatString(m_.m22) + " " + KXFloatString(m_.tX) + " " + KXFloatString(m_.tY);
}

// MARK: Composition

KXAffineTransform& KXAffineTransform::pre(const AffineTransform& n)
{
    setQuorCGAffineTransform(plat::transformConcat(n, quorCGAffineTransform()));
    return *this;
}

KXAffineTransform& KXAffineTransform::post(const AffineTransform& n)
{
    setQuorCGAffineTransform(plat::transformConcat(quorCGAffineTransform(), n));
    return *this;
}

T& KXAffineTransform::quorPretranslateBy(Size delta) { return pre(translation(delta)); }
T& KXAffineTransform::quorPrescaleBy(Size scale) { return pre(scaling(scale)); }
T& KXAffineTransform::quorPrerotateBy(double radians) { return pre(rotation(radians)); }
T& KXAffineTransform::quorPosttranslateBy(Size delta) { return post(translation(delta)); }
T& KXAffineTransform::quorPostscaleBy(Size scale) { return post(scaling(scale)); }
T& KXAffineTransform::quorPostrotateBy(double radians) { return post(rotation(radians)); }
T& KXAffineTransform::quorPrescaleByAboutPoint(Size scale, Point about) { return pre(scalingAbout(scale, about)); }
T& KXAffineTransform::quorPostscaleByAboutPoint(Size scale, Point about) { return post(scalingAbout(scale, about)); }
T& KXAffineTransform::quorPrerotateByAboutPoint(double radians, Point about)
{
    return pre(rotationAbout(radians, about));
}
T& KXAffineTransform::quorPostrotateByAboutPoint(double radians, Point about)
{
    return post(rotationAbout(radians, about));
}
T& KXAffineTransform::quorPreflipXWithWidth(double width) { return pre(xFlip(width)); }
T& KXAffineTransform::quorPreflipYWithHeight(double height) { return pre(yFlip(height)); }
T& KXAffineTransform::quorPostflipXWithWidth(double width) { return post(xFlip(width)); }
T& KXAffineTransform::quorPostflipYWithHeight(double height) { return post(yFlip(height)); }
T& KXAffineTransform::quorPreflipXInRect(const Rect& rect) { return pre(xFlipIn(rect)); }
T& KXAffineTransform::quorPreflipYInRect(const Rect& rect) { return pre(yFlipIn(rect)); }
T& KXAffineTransform::quorPostflipXInRect(const Rect& rect) { return post(xFlipIn(rect)); }
T& KXAffineTransform::quorPostflipYInRect(const Rect& rect) { return post(yFlipIn(rect)); }
// The argument's matrix is taken as a value before the receiver is rewritten, so a transform can
// be multiplied by itself.
T& KXAffineTransform::quorPremultiplyBy(const KXAffineTransform& other) { return pre(other.quorCGAffineTransform()); }
T& KXAffineTransform::quorPostmultiplyBy(const KXAffineTransform& other) { return post(other.quorCGAffineTransform()); }

T& KXAffineTransform::quorInvert()
{
    setQuorCGAffineTransform(plat::transformInvert(quorCGAffineTransform()));
    return *this;
}

// MARK: Queries

T::Ref KXAffineTransform::quorInverseTransform() const
{
    auto inverse = plat::make<KXAffineTransform>(m_);
    inverse->quorInvert();
    return inverse;
}

// The sums are rounded to float at the end, so results have single precision even though points
// can hold doubles.
Point KXAffineTransform::transformPoint(Point p) const
{
    return { float(p.x * m_.m11 + p.y * m_.m21 + m_.tX), float(p.x * m_.m12 + p.y * m_.m22 + m_.tY) };
}

// A size is a distance, not a place, so the translation is left out. Sides can come out negative:
// an x flip turns width 10 into -10.
Size KXAffineTransform::transformSize(Size s) const
{
    return { float(s.width * m_.m11 + s.height * m_.m21), float(s.width * m_.m12 + s.height * m_.m22) };
}

void KXAffineTransform::quorTransformPoints(std::span<Point> points) const
{
    for (Point& p : points) p = transformPoint(p);
}

// All four corners are needed because a rotation or shear can make any of them the extreme one. A
// quarter turn of (0, 0, 10, 20) gives about (-20, 0, 20, 10). The width and height of the answer
// are not negative, even after a flip.
Rect KXAffineTransform::quorTransformAndBoundRect(const Rect& rect) const
{
    double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    Point corners[4] = { { x, y }, { x, y + h }, { x + w, y + h }, { x + w, y } };
    quorTransformPoints(corners);
    double minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Point& p : corners) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    return { minX, minY, maxX - minX, maxY - minY };
}

// Lengths carry no sign, so a flip has factors of 1 and cannot be told from the identity here.
Size KXAffineTransform::quorScaleFactor() const { return { std::hypot(m_.m11, m_.m12), std::hypot(m_.m21, m_.m22) }; }

Size KXAffineTransform::quorInverseScaleFactor() const
{
    Size s = quorScaleFactor();
    // An axis collapsed to length 0 has no reciprocal; answering 1 lets quorRemoveScale leave that
    // axis as it is instead of filling it with infinities.
    return { s.width == 0 ? 1.0 : double(1.0f / float(s.width)), s.height == 0 ? 1.0 : double(1.0f / float(s.height)) };
}

Size KXAffineTransform::quorRemoveScale()
{
    // The factor must be read before the pre-scale, which changes the components it is computed
    // from. Pre-scaling divides each axis by its own length and leaves tX and tY alone: m11 = 3,
    // m12 = 4 has length 5 and becomes 0.6, 0.8. Rotation, shear and flips remain.
    Size removed = quorScaleFactor();
    quorPrescaleBy(quorInverseScaleFactor());
    return removed;
}

bool KXAffineTransform::isQuorEqual(const plat::Object* other) const
{
    auto* o = dynamic_cast<const KXAffineTransform*>(other);
    // The null test comes first because `other` may be null. The class test is one-sided: it asks
    // whether `other` is of the receiver's class, so swapping the two can change the answer when
    // one is of a subclass.
    if (!o || !other->isKindOf(isa())) return false;
    const KXAffineTransformStruct& a = m_;
    const KXAffineTransformStruct& b = o->m_;
    return componentsEqual(a.m11, b.m11) && componentsEqual(a.m12, b.m12) && componentsEqual(a.m21, b.m21)
        && componentsEqual(a.m22, b.m22) && componentsEqual(a.tX, b.tX) && componentsEqual(a.tY, b.tY);
}

// MARK: Storing

std::vector<std::string> KXAffineTransform::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // These names must match the component keys registered in the class definition at the top.
    return { "m11", "m12", "m21", "m22", "tX", "tY" };
}

bool KXAffineTransform::isEqual(const plat::Object* other) const
{
    auto* o = plat::objectCast<KXAffineTransform>(other);
    return o && o->m_ == m_;
}

// Agrees with isEqual, since equal floats hash alike, 0 and -0 included. The shifts make position
// count: without them the equal m11 and m22 of a plain scale would cancel out. Composing in place
// changes the hash, so a transform must not be altered while it is a key in a hashed collection.
size_t KXAffineTransform::hash() const
{
    std::hash<float> h;
    return h(m_.m11) ^ (h(m_.m12) << 1) ^ (h(m_.m21) << 2) ^ (h(m_.m22) << 3) ^ (h(m_.tX) << 4) ^ (h(m_.tY) << 5);
}

std::string KXAffineTransform::description() const { return "NSAffineTransform {" + quorString() + "}"; }
