// What the painting-tool tests share: events posted at their own times on a virtual clock (so the
// tracking loop never finds two drags queued at once and airbrush timers interleave as they
// would), pen, mouse and eraser events, a tool view over a white working bitmap, byte helpers
// for comparing the bitmap with Cairo references, and a consumer that keeps the touches a brush
// records.
//
//   painttest::Canvas canvas(640, 480);
//   painttest::TimedEvents events;
//   events.at(0.1, painttest::pen(plat::EventType::LeftMouseDragged, { 110.5, 200.5 }, 0.7));
//   events.at(0.2, painttest::pen(plat::EventType::LeftMouseUp, { 110.5, 200.5 }, 0));
//   canvas.press(tool, painttest::pen(plat::EventType::LeftMouseDown, { 100.5, 200.5 }, 0.6));
#pragma once

#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTToolView.h"
#include "paintkit/paint/BTBrushRandom.h"
#include "paintkit/paint/BTBrushTouch.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"

#include <algorithm>
#include <cairo.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace painttest {

// MARK: Events

inline plat::Ref<plat::Event> mouseEvent(plat::EventType type, plat::Point at, uint64_t flags, int16_t subtype,
    uint64_t device, double pressure, double timestamp = 0)
{
    plat::Event::Fields f;
    f.type = type;
    f.locationInWindow = at;
    f.modifierFlags = flags;
    f.subtype = subtype;
    f.pointingDeviceType = device;
    f.pressure = pressure;
    f.timestamp = timestamp;
    f.clickCount = type == plat::EventType::LeftMouseDown ? 1 : 0;
    return plat::Event::create(f);
}

// A mouse (device type 0; a mouse reports pressure 0 or 1).
inline plat::Ref<plat::Event> mouse(plat::EventType type, plat::Point at, uint64_t flags = 0, double pressure = 0)
{
    return mouseEvent(type, at, flags, plat::EventSubtype::Mouse, plat::PointingDevice::Unknown, pressure);
}
// The point of a stylus.
inline plat::Ref<plat::Event> pen(plat::EventType type, plat::Point at, double pressure, uint64_t flags = 0)
{
    return mouseEvent(type, at, flags, plat::EventSubtype::TabletPoint, plat::PointingDevice::Pen, pressure);
}
// The eraser end of a stylus.
inline plat::Ref<plat::Event> eraser(plat::EventType type, plat::Point at, double pressure, uint64_t flags = 0)
{
    return mouseEvent(type, at, flags, plat::EventSubtype::TabletPoint, plat::PointingDevice::Eraser, pressure);
}

// Time runs on a virtual clock that jumps to the next timer. `at` posts the event at that time
// (seconds after the clock's start), stamped with it, from a one-shot timer in the common modes,
// so the tracking loop a press starts receives each event on its own. Whatever is left when the
// object goes (timers, queued events, periodic events) is cleared.
class TimedEvents {
public:
    explicit TimedEvents(double start = 1000)
        : start_(start)
        , clock_(std::make_shared<plat::VirtualClock>(plat::Date { start }, true))
        , scoped_(clock_)
    {
        clear();
    }
    ~TimedEvents()
    {
        for (const auto& timer : timers_) timer->invalidate();
        clear();
    }
    TimedEvents(const TimedEvents&) = delete;
    TimedEvents& operator=(const TimedEvents&) = delete;

    // `event` again with its timestamp set to the time.
    void at(double seconds, const plat::Ref<plat::Event>& event)
    {
        plat::Event::Fields f = event->fields();
        f.timestamp = start_ + seconds;
        plat::Ref<plat::Event> stamped = plat::Event::create(f);
        auto timer = plat::Timer::make(plat::Date { start_ + seconds }, 0,
            [stamped](plat::Timer*) { plat::EventQueue::postEvent(stamped.get(), false); });
        plat::RunLoop::main()->addTimer(timer.get(), plat::CommonRunLoopModes);
        timers_.push_back(timer);
    }
    // The event stamped with the current time (for the press a test sends itself).
    plat::Ref<plat::Event> now(const plat::Ref<plat::Event>& event) const
    {
        plat::Event::Fields f = event->fields();
        f.timestamp = clock_->date().sinceReferenceDate;
        return plat::Event::create(f);
    }
    double elapsed() const { return clock_->date().sinceReferenceDate - start_; }
    plat::VirtualClock& clock() { return *clock_; }

    static void clear()
    {
        plat::EventQueue::stopPeriodicEvents();
        plat::EventQueue::discardEventsMatchingMask(plat::EventMask::Any);
        plat::EventQueue::setCurrentEvent(nullptr);
    }

private:
    double start_;
    std::shared_ptr<plat::VirtualClock> clock_;
    plat::ScopedClock scoped_;
    std::vector<plat::Ref<plat::Timer>> timers_;
};

// MARK: A tool over a white bitmap

// A BTToolView at zoom 1 showing a white working bitmap of the given size; the current tool
// edits that bitmap itself.
struct Canvas {
    plat::Ref<BTCGBitmapLayer> bitmap;
    plat::Ref<BTToolView> view;

    Canvas(int width, int height)
        : bitmap(BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(width, height)))
        , view(plat::make<BTToolView>(plat::Rect(0, 0, width, height)))
    {
        uint8_t* bytes = bitmap->mutableImageBytes();
        std::memset(bytes, 0xFF, size_t(bitmap->imageBytesPerRow()) * size_t(height));
        view->setImageImageProperties(bitmap.get(), plat::Value());
    }
    // Makes `tool` the view's tool; false when it refuses.
    bool use(BTTool* tool) { return view->setCurrentToolForceSwitch(tool, false); }
    // The bitmap the current tool edits (the fill may replace it).
    BTCGBitmapLayer* workBitmap() const
    {
        BTTool* tool = view->currentTool();
        return tool ? plat::objectCast<BTCGBitmapLayer>(tool->workImage()) : nullptr;
    }
    // Sends the press to the view, which hands it to the tool (a tracking loop runs from here).
    void press(const plat::Ref<plat::Event>& event) { view->mouseDown(event.get()); }
};

// MARK: Bytes

// The bitmap's pixels as A, R, G, B bytes, rows packed (width × 4 bytes each).
inline std::vector<uint8_t> workBytes(const BTCGBitmapLayer& bitmap)
{
    const plat::Size size = bitmap.imageSize();
    const size_t width = size_t(size.width), height = size_t(size.height), stride = bitmap.imageBytesPerRow();
    std::vector<uint8_t> bytes(width * height * 4);
    for (size_t y = 0; y < height; ++y) std::memcpy(&bytes[y * width * 4], bitmap.imageBytes() + y * stride, width * 4);
    return bytes;
}

// A Cairo ARGB32 surface's pixels (B, G, R, A in memory on little-endian machines) as A, R, G, B
// bytes, rows packed, for comparison with workBytes.
inline std::vector<uint8_t> reversedCairo(cairo_surface_t* surface)
{
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, data + size_t(y) * size_t(stride) + size_t(x) * 4, 4);
            uint8_t* out = &bytes[(size_t(y) * size_t(width) + size_t(x)) * 4];
            out[0] = uint8_t(pixel >> 24), out[1] = uint8_t(pixel >> 16), out[2] = uint8_t(pixel >> 8);
            out[3] = uint8_t(pixel);
        }
    return bytes;
}

// The largest difference of any one channel (the sizes must agree; 256 when they do not).
inline int maxChannelDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

// The pixels (x, y) whose four bytes differ between two images of `width` pixels a row.
inline std::vector<plat::Point> changedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width)
{
    std::vector<plat::Point> changed;
    for (size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4)
        if (std::memcmp(&a[i], &b[i], 4) != 0)
            changed.emplace_back(double(i / 4 % size_t(width)), double(i / 4 / size_t(width)));
    return changed;
}

// MARK: Recording

// Keeps every touch it is given (an object, so a brush can register it; made with plat::make).
class RecordingConsumer : public plat::Object, public BTBrushTouchConsumer {
public:
    std::vector<BTBrushTouch> touches;

    void
    addTouchAtPointWithSizeDeviationRotationAngleDeviationOpacityDeviationAlternateColorColorHSVADeviationColorNativeDeviationShadowColorHSVADeviationShadowColorNativeDeviation(
        plat::Point point, plat::Size sizeDeviation, double rotationAngleDeviation, double opacityDeviation,
        bool alternateColor, const plat::Data* colorHSVADeviation, const plat::Data* colorNativeDeviation,
        const plat::Data* shadowColorHSVADeviation, const plat::Data* shadowColorNativeDeviation) override
    {
        touches.push_back(
            BTBrushTouchWithValues(point, sizeDeviation, rotationAngleDeviation, opacityDeviation, alternateColor,
                colorHSVADeviation, colorNativeDeviation, shadowColorHSVADeviation, shadowColorNativeDeviation));
    }
};

} // namespace painttest
