// The two interfaces of the rendering layer that the node tree needs to know before that layer
// exists: a child that implements KXVisualization is a visual subobject, and adding, moving or
// removing it is also announced as a change of KXVisualSubobjectsAttribute.
#pragma once

#include "deckcore/node/KXAttribute.h"

// The interface of visualizations (their operations belong to the rendering layer).
class KXVisualization {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXVisualization() = default;
};

// The attribute of an object's visual subobjects, announced together with the children.
class KXVisualSubobjectsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
