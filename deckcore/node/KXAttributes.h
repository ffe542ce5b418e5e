// The root of attribute groups and the attribute families that several groups share.
//
// An attribute group adopts `KXAttributes` (which adopts `QuorInterface`) and the attribute
// interfaces it covers; observers of a group's attributes register with the group's
// `attributeObservingController`. The families are markers that attributes adopt so that an
// observer can ask for "every geometry attribute" or "everything that affects drawing":
//
//   KXAttribute <- KXUndoableAttribute <- KXVisualAttribute <- KXGeometryAttribute
//
// C++ interface classes derive virtually from the interfaces they adopt, so that one
// implementation class can serve several groups that share attributes.
#pragma once

#include "deckcore/node/KXAttribute.h"

class KXAttributeObserving;

class KXAttributes : public virtual QuorInterface {
public:
    QUOR_PROTOCOL_DECL()
    // The object with which observers of these attributes register (a node answers itself).
    virtual KXAttributeObserving* attributeObservingController() = 0;
};

// Changes of these attributes go through the undo manager.
class KXUndoableAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// Changes of these attributes change what the object looks like.
class KXVisualAttribute : public virtual KXUndoableAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// Size, position, rotation and the like.
class KXGeometryAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
