/*
 * Builds picture-show settings from the dictionary kept in the user defaults and narrows which key
 * event may end the show. A missing or unreadable dictionary leads to fresh settings, so the
 * caller gets an object either way.
 */
#include "deckcore/library/KXPictureshowAttributes.h"

#include "deckcore/model/KXTransition.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Event.h"

QUOR_DEFINE_CLASS(KXPictureshowAttributes, "KXPictureshowAttributes")

plat::Ref<KXPictureshowAttributes> KXPictureshowAttributes::defaultPictureshowAttributes()
{
    auto made = plat::make<KXPictureshowAttributes>();
    const plat::Value stored
        = plat::UserDefaults::standardUserDefaults()->objectForKey(KXPictureshowAttributesKeyString);
    if (!stored.isDictionary()) return made;
    // Loaded into picture-show settings whatever class name the dictionary carries: the answers
    // above belong to the picture show, not to the stored form.
    try {
        loadExtraDictionaryRepresentation(made.get(), stored);
    } catch (const plat::Exception& e) {
        plat::log(plat::format("Stored picture show settings could not be read: %@", { e.reason() }));
        // A load that threw may already have filled some settings, so the half-loaded object is
        // dropped for a new one.
        return plat::make<KXPictureshowAttributes>();
    }
    return made;
}

bool KXPictureshowAttributes::useKeystrokeOnExitCard(plat::Event* event) const
{
    // The base is asked last, so its flag counts only for a key-down of Escape.
    return event && event->type() == plat::EventType::KeyDown && event->keyCode() == KXPictureshowExitKeyCode
        && KXSlideshowAttributes::useKeystrokeOnExitCard(event);
}
