#include "deckcore/model/KXButtonObject.h"

// The button's exchange element and web form come with the exchange work; until then a button
// writes and reads the card-object form alone.

void KXButtonObject::storeLocalPropertiesInXMLElementRepresentation(KXXMLElement&, plat::Object*) { }

void KXButtonObject::importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement&, plat::Object*) { }

plat::Value KXButtonObject::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    return KXSystemSquareButton::HTML5DictionaryRepresentationInContext(context);
}
