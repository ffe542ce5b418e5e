/*
 * Reads system and QuickTime versions through gestalt on first use and compares them with fixed
 * thresholds; a failed query counts as version 0, so the feature checks then answer false.
 */
#include "deckcore/audio/AUSystem.h"

#include "platform/audio/Gestalt.h"

namespace {
uint32_t ask(plat::OSType selector)
{
    int32_t answer = 0;
    return plat::gestalt(selector, answer) == 0 ? uint32_t(answer) : 0;
}
} // namespace

uint32_t AUSystem::GetOSVersion()
{
    static const uint32_t version = ask(plat::kGestaltSystemVersion);
    return version;
}

uint32_t AUSystem::QuickTimeVersion()
{
    static const uint32_t version = ask(plat::kGestaltQuickTimeVersion);
    return version;
}

bool AUSystem::SupportsAAC() { return QuickTimeVersion() > 0x061FFFFF; }
bool AUSystem::IsJaguarOrGreater() { return GetOSVersion() > 0x1022; }
