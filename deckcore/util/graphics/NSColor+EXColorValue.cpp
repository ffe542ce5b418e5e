#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/coding/NSObject+EXValue.h"
#include "deckcore/util/graphics/NSColor+EXColorValue.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Pattern.h"

#include <algorithm>
#include <cmath>
#include <vector>

using plat::Color;
using plat::Dictionary;
using plat::Ref;
using plat::Value;

namespace {

constexpr double kLargestPatternCell = 8192;

// The stored dictionary of a colour by its components. Its entries are made in key order, which
// the dictionary keeps without searching or sorting: every control stores a colour or two.
Value componentsDictionary(double red, double green, double blue, double alpha)
{
    std::vector<Dictionary::Entry> entries;
    entries.reserve(6);
    entries.emplace_back(EXClassNameKey, Value(EXColorClassName));
    entries.emplace_back("alphaComponent", Value(float(alpha)));
    entries.emplace_back("blueComponent", Value(float(blue)));
    entries.emplace_back("colorType", Value(0));
    entries.emplace_back("greenComponent", Value(float(green)));
    entries.emplace_back("redComponent", Value(float(red)));
    return Value(Dictionary::fromEntries(std::move(entries)));
}

// The colour as the sRGB value it draws: the form every colour has.
Value drawnComponentsDictionary(const Color& color)
{
    plat::RGBA c = color.rgba();
    return componentsDictionary(c.red, c.green, c.blue, c.alpha);
}

plat::Data pngOfPattern(const Color& color)
{
    Ref<plat::Image> image = KXPatternImageOfColor(&color);
    if (!image) return {};
    return image->encode(plat::ImageFileType::PNG);
}

// The colour class takes part in storing by name: creation sent to it makes the colour from the
// stored dictionary, and its stored dictionary can be asked for by name.
[[maybe_unused]] const bool kColorCodingRegistered = [] {
    auto& cls = const_cast<plat::Class&>(Color::classObject());
    cls.alias(EXColorClassName);
    cls.adopt(EXKeyValueCoding::protocol());
    cls.addMethodIfAbsent(plat::Sel(EXInitWithExtraDictionarySelector),
        plat::MethodSignature { "@32@0:8@16@24", 2, false }, [](plat::Object&, std::span<const Value> args) -> Value {
            return Value(colorWithExtraDictionary(args.empty() ? Value() : args[0]));
        });
    cls.addMethodIfAbsent(plat::Sel("extraDictionaryRepresentationWithCodingContext:"),
        plat::MethodSignature { "@24@0:8@16", 1, false }, [](plat::Object& self, std::span<const Value>) -> Value {
            return extraDictionaryWithColor(static_cast<Color*>(&self));
        });
    return true;
}();

} // namespace

Value extraDictionaryWithColor(const Color* color)
{
    if (!color) return {};
    if (color->pattern()) {
        plat::Data png = pngOfPattern(*color);
        if (png.empty()) return drawnComponentsDictionary(*color);
        Dictionary d;
        d.set(EXClassNameKey, Value(EXColorClassName));
        d.set("patternImagePNGRepresentation", Value(std::move(png)));
        d.set("colorType", Value(1));
        return Value(std::move(d));
    }
    // A colour in sRGB already (most of them) converts to its own components, each clamped to
    // 0...1: read so, without looking the space up and making a converted colour for every
    // control stored. A component beyond the range is written as the conversion (and the keyed
    // archive) gives it, so that both stored forms of a value agree.
    static const Ref<plat::ColorSpace> srgbSpace = plat::ColorSpace::sRGB();
    if (plat::ColorSpace* space = color->colorSpace();
        space && space->isEqual(srgbSpace.get()) && color->numberOfComponents() == 4) {
        auto c = color->components();
        auto unit = [](double v) { return std::clamp(v, 0.0, 1.0); };
        return componentsDictionary(unit(c[0]), unit(c[1]), unit(c[2]), unit(c[3]));
    }
    if (Ref<Color> srgb = color->convertedTo(srgbSpace); srgb && srgb->numberOfComponents() == 4) {
        auto c = srgb->components();
        return componentsDictionary(c[0], c[1], c[2], c[3]);
    }
    return drawnComponentsDictionary(*color);
}

Ref<Color> colorWithExtraDictionary(const Value& stored)
{
    if (!stored.isDictionary()) return {};
    if (extraIntForKey(stored, "colorType") != 0) {
        const Value* data = stored.asDictionary().find("patternImagePNGRepresentation");
        if (!data || !data->isData()) data = stored.asDictionary().find("patternImageTIFFRepresentation");
        if (!data || !data->isData() || data->asData().empty()) return {};
        Ref<plat::Image> image = plat::Image::createWithData(data->asData());
        if (!image) return {};
        return KXColorWithPatternImage(std::move(image));
    }
    // Each component clamped to 0...1, as the keyed archive reads a colour: a value read from
    // either stored form is the colour it draws, and two runs of text that draw alike are alike.
    auto unit = [&](const char* key) { return std::clamp(double(extraFloatForKey(stored, key)), 0.0, 1.0); };
    return Color::createSRGB(
        unit("redComponent"), unit("greenComponent"), unit("blueComponent"), unit("alphaComponent"));
}

Ref<Color> extraColorValue(const Value& object)
{
    if (object.isNull()) return {};
    double components[4] = { extraFloatForKey(object, "redComponent"), extraFloatForKey(object, "greenComponent"),
        extraFloatForKey(object, "blueComponent"), extraFloatForKey(object, "alphaComponent") };
    return Color::create(plat::ColorSpace::createWithName(plat::ColorSpaceName::GenericRGB), components);
}

Ref<Color> extraColorValueForKey(const Value& object, const std::string& key)
{
    return extraColorValue(safeExtraValueForKey(object, key));
}

Ref<Color> KXColorWithPatternImage(Ref<plat::Image> image)
{
    if (!image || image->width() == 0 || image->height() == 0) return {};
    double w = double(image->width()), h = double(image->height());
    plat::Rect cell(0, 0, w, h);
    Ref<plat::Pattern> pattern
        = plat::Pattern::create(cell, plat::AffineTransform {}, w, h, plat::PatternTiling::ConstantSpacing, true,
            [image, cell](plat::GraphicsContext& context) { context.drawImage(cell, *image); });
    if (!pattern) return {};
    const double alpha[1] = { 1.0 };
    return Color::createWithPattern(plat::ColorSpace::createPattern(nullptr), std::move(pattern), alpha);
}

Ref<plat::Image> KXPatternImageOfColor(const Color* color)
{
    plat::Pattern* pattern = color ? color->pattern() : nullptr;
    if (!pattern) return {};
    const plat::Rect& bounds = pattern->bounds();
    double w = std::ceil(std::fabs(bounds.size.width)), h = std::ceil(std::fabs(bounds.size.height));
    if (!(w >= 1 && h >= 1 && w <= kLargestPatternCell && h <= kLargestPatternCell)) return {};
    Ref<plat::BitmapContext> context = plat::BitmapContext::create(
        nullptr, size_t(w), size_t(h), 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
    if (!context) return {};
    plat::Rect cell = plat::rectStandardize(bounds);
    context->translateCTM(-cell.origin.x, -cell.origin.y);
    context->clipToRect(cell);
    pattern->drawCell(*context);
    return context->createImage();
}
