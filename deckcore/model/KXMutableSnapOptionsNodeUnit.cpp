/*
 * Keeps an object's drop-off snap options in a node unit and serves them through a separate
 * implementation object. Stored values come in through the keys registered on the unit's class,
 * where small helpers turn loosely typed values into flags, ranges and UIDs. Other callers reach
 * the implementation, which finds its unit again on each call and forwards to it, so the options
 * live in the unit alone. One implementation object answers for both interfaces of a node.
 */
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// These names must match the keys registered on the unit's class below, since
// keysForExtraStoringWithCodingContext hands them out as the unit's stored keys.
constexpr const char* kStoredKeys[] = { "dropOffTargetUID", "isDropOffTarget", "dropOffSnappingRange",
    "isDropOffSnappingEnabled", "playDropOffRewardSound", "dropOffRewardSoundMediaUID" };

// A stored flag: a number or a boolean; anything else is none.
std::optional<bool> storedFlag(const plat::Value& value)
{
    // Text is not accepted as a flag, though rangeOf and storedUID do accept it.
    if (value.isBool() || value.isNumber()) return value.asBool();
    return std::nullopt;
}

// A range as an integer reads it: a fraction is cut off; negative, not a number or not a number
// at all is 0; beyond the largest integer, the largest.
uint32_t rangeOf(const plat::Value& value)
{
    if (!value.isNumber() && !value.isBool() && !value.isString()) return 0;
    const double range = value.asDouble();
    // The negated comparison also catches NaN, for which every ordered comparison is false; a
    // plain "range <= 0" would let it through to the cast.
    if (!(range > 0)) return 0;
    constexpr double largest = double(std::numeric_limits<int32_t>::max());
    // The limit is applied while the value is still a double, so the cast stays in range: 12.7
    // gives 12, 0.4 gives 0 and 5e9 gives 2147483647.
    return uint32_t(std::min(std::trunc(range), largest));
}

// A UID stored as a UID value or as its text.
plat::Ref<KXUID> storedUID(const plat::Value& value)
{
    if (value.isObject()) return plat::Ref<KXUID>(value.asObject<KXUID>());
    if (value.isString()) return KXUID::UIDWithString(value.asString());
    return nullptr;
}

// A null UID is written as an empty value, not as an object value around a null reference.
plat::Value uidValue(KXUID* uid) { return uid ? plat::Value(plat::Ref<KXUID>(uid)) : plat::Value(); }

} // namespace

QUOR_DEFINE_PROTOCOL(KXMutableSnapOptionsAttributes, "KXMutableSnapOptionsAttributes", &KXAttributes::protocol())
QUOR_DEFINE_CLASS(KXMutableSnapOptionsNodeUnit, "KXMutableSnapOptionsNodeUnit", [](plat::Class& c) {
    using Unit = KXMutableSnapOptionsNodeUnit;
    // The temporary reference from storedUID lives until the setter has returned, by which time
    // the unit holds its own. A value that is neither an object nor text clears the target.
    c.key<Unit>(
        "dropOffTargetUID", [](const Unit& unit) { return uidValue(unit.dropOffTargetUID()); },
        [](Unit& unit, const plat::Value& value) { unit.setDropOffTargetUID(storedUID(value).get()); });
    c.key<Unit>(
        "isDropOffTarget", [](const Unit& unit) { return plat::Value(unit.isDropOffTarget()); },
        [](Unit& unit, const plat::Value& value) {
            // An unreadable value leaves the flag as it was, so a new unit keeps its default of
            // false. The range and UID keys differ: they always write, falling back to 0 or null.
            if (std::optional<bool> flag = storedFlag(value)) unit.setIsDropOffTarget(*flag);
        });
    c.key<Unit>(
        "dropOffSnappingRange", [](const Unit& unit) { return plat::Value(int64_t(unit.dropOffSnappingRange())); },
        [](Unit& unit, const plat::Value& value) { unit.setDropOffSnappingRange(rangeOf(value)); });
    c.key<Unit>(
        "isDropOffSnappingEnabled", [](const Unit& unit) { return plat::Value(unit.isDropOffSnappingEnabled()); },
        [](Unit& unit, const plat::Value& value) {
            if (std::optional<bool> flag = storedFlag(value)) unit.setIsDropOffSnappingEnabled(*flag);
        });
    c.key<Unit>(
        "playDropOffRewardSound", [](const Unit& unit) { return plat::Value(unit.playDropOffRewardSound()); },
        [](Unit& unit, const plat::Value& value) {
            if (std::optional<bool> flag = storedFlag(value)) unit.setPlayDropOffRewardSound(*flag);
        });
    // Only the UID is stored, never the media item, so reading it back depends on the shared media
    // accessor already knowing the item.
    c.key<Unit>(
        "dropOffRewardSoundMediaUID", [](const Unit& unit) { return uidValue(unit.dropOffRewardSoundMediaUID()); },
        [](Unit& unit, const plat::Value& value) { unit.setDropOffRewardSoundMediaUID(storedUID(value).get()); });
})
QUOR_DEFINE_CLASS(
    KXMutableSnapOptionsAttributesImplementation, "KXMutableSnapOptionsAttributesImplementation", [](plat::Class& c) {
        c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
        c.adopt(KXMutableSnapOptionsAttributes::protocol());
        c.adopt(KXMutableSnappingTargetUIDIdentification::protocol());
        // The unit names this class in quorImplementationClassForQuorInterface; the factory
        // registered here builds the instance from a node and a unit.
        KXRegisterQuorImplementationFactory(
            c, &KXMutableSnapOptionsAttributesImplementation::quorImplementationWithNodeUnit);
    })

// MARK: - Unit

KXUID* KXMutableSnapOptionsNodeUnit::dropOffRewardSoundMediaUID() const
{
    return dropOffRewardSoundMedia_ ? dropOffRewardSoundMedia_->mediaUID() : nullptr;
}

void KXMutableSnapOptionsNodeUnit::setDropOffRewardSoundMediaUID(const KXUID* uid)
{
    // The unit keeps the media item and not the UID it was given. A UID the accessor cannot
    // resolve is therefore not remembered, and dropOffRewardSoundMediaUID then returns null.
    dropOffRewardSoundMedia_ = uid ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid) : nullptr;
}

std::vector<plat::Ref<KXUID>> KXMutableSnapOptionsNodeUnit::mediaUIDs() const
{
    // The drop-off target's UID is left out because it names a card object, not media.
    if (KXUID* uid = dropOffRewardSoundMediaUID()) return { plat::Ref<KXUID>(uid) };
    return {};
}

std::vector<std::string> KXMutableSnapOptionsNodeUnit::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    // The context matters only to the base class: the six keys are added for every context, styles
    // included.
    keys.insert(keys.end(), std::begin(kStoredKeys), std::end(kStoredKeys));
    return keys;
}

plat::Ref<NSEProtocolSet> KXMutableSnapOptionsNodeUnit::attributes() const
{
    return plat::make<NSEProtocolSet>(&KXMutableSnapOptionsAttributes::protocol());
}

plat::Ref<NSEProtocolSet> KXMutableSnapOptionsNodeUnit::implementedQuorInterfaces() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolList {
        &KXMutableSnapOptionsAttributes::protocol(), &KXMutableSnappingTargetUIDIdentification::protocol() });
}

bool KXMutableSnapOptionsNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    // This must accept exactly the protocols that implementedQuorInterfaces lists, because
    // quorImplementationClassForQuorInterface relies on it to choose between the implementation
    // class and null.
    return KXProtocolsEqual(&KXMutableSnapOptionsAttributes::protocol(), &interface)
        || KXProtocolsEqual(&KXMutableSnappingTargetUIDIdentification::protocol(), &interface);
}

const plat::Class* KXMutableSnapOptionsNodeUnit::quorImplementationClassForQuorInterface(
    const plat::Protocol& interface) const
{
    return implementsQuorInterface(interface) ? &KXMutableSnapOptionsAttributesImplementation::classObject() : nullptr;
}

plat::Ref<plat::Object> KXMutableSnapOptionsNodeUnit::copyObject() const
{
    // Each option is copied by hand, so a new field has to be added here as well. The media item
    // and the target UID are shared with the original, not duplicated.
    auto copy = plat::make<KXMutableSnapOptionsNodeUnit>();
    copy->playDropOffRewardSound_ = playDropOffRewardSound_;
    copy->isDropOffSnappingEnabled_ = isDropOffSnappingEnabled_;
    copy->isDropOffTarget_ = isDropOffTarget_;
    copy->dropOffSnappingRange_ = dropOffSnappingRange_;
    copy->dropOffRewardSoundMedia_ = dropOffRewardSoundMedia_;
    copy->dropOffTargetUID_ = dropOffTargetUID_;
    return copy;
}

// MARK: - Implementation

plat::Ref<plat::Object> KXMutableSnapOptionsAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    // Rejecting a null node here is what lets the constructor use the node without a test of its
    // own.
    if (!node || !KXNodeUnitBehind<KXMutableSnapOptionsNodeUnit>(unit)) return {};
    return plat::make<KXMutableSnapOptionsAttributesImplementation>(unit, node);
}

KXMutableSnapOptionsAttributesImplementation::KXMutableSnapOptionsAttributesImplementation(
    plat::Object* unit, KXNode* node)
    : node_(node)
    , unit_(unit)
{
    // The same object is associated under each interface, so a lookup by either one reaches the
    // same unit.
    node->associateImplementationWithInterface(this, KXMutableSnapOptionsAttributes::protocol());
    node->associateImplementationWithInterface(this, KXMutableSnappingTargetUIDIdentification::protocol());
}

KXMutableSnapOptionsAttributesImplementation::~KXMutableSnapOptionsAttributesImplementation() = default;

KXMutableSnapOptionsNodeUnit* KXMutableSnapOptionsAttributesImplementation::nodeUnit() const
{
    // The held object may only stand for a unit, so it is resolved on every call. The result can
    // be null, and each caller has to test for it.
    return KXNodeUnitBehind<KXMutableSnapOptionsNodeUnit>(unit_.get());
}

plat::Object* KXMutableSnapOptionsAttributesImplementation::quorObject() { return node_.get(); }
KXAttributeObserving* KXMutableSnapOptionsAttributesImplementation::attributeObservingController()
{
    return node_.get();
}

// Generates a getter and setter pair that forwards to the unit. Without a unit the getter returns
// the fallback and the setter does nothing. The getter is const, which is why the dropOffTargetUID
// pair, whose getter is not, is written out by hand.
#define KX_SNAP_FORWARD(Type, getter, setter, fallback)                                                                \
    Type KXMutableSnapOptionsAttributesImplementation::getter() const                                                  \
    {                                                                                                                  \
        auto* unit = nodeUnit();                                                                                       \
        return unit ? unit->getter() : fallback;                                                                       \
    }                                                                                                                  \
    void KXMutableSnapOptionsAttributesImplementation::setter(Type value)                                              \
    {                                                                                                                  \
        if (auto* unit = nodeUnit()) unit->setter(value);                                                              \
    }

// The fallbacks equal the unit's initial field values, so a missing unit reads like an untouched
// one.
KX_SNAP_FORWARD(bool, isDropOffTarget, setIsDropOffTarget, false)
KX_SNAP_FORWARD(uint32_t, dropOffSnappingRange, setDropOffSnappingRange, 0)
KX_SNAP_FORWARD(bool, isDropOffSnappingEnabled, setIsDropOffSnappingEnabled, false)
KX_SNAP_FORWARD(bool, playDropOffRewardSound, setPlayDropOffRewardSound, false)
KX_SNAP_FORWARD(KXNewMedia*, dropOffRewardSoundMedia, setDropOffRewardSoundMedia, nullptr)

KXUID* KXMutableSnapOptionsAttributesImplementation::dropOffTargetUID()
{
    auto* unit = nodeUnit();
    return unit ? unit->dropOffTargetUID() : nullptr;
}

void KXMutableSnapOptionsAttributesImplementation::setDropOffTargetUID(KXUID* uid)
{
    if (auto* unit = nodeUnit()) unit->setDropOffTargetUID(uid);
}

#undef KX_SNAP_FORWARD

plat::Dictionary KXMutableSnapOptionsAttributesImplementation::snappingOptions() const
{
    // The target UID is not among these options, so copying them to another object leaves that
    // object's own target alone.
    KXNewMedia* media = dropOffRewardSoundMedia();
    return plat::Dictionary {
        { KXDropOffRewardSoundMediaKey, media ? plat::Value(plat::Ref<KXNewMedia>(media)) : plat::Value() },
        { KXPlayDropOffRewardSoundKey, plat::Value(playDropOffRewardSound()) },
        { KXIsDropOffTargetKey, plat::Value(isDropOffTarget()) },
        { KXDropOffSnappingRangeKey, plat::Value(int64_t(dropOffSnappingRange())) },
        { KXIsDropOffSnappingEnabledKey, plat::Value(isDropOffSnappingEnabled()) },
    };
}

void KXMutableSnapOptionsAttributesImplementation::setSnappingOptions(const plat::Dictionary& options)
{
    // Here an absent or unreadable flag counts as false, unlike the stored keys, where an
    // unreadable one changes nothing.
    auto flag = [&](const char* key) {
        const plat::Value* value = options.find(key);
        return value && storedFlag(*value).value_or(false);
    };
    const plat::Value* media = options.find(KXDropOffRewardSoundMediaKey);
    // The type is tested before the cast, so a missing or non-object entry clears the media.
    setDropOffRewardSoundMedia(media && media->isObject() ? media->asObject<KXNewMedia>() : nullptr);
    setPlayDropOffRewardSound(flag(KXPlayDropOffRewardSoundKey));
    setIsDropOffTarget(flag(KXIsDropOffTargetKey));
    const plat::Value* range = options.find(KXDropOffSnappingRangeKey);
    // The whole set is replaced, not merged. Given only a true isDropOffTargetKey and a range of
    // 40.9, the unit ends as a target with range 40, no media, and snapping and reward sound off.
    setDropOffSnappingRange(range ? rangeOf(*range) : 0);
    setIsDropOffSnappingEnabled(flag(KXIsDropOffSnappingEnabledKey));
}
