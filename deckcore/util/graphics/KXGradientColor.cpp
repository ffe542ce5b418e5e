#include "deckcore/util/graphics/KXGradientColor.h"

#include "basekit/graphics/CGEGradient.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "paintkit/core/BTPointer.h"
#include "paintkit/core/NSColor+BTCGExtensions.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>

using plat::Color;
using plat::Ref;

QUOR_DEFINE_CLASS(KXGradientColor, "KXGradientColor", [](plat::Class& c) {
    c.adopt(plat::Coding::protocol());
    c.adopt(EXKeyValueCoding::protocol());
    // Paintkit asks the class for the gradient it paints with.
    c.method("BT_coreGraphicsExtendedColor", &KXGradientColor::BT_coreGraphicsExtendedColor);
    // Stored keys.
    c.property("overridesAlpha", &KXGradientColor::overridesAlpha, &KXGradientColor::setOverridesAlpha);
    // The range test sits here because setOverriddenAlpha stores whatever it is given. A NaN fails
    // both comparisons and so also becomes 1.
    c.key<KXGradientColor>(
        "overriddenAlpha", [](const KXGradientColor& color) { return color.overriddenAlpha(); },
        [](KXGradientColor& color, float alpha) {
            // An alpha is a fraction: anything else in a stored file reads as opaque.
            color.setOverriddenAlpha(alpha >= 0 && alpha <= 1 ? alpha : 1);
        });
    c.key<KXGradientColor>(
        "quorKXColor", [](const KXGradientColor& color) { return Ref<KXColor>(color.quorKXColor()); },
        [](KXGradientColor& color, Ref<KXColor> value) {
            // A null value is skipped so that it can't clear a value already held; extraInit later
            // supplies one if none was ever set.
            if (value) color.setQuorKXColor(std::move(value));
        });
    c.key<KXGradientColor>(
        "storedOriginalColor", [](const KXGradientColor& color) { return Ref<Color>(color.storedOriginalColor()); },
        [](KXGradientColor& color, Ref<Color> original) { color.setStoredOriginalColor(std::move(original)); });
    // The colour class makes plain colours from stored dictionaries by name; a gradient colour is
    // made the ordinary way, from its keys.
    c.addMethodIfAbsent(plat::Sel(EXInitWithExtraDictionarySelector),
        plat::MethodSignature { "@32@0:8@16@24", 2, false },
        [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
            // The arguments are the stored dictionary and then the coding context. Either may be
            // absent: a missing dictionary becomes a null value and a missing context the default
            // one.
            const auto* context = args.size() > 1 ? args[1].asObject<EXCodingContext>() : nullptr;
            return plat::Value(initWithExtraDictionaryCodingContext(&self, args.empty() ? plat::Value() : args[0],
                context ? context : EXCodingContext::defaultCodingContext()));
        });
})

namespace {

// These names are shared by encodeWithCoder and initWithCoder and differ from the property list
// keys in the class table. Renaming one makes that field of existing archives read as absent.
constexpr const char* kColorKey = "KXQuorColor";
constexpr const char* kOverridesAlphaKey = "KXQuorOverridesAlpha";
constexpr const char* kOverriddenAlphaKey = "KXQuorOverriddenAlpha";
constexpr const char* kOriginalColorKey = "KXOriginalColorKey";
constexpr const char* kSequenceKey = "KXQuorValues";

void releaseExtendedColor(void* color) { CGEColorRelease(static_cast<CGEColorRef>(color)); }

// Takes over one reference to the colour, which the BTPointer gives back through
// releaseExtendedColor. A caller holding only a borrowed colour must retain it first. Null gives
// null rather than a pointer around nothing.
Ref<BTPointer> owning(CGEColorRef color)
{
    if (!color) return nullptr;
    return plat::make<BTPointer>(color, releaseExtendedColor);
}

// A colour's calibrated RGB components (four), false when it has none.
bool calibratedComponents(const Color& color, double out[4])
{
    plat::ColorSpace* calibrated = NSColor_BTCGExtensions_coreGraphicsGenericRGBColorSpace();
    Ref<Color> converted = color.convertedTo(Ref<plat::ColorSpace>(calibrated));
    if (!converted) return false;
    plat::Color* graphics = BT_coreGraphicsColor(*converted);
    // Exactly four components are required because the caller packs two colours into one array of
    // eight. Nothing is written to the output unless every step before has succeeded.
    if (!graphics || graphics->numberOfComponents() != 4) return false;
    for (int i = 0; i < 4; ++i) out[i] = graphics->components()[i];
    return true;
}

// The axis of the tools' axial gradient over the unit square: from the corner behind the
// direction to the projection of the opposite corner. Single precision, as the angle is stored;
// the quadrant tests are against the exact quarter turns, so 90° (whose single-precision value
// lies just above π/2) counts in the second quadrant.
void unitSquareAxis(float angle, plat::Point& start, plat::Point& end)
{
    const float turn = 2 * float(M_PI);
    float theta = std::fmod(angle / 180.0f * float(M_PI), turn);
    // fmod keeps the sign of its argument, so a negative angle is brought into the positive turn
    // here: -45° becomes 315°. The quadrant tests below rely on this.
    if (theta < 0) theta += turn;
    const float c = std::cos(theta), s = std::sin(theta);
    if (theta < M_PI_2) {
        start = { 0, 0 };
        // The diagonal (1, 1) projected on the direction (c, s) has length c + s, and multiplying
        // by the direction again gives the end point. At 0° that is (1, 0); at 45°, where c and s
        // are both about 0.707, it is (1, 1).
        end = { c * (c + s), s * (c + s) };
    } else if (theta < M_PI) {
        start = { 1, 0 };
        // Here the axis starts at (1, 0) and the opposite corner is (0, 1), so the diagonal is
        // (-1, 1) and its projection s - c. At 135° that is about 1.414 and the end lands on (0,
        // 1).
        end = { 1 + c * (s - c), s * (s - c) };
    } else if (theta < 3 * M_PI_2) {
        end = { 0, 0 };
        // The last two quadrants use the same formulas with the roles exchanged: the fixed corner
        // is the end and the projected point the start. At 225° c + s is about -1.414, so the axis
        // runs from (1, 1) to (0, 0).
        start = { c * (c + s), s * (c + s) };
    } else {
        end = { 1, 0 };
        start = { 1 + c * (s - c), s * (s - c) };
    }
}

} // namespace

Ref<KXGradientColor> KXGradientColor::gradientColorWithStartColorEndColor(Ref<Color> start, Ref<Color> end)
{
    auto value = plat::make<KXColor>();
    // A new KXColor starts out clear, so the flag has to be taken off. The colours are set before
    // wrapping because the embedded colour is taken at the moment of wrapping.
    value->setClear(false);
    value->setStartColor(std::move(start));
    value->setEndColor(std::move(end));
    return gradientColorWithKXColor(std::move(value));
}

Ref<KXGradientColor> KXGradientColor::gradientColorWithKXColor(Ref<KXColor> color)
{
    auto gradient = plat::make<KXGradientColor>();
    gradient->setQuorKXColor(std::move(color));
    return gradient;
}

Ref<KXGradientColor> KXGradientColor::colorWithGradientColorOverriddenAlpha(KXGradientColor* color, float alpha)
{
    auto gradient = gradientColorWithKXColor(color ? Ref<KXColor>(color->quorKXColor()) : nullptr);
    gradient->setOverridesAlphaWithValueOriginalColor(alpha, Ref<Color>(color));
    return gradient;
}

void KXGradientColor::setQuorKXColor(Ref<KXColor> color)
{
    // Setting the value already held does nothing, so after changing that value in place, setting
    // it again does not refresh the embedded colour.
    if (color == color_) return;
    color_ = std::move(color);
    updateEmbeddedColor();
}

void KXGradientColor::setOverridesAlpha(bool flag)
{
    overridesAlpha_ = flag;
    updateEmbeddedColor();
}

void KXGradientColor::setOverriddenAlpha(float alpha)
{
    overriddenAlpha_ = alpha;
    updateEmbeddedColor();
}

// Writes both fields directly instead of calling the two setters, so the embedded colour is worked
// out once, with flag and alpha already in agreement.
void KXGradientColor::setOverridesAlphaWithValueOriginalColor(float alpha, Ref<Color> original)
{
    overridesAlpha_ = true;
    overriddenAlpha_ = alpha;
    updateEmbeddedColor();
    setStoredOriginalColor(std::move(original));
}

void KXGradientColor::updateEmbeddedColor()
{
    // Without a value the receiver takes the values of a newly made Color. The override flag and
    // alpha are kept and take effect as soon as a value is set.
    if (!color_) {
        embeddedColor_ = nullptr;
        takeColorValues(*plat::make<Color>());
        return;
    }
    Ref<Color> start = color_->quorStartColor();
    if (overridesAlpha_) {
        // The start colour is a plain colour (a gradient inside a gradient value would stand
        // for itself), so its own alpha copy is meant here.
        Ref<Color> withAlpha = start->Color::copyWithAlpha(overriddenAlpha_);
        if (withAlpha) start = std::move(withAlpha);
    }
    embeddedColor_ = std::move(start);
    takeColorValues(*embeddedColor_);
}

Ref<KXGradientColor> KXGradientColor::clonedTransparentColor()
{
    // The result shares the receiver's wrapped value, whereas copyWithAlpha builds a separate one.
    return colorWithGradientColorOverriddenAlpha(this, 0);
}

Ref<Color> KXGradientColor::copyWithAlpha(double alpha) const
{
    if (!color_) return Color::copyWithAlpha(alpha);
    Ref<Color> start = color_->quorStartColor()->Color::copyWithAlpha(alpha);
    // A solid value must pass a null end colour: quorEndColor would answer white for the missing
    // colour, and the copy would turn into a gradient.
    Ref<Color> end = color_->isQuorSolid() ? nullptr : color_->quorEndColor()->Color::copyWithAlpha(alpha);
    Ref<KXGradientColor> copy = gradientColorWithStartColorEndColor(std::move(start), std::move(end));
    KXColor* value = copy->quorKXColor();
    // Kind, angle and centre can be set after wrapping because the embedded colour depends only on
    // the start colour and the override.
    value->setQuorKind(color_->quorKind());
    value->setQuorAngle(color_->quorAngle());
    // The centre goes with the other shaping values: a translucent off-centre gradient must
    // stay off centre.
    value->setQuorCenterXAndY(color_->quorCenterX(), color_->quorCenterY());
    return copy;
}

void KXGradientColor::drawSwatchInRect(const plat::Rect& rect)
{
    if (plat::GraphicsContext* context = plat::currentGraphicsContext()) drawSwatchInContext(*context, rect);
}

void KXGradientColor::drawSwatchInContext(plat::GraphicsContext& context, const plat::Rect& rect)
{
    if (color_) color_->drawGradientInContext(context, rect, rect);
}

Ref<BTPointer> KXGradientColor::BT_coreGraphicsExtendedColor() const
{
    double components[8];
    int32_t kind = color_ ? color_->quorKind() : -1;
    // The order of these tests matters: a missing value gives kind -1 and stops before the pointer
    // is used. Start components fill places 0 to 3 and end components 4 to 7, the order in which
    // the gradient calls below receive their stops.
    bool usable = color_ && (kind == KXColorKindAxial || kind == KXColorKindRadial || kind == KXColorKindRectangular)
        && calibratedComponents(*color_->quorStartColor(), components)
        && calibratedComponents(*color_->quorEndColor(), components + 4);
    if (!usable) {
        // The solid colour stood for: the tools' own conversion, held once more for our owner.
        const Color& stood = embeddedColor_ ? *embeddedColor_ : static_cast<const Color&>(*this);
        CGEColorRef solid = ::BT_coreGraphicsExtendedColor(stood);
        return solid ? owning(CGEColorRetain(solid)) : nullptr;
    }
    plat::ColorSpace* space = NSColor_BTCGExtensions_coreGraphicsGenericRGBColorSpace();
    CGEColorRef gradient = nullptr;
    if (kind == KXColorKindAxial) {
        plat::Point start, end;
        unitSquareAxis(color_->quorAngle(), start, end);
        gradient = CGEColorCreateLinearAxialGradient(space, start, end, 0, nullptr, components, true, true);
    } else if (kind == KXColorKindRadial) {
        gradient = CGEColorCreateLinearRadialGradient(
            space, { 0.5, 0.5 }, 0, { 0.5, 0.5 }, 0.5, plat::AffineTransform {}, 0, nullptr, components, true, true);
    } else {
        gradient = CGEColorCreateLinearRectangularGradient(space, plat::Rect(0.5, 0.5, 0, 0), plat::Rect(0, 0, 1, 1),
            plat::AffineTransform {}, 0, nullptr, components, true, true);
    }
    // The create calls already hand over a reference, so no retain is needed here, unlike for the
    // solid colour above.
    return owning(gradient);
}

plat::Object* KXGradientColor::queryQuorInterface(const plat::Protocol& protocol)
{
    // The colour interfaces are named by the model layer above; their names are what is shared.
    if (color_ && (protocol.name() == "KXColor" || protocol.name() == "KXMutableColor")) return color_.get();
    return Color::queryQuorInterface(protocol);
}

bool KXGradientColor::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* o = plat::objectCast<KXGradientColor>(other);
    if (!o) return false;
    // If either side has no value, the two are equal only when both have none; hash answers 0 for
    // that case, so equal objects still hash alike.
    if (!o->color_ || !color_) return o->color_ == color_;
    return color_->isEqual(o->color_.get());
}

size_t KXGradientColor::hash() const { return color_ ? color_->hash() : 0; }

std::string KXGradientColor::description() const
{
    return "<KXGradientColor " + (color_ ? color_->description() : std::string("no value")) + ">";
}

void KXGradientColor::encodeWithCoder(plat::KeyedArchiver& coder) const
{
    plat::Value dictionary = color_ ? extraDictionaryRepresentation(color_.get()) : plat::Value();
    // Only colours that archive themselves can go along; a plain colour original is left out.
    Ref<Color> original = storedOriginalColor_ && storedOriginalColor_->isa().conformsTo(plat::Coding::protocol())
        ? storedOriginalColor_
        : nullptr;
    if (!coder.allowsKeyedCoding()) {
        // The sequential form is read by position, so a missing value or original still takes its
        // place as null. The keyed form below simply leaves such keys out.
        plat::Array values { std::move(dictionary), plat::Value(int64_t(overridesAlpha_ ? 1 : 0)),
            plat::Value(double(overriddenAlpha_)), plat::Value(Ref<plat::Object>(original)) };
        coder.encodeValue(plat::Value(std::move(values)), kSequenceKey);
        return;
    }
    if (!dictionary.isNull()) coder.encodeValue(dictionary, kColorKey);
    coder.encodeBool(overridesAlpha_, kOverridesAlphaKey);
    coder.encodeFloat(overriddenAlpha_, kOverriddenAlphaKey);
    if (original) coder.encodeObject(original, kOriginalColorKey);
}

bool KXGradientColor::initWithCoder(plat::KeyedUnarchiver& coder)
{
    plat::Value dictionary;
    bool overrides = false;
    float alpha = 1;
    Ref<Color> original;
    if (!coder.allowsKeyedCoding()) {
        plat::Value stored = coder.decodeValue(kSequenceKey);
        if (coder.failed()) return false;
        const plat::Value* values
            = stored.isArray() && stored.asArray().size() == 4 ? stored.asArray().data() : nullptr;
        // Everything is checked before any element is used, and a failure returns with the
        // receiver unchanged. The dictionary's type is not checked here: anything but a dictionary
        // leads to a new value further down.
        if (!values || !values[1].isNumber() || !values[2].isNumber()
            || !(values[3].isNull() || values[3].asObject<Color>())) {
            coder.failWithError("a gradient colour needs its value, flag, alpha and original in that order");
            return false;
        }
        dictionary = values[0];
        overrides = values[1].asInt() != 0;
        alpha = values[2].asFloat();
        original = values[3].asObject<Color>();
    } else {
        dictionary = coder.decodeValue(kColorKey);
        overrides = coder.containsValueForKey(kOverridesAlphaKey) && coder.decodeBool(kOverridesAlphaKey);
        if (coder.containsValueForKey(kOverriddenAlphaKey)) alpha = coder.decodeFloat(kOverriddenAlphaKey);
        // An original that is not a colour is dropped to null here, while the sequential form
        // rejects the whole archive for it.
        original = plat::objectCast<Color>(coder.decodeObject(kOriginalColorKey).get());
        if (coder.failed()) return false;
    }
    Ref<KXColor> value = dictionary.isDictionary() ? objectWithExtraDictionary<KXColor>(dictionary) : nullptr;
    takeDecoded(std::move(value), overrides, alpha, std::move(original));
    return true;
}

// Expects a freshly made receiver, because the override flag is only ever switched on here and not
// reset. The alpha is stored even when the flag is off, so it survives another round of archiving.
// An alpha of 0.3 stays as it is; 1.5, -1 or NaN becomes 1.
void KXGradientColor::takeDecoded(Ref<KXColor> value, bool overrides, float alpha, Ref<Color> original)
{
    // An alpha is a fraction: anything else in an archive reads as opaque.
    if (!(alpha >= 0 && alpha <= 1)) alpha = 1;
    overriddenAlpha_ = alpha;
    setQuorKXColor(value ? std::move(value) : plat::make<KXColor>());
    if (overrides)
        setOverridesAlphaWithValueOriginalColor(alpha, std::move(original));
    else
        setStoredOriginalColor(std::move(original));
}

std::vector<std::string> KXGradientColor::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // Each name must match a key registered in the class table at the top, since that is where its
    // getter and setter are found.
    return { "overridesAlpha", "overriddenAlpha", "quorKXColor", "storedOriginalColor" };
}

// Fills in a value only when none is held, so one that was loaded is kept. The new one is clear
// and solid with no colours set, and going through setQuorKXColor applies any alpha override
// already loaded.
void KXGradientColor::extraInit()
{
    // A stored gradient colour without its value still stands for a colour.
    if (!color_) setQuorKXColor(plat::make<KXColor>());
}
