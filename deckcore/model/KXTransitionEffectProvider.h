// The process-wide registry of transition effects: finds them in the Deckcore bundle, names them,
// gives their display names and thumbnails, and answers which names the web export cannot carry.
// Transitions take their effect from it by name (KXTransition::transitionWithName).
//
// The effects are collected once, on the first request that needs them: the built-in "No
// Transition" (a plain KXTransitionEffect), then every "qfx" entry of the bundle's "Transitions"
// folder as a KXQTTransitionEffect under the entry's name, its inputs swapped when the name is
// listed in "SwappedTransitions.plist". "qtz" entries are skipped (no composition can play here).
// Effect objects are shared: every transition of a name holds the same one.
//
// Names sort by display name ("TransitionNames" strings, the name itself when missing), "No
// Transition" first. Thumbnails come from "TransitionThumbnails/<name>.png", slow effects with the
// "SlowBage" badge drawn over their upper left corner; a missing thumbnail is null. Main thread
// only.
#pragma once

#include "deckcore/model/KXTransitionEffect.h"
#include "deckcore/util/objects/KXObject.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/PlatformImage.h"

#include <map>
#include <string>
#include <vector>

// Reads one "qfx" effect file into an effect, its inputs swapped when asked; null when the file
// is no effect. The QuickTime effects (deckcore/effects) install theirs when the library loads;
// without one no "qfx" entry becomes an effect.
using KXTransitionEffectFileReader = plat::Ref<KXTransitionEffect> (*)(const std::string& path, bool swappedInputs);
void KXSetTransitionEffectFileReader(KXTransitionEffectFileReader reader);

class KXTransitionEffectProvider : public KXObject {
    QUOR_OBJECT(KXTransitionEffectProvider, KXObject)
public:
    static KXTransitionEffectProvider* sharedTransitionEffectProvider();

    // The sorted names (collecting first when needed).
    const std::vector<std::string>& transitionEffectNames();
    // The shared effect of the name, or null.
    KXTransitionEffect* transitionEffectWithName(const std::string& name);
    std::string displayNameForTransitionEffectWithName(const std::string& name) const;
    // The thumbnail of the name's effect (cached once made), or null.
    plat::Ref<plat::PlatformImage> thumbnailForTransitionEffectWithName(const std::string& name);

    // "Explode", "Implode Circle", "Ripple", "LiquidImage" and "Twirl".
    static const std::vector<std::string>& unsupportedTransitionEffectNames();
    static bool isUnsupportedTransitionEffectName(const std::string& name);
    // "Fade" for an unsupported name, else the name with its spaces made "_".
    static std::string exportTransitionNameForTransitionName(const std::string& name);

    KXTransitionEffectProvider() = default;

protected:
    ~KXTransitionEffectProvider() override;

private:
    void collectEffects();

    std::vector<std::string> names_;
    bool collected_ = false;
    std::map<std::string, plat::Ref<KXTransitionEffect>> effects_;
    std::map<std::string, plat::Ref<plat::PlatformImage>> thumbnails_;
    plat::Ref<plat::Image> slowBadge_;
};
