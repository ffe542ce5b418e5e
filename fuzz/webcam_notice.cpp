// The webcam database service's answers as the webcam renderer register takes them: user info
// from another process (any bytes, read as the distributed centre reads a signal), handed to the
// register as a "valid" or an "invalid" answer. Nothing is refused with harm; a camera is valid
// only with a page of some area and a picture region of some area, kept from the page's bottom
// left; an invalid answer always leaves the camera invalid.
//
// Input: one byte (even: the valid answer, odd: the invalid one), then the user-info bytes.
#include "deckcore/media/KXWebCamRendererRegister.h"
#include "deckcore/util/errors/KXError.h"
#include "fuzz/FuzzSupport.h"
#include "platform/ipc/DistributedNotificationCenter.h"

namespace {

size_t presented = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const bool valid = data[0] % 2 == 0;
    auto notice
        = plat::decodeDistributedPayload(valid ? WCDPWebCamIsValidNotification : WCDPWebCamIsInvalidNotification, "cam",
            fuzz::bytes(data + 1, size - 1));
    if (!notice) return 0;
    KXSetErrorPresenter([](KXError*) { ++presented; });
    auto reg = plat::make<KXWebCamRendererRegister>();
    if (valid)
        reg->webCamClipInfoValidatingComplete(*notice);
    else
        reg->webCamClipInfoValidatingFailed(*notice);
    const KXWebCamValidity state = reg->validityStateForWebCamWithID("cam");
    if (!valid) {
        if (state != KXWebCamValidityInvalid) fuzz::fail("an invalid answer left the camera other than invalid");
        return 0;
    }
    if (state == KXWebCamValidityUndetermined) fuzz::fail("an answer left the camera undetermined");
    if (state == KXWebCamValidityInvalid) return 0;
    const plat::Size page = reg->pageSizeForWebCamWithID("cam");
    const plat::Rect clip = reg->clipRectForWebCamWithID("cam");
    if (!(page.width > 0) || !(page.height > 0) || !(clip.size.width > 0) || !(clip.size.height > 0))
        fuzz::fail("a camera without a usable page or region was taken as valid");
    return 0;
}
