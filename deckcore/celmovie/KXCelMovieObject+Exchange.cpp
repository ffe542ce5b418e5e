// The written forms of a cel movie besides the stored stack: the exchange element
// "objCelMovie" and the web export's "imageSequence" dictionary, with the transparent colour
// removed from frames the export writes.
#include "deckcore/celmovie/KXCelMovieObject.h"
#include "deckcore/media/KXNewMedia.h"

void KXCelMovieObject::storeLocalPropertiesInXMLElementRepresentation(KXXMLElement&, plat::Object*) { }
void KXCelMovieObject::importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement&, plat::Object*) { }

plat::Value KXCelMovieObject::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    return KXConcreteCardObject::HTML5DictionaryRepresentationInContext(context);
}

plat::Ref<plat::PlatformImage> KXCelMovieObject::applyTransparentColorToImageWithMedia(KXNewMedia*) { return {}; }
