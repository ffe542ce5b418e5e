/*
 * Draws the panel that stands in for camera video: a filled box with two outlines, an icon and a
 * label telling the camera's state. Renderers are shared by device through a table of bare
 * pointers, which the factory fills and the destructor clears. Label and icon are chosen anew at
 * each draw from the state of the camera and the device lists, so a changed state shows with the
 * next redraw.
 */
#include "deckcore/video/KXVideoCaptureDevicePlaceholderRenderer.h"

#include "basekit/capture/QTCaptureDevice+QTECaptureDevice.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXSystem.h"
#include "deckcore/video/KXCaptureDeviceList.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/media/Capture.h"
#include "platform/text/FontManager.h"
#include "platform/text/TextLayout.h"

#include <algorithm>
#include <map>

QUOR_DEFINE_CLASS(KXVideoCaptureDevicePlaceholderRenderer, "KXVideoCaptureDevicePlaceholderRenderer")

namespace {

// Live renderers by device (the null device too); a renderer leaves when it goes.
std::map<const plat::CaptureDevice*, KXVideoCaptureDevicePlaceholderRenderer*>& rendererTable()
{
    // Never destroyed, so a renderer released while the process exits can still look itself up
    // here.
    static auto* table = new std::map<const plat::CaptureDevice*, KXVideoCaptureDevicePlaceholderRenderer*>;
    return *table;
}

std::string localized(const std::string& key) { return DeckcoreID::localizedStringFromTable(key, "Deckcore"); }

plat::Ref<plat::PlatformImage> icon(const std::string& name)
{
    // Read once: the icons never change while the program runs.
    static auto* icons = new std::map<std::string, plat::Ref<plat::PlatformImage>>;
    auto found = icons->find(name);
    if (found != icons->end()) return found->second;
    auto image = DeckcoreID::imageNamed(name);
    (*icons)[name] = image;
    return image;
}

// The device must not be null; the factory tests that first.
bool videoCaptureDevicePlaceholderRendererHasVideo(const plat::CaptureDevice* device)
{
    return device->hasMediaType(plat::CaptureMediaTypeVideo) || device->hasMediaType(plat::CaptureMediaTypeMuxed);
}

} // namespace

plat::Ref<KXVideoCaptureDevicePlaceholderRenderer>
KXVideoCaptureDevicePlaceholderRenderer::placeholderRendererForVideoCaptureDevice(plat::CaptureDevice* device)
{
    QUOR_ASSERT_MAIN_THREAD("KXVideoCaptureDevicePlaceholderRenderer");
    if (device && !videoCaptureDevicePlaceholderRendererHasVideo(device)) return nullptr;
    auto& table = rendererTable();
    auto found = table.find(device);
    // The caller shares the renderer already alive for this device; null is a key like the others
    // and stands for no camera.
    if (found != table.end()) return plat::Ref<KXVideoCaptureDevicePlaceholderRenderer>(found->second);
    auto renderer = plat::make<KXVideoCaptureDevicePlaceholderRenderer>(device);
    // The table does not retain: the renderer lives as long as its users hold it, and its
    // destructor removes the entry.
    table[device] = renderer.get();
    return renderer;
}

KXVideoCaptureDevicePlaceholderRenderer::KXVideoCaptureDevicePlaceholderRenderer(plat::CaptureDevice* device)
    : videoCaptureDevice_(device)
{
}

KXVideoCaptureDevicePlaceholderRenderer::~KXVideoCaptureDevicePlaceholderRenderer()
{
    auto& table = rendererTable();
    auto found = table.find(videoCaptureDevice_.get());
    // The entry goes only if it is this very object, so a renderer made outside the factory cannot
    // remove the shared one for its device.
    if (found != table.end() && found->second == this) table.erase(found);
}

KXCaptureDeviceList* KXVideoCaptureDevicePlaceholderRenderer::captureVideoDeviceList()
{
    if (!captureVideoDeviceList_)
        captureVideoDeviceList_ = KXCaptureDeviceList::captureDeviceListForMediaType(plat::CaptureMediaTypeVideo);
    return captureVideoDeviceList_.get();
}

void KXVideoCaptureDevicePlaceholderRenderer::KXVideoCaptureDevicePlaceholderRenderer_getPlaceholderLabelIcon(
    std::string* label, plat::Ref<plat::PlatformImage>* iconOut)
{
    // These defaults stand for the branches below that set nothing; the in-use branches change
    // only the text and keep this icon.
    const char* text = "Live Video";
    const char* iconName = "LiveObjectIcon";
    plat::CaptureDevice* device = videoCaptureDevice_.get();
    auto noDevicesOf = [](const char* type) { return plat::CaptureDevice::inputDevices(type).empty(); };
    // The order of the tests matters: a camera that is both in use elsewhere and suspended is
    // reported as in use, because that test precedes the one for the suspended state.
    if (!KXSystem::sharedSystem()->isQTKitCapturingAvailable()) {
        // "Live Video" with its icon.
    } else if (!device && captureVideoDeviceList()->captureDeviceCount() == 0
        && noDevicesOf(plat::CaptureMediaTypeMuxed)) {
        text = "No Camera";
        iconName = "LiveObjectCameraOffIcon";
    } else if (device && QTECaptureDeviceIsInUseByAnotherApplication(device)) {
        text = "Camera is In Use";
    } else if (!device && noDevicesOf(plat::CaptureMediaTypeVideo) && noDevicesOf(plat::CaptureMediaTypeMuxed)) {
        // Reached without a device when the shared list still counts a camera but the platform
        // offers none. With a list count of 1 and no video or muxed inputs, the first test for a
        // missing device fails on the count and this one holds.
        text = "Camera is In Use";
    } else if (!device || (device->isConnected() && !device->isSuspended())) {
        // "Live Video".
    } else {
        // What remains is a device that is disconnected or suspended.
        text = "Camera Off";
        iconName = "LiveObjectCameraOffIcon";
    }
    // The English text is the lookup key; either output may be null if the caller does not want
    // it.
    if (label) *label = localized(text);
    if (iconOut) *iconOut = icon(iconName);
}

// The first rectangle is ignored: the whole panel is drawn each time, laid out in and clipped to
// the bounds.
void KXVideoCaptureDevicePlaceholderRenderer::drawRectWithBounds(plat::Rect, plat::Rect bounds)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context) return;
    const double x = bounds.origin.x, y = bounds.origin.y, w = bounds.size.width, h = bounds.size.height;
    context->saveGState();
    context->clipToRect(bounds);
    const auto& fill = KXVideoCaptureDevicePlaceholderColors::fill;
    context->setRGBFillColor(fill[0], fill[1], fill[2], fill[3]);
    context->fillRect(bounds);
    const plat::Rect frame { { x, y }, { w - 0.5, h - 0.5 } };
    const auto& outer = KXVideoCaptureDevicePlaceholderColors::outerStroke;
    const auto& inner = KXVideoCaptureDevicePlaceholderColors::innerStroke;
    context->setRGBStrokeColor(outer[0], outer[1], outer[2], outer[3]);
    context->strokeRect(frame);
    context->setRGBStrokeColor(inner[0], inner[1], inner[2], inner[3]);
    // One unit inside the outer outline on each side: for a width of 100 the outer runs from 0 to
    // 99.5 and the inner from 1 to 98.5.
    context->strokeRect({ { x + 1, y + 1 }, { w - 0.5 - 2, h - 0.5 - 2 } });

    std::string label;
    plat::Ref<plat::PlatformImage> image;
    KXVideoCaptureDevicePlaceholderRenderer_getPlaceholderLabelIcon(&label, &image);
    plat::Ref<plat::Font> font = plat::FontManager::shared().boldSystemFontOfSize(plat::FontManager::systemFontSize());
    plat::Size labelSize = !label.empty() && font ? plat::sizeOfTextLaidOut(label, *font, 0, false) : plat::Size {};
    plat::Size iconSize = image ? image->size() : plat::Size {};
    // Centres icon and label as one block with 10 between them. For a height of 200, an icon of 64
    // and a label of 16, the margin is (200 - 90) / 2 = 55: the label covers 55 to 71 and the icon
    // 81 to 145 along y.
    double margin = (h - (iconSize.height + labelSize.height + 10)) / 2;
    // Bounds too low for the block would give a negative margin and push the icon past the edge.
    if (!(margin > 0)) margin = 0;
    if (image) {
        // An icon wider than the bounds starts at the left edge and loses its right part to the
        // clip.
        double iconX = w <= iconSize.width ? x : x + (w - iconSize.width) / 2;
        image->drawInRect(*context, { { iconX, y + h - (iconSize.height + margin) }, iconSize });
    }
    if (!label.empty() && font) {
        // The label is laid out top-down; in a flipped context turn the pair back upright.
        if (plat::currentGraphicsContextIsFlipped()) {
            context->concatCTM(plat::AffineTransform { 1, 0, 0, -1, 0, 2 * y + h });
            // The y axis is now mirrored within the bounds, so the offset is counted from the
            // other end: 200 - (55 + 16) = 129 lands on the same 55 to 71.
            margin = h - (margin + labelSize.height);
        }
        double labelX = w <= labelSize.width ? x : x + (w - labelSize.width) / 2;
        // The recomputed margin is negative when the label is taller than the bounds; the label
        // then starts at the edge.
        double labelY = std::max(y, y + margin);
        static constexpr double white[4] = { 1, 1, 1, 1 };
        // A little room so that the last glyph is not clipped by rounding.
        plat::drawTextLaidOut(
            *context, label, *font, { { labelX, labelY }, { labelSize.width + 1, labelSize.height } }, white);
    }
    // Also undoes the clip and the mirrored axis, so the caller's context comes back as it was.
    context->restoreGState();
}
