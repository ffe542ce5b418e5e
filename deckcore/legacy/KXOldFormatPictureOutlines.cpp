// The import's picture decoder (platform/legacy) traces the outline of each graphic item's mask
// with the core's one-bit tracer, which it cannot reach from below: the tracer is handed to it
// when the library loads.
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "platform/legacy/KXOldFormatGraphicsImport.h"

namespace {

[[maybe_unused]] const bool installed = [] {
    plat::KXOldFormatGraphicsImport::setOneBitMaskTracer(quorBezierPathFromOneBitMask);
    return true;
}();

} // namespace
