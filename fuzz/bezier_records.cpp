// The binary stored form of bezier paths (28-byte element records), read both ways the system
// reads it: into a bezier path and into a graphics path. Any bytes are read without harm; the
// records written for what was read read back into a path that writes the same records.
#include "deckcore/util/geometry/NSBezierPath+KXBinarySerialization.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    plat::Data records(data, size);

    plat::Data written = quorDataForBinaryStoring(*quorBezierPathWithBinaryStoredData(records));
    plat::Data writtenAgain = quorDataForBinaryStoring(*quorBezierPathWithBinaryStoredData(written));
    if (!(written == writtenAgain))
        fuzz::failValues(
            "bezier path records changed in a round trip", plat::Value(written), plat::Value(writtenAgain));

    plat::Ref<plat::Path> graphicsPath = CGQuorPathCreateFromBinaryStoredData(records);
    if (!graphicsPath) return 0;
    plat::Data fromGraphics = quorDataForBinaryStoringOfCGPath(*graphicsPath);
    plat::Ref<plat::Path> graphicsAgain = CGQuorPathCreateFromBinaryStoredData(fromGraphics);
    if (!graphicsAgain) fuzz::fail("records written for a graphics path give no graphics path");
    plat::Data fromGraphicsAgain = quorDataForBinaryStoringOfCGPath(*graphicsAgain);
    if (!(fromGraphics == fromGraphicsAgain))
        fuzz::failValues(
            "graphics path records changed in a round trip", plat::Value(fromGraphics), plat::Value(fromGraphicsAgain));
    return 0;
}
