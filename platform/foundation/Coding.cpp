/*
 * Defines the protocol behind the Coding interface under the name "NSCoding".
 */
#include "platform/foundation/Coding.h"

namespace plat {

QUOR_DEFINE_PROTOCOL(Coding, "NSCoding")

} // namespace plat
