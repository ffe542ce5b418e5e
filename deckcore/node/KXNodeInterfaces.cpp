/*
 * Defines the runtime protocol objects of the node interfaces, linking each one to the protocols
 * it extends, if it has them.
 */
#include "deckcore/node/KXNodeInterfaces.h"

// The trailing protocol pointers mirror the C++ base classes in the header, so both must change
// together.
QUOR_DEFINE_PROTOCOL(KXNodeContainerChildrenAttribute, "KXNodeContainerChildrenAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXNodeParentAttribute, "KXNodeParentAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXNodeSupportAttribute, "KXNodeSupportAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXNodeChild, "KXNodeChild", &KXNodeParentAttribute::protocol(), &KXNodeSupportAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXNodeContainer, "KXNodeContainer", &KXNodeContainerChildrenAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXNodeAttributes, "KXNodeAttributes", &KXAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXImplementationAssociating, "KXImplementationAssociating")
