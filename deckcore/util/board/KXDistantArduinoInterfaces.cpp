/*
 * Ties each of the three interface classes to the name its descriptor carries.
 */
#include "deckcore/util/board/KXDistantArduinoInterfaces.h"

QUOR_DEFINE_PROTOCOL(KXDistantArduinoDeviceObserver, "KXDistantArduinoDeviceObserver")
QUOR_DEFINE_PROTOCOL(KXDistantArduinoDeviceInterface, "KXDistantArduinoDevice")
QUOR_DEFINE_PROTOCOL(PinhostInterface, "Pinhost")
