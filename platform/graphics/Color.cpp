/*
 * Builds colours from a colour space and a component vector that ends in alpha, then converts,
 * compares and archives them. The plain factories go through create, which checks the count
 * against the space, while pattern colours have a factory of their own. For drawing, rgba hands
 * the components to the space, or to the base space of a pattern. An archive holds either a
 * picture of one pattern cell or the four numbers from rgba, and initWithCoder looks for the
 * picture first.
 */
#include "platform/graphics/Color.h"

#include "platform/foundation/ArchivedClassNames.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace plat {

QUOR_DEFINE_CLASS(Color, "plat::Color", [](Class& c) {
    c.adopt(Coding::protocol());
    setArchivedClassName(c, "NSColor");
})

Ref<Color> Color::create(Ref<ColorSpace> space, std::span<const double> components)
{
    if (!space || space->model() == ColorSpaceModel::Pattern) return {};
    // The extra value is alpha: an RGB space needs four values and a gray space two.
    if (components.size() != space->numberOfComponents() + 1) return {};
    auto c = make<Color>();
    c->space_ = std::move(space);
    c->components_.assign(components.begin(), components.end());
    // Only alpha is clamped. A red of 1.2 in sRGB is stored as it is and becomes 1 when rgba
    // converts it.
    c->components_.back() = std::clamp(c->components_.back(), 0.0, 1.0);
    return c;
}

Ref<Color> Color::createSRGB(double red, double green, double blue, double alpha)
{
    double c[] = { red, green, blue, alpha };
    return create(ColorSpace::sRGB(), c);
}

Ref<Color> Color::createDeviceRGB(double red, double green, double blue, double alpha)
{
    double c[] = { red, green, blue, alpha };
    return create(ColorSpace::deviceRGB(), c);
}

Ref<Color> Color::createDeviceGray(double gray, double alpha)
{
    double c[] = { gray, alpha };
    return create(ColorSpace::deviceGray(), c);
}

Ref<Color> Color::createGenericGray(double gray, double alpha)
{
    double c[] = { gray, alpha };
    return create(ColorSpace::createWithName(ColorSpaceName::GenericGrayGamma2_2), c);
}

Ref<Color> Color::createWithPattern(
    Ref<ColorSpace> patternSpace, Ref<Pattern> pattern, std::span<const double> components)
{
    if (!patternSpace || patternSpace->model() != ColorSpaceModel::Pattern || !pattern) return {};
    ColorSpace* base = patternSpace->baseColorSpace();
    // An RGB base needs 3 + 1 values; without a base the list is alpha alone.
    size_t need = (base ? base->numberOfComponents() : 0) + 1;
    if (components.size() != need) return {};
    auto c = make<Color>();
    c->space_ = std::move(patternSpace);
    c->components_.assign(components.begin(), components.end());
    c->pattern_ = std::move(pattern);
    return c;
}

Ref<Color> Color::black()
{
    // The leaked reference is never released, so the static pointer stays valid for the life of
    // the process.
    static Color* shared = createDeviceGray(0, 1).leak();
    return shared;
}

Ref<Color> Color::white()
{
    static Color* shared = createDeviceGray(1, 1).leak();
    return shared;
}

Ref<Color> Color::clear()
{
    static Color* shared = createDeviceGray(0, 0).leak();
    return shared;
}

Ref<Color> Color::copyWithAlpha(double alpha) const
{
    auto c = make<Color>();
    c->space_ = space_;
    c->components_ = components_;
    // Alpha is the last entry for pattern colours too, so base components and pattern carry over
    // unchanged. A default-made colour has no components and stays that way.
    if (!c->components_.empty()) c->components_.back() = std::clamp(alpha, 0.0, 1.0);
    c->pattern_ = pattern_;
    return c;
}

Ref<Color> Color::convertedTo(Ref<ColorSpace> space) const
{
    if (!space || pattern_ || !space_) return {};
    std::vector<double> out(space->numberOfComponents() + 1);
    // Pattern and indexed targets are refused here.
    if (!space_->convertComponents(components_.data(), *space, out.data())) return {};
    // The conversion writes colour components only, so alpha is carried across by hand into the
    // spare last slot.
    out.back() = alpha();
    return create(std::move(space), out);
}

void Color::takeColorValues(const Color& color)
{
    space_ = color.space_;
    components_ = color.components_;
    pattern_ = color.pattern_;
}

RGBA Color::rgba() const
{
    RGBA out;
    out.alpha = alpha();
    // A default-made colour has neither space nor components and comes out as black with alpha 0.
    if (!space_) return out;
    ColorSpace* space = space_.get();
    if (pattern_) {
        // The components of an uncoloured pattern are values of the base space, so the base must
        // convert them; the pattern space itself would give black.
        space = space_->baseColorSpace();
        if (!space) return { 0, 0, 0, alpha() };
    }
    double rgb[3];
    space->convertToSRGB(components_.data(), rgb);
    out.red = rgb[0], out.green = rgb[1], out.blue = rgb[2];
    return out;
}

bool Color::isEqual(const Object* other) const
{
    if (other == this) return true;
    auto* o = objectCast<Color>(other);
    if (!o || o->components_ != components_ || o->pattern_ != pattern_) return false;
    // Two colours without a space match; one with and one without do not. Otherwise spaces are
    // compared by content, so separately made ones can be equal.
    if (!space_ || !o->space_) return space_ == o->space_;
    return space_->isEqual(o->space_.get());
}

size_t Color::hash() const
{
    // Space and pattern are left out, so colours that differ only there share a hash and isEqual
    // tells them apart.
    size_t h = components_.size();
    for (double v : components_) h = h * 31 + std::hash<double>()(v);
    return h;
}

std::string Color::description() const
{
    std::string s = "<Color ";
    s += space_ ? (space_->name().empty() ? "ICC" : space_->name()) : "?";
    for (double v : components_) {
        char b[32];
        std::snprintf(b, sizeof b, " %g", v);
        s += b;
    }
    if (pattern_) s += " pattern";
    return s + ">";
}

namespace {

// Cells larger than this on a side are archived as the colour they draw.
constexpr double LargestArchivedPatternCell = 8192;

// PNG of one cell of a pattern colour, drawn at one pixel per unit; empty when the cell is empty,
// too large or does not draw.
Data pngOfPatternCell(const Pattern& pattern)
{
    Rect cell = rectStandardize(pattern.bounds());
    double w = std::ceil(cell.size.width), h = std::ceil(cell.size.height);
    // Written as a negated condition so that a NaN size fails too. It must come before the casts
    // to size_t below.
    if (!(w >= 1 && h >= 1 && w <= LargestArchivedPatternCell && h <= LargestArchivedPatternCell)) return {};
    Ref<BitmapContext> context
        = BitmapContext::create(nullptr, size_t(w), size_t(h), 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    if (!context) return {};
    // Moves the cell's corner to the bitmap's origin, so a cell starting at (5, 5) still fills the
    // picture from its edge.
    context->translateCTM(-cell.origin.x, -cell.origin.y);
    context->clipToRect(cell);
    pattern.drawCell(*context);
    Ref<Image> image = context->createImage();
    return image ? image->encode(ImageFileType::PNG) : Data();
}

} // namespace

void Color::encodeWithCoder(KeyedArchiver& coder) const
{
    if (pattern_) {
        Data png = pngOfPatternCell(*pattern_);
        if (!png.empty()) {
            // Returning after the picture keeps the two archive forms apart, since the reader
            // chooses by the presence of this key.
            coder.encodeBytes(png.span(), "NSPatternImage");
            return;
        }
        // A cell that cannot be pictured is archived as the colour it draws.
    }
    // Every space is reduced to sRGB here, so the original space and its component values are not
    // archived.
    RGBA c = rgba();
    coder.encodeInt(1, "NSColorSpace");
    coder.encodeValue(Value::array({ c.red, c.green, c.blue, c.alpha }), "NSComponents");
}

// The fields are assigned only after all checks have passed, so a false result leaves the colour
// as it was.
bool Color::initWithCoder(KeyedUnarchiver& coder)
{
    if (coder.containsValueForKey("NSPatternImage")) {
        Data png = coder.decodeBytes("NSPatternImage");
        Ref<Image> image = png.empty() ? nullptr : Image::createWithData(png);
        // Only cells this system would write: a larger picture is a damaged (or hostile) archive.
        if (!image || image->width() == 0 || image->height() == 0 || double(image->width()) > LargestArchivedPatternCell
            || double(image->height()) > LargestArchivedPatternCell)
            return false;
        double w = double(image->width()), h = double(image->height());
        Rect cell(0, 0, w, h);
        // The steps equal the cell's size, so tiles meet edge to edge. The callback captures the
        // image reference by value and so keeps the picture alive.
        Ref<Pattern> pattern = Pattern::create(cell, AffineTransform {}, w, h, PatternTiling::ConstantSpacing, true,
            [image, cell](GraphicsContext& context) { context.drawImage(cell, *image); });
        if (!pattern) return false;
        // A null base marks a coloured pattern, whose only component is alpha, set to 1 below.
        space_ = ColorSpace::createPattern(nullptr);
        components_ = { 1.0 };
        pattern_ = std::move(pattern);
        return true;
    }
    Value components = coder.decodeValue("NSComponents");
    if (coder.decodeInt("NSColorSpace") != 1 || !components.isArray() || components.asArray().size() != 4) return false;
    std::vector<double> values;
    for (const Value& v : components.asArray()) {
        // Finiteness is tested before clamping because std::clamp would let a NaN through.
        if (!v.isNumber() || !std::isfinite(v.asDouble())) return false;
        values.push_back(std::clamp(v.asDouble(), 0.0, 1.0));
    }
    space_ = ColorSpace::sRGB();
    components_ = std::move(values);
    return true;
}

} // namespace plat
