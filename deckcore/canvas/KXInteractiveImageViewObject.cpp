/*
 * Registers the image view item's class under its runtime name.
 */
#include "deckcore/canvas/KXInteractiveImageViewObject.h"

QUOR_DEFINE_CLASS(KXInteractiveImageViewObject, "KXInteractiveImageViewObject")
