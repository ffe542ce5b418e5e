#include "deckcore/node/KXAttribute.h"

#include <algorithm>
#include <vector>

QUOR_DEFINE_PROTOCOL(KXAttribute, "KXAttribute")
QUOR_DEFINE_PROTOCOL(QuorInterface, "QuorInterface")

void KXCollectQuorInterfaceAttributes(const plat::Protocol* interface, NSEMutableProtocolSet* attributes)
{
    if (!interface || !attributes) return;
    const plat::Protocol& group = QuorInterface::protocol();
    const plat::Protocol& attribute = KXAttribute::protocol();
    // Groups reached on a second path add nothing new; skipping them keeps interfaces that
    // adopt the same groups along many paths from costing exponential time. Attribute graphs
    // are small, so a list does.
    std::vector<const plat::Protocol*> groupsSeen;
    NSETraverseAdoptedProtocols(interface, [&](const plat::Protocol* p) {
        if (p->conformsTo(group)) {
            if (std::find(groupsSeen.begin(), groupsSeen.end(), p) != groupsSeen.end()) return false;
            groupsSeen.push_back(p);
            return true;
        }
        if (p->conformsTo(attribute)) attributes->addProtocol(p);
        return false;
    });
}

std::vector<const plat::Protocol*> KXAttributesOfQuorInterfaces(NSEProtocolArray interfaces)
{
    auto collected = plat::make<NSEMutableProtocolSet>();
    for (const plat::Protocol* interface : interfaces) {
        if (!interface) break;
        KXCollectQuorInterfaceAttributes(interface, collected.get());
    }
    std::vector<const plat::Protocol*> attributes;
    attributes.reserve(collected->count());
    for (const plat::Protocol* attribute : *collected) attributes.push_back(attribute);
    return attributes;
}
