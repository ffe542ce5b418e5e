/*
 * Keeps the process-wide table of transition effects by name and works out the names used for
 * export. Each lookup first runs collectEffects, which fills the table once. A transition refers
 * to the table's own effect object, so transitions of the same name share it. The export helpers
 * do not touch the table; they go by a fixed list of unsupported names.
 */
#include "deckcore/transition/KXTransitionEffectProvider.h"

#include "deckcore/transition/KXTransition.h"
#include "deckcore/transition/KXTransitionEffect.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXTransitionEffectProvider, "KXTransitionEffectProvider")

KXTransitionEffectProvider::~KXTransitionEffectProvider() = default;

KXTransitionEffectProvider* KXTransitionEffectProvider::sharedTransitionEffectProvider()
{
    // The reference is given up on purpose: the provider lives until the process ends, so the raw
    // pointer handed out stays valid.
    static KXTransitionEffectProvider* shared = plat::make<KXTransitionEffectProvider>().leak();
    return shared;
}

// The bundle's effects, their order and their thumbnails come with the provider's package; until
// then the provider holds the built-in effect alone.
void KXTransitionEffectProvider::collectEffects()
{
    if (collected_) return;
    // Set before the effect is made, so a lookup during its construction returns instead of
    // filling the table again.
    collected_ = true;
    effects_[KXNoTransitionName] = plat::make<KXTransitionEffect>();
    names_ = { KXNoTransitionName };
}

const std::vector<std::string>& KXTransitionEffectProvider::transitionEffectNames()
{
    collectEffects();
    return names_;
}

KXTransitionEffect* KXTransitionEffectProvider::transitionEffectWithName(const std::string& name)
{
    collectEffects();
    auto found = effects_.find(name);
    // Null for an unknown name. The table owns the effect, so a caller that keeps it should hold
    // its own reference.
    return found == effects_.end() ? nullptr : found->second.get();
}

std::string KXTransitionEffectProvider::displayNameForTransitionEffectWithName(const std::string& name) const
{
    return name;
}

plat::Ref<plat::PlatformImage> KXTransitionEffectProvider::thumbnailForTransitionEffectWithName(const std::string&)
{
    return nullptr;
}

const std::vector<std::string>& KXTransitionEffectProvider::unsupportedTransitionEffectNames()
{
    static const std::vector<std::string> names { "Explode", "Implode Circle", "Ripple", "LiquidImage", "Twirl" };
    return names;
}

bool KXTransitionEffectProvider::isUnsupportedTransitionEffectName(const std::string& name)
{
    const std::vector<std::string>& names = unsupportedTransitionEffectNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string KXTransitionEffectProvider::exportTransitionNameForTransitionName(const std::string& name)
{
    // "Implode Circle" is on the unsupported list and becomes "Fade"; "Iris Circle" is not and
    // becomes "Iris_Circle".
    if (isUnsupportedTransitionEffectName(name)) return "Fade";
    std::string exported = name;
    std::replace(exported.begin(), exported.end(), ' ', '_');
    return exported;
}
