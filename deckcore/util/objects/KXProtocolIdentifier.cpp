/*
 * Hashes and compares interfaces by name, so that separate descriptors of the same name can serve
 * as one key.
 */
#include "deckcore/util/objects/KXProtocolIdentifier.h"

#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(KXProtocolIdentifier, "KXProtocolIdentifier")

uint32_t KXProtocolNameHash(const plat::Protocol* protocol)
{
    if (!protocol) return 0;
    const std::string& s = protocol->name();
    size_t n = s.size();
    if (n == 0) return 0;
    auto byte = [&](size_t i) { return uint32_t(uint8_t(s[i])); };
    // For "ab" this gives 2, 0x61, 0x62 and 0x62 from the low byte up, or 0x62626102. Different
    // names can collide, so equality must still be checked.
    return uint32_t(n) | byte(0) << 8 | byte(n / 2) << 16 | byte(n - 1) << 24;
}

bool KXProtocolsEqual(const plat::Protocol* a, const plat::Protocol* b)
{
    if (a == b) return true;
    // Interfaces without a name are equal by identity alone.
    if (!a || !b || a->name().empty() || b->name().empty()) return false;
    return a->isEqual(*b);
}

bool KXProtocolIdentifier::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* id = plat::objectCast<KXProtocolIdentifier>(other);
    if (!id) return false;
    // A more derived class decides.
    if (&id->isa() != &isa() && id->isa().isSubclassOf(isa())) return id->isEqual(this);
    return KXProtocolsEqual(protocol_, id->protocol_);
}

std::string KXProtocolIdentifier::description() const
{
    return plat::format("<%@: %p> %s", { className(), this, protocol_->name() });
}
