/*
 * Defines the two deep-copying protocol descriptors, each adopting the matching platform copying
 * protocol.
 */
#include "basekit/foundation/NSEDeepCopying.h"

#include "basekit/foundation/NSEPlatformProtocols.h"

QUOR_DEFINE_PROTOCOL(NSEDeepCopying, "NSEDeepCopying", &NSECopyingProtocol())
QUOR_DEFINE_PROTOCOL(NSEDeepMutableCopying, "NSEDeepMutableCopying", &NSEMutableCopyingProtocol())
