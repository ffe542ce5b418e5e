#include "basekit/foundation/NSEPlatformProtocols.h"

namespace {
const plat::Protocol& named(const char* name)
{
    // The platform's descriptor when one is registered, else ours (kept for the process).
    if (const plat::Protocol* existing = plat::Protocol::named(name)) return *existing;
    return *new plat::Protocol(name);
}
} // namespace

const plat::Protocol& NSECopyingProtocol()
{
    static const plat::Protocol& p = named("NSCopying");
    return p;
}

const plat::Protocol& NSEMutableCopyingProtocol()
{
    static const plat::Protocol& p = named("NSMutableCopying");
    return p;
}

const plat::Protocol& NSEFastEnumerationProtocol()
{
    static const plat::Protocol& p = named("NSFastEnumeration");
    return p;
}
