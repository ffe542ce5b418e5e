#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"

QUOR_DEFINE_PROTOCOL(KXMutableSnapOptionsAttributes, "KXMutableSnapOptionsAttributes", &KXAttributes::protocol())
QUOR_DEFINE_CLASS(KXMutableSnapOptionsNodeUnit, "KXMutableSnapOptionsNodeUnit")
QUOR_DEFINE_CLASS(
    KXMutableSnapOptionsAttributesImplementation, "KXMutableSnapOptionsAttributesImplementation", [](plat::Class& c) {
        c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
        c.adopt(KXMutableSnapOptionsAttributes::protocol());
        c.adopt(KXMutableSnappingTargetUIDIdentification::protocol());
        KXRegisterQuorImplementationFactory(
            c, &KXMutableSnapOptionsAttributesImplementation::quorImplementationWithNodeUnit);
    })

// MARK: - Unit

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
    if (!node || !KXNodeUnitBehind<KXMutableSnapOptionsNodeUnit>(unit)) return {};
    return plat::make<KXMutableSnapOptionsAttributesImplementation>(unit, node);
}

KXMutableSnapOptionsAttributesImplementation::KXMutableSnapOptionsAttributesImplementation(
    plat::Object* unit, KXNode* node)
    : node_(node)
    , unit_(unit)
{
    node->associateImplementationWithInterface(this, KXMutableSnapOptionsAttributes::protocol());
    node->associateImplementationWithInterface(this, KXMutableSnappingTargetUIDIdentification::protocol());
}

KXMutableSnapOptionsAttributesImplementation::~KXMutableSnapOptionsAttributesImplementation() = default;

KXMutableSnapOptionsNodeUnit* KXMutableSnapOptionsAttributesImplementation::nodeUnit() const
{
    return KXNodeUnitBehind<KXMutableSnapOptionsNodeUnit>(unit_.get());
}

plat::Object* KXMutableSnapOptionsAttributesImplementation::quorObject() { return node_.get(); }
KXAttributeObserving* KXMutableSnapOptionsAttributesImplementation::attributeObservingController()
{
    return node_.get();
}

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
