/*
 * Reads and changes the drop shadow of a card object, which lives in its node data. The plain
 * accessors go straight to that data. The undoable setters first return if nothing would change,
 * then give changeUndoably a step name, the attribute to announce, a closure that restores the old
 * value and one that makes the change. The restoring closure calls the same setter, so an undo
 * takes the same path with the values swapped. Angle, distance and single-axis setters work out a
 * whole offset and leave the rest to setQuorShadowOffset.
 */
#include "deckcore/model/KXShadowedObject.h"

#include "deckcore/util/geometry/KXRelativeTolerance.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"

QUOR_DEFINE_CLASS(KXShadowedObject, "KXShadowedObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXShadowedObject(); });
    c.adopt(KXMutableShadowAttributes::protocol());
    // The getter casts const away because shadow() is not const: the data may have to make the
    // shadow on this read.
    c.key<KXShadowedObject>(
        "shadow", [](const KXShadowedObject& o) { return const_cast<KXShadowedObject&>(o).shadow(); },
        [](KXShadowedObject& o, KXShadow* shadow) {
            // A null value is passed over, so loading one leaves the present shadow in place.
            if (shadow) o.setShadow(shadow);
        });
    c.key<KXShadowedObject>(
        "shadowEnabled", [](const KXShadowedObject& o) { return const_cast<KXShadowedObject&>(o).isShadowEnabled(); },
        [](KXShadowedObject& o, bool enabled) { o.setShadowEnabled(enabled); });
})

namespace {

// Within one part in two thousand of the larger value; near zero within 0.0005.
bool nearlyEqual(float a, float b) { return KXWithinRelativeTolerance<float>(a, b, 0.0005f); }

} // namespace

KXShadow* KXShadowedObject::shadow()
{
    // Null only when there is no shadow data, since the data makes a shadow on first read; the
    // readers below then fall back to zero values.
    KXShadowedObjectData* data = shadowedObjectData();
    return data ? data->shadow() : nullptr;
}

void KXShadowedObject::setShadow(KXShadow* shadow)
{
    if (KXShadowedObjectData* data = shadowedObjectData()) data->setShadow(shadow);
}

bool KXShadowedObject::isShadowEnabled()
{
    KXShadowedObjectData* data = shadowedObjectData();
    return data && data->shadowEnabled();
}

void KXShadowedObject::setShadowEnabled(bool enabled)
{
    if (KXShadowedObjectData* data = shadowedObjectData()) data->setShadowEnabled(enabled);
}

plat::Size KXShadowedObject::quorShadowOffset()
{
    KXShadow* s = shadow();
    return s ? s->shadowOffset() : plat::Size();
}

float KXShadowedObject::quorShadowAngle() { return KXShadow::quorShadowAngleWithShadowOffset(quorShadowOffset()); }

float KXShadowedObject::quorShadowDistance()
{
    return KXShadow::quorShadowDistanceWithShadowOffset(quorShadowOffset());
}

float KXShadowedObject::quorShadowBlurRadius()
{
    KXShadow* s = shadow();
    return s ? float(s->shadowBlurRadius()) : 0;
}

float KXShadowedObject::quorShadowOpacity()
{
    KXShadow* s = shadow();
    return s && s->shadowColor() ? float(s->shadowColor()->alpha()) : 0;
}

void KXShadowedObject::setQuorShadowEnabled(bool enabled)
{
    // Without data isShadowEnabled() gives false, so enabling would pass the first test and record
    // a step that changes nothing; the second test stops that.
    if (enabled == isShadowEnabled() || !shadowedObjectData()) return;
    changeUndoably(
        enabled ? "Enable Shadow" : "Disable Shadow", KXShadowEnabledAttribute::protocol(),
        [this, old = !enabled] { setQuorShadowEnabled(old); }, [this, enabled] { setShadowEnabled(enabled); });
}

void KXShadowedObject::setQuorShadowOpacity(float opacity)
{
    KXShadow* s = shadow();
    // Opacity is compared exactly, unlike the radius and the offset: going from 0.5 to 0.5001 is a
    // change with its own undo step.
    if (!s || opacity == quorShadowOpacity()) return;
    // The changing closure captures the bare pointer, so this reference keeps the shadow alive
    // until changeUndoably returns. The restoring closure holds no shadow and looks up the current
    // one when it runs.
    plat::Ref<KXShadow> keep(s);
    changeUndoably(
        "Change Shadow Opacity", KXShadowOpacityAttribute::protocol(),
        [this, old = quorShadowOpacity()] { setQuorShadowOpacity(old); },
        [s, opacity] {
            // A shadow without a colour stays without one.
            if (plat::Color* color = s->shadowColor()) s->setShadowColor(color->copyWithAlpha(opacity));
        });
}

void KXShadowedObject::setQuorShadowBlurRadius(float radius)
{
    KXShadow* s = shadow();
    // At a radius of 20 the tolerance is about 0.01, so 20.005 is dropped while 20.02 is applied.
    if (!s || nearlyEqual(radius, quorShadowBlurRadius())) return;
    plat::Ref<KXShadow> keep(s);
    changeUndoably(
        "Change Shadow Radius", KXShadowBlurRadiusAttribute::protocol(),
        [this, old = quorShadowBlurRadius()] { setQuorShadowBlurRadius(old); },
        [s, radius] { s->setShadowBlurRadius(radius); });
}

void KXShadowedObject::setQuorShadowOffset(plat::Size offset)
{
    KXShadow* s = shadow();
    const plat::Size current = quorShadowOffset();
    // Both sides must be nearly equal for the call to be dropped. From 4 by 4, a new offset of
    // 4.001 by 5 is applied whole, the tiny change of width included.
    if (!s
        || (nearlyEqual(float(offset.width), float(current.width))
            && nearlyEqual(float(offset.height), float(current.height))))
        return;
    plat::Ref<KXShadow> keep(s);
    changeUndoably(
        "Change Shadow Offset", KXShadowOffsetAttribute::protocol(), [this, current] { setQuorShadowOffset(current); },
        [s, offset] { s->setShadowOffset(offset); });
}

void KXShadowedObject::setQuorHorizontalShadowOffset(float width)
{
    // The other side is taken from the present offset. Without a shadow that is zero, and
    // setQuorShadowOffset then does nothing.
    setQuorShadowOffset({ width, quorShadowOffset().height });
}

void KXShadowedObject::setQuorVerticalShadowOffset(float height)
{
    setQuorShadowOffset({ quorShadowOffset().width, height });
}

void KXShadowedObject::setQuorShadowAngle(float angle)
{
    // The present offset goes in along with the new angle, and the result is recorded and
    // announced as an offset change.
    setQuorShadowOffset(KXShadow::quorShadowOffsetWithShadowAngleCurrentOffset(angle, quorShadowOffset()));
}

void KXShadowedObject::setQuorShadowDistance(float distance)
{
    setQuorShadowOffset(KXShadow::quorShadowOffsetWithShadowDistanceCurrentOffset(distance, quorShadowOffset()));
}

// The blur radius is not used: the rectangle is moved but keeps its size, so a caller that needs
// room for the blur has to add it.
plat::Rect KXShadowedObject::shadowRectForWithOffsetAndBlurRadiusIsFlipped(
    plat::Rect rect, plat::Size offset, float, bool flipped)
{
    rect.origin.x += offset.width;
    rect.origin.y += flipped ? -offset.height : offset.height;
    return rect;
}

std::vector<std::string> KXShadowedObject::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXConcreteCardObject::keysForExtraStoringWithCodingContext(context);
    // The object adds the keys for style coding alone; its node data lists the same two for each
    // storing.
    if (EXIsObjectStyleCoding(context)) keys.insert(keys.end(), { "shadow", "shadowEnabled" });
    return keys;
}

std::vector<std::string> KXShadowedObject::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXConcreteCardObject::keysForExtraLoadingWithCodingContext(context);
    // Unlike storing, loading asks for the keys whatever the context. They arrive through the
    // plain setters, so no undo step is recorded.
    keys.insert(keys.end(), { "shadow", "shadowEnabled" });
    return keys;
}

plat::Dictionary KXShadowedObject::attributeToNotificationMapForCodingOperation(const std::string& operation)
{
    plat::Dictionary map = KXConcreteCardObject::attributeToNotificationMapForCodingOperation(operation);
    if (operation == KXObjectStyleCodingOperation) {
        // A new shadow value can differ in offset, blur and opacity at once, so it is announced as
        // the general shadow attribute; the switch has one of its own.
        map.set("shadow", plat::Value(KXProtocolIdentifier::identifierForProtocol(KXShadowAttribute::protocol())));
        map.set("shadowEnabled",
            plat::Value(KXProtocolIdentifier::identifierForProtocol(KXShadowEnabledAttribute::protocol())));
    }
    return map;
}
