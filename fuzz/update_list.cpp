// Update lists as a server sends them: any body of a successful answer is taken or refused
// without harm; a refusal says why, and a list taken is a dictionary that writes as XML and reads
// back the same. The update-check controller's own filtering of the list is to run on every list
// taken, in `checkControllerFiltering` below, once that filter exists.
#include "fuzz/FuzzSupport.h"
#include "updatewatch/RUpdater.h"

#include <string>

namespace {

// The update-check controller's filter of the list joins the target here.
void checkControllerFiltering(const plat::Dictionary&) { }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string reason;
    auto list = RUpdater::dictionaryFromBody(200, fuzz::bytes(data, size), &reason);
    if (!list) {
        if (reason.empty()) fuzz::fail("a refused body without a reason");
        return 0;
    }
    if (size == 0 && list->size() != 0) fuzz::fail("an empty body gave entries");
    fuzz::checkPropertyListRoundTrip(plat::Value(*list), plat::PropertyListFormat::XML);
    checkControllerFiltering(*list);
    return 0;
}
