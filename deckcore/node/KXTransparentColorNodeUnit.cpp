#include "deckcore/node/KXTransparentColorNodeUnit.h"

#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXTransparentColorAttributesImplementation.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {
constexpr const char* kColorKey = "transparentColorAsColor";
constexpr const char* kFlagKey = "transparentColorEnabledAsBool";
constexpr const char* kHueKey = "hueToleranceAsDouble";
constexpr const char* kChromaKey = "chromaToleranceAsDouble";
constexpr const char* kLightnessKey = "lightnessToleranceAsDouble";
constexpr const char* kSingleToleranceKey = "toleranceAsDouble";

// The two unnamed change kinds that wrap an undo or redo step of the unit: the first before the
// value comes back, the second after it.
constexpr uint32_t kBeforeUndoStep = 256;
constexpr uint32_t kAfterUndoStep = 512;

KXTransparentColorNodeUnit::DisplayColorSpaceProvider& displayColorSpaceProvider()
{
    static KXTransparentColorNodeUnit::DisplayColorSpaceProvider provider;
    return provider;
}

bool sameColor(const plat::Color* a, const plat::Color* b)
{
    if (!a || !b) return a == b;
    return a == b || a->isEqual(b);
}

// A tolerance as the unit keeps it: within 0…1; nothing for NaN and infinities.
std::optional<double> acceptedTolerance(double tolerance)
{
    if (!std::isfinite(tolerance)) return std::nullopt;
    return std::clamp(tolerance, 0.0, 1.0);
}
} // namespace

// The stored keys as the loader sets them (order-independent, see the header).
struct KXTransparentColorNodeUnitStoredKeys {
    using Unit = KXTransparentColorNodeUnit;
    static void define(plat::Class& c)
    {
        c.key<Unit>(
            kColorKey, [](const Unit& u) { return u.color_.get(); },
            [](Unit& u, plat::Color* color) { u.loadColor(color); });
        c.key<Unit>(
            kFlagKey, [](const Unit& u) { return u.enabled_; }, [](Unit& u, bool on) { u.loadFlag(on); });
        c.key<Unit>(
            kHueKey, [](const Unit& u) { return u.hueTolerance_; },
            [](Unit& u, double t) { u.loadTolerance(&Unit::hueTolerance_, Unit::LoadedHue, t); });
        c.key<Unit>(
            kChromaKey, [](const Unit& u) { return u.chromaTolerance_; },
            [](Unit& u, double t) { u.loadTolerance(&Unit::chromaTolerance_, Unit::LoadedChroma, t); });
        c.key<Unit>(
            kLightnessKey, [](const Unit& u) { return u.lightnessTolerance_; },
            [](Unit& u, double t) { u.loadTolerance(&Unit::lightnessTolerance_, Unit::LoadedLightness, t); });
        c.key<Unit>(
            kSingleToleranceKey, [](const Unit&) { return 0.0; }, [](Unit& u, double t) { u.loadSingleTolerance(t); });
    }
};

QUOR_DEFINE_CLASS(KXTransparentColorNodeUnit, "KXTransparentColorNodeUnit", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXTransparentColorNodeUnit(); });
    KXTransparentColorNodeUnitStoredKeys::define(c);
})

// MARK: Colour preprocessing

void KXTransparentColorNodeUnit::setDisplayColorSpaceProvider(DisplayColorSpaceProvider provider)
{
    displayColorSpaceProvider() = std::move(provider);
}

plat::Ref<plat::Color> KXTransparentColorNodeUnit::preprocessedColor(plat::Color* color)
{
    plat::Ref<plat::Color> unchanged(color);
    if (!color || !color->colorSpace() || !color->colorSpace()->isDeviceSpace()) return unchanged;
    const DisplayColorSpaceProvider& provider = displayColorSpaceProvider();
    plat::Ref<plat::ColorSpace> display = provider ? provider() : nullptr;
    if (!display) return unchanged;
    plat::Ref<plat::Color> converted = color->convertedTo(display);
    return converted ? converted : unchanged;
}

// MARK: Undoable setters

void KXTransparentColorNodeUnit::registerUndoStep(
    const plat::Protocol& attribute, const char* undoName, std::function<void()> restore)
{
    plat::UndoManager* undo = undoManager();
    if (!undo) return;
    const plat::Protocol* a = &attribute;
    // A step runs its registrations last first: undoing posts 256, restores the value (which
    // announces itself and registers the opposite step) and posts 512.
    undo->registerUndo(this, [this, a] { notifyChangeOfAttributeWithUserInfo(kAfterUndoStep, a); });
    undo->registerUndo(this, std::move(restore));
    undo->registerUndo(this, [this, a] { notifyChangeOfAttributeWithUserInfo(kBeforeUndoStep, a); });
    // Named after registering: a name given while no group is open would be lost when the
    // registration opens the group of the event.
    undo->setActionName(KXLocalizedUndoActionName(undoName));
}

void KXTransparentColorNodeUnit::setTolerance(double KXTransparentColorNodeUnit::*field, double tolerance,
    const plat::Protocol& attribute, const char* undoName, void (KXTransparentColorNodeUnit::*setter)(double))
{
    std::optional<double> value = acceptedTolerance(tolerance);
    if (!value || *value == this->*field) return;
    plat::Ref<KXTransparentColorNodeUnit> keep(this);
    const double old = this->*field;
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &attribute);
    registerUndoStep(attribute, undoName, [this, setter, old] { (this->*setter)(old); });
    this->*field = *value;
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &attribute);
}

void KXTransparentColorNodeUnit::setHueTolerance(double tolerance)
{
    setTolerance(&KXTransparentColorNodeUnit::hueTolerance_, tolerance,
        KXTransparentColorHueToleranceAttribute::protocol(), "Change Transparent Color Hue Tolerance",
        &KXTransparentColorNodeUnit::setHueTolerance);
}

void KXTransparentColorNodeUnit::setChromaTolerance(double tolerance)
{
    setTolerance(&KXTransparentColorNodeUnit::chromaTolerance_, tolerance,
        KXTransparentColorChromaToleranceAttribute::protocol(), "Change Transparent Color Chroma Tolerance",
        &KXTransparentColorNodeUnit::setChromaTolerance);
}

void KXTransparentColorNodeUnit::setLightnessTolerance(double tolerance)
{
    setTolerance(&KXTransparentColorNodeUnit::lightnessTolerance_, tolerance,
        KXTransparentColorLightnessToleranceAttribute::protocol(), "Change Transparent Color Lightness Tolerance",
        &KXTransparentColorNodeUnit::setLightnessTolerance);
}

void KXTransparentColorNodeUnit::setTransparentColor(plat::Color* color)
{
    plat::Ref<plat::Color> value = preprocessedColor(color);
    if (sameColor(value.get(), color_.get())) return;
    plat::Ref<KXTransparentColorNodeUnit> keep(this);
    const plat::Protocol& attribute = KXTransparentColorAttribute::protocol();
    // Without the effect on, the colour does not show: nothing to announce.
    const bool announce = enabled_;
    if (announce) notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &attribute);
    registerUndoStep(attribute, "Change Transparent Color", [this, old = color_] { setTransparentColor(old.get()); });
    color_ = value;
    if (announce) notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &attribute);
}

void KXTransparentColorNodeUnit::setTransparentColorEnabled(bool enabled)
{
    if (enabled == enabled_) return;
    plat::Ref<KXTransparentColorNodeUnit> keep(this);
    const plat::Protocol& attribute = KXTransparentColorEnabledAttribute::protocol();
    // Without a colour, switching the effect changes nothing that shows.
    const bool announce = color_ != nullptr;
    if (announce) notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &attribute);
    registerUndoStep(
        attribute, "Enable/Disable Transparent Color", [this, old = enabled_] { setTransparentColorEnabled(old); });
    enabled_ = enabled;
    if (announce) notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &attribute);
}

// MARK: Stored values

void KXTransparentColorNodeUnit::setTransparentColorAsColor(plat::Color* color)
{
    color_ = preprocessedColor(color);
    enabled_ = color_ != nullptr;
}

void KXTransparentColorNodeUnit::setHueToleranceAsDouble(double tolerance)
{
    if (auto value = acceptedTolerance(tolerance)) hueTolerance_ = *value;
}

void KXTransparentColorNodeUnit::setChromaToleranceAsDouble(double tolerance)
{
    if (auto value = acceptedTolerance(tolerance)) chromaTolerance_ = *value;
}

void KXTransparentColorNodeUnit::setLightnessToleranceAsDouble(double tolerance)
{
    if (auto value = acceptedTolerance(tolerance)) lightnessTolerance_ = *value;
}

void KXTransparentColorNodeUnit::setToleranceAsDouble(double tolerance)
{
    if (auto value = acceptedTolerance(tolerance)) hueTolerance_ = chromaTolerance_ = lightnessTolerance_ = *value;
}

// Loading. Keys load in no particular order (a stored dictionary lists them sorted, which puts
// "toleranceAsDouble" after the separate tolerances and the colour before the flag), so each
// loaded key notes itself and the older keys give way to the newer ones of the same load.

void KXTransparentColorNodeUnit::loadColor(plat::Color* color)
{
    color_ = preprocessedColor(color);
    // A colour stored without the flag comes from an older file, where it meant "enabled".
    if (!(loadedKeys_ & LoadedFlag)) enabled_ = color_ != nullptr;
}

void KXTransparentColorNodeUnit::loadFlag(bool enabled)
{
    enabled_ = enabled;
    loadedKeys_ |= LoadedFlag;
}

void KXTransparentColorNodeUnit::loadTolerance(
    double KXTransparentColorNodeUnit::*field, LoadedKey key, double tolerance)
{
    if (auto value = acceptedTolerance(tolerance)) {
        this->*field = *value;
        loadedKeys_ |= key;
    }
}

void KXTransparentColorNodeUnit::loadSingleTolerance(double tolerance)
{
    auto value = acceptedTolerance(tolerance);
    if (!value) return;
    if (!(loadedKeys_ & LoadedHue)) hueTolerance_ = *value;
    if (!(loadedKeys_ & LoadedChroma)) chromaTolerance_ = *value;
    if (!(loadedKeys_ & LoadedLightness)) lightnessTolerance_ = *value;
}

// MARK: The unit interface

std::vector<std::string> KXTransparentColorNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    // Whatever the flag, a colour keeps its tolerances (older versions stored nothing for a
    // disabled unit and lost them); the flag goes apart.
    if (color_) {
        keys.push_back(extraKeyForMultiRepresentations(kColorKey));
        keys.push_back(kHueKey);
        keys.push_back(kChromaKey);
        keys.push_back(kLightnessKey);
    }
    if (color_ || enabled_) keys.push_back(kFlagKey);
    return keys;
}

std::vector<std::string> KXTransparentColorNodeUnit::keysForExtraLoadingWithCodingContext(
    const EXCodingContext* context) const
{
    // The loader asks for these once, before it sets any key: a new load begins.
    loadedKeys_ = 0;
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    keys.push_back(kSingleToleranceKey);
    // An enabled unit with a colour keeps its own (as when another object's style is loaded).
    if (!(enabled_ && color_)) {
        keys.push_back(extraKeyForMultiRepresentations(kColorKey));
        keys.push_back(kHueKey);
        keys.push_back(kChromaKey);
        keys.push_back(kLightnessKey);
        keys.push_back(kFlagKey);
    }
    return keys;
}

plat::Ref<NSEProtocolSet> KXTransparentColorNodeUnit::attributes() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolList {
        &KXTransparentColorEnabledAttribute::protocol(),
        &KXTransparentColorAttribute::protocol(),
        &KXTransparentColorHueToleranceAttribute::protocol(),
        &KXTransparentColorChromaToleranceAttribute::protocol(),
        &KXTransparentColorLightnessToleranceAttribute::protocol(),
    });
}

plat::Ref<NSEProtocolSet> KXTransparentColorNodeUnit::implementedQuorInterfaces() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolList { &KXTransparentColorAttributes::protocol() });
}

bool KXTransparentColorNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    return KXProtocolsEqual(&KXTransparentColorAttributes::protocol(), &interface);
}

const plat::Class* KXTransparentColorNodeUnit::quorImplementationClassForQuorInterface(
    const plat::Protocol& interface) const
{
    return implementsQuorInterface(interface) ? &KXTransparentColorAttributesImplementation::classObject() : nullptr;
}

plat::Ref<plat::Object> KXTransparentColorNodeUnit::copyObject() const
{
    auto copy = plat::make<KXTransparentColorNodeUnit>();
    copy->enabled_ = enabled_;
    copy->color_ = color_; // colours are immutable: shared
    copy->setHueToleranceAsDouble(hueTolerance_);
    copy->setChromaToleranceAsDouble(chromaTolerance_);
    copy->setLightnessToleranceAsDouble(lightnessTolerance_);
    return copy;
}
