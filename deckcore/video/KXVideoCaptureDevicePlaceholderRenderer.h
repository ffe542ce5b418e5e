// The camera placeholder: a tinted panel with an icon and a label telling why there is no
// picture ("No Camera", "Camera is In Use", "Camera Off") or that live video will show there
// ("Live Video"). The capture view draws it while it has no frame; the live video object's
// placeholder layer draws it too. One renderer per device (and one for no device), shared while
// it lives. Main thread only.
//
//   if (auto renderer = KXVideoCaptureDevicePlaceholderRenderer::placeholderRendererForVideoCaptureDevice(camera))
//       renderer->drawRectWithBounds(dirty, bounds);   // into the current graphics context
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Object.h"

#include <string>

namespace plat {
class CaptureDevice;
class PlatformImage;
}
class KXCaptureDeviceList;

class KXVideoCaptureDevicePlaceholderRenderer : public plat::Object {
    QUOR_OBJECT(KXVideoCaptureDevicePlaceholderRenderer, plat::Object)
public:
    // Null for a device that offers neither video nor muxed media; otherwise the live renderer
    // of the device (or of no device), else a new one.
    static plat::Ref<KXVideoCaptureDevicePlaceholderRenderer> placeholderRendererForVideoCaptureDevice(
        plat::CaptureDevice* device);

    plat::CaptureDevice* videoCaptureDevice() const { return videoCaptureDevice_.get(); }

    // Draws the placeholder over `bounds` into the current graphics context (`rect` is not used).
    void drawRectWithBounds(plat::Rect rect, plat::Rect bounds);

    // The label and the icon for the device's present state (either may be null).
    void KXVideoCaptureDevicePlaceholderRenderer_getPlaceholderLabelIcon(
        std::string* label, plat::Ref<plat::PlatformImage>* icon);

    explicit KXVideoCaptureDevicePlaceholderRenderer(plat::CaptureDevice* device);

protected:
    ~KXVideoCaptureDevicePlaceholderRenderer() override;

private:
    KXCaptureDeviceList* captureVideoDeviceList();

    plat::Ref<plat::CaptureDevice> videoCaptureDevice_;
    plat::Ref<KXCaptureDeviceList> captureVideoDeviceList_;
};

// The panel's colours (calibrated RGB with alpha), for tests and the live video object.
struct KXVideoCaptureDevicePlaceholderColors {
    static constexpr double fill[4] = { 0.25, 0.5, 0.75, 0.25 };
    static constexpr double outerStroke[4] = { 0.25, 0.25, 0.25, 0.25 };
    static constexpr double innerStroke[4] = { 1, 1, 1, 0.25 };
};
