// The limit lookup that every object has: its own limit operation, else the constraints table.
#pragma once

#include "deckcore/node/KXValueConstraints.h"

// The limit `limitName` ("Min", "Max") of the attribute whose getter is `attributeGetter`
// (for "quorSize" and "Max": the receiver's operation "quorSizeMaxValue" when it has one, else the
// table's "quorSizeMaxValue", else its "KXDefaultMaxValue"). `constraints` defaults to the shared
// table. Null when nothing answers.
plat::Value quorConstraintValueForAttribute(plat::Object* receiver, const std::string& limitName,
    const std::string& attributeGetter, const KXValueConstraints* constraints = nullptr);
