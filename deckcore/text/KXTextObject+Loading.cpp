// Loading a stored text object. A stored text object comes back as a rotatable text-view object
// carrying its UID, text, shadow and character spacing, unless the coding context turns class
// substitution off (the node tree's local copies).
#include "deckcore/node/KXNode.h"
#include "deckcore/text/KXTextObject.h"

plat::Ref<plat::Object> KXTextObject::initWithExtraDictionaryCodingContext(
    const plat::Value& dictionary, const EXCodingContext* context)
{
    // Until the text-view object offers its default object and setters, the text object loads
    // as itself.
    return KXNode::initWithExtraDictionaryCodingContext(dictionary, context);
}
