#include "deckcore/util/graphics/KXShadow.h"

#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/graphics/NSColor+EXColorValue.h"
#include "platform/foundation/ArchivedClassNames.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <numbers>

using plat::Size;
using plat::Value;

QUOR_DEFINE_CLASS(KXShadow, "KXShadow", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.alias("NSShadow");
    // Archived text shadows name the platform class, and read back as ours through the alias.
    plat::setArchivedClassName(c, "NSShadow");
    c.property("shadowOffsetAsString", &KXShadow::shadowOffsetAsString, &KXShadow::setShadowOffsetAsString);
    c.property("shadowBlurRadius", &KXShadow::shadowBlurRadius, &KXShadow::setShadowBlurRadius);
    // Read by key so that storing a shadow asks it directly, not through a raised and caught
    // "undefined key" (once per shadow of every save). Loading goes on reaching
    // setExtraValueForUndefinedKey, since the key is not among those loaded by key.
    c.key<KXShadow>("shadowColor",
        [](const KXShadow& shadow) { return shadow.extraValueForUndefinedKey("shadowColor").value_or(Value()); });
})

namespace {

constexpr const char* kShadowColorKey = "shadowColor";

} // namespace

KXShadow::KXShadow() = default;

KXShadow::KXShadow(Size offset, double blurRadius, plat::Ref<plat::Color> color)
    : plat::Shadow({}, blurRadius, std::move(color))
{
    setShadowOffset(offset);
}

plat::Ref<KXShadow> KXShadow::quorShadowWithDefaultSettingsForTextObject()
{
    return plat::make<KXShadow>(quorShadowOffsetWithShadowAngleShadowDistance(std::numbers::pi_v<float> / 4, 2), 3.0,
        plat::Color::createGenericGray(0, 0.75));
}

void KXShadow::setShadowOffset(Size offset) { offset_ = { float(offset.width), float(offset.height) }; }

std::string KXShadow::shadowOffsetAsString() const { return KXStringFromSize(offset_); }

void KXShadow::setShadowOffsetAsString(const std::string& text) { setShadowOffset(KXSizeFromString(text)); }

// MARK: Angle and distance

float KXShadow::quorShadowAngleWithShadowOffset(Size offset)
{
    return std::atan2(-float(offset.height), float(offset.width));
}

float KXShadow::quorShadowDistanceWithShadowOffset(Size offset)
{
    float w = float(offset.width), h = float(offset.height);
    return std::sqrt(w * w + h * h);
}

Size KXShadow::quorShadowOffsetWithShadowAngleShadowDistance(float angle, float distance)
{
    return { distance * std::cos(angle), -distance * std::sin(angle) };
}

Size KXShadow::quorShadowOffsetWithShadowAngleCurrentOffset(float angle, Size currentOffset)
{
    return quorShadowOffsetWithShadowAngleShadowDistance(angle, quorShadowDistanceWithShadowOffset(currentOffset));
}

Size KXShadow::quorShadowOffsetWithShadowDistanceCurrentOffset(float distance, Size currentOffset)
{
    return quorShadowOffsetWithShadowAngleShadowDistance(quorShadowAngleWithShadowOffset(currentOffset), distance);
}

float KXShadow::quorNormalizedShadowAngleWithShadowOffset(Size offset)
{
    const double twoPi = 2 * std::numbers::pi;
    const float T = float(twoPi);
    auto eps = [T](double v) {
        double scale = std::max(std::fabs(double(T)), v == 0 ? 1.0 : std::fabs(v));
        return 5e-4 * scale;
    };
    double a = quorShadowAngleWithShadowOffset(offset);
    if (a >= T - eps(a)) return float(a - twoPi * std::floor(a / twoPi));
    if (a >= 0) return float(a);
    double r = a + (std::floor(std::fabs(a) / twoPi) + 1) * twoPi;
    if (r >= T - eps(r)) return float(r - twoPi);
    return float(r);
}

// MARK: Storing

std::vector<std::string> KXShadow::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "shadowOffsetAsString", "shadowBlurRadius", kShadowColorKey };
}

std::vector<std::string> KXShadow::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    // The colour is left out so that it reaches setExtraValueForUndefinedKey as it is stored.
    return { "shadowOffsetAsString", "shadowBlurRadius" };
}

std::optional<Value> KXShadow::extraValueForUndefinedKey(const std::string& key) const
{
    if (key == kShadowColorKey) return color_ ? extraDictionaryWithColor(color_.get()) : unreadColor_;
    return std::nullopt;
}

bool KXShadow::setExtraValueForUndefinedKey(const Value& value, const std::string& key)
{
    if (key != kShadowColorKey) return false;
    if (auto* color = value.asObject<plat::Color>())
        color_ = color;
    else
        color_ = colorWithExtraDictionary(value);
    // Left out, the colour would read back as the default one at the next loading.
    unreadColor_ = color_ || value.asObject() ? Value() : value;
    return true;
}

bool KXShadow::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    // A plain shadow with the same values is equal (text attributes hold either kind); it has no
    // colour left unread.
    if (!plat::objectCast<KXShadow>(other)) return unreadColor_.isNull() && plat::Shadow::isEqual(other);
    auto* o = static_cast<const KXShadow*>(other);
    if (o->offset_ != offset_ || o->blurRadius_ != blurRadius_) return false;
    if (!color_ || !o->color_) return color_ == o->color_ && unreadColor_ == o->unreadColor_;
    return color_->isEqual(o->color_.get());
}

// The plain shadow's, so that equal shadows of either kind hash alike.
size_t KXShadow::hash() const { return plat::Shadow::hash(); }

plat::Ref<plat::Object> KXShadow::copyObject() const
{
    auto copy = plat::adopt(new KXShadow(offset_, blurRadius_, color_));
    copy->unreadColor_ = unreadColor_;
    return copy;
}

std::string KXShadow::description() const
{
    return plat::format("NSShadow %@ blur = %g color = %@",
        { shadowOffsetAsString(), blurRadius_, color_ ? Value(color_.get()) : Value("(null)") });
}
