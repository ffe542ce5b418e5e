// Window extensions NSWindow(NSEWindowPartial): the colour space of the display that shows a
// window, and a copy of part of a window's content as an image.
//
// Colour spaces, platform colour spaces and display profiles are all plat::ColorSpace here (a
// profile is the space it defines, its bytes copyICCData()), so the three answers of
// NSEWindowGetDisplayColorSpace are the same kind of object.
#pragma once

#include "basekit/foundation/NSELoading.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/Image.h"
#include "platform/ui/Window.h"

// NSEWindow_getDisplayColorSpace:CGColorSpace:colorSyncProfile: — fills any of the three (each
// may be null); nothing is filled when neither a screen colour space nor a display profile is
// found. `appKitVersion` chooses the path as the platform version would (tests pass older ones).
void NSEWindowGetDisplayColorSpace(const plat::Window& window, plat::Ref<plat::ColorSpace>* colorSpace,
    plat::Ref<plat::ColorSpace>* cgColorSpace, plat::Ref<plat::ColorSpace>* profile,
    double appKitVersion = NSEAppKitVersionNumber);
plat::Ref<plat::ColorSpace> NSEWindowDisplayColorSpace(const plat::Window& window);
plat::Ref<plat::ColorSpace> NSEWindowDisplayCGColorSpace(const plat::Window& window);
plat::Ref<plat::ColorSpace> NSEWindowDisplayColorSyncProfile(const plat::Window& window);
// NSEWindow_colorSyncProfileForColorSpace:withCGColorSpace: — the profile of `space` (the space
// itself when it has profile bytes), else one made from `cgSpace`'s bytes; null without bytes.
plat::Ref<plat::ColorSpace> NSEWindowColorSyncProfileForColorSpace(
    const plat::ColorSpace* space, const plat::ColorSpace* cgSpace);

// NSE_copyImageFromRect: — that part of the window's content (base coordinates) as it is in the
// backing store; null for an empty rectangle or when nothing can be copied.
plat::Ref<plat::Image> NSEWindowCopyImageFromRect(const plat::Window& window, plat::Rect rect);
