#include "deckcore/celmovie/KXGIFMovieObject.h"

#include "deckcore/celmovie/KXGIFMovieNodeUnit.h"
#include "deckcore/media/KXNewMedia.h"

QUOR_DEFINE_CLASS(KXGIFMovieObject, "KXGIFMovieObject", [](plat::Class& c) { c.adopt(KXMediaObject::protocol()); })

plat::Ref<KXGIFMovieObject> KXGIFMovieObject::initWithMedia(KXNewMedia*) { return {}; }
bool KXGIFMovieObject::initWithMediaError(KXNewMedia*, plat::Error*) { return false; }
plat::Dictionary KXGIFMovieObject::defaultUnitClassNames() const { return KXCelMovieObject::defaultUnitClassNames(); }
KXGIFMovieNodeUnit* KXGIFMovieObject::gifMovieUnit() const { return nullptr; }
plat::Size KXGIFMovieObject::defaultSize() const { return {}; }
void KXGIFMovieObject::storeLocalPropertiesInXMLElementRepresentation(KXXMLElement&, plat::Object*) { }
void KXGIFMovieObject::importLocalPropertiesFromXMLElementRepresentation(const KXXMLElement&, plat::Object*) { }

plat::Value KXGIFMovieObject::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    return KXCelMovieObject::HTML5DictionaryRepresentationInContext(context);
}
