// What a user object (a stack, card or card object) can tell about where it stands: its stack
// and card, the document it belongs to, and the generator that keeps its name unique. The node
// layer reads the stack (copies keep the identifiers of its cards); the object model implements
// the interface.
#pragma once

#include "platform/runtime/Protocol.h"

class KXNode;
class KXUniqueNameGenerator;
namespace plat {
class Object;
}

class KXUserObjectSupport {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXUserObjectSupport() = default;
    // The stack of the object (a stack answers itself), or null while it stands on none.
    virtual KXNode* stack() = 0;
    // The card the object lies on (a card answers itself), or null.
    virtual KXNode* card() = 0;
    // The document of the object's tree (its support when that is a document), or null.
    virtual plat::Object* document() = 0;
    // What makes names unique among the object's siblings; null where names are not made unique.
    virtual KXUniqueNameGenerator* uniqueNameGenerator() = 0;
};
