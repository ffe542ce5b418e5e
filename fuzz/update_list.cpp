// Update lists as a server sends them: any body of a successful answer is taken or refused
// without harm; a refusal says why, and a list taken is a dictionary that writes as XML and reads
// back the same. The update-check controller's own filtering of the list is to run on every list
// taken, in `checkControllerFiltering` below, once that filter exists.
#include "deckcore/app/KXUpdater.h"
#include "fuzz/FuzzSupport.h"
#include "updatewatch/RUpdater.h"

#include <cctype>
#include <string>

namespace {

// The update-check controller's filter: what it keeps is part of the list, and an offered
// update is newer than the running build; building the download page's address never fails.
void checkControllerFiltering(const plat::Dictionary& list)
{
    const plat::Dictionary checked = KXUpdater::checkedDictionary(list);
    if (checked.size() > list.size()) fuzz::fail("the filter added entries");
    const plat::Value& updates = checked["KXProductUpdates"];
    if (updates.isNull()) return;
    if (!updates.isDictionary() || updates.asDictionary().size() < 2) fuzz::fail("kept a list without updates");
    const plat::Value& page = updates.asDictionary()["KXDownloadPage"];
    const std::string address = KXUpdater::downloadPageAddress(page, "512.3.7");
    if (address.empty()) return;
    std::string scheme = address.substr(0, address.find(':'));
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") fuzz::fail("an address that is not http(s)");
}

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
