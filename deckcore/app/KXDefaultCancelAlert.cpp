/*
 * Registers the alert class under its name with the runtime.
 */
#include "deckcore/app/KXDefaultCancelAlert.h"

QUOR_DEFINE_CLASS(KXDefaultCancelAlert, "KXDefaultCancelAlert")
