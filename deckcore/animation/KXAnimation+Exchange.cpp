// The exchange element "animation": the path as timed points, and the behaviour, loop, playback,
// layer and transparency settings.
#include "deckcore/animation/KXAnimation.h"

KXXMLElement KXAnimation::XMLElementRepresentationInContext(plat::Object*) const
{
    KXXMLElement element;
    element.name = XMLElementName();
    return element;
}

void KXAnimation::importFromXMLElementRepresentationInContext(const KXXMLElement&, plat::Object*) { }

std::string KXAnimation::XMLAnimationLoopModeStingForLoopMode(int32_t) { return {}; }
int32_t KXAnimation::animationLoopModeFromXMLLoopModeString(const std::string&) { return 0; }
std::string KXAnimation::XMLAnimationSpeedModeStringForSpeedMode(int32_t) { return {}; }
int32_t KXAnimation::animationSpeedModeFromXMLSpeedModeString(const std::string&) { return 0; }
std::string KXAnimation::XMLAnimationLayerStringForLayer(int32_t) { return {}; }
int32_t KXAnimation::animationLayerFromXMLAnimationLayerString(const std::string&) { return 0; }
std::string KXAnimation::XMLAnimationLayerStringForAbsoluteLayer(int32_t) { return {}; }
int32_t KXAnimation::animationAbsoluteLayerFromXMLAnimationAbsoluteLayerString(const std::string&) { return 0; }
