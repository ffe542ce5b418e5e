/*
 * Keeps a resized text object tall enough for its text. Both resizing overrides let the generic
 * adaptor settle a size first, then hand the requested and the settled size to one shared step
 * that measures the text. Adaptors come from a factory registered with the class, which answers
 * null for nodes that are not text objects.
 */
#include "deckcore/text/KXTextObjectGeometryBehaviorAdaptor.h"

#include "deckcore/text/KXTextObject.h"
#include "deckcore/util/geometry/KXGeometryText.h"

#include <algorithm>
#include <cmath>

QUOR_DEFINE_CLASS(KXTextObjectGeometryBehaviorAdaptor, "KXTextObjectGeometryBehaviorAdaptor", [](plat::Class& c) {
    KXRegisterQuorImplementationFactory(c, &KXTextObjectGeometryBehaviorAdaptor::quorImplementationWithNodeUnit);
})

plat::Ref<KXTextObjectGeometryBehaviorAdaptor> KXTextObjectGeometryBehaviorAdaptor::adaptorWithTextObject(
    KXNode* object)
{
    if (!plat::objectCast<KXTextObject>(object)) return {};
    return makeAdaptorWithQuorObject<KXTextObjectGeometryBehaviorAdaptor>(object);
}

plat::Ref<plat::Object> KXTextObjectGeometryBehaviorAdaptor::quorImplementationWithNodeUnit(KXNode* node, plat::Object*)
{
    return adaptorWithTextObject(node);
}

plat::Size KXTextObjectGeometryBehaviorAdaptor::adaptResizingProportionallyTo(plat::Size size, Context context) const
{
    return KXTextObjectGeometryBehaviorAdaptor_adaptResizingTo(
        size, KXGenericGeometryBehaviorAdaptor::adaptResizingProportionallyTo(size, context), context);
}

plat::Size KXTextObjectGeometryBehaviorAdaptor::adaptResizingUnproportionallyTo(
    plat::Size size, bool canResizeHorizontally, bool canResizeVertically, Context context) const
{
    return KXTextObjectGeometryBehaviorAdaptor_adaptResizingTo(size,
        KXGenericGeometryBehaviorAdaptor::adaptResizingUnproportionallyTo(
            size, canResizeHorizontally, canResizeVertically, context),
        context);
}

plat::Size KXTextObjectGeometryBehaviorAdaptor::KXTextObjectGeometryBehaviorAdaptor_adaptResizingTo(
    plat::Size requested, plat::Size preadapted, Context) const
{
    auto* object = plat::objectCast<KXTextObject>(quorObject());
    KXTextObjectData* data = object ? object->textObjectNodeData() : nullptr;
    // The generic result stands while the object is sizing itself, or once the user has chosen a
    // height.
    if (!data || data->isAutosizing() || data->heightSetByUser()) return preadapted;

    float minimumWidth = float(KXSizeFromString(object->quorSizeMinValue()).width);
    // A NaN as the first argument of std::max would be returned unchanged, and infinity would win
    // over every width, so both become 0.
    if (!std::isfinite(minimumWidth)) minimumWidth = 0;
    // The text is measured at the requested size's container width, not the settled one, and never
    // below the minimum.
    const float width = std::max(minimumWidth, KXTextObject::widthOfTextContainerForTextObjectWithSize(requested));
    const plat::Size needed = KXCoreText::quorSizeForTextWithWidthFixedWidth(object->text(), width, true);
    // With a settled height of 40, text needing 65 gives 65 and text needing 30 gives 40. The
    // measured width replaces the settled one in both cases.
    return { float(needed.width), std::max(float(preadapted.height), float(needed.height)) };
}
