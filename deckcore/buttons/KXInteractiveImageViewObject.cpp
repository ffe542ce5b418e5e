/*
 * Registers the class with the runtime; its event handling is inherited.
 */
#include "deckcore/buttons/KXInteractiveImageViewObject.h"

QUOR_DEFINE_CLASS(KXInteractiveImageViewObject, "KXInteractiveImageViewObject")
