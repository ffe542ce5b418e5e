#include "deckcore/player/KXApplicationServices.h"

#include "platform/runtime/Class.h"
#include "platform/ui/DocumentController.h"

QUOR_DEFINE_PROTOCOL(KXApplicationServices, "KXApplicationServices", &KXDocumentApplication::protocol())

KXApplicationServices* KXApplicationServices::shared()
{
    return plat::query<KXApplicationServices>(plat::DocumentController::sharedDocumentController());
}

plat::Ref<plat::Object> KXApplicationServices::makePlain()
{
    // The application's own class, by name: the application is built above the player.
    const plat::Class* cls = plat::Class::named("KXApplicationController");
    return cls ? cls->make() : nullptr;
}
