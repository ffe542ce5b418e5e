#include "deckcore/model/KXImageObject.h"

// The picture's exchange children come with the image kind; until then an image object writes
// and reads nothing beyond the card-object form.

void KXImageObject::storeLocalPropertiesInXMLElementRepresentation(KXXMLElement&, plat::Object*) { }
void KXImageObject::importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement&, plat::Object*) { }
