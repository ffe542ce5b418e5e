// Presentation settings read from the user defaults and from stacks: property-list bytes as files
// give them, read as slideshow settings (the "KXSlideshowAttributesKeyString" entry and a
// slideshow action's attributes). Any value gives settings without raising: flags off or read
// from numbers, a duration that is a finite number of at least 0, a transition; and the settings
// store again into a form that reads back the same.
#include "deckcore/player/KXSlideshowAttributes.h"
#include "deckcore/transition/KXTransition.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cmath>

namespace {

void checkSlideshowAttributes(const plat::Value& stored)
{
    plat::Ref<KXSlideshowAttributes> attributes = KXSlideshowAttributes::attributesFromValue(stored);
    if (!attributes) {
        if (stored.isDictionary()) fuzz::fail("a stored dictionary made no slideshow settings");
        return;
    }
    const double seconds = attributes->durationBetweenSlides();
    if (!std::isfinite(seconds) || seconds < 0) fuzz::fail("slideshow settings read a duration that is no time");
    if (!attributes->transition()) fuzz::fail("slideshow settings have no transition");
    plat::Value written = extraDictionaryRepresentation(attributes.get());
    if (!written.isDictionary()) fuzz::fail("slideshow settings cannot be stored");
    plat::Value writtenAgain
        = extraDictionaryRepresentation(KXSlideshowAttributes::attributesWithDictionary(written).get());
    if (!fuzz::sameValue(written, writtenAgain))
        fuzz::failValues("slideshow settings changed in a round trip", written, writtenAgain);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::Value stored = plat::PropertyList::read(fuzz::bytes(data, size));
    plat::AutoreleasePool pool;
    checkSlideshowAttributes(stored);
    return 0;
}
