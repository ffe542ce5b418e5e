// The shadow in the shared part: "shadow" with "enabled", "angle" (degrees), "distance", "blur".
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/util/coding/KXExchangeValues.h"

#include <algorithm>
#include <numbers>

void KXShadowedObject::storeSharedPropertiesInXMLElementRepresentation(KXXMLElement& element, plat::Object* context)
{
    KXConcreteCardObject::storeSharedPropertiesInXMLElementRepresentation(element, context);
    KXXMLElement shadow { "shadow", {}, {} };
    shadow.setAttribute("enabled", KXExchangeFlag(isShadowEnabled()));
    // The angle is held in radians and written in degrees with one decimal, so pi / 4 becomes
    // "45.0" and anything finer than a tenth of a degree is lost on the way back.
    shadow.setAttribute("angle", KXExchangeFormat("%.1f", double(quorShadowAngle()) * 180 / std::numbers::pi));
    shadow.setAttribute("distance", KXExchangeFormat("%.1f", quorShadowDistance()));
    shadow.setAttribute("blur", KXExchangeFormat("%.1f", quorShadowBlurRadius()));
    element.children.push_back(std::move(shadow));
}

void KXShadowedObject::importSharedPropertiesFromXMLElementRepresentation(
    const KXXMLElement& element, plat::Object* context)
{
    KXConcreteCardObject::importSharedPropertiesFromXMLElementRepresentation(element, context);
    static const KXXMLElement none { "shadow", {}, {} };
    const KXXMLElement* found = element.firstChild("shadow");
    // Without a "shadow" child the empty element stands in, so the setters below still run, with
    // what the readers make of absent attributes.
    const KXXMLElement& shadow = found ? *found : none;
    setQuorShadowEnabled(KXExchangeBoolValue(shadow.attribute("enabled")));
    // Clamped as a double before the narrowing to float; 36000 degrees is a hundred full turns.
    const double degrees = std::clamp(KXExchangeNumber(shadow.attribute("angle")), -36000.0, 36000.0);
    setQuorShadowAngle(float(degrees * std::numbers::pi / 180));
    // Angle and distance are both folded into the one offset, so this call starts from the offset
    // the angle setter has just left.
    setQuorShadowDistance(float(std::clamp(KXExchangeNumber(shadow.attribute("distance")), -1e5, 1e5)));
    setQuorShadowBlurRadius(float(std::clamp(KXExchangeNumber(shadow.attribute("blur")), 0.0, 1e5)));
}
