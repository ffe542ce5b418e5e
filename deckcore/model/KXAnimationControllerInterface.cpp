/*
 * Defines the protocol record by which the controller interface is queried.
 */
#include "deckcore/model/KXAnimationControllerInterface.h"

QUOR_DEFINE_PROTOCOL(KXAnimationControllerInterface, "KXAnimationControllerInterface")
