#include "deckcore/text/KXTextObject.h"

#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/node/KXValueConstraints.h"
#include "deckcore/text/KXTextObjectGeometryBehaviorAdaptor.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>

QUOR_DEFINE_CLASS(
    KXTextObject, "KXTextObject", [](plat::Class& c) { c.method("quorSizeMinValue", &KXTextObject::quorSizeMinValue); })

float KXTextObject::widthOfTextContainerForTextObjectWithSize(plat::Size size) { return std::ceil(float(size.width)); }

plat::Dictionary KXTextObject::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" } };
}

KXCoreText* KXTextObject::text()
{
    KXTextObjectData* data = textObjectNodeData();
    return data ? data->text() : nullptr;
}

std::string KXTextObject::quorSizeMinValue() const
{
    plat::Value value = KXValueConstraints::sharedConstraints()->constraintForKey("KXTextObjectSizeMinValue");
    return value.isString() ? value.asString() : std::string();
}

plat::Object* KXTextObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    if (KXProtocolsEqual(&interface, &KXGeometryBehaviorAdapting::protocol()))
        return plat::autoreleased(KXTextObjectGeometryBehaviorAdaptor::adaptorWithTextObject(this));
    return KXNode::queryNewQuorInterface(interface);
}
