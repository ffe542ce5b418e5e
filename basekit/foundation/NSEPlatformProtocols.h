// Descriptors of the platform's own interfaces that Basekit's classes adopt or build on. They
// carry the platform's names, so a descriptor of the same name made elsewhere is equal to them.
#pragma once

#include "platform/runtime/Protocol.h"

const plat::Protocol& NSECopyingProtocol(); // "NSCopying"
const plat::Protocol& NSEMutableCopyingProtocol(); // "NSMutableCopying"
const plat::Protocol& NSEFastEnumerationProtocol(); // "NSFastEnumeration"
