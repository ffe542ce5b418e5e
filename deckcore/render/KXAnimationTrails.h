// Whether an animated object leaves a trail (its earlier drawings are not erased): the
// animation playing it decides, leg by leg. The views ask here before each change of the
// object; the animations install the answer when the library loads.
#pragma once

#include <optional>

class KXNode;

// Nothing when no animation plays the object.
using KXAnimationTrailQuery = std::optional<bool> (*)(KXNode* object);

void KXSetAnimationTrailQuery(KXAnimationTrailQuery query);
// Nothing without an installed answer.
std::optional<bool> KXAnimatedObjectLeavesTrail(KXNode* object);
