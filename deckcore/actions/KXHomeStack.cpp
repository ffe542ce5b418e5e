/*
 * Keeps the installed lookup in a function-local static, so installing it while libraries load
 * works in any initialisation order.
 */
#include "deckcore/actions/KXHomeStack.h"

namespace {

KXHomeStackLookup& homeStackLookup()
{
    static KXHomeStackLookup lookup = nullptr;
    return lookup;
}

} // namespace

void KXSetHomeStackLookup(KXHomeStackLookup lookup) { homeStackLookup() = lookup; }

KXHomeStack* KXSharedHomeStack() { return homeStackLookup() ? homeStackLookup()() : nullptr; }
