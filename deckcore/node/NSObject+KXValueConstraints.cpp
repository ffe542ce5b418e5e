/*
 * Looks up a limit in up to three places and stops at the first that answers.
 */
#include "deckcore/node/NSObject+KXValueConstraints.h"
#include "platform/runtime/Sel.h"

plat::Value quorConstraintValueForAttribute(plat::Object* receiver, const std::string& limitName,
    const std::string& attributeGetter, const KXValueConstraints* constraints)
{
    const std::string name = attributeGetter + limitName + "Value";
    const plat::Sel selector(name);
    // A receiver that responds is final: even a null value from its operation is returned without
    // asking the table.
    if (receiver && receiver->respondsToSelector(selector)) return receiver->perform(selector);
    if (!constraints) constraints = KXValueConstraints::sharedConstraints();
    plat::Value own = constraints->exactConstraintForKey(name);
    if (!own.isNull()) return own;
    return constraints->exactConstraintForKey("KXDefault" + limitName + "Value");
}
