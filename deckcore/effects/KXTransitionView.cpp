// The transition view: set-up, timing, images and playing, device-size observing and the base
// view's surface operations. Drawing is KXTransitionView+Drawing.cpp, frame consumers
// KXTransitionView+Consumers.cpp.
#include "deckcore/effects/KXTransitionView.h"

#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "deckcore/effects/KXTransitionImage.h"
#include "deckcore/model/KXTransitionEffect.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gl/OpenGLContext.h"
#include "platform/graphics/Color.h"

#include <algorithm>
#include <cmath>

// Adopting the capturing protocol in the class record lets code that holds the view as a plain
// object find out that it can supply frames.
QUOR_DEFINE_CLASS(
    KXTransitionView, "KXTransitionView", [](plat::Class& c) { c.adopt(KXCapturingDataSource::protocol()); })

plat::Ref<KXTransitionView> KXTransitionView::initWithFrame(plat::Rect frame)
{
    auto view = plat::make<KXTransitionView>();
    view->setFrame(frame);
    return view;
}

KXTransitionView::~KXTransitionView()
{
    // Observers go first, so no size notification reaches a view that is being torn down. The
    // player may outlive the view, because transitionPlayer() hands it out, so its delegate is
    // cleared.
    stopObservingDeviceSize();
    if (player_) {
        if (player_->isPlaying()) player_->stop();
        player_->setDelegate(nullptr);
    }
}

void KXTransitionView::setBackgroundColor(plat::Color* color)
{
    backgroundColor_ = color;
    setNeedsDisplay(true);
}

void KXTransitionView::setTransitionEffect(KXTransitionEffect* effect)
{
    // Setting the same effect again keeps the renderers and the player's state as they are.
    if (effect == effect_.get()) return;
    effect_ = effect;
    transitionPlayer()->setTransitionEffect(effect);
    dropOpenGLRenderer();
    dropQuartzRenderer();
    // Runs after both renderers are dropped: without images they may have been the last reason to
    // follow the device size.
    synchronizeDeviceSizeObserving();
    setNeedsDisplay(true);
}

void KXTransitionView::setScalesImagesToFit(bool flag)
{
    scalesImagesToFit_ = flag;
    checkScaledSides();
}

bool KXTransitionView::isOpaque() const
{
    if (!backgroundColor_ || backgroundColor_->pattern()) return false;
    // The limit is the lowest alpha that rounds to 255 in eight bits: 0.999 gives 254.7 and counts
    // as opaque, 0.997 gives 254.2 and does not.
    return backgroundColor_->alpha() >= 254.5 / 255;
}

// MARK: Timing

KXTransitionPlayer* KXTransitionView::transitionPlayer()
{
    // The player is made by the first call that needs one and is given the effect already set. The
    // const getters never make it; they answer fixed defaults while there is none.
    if (!player_) {
        player_ = plat::make<KXTransitionPlayer>();
        player_->setDelegate(this);
        player_->setTransitionEffect(effect_.get());
    }
    return player_.get();
}

void KXTransitionView::setTransitionDuration(double seconds) { transitionPlayer()->setDuration(seconds); }

double KXTransitionView::transitionDuration() const { return player_ ? player_->duration() : 0; }

void KXTransitionView::setTransitionPlayRangeStartTimeDuration(double start, double duration)
{
    transitionPlayer()->setTransitionPlayRangeStartTimeDuration(start, duration);
}

double KXTransitionView::transitionPlayRangeStartTime() const
{
    return player_ ? player_->transitionPlayRangeStartTime() : 0;
}

double KXTransitionView::transitionPlayRangeDuration() const
{
    // Without a player the range is the whole transition, from 0 for a length of 1.
    return player_ ? player_->transitionPlayRangeDuration() : 1;
}

void KXTransitionView::setMaxRenderingFrameRate(double fps) { transitionPlayer()->setMaxFPS(fps); }

double KXTransitionView::maxRenderingFrameRate() const { return player_ ? player_->maxFPS() : 0; }

void KXTransitionView::setTransitionTime(double time) { transitionPlayer()->setTransitionTime(time); }

double KXTransitionView::transitionTime() const { return player_ ? player_->transitionTime() : 0; }

// MARK: Images

void KXTransitionView::markChanged(Side& side)
{
    // A cleared side still counts as changed while a renderer exists, because that renderer has to
    // be given the null in place of the old image. With neither image nor renderer there is
    // nothing to hand over.
    side.changedForOpenGL = side.image || openGLRenderer_;
    side.changedForQuartz = side.image || quartzRenderer_;
}

void KXTransitionView::setImage(Side& side, plat::Object* image)
{
    if (image == side.image.get()) return;
    side.image = image;
    // The remembered buffer was scaled from the old image and must not be drawn for the new one.
    side.pixelBuffer = nullptr;
    markChanged(side);
    // The first image set starts the size observing; clearing the last one ends it unless a
    // renderer still needs it.
    synchronizeDeviceSizeObserving();
}

void KXTransitionView::setStartImage(plat::Object* image) { setImage(startSide_, image); }

void KXTransitionView::setEndImage(plat::Object* image) { setImage(endSide_, image); }

void KXTransitionView::swapStartImageAndEndImage()
{
    if (startSide_.image == endSide_.image) return;
    std::swap(startSide_.image, endSide_.image);
    // The scaled buffers travel with their images, so neither has to be scaled again. The view
    // holds the same images as before, so the size observing needs no update.
    std::swap(startSide_.pixelBuffer, endSide_.pixelBuffer);
    markChanged(startSide_);
    markChanged(endSide_);
}

void KXTransitionView::setStartImageAsEndImage()
{
    if (startSide_.image == endSide_.image) return;
    startSide_.image = endSide_.image;
    // Both sides now share one image and one scaled buffer.
    startSide_.pixelBuffer = endSide_.pixelBuffer;
    markChanged(startSide_);
}

void KXTransitionView::setEndImageAsStartImage()
{
    if (startSide_.image == endSide_.image) return;
    endSide_.image = startSide_.image;
    endSide_.pixelBuffer = startSide_.pixelBuffer;
    markChanged(endSide_);
}

// MARK: Playing

// MARK: Accessibility

namespace {

std::string mainBundleText(const std::string& key)
{
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    // Without a main bundle the key itself serves as the text.
    return bundle ? bundle->localizedStringForKey(key) : key;
}

} // namespace

std::string KXTransitionView::accessibilityRoleDescription() const { return mainBundleText("Transtition View Role"); }

std::string KXTransitionView::accessibilityTitle() const { return mainBundleText("Transition View"); }

std::string KXTransitionView::accessibilityActionDescription(const std::string& action) const
{
    return action == plat::AccessibilityPressAction ? mainBundleText("Transition View") : std::string();
}

void KXTransitionView::accessibilityPerformAction(const std::string& action)
{
    if (action == plat::AccessibilityPressAction) startTransition();
}

bool KXTransitionView::startTransition()
{
    // Keeps the view alive to the end of the call, since code reached from here, such as a
    // delegate, may let go of the last other reference.
    plat::Ref<KXTransitionView> keep(this);
    KXTransitionPlayer* player = transitionPlayer();
    const bool started = player->start();
    // A play range starting at 0.25 and lasting 0.5 puts the time at 0.75, not at 1.
    if (!started)
        player->setTransitionTime(player->transitionPlayRangeStartTime() + player->transitionPlayRangeDuration());
    // Called directly, so the frame for the current time is shown before returning, whether or not
    // the player started.
    transitionPlayerDidPlayNewFrame(player);
    return started;
}

void KXTransitionView::stopTransition()
{
    plat::Ref<KXTransitionView> keep(this);
    if (player_) player_->stop();
    // The delegate is told even if nothing was playing or no player was ever made.
    if (delegate_) delegate_->transitionViewDidStopTransition(this);
}

bool KXTransitionView::isTransitionPlaying() const { return player_ && player_->isPlaying(); }

void KXTransitionView::transitionPlayerDidPlayNewFrame(KXTransitionPlayer* player)
{
    if (player != player_.get()) return;
    // The view redraws itself through display() only when the OpenGL surface did not show the
    // frame.
    if (!displayOpenGLSurface()) display();
}

void KXTransitionView::transitionPlayerDidFinish(KXTransitionPlayer* player)
{
    if (player != player_.get()) return;
    plat::Ref<KXTransitionView> keep(this);
    if (delegate_) delegate_->transitionViewDidFinishTransition(this);
}

// MARK: Device size

plat::Size KXTransitionView::computeDeviceSize() const
{
    // Converting to the null view gives window units, so scaling by any ancestor is included. A
    // flipped axis can make a side negative, hence the absolute values.
    plat::Size size = convertSizeToView(bounds().size, nullptr);
    return { std::abs(size.width), std::abs(size.height) };
}

bool KXTransitionView::needsDeviceSizeObserving() const
{
    return startSide_.image || endSide_.image || openGLRenderer_ || quartzRenderer_;
}

void KXTransitionView::synchronizeDeviceSizeObserving()
{
    const bool needed = needsDeviceSizeObserving();
    if (needed && !observesDeviceSize_) {
        // Measured before observing begins, so there is a valid size at once and later
        // notifications have something to compare with.
        deviceSize_ = computeDeviceSize();
        startObservingDeviceSize();
    } else if (!needed && observesDeviceSize_) {
        stopObservingDeviceSize();
    }
}

void KXTransitionView::observeAncestorBounds()
{
    // The centre keeps no reference to the view; the callbacks hold it weakly and the view takes
    // them away before it goes.
    plat::WeakRef<KXTransitionView> weak(this);
    auto handler = [weak](const plat::Notification&) {
        if (plat::Ref<KXTransitionView> view = weak.get()) view->deviceSizeDidChange();
    };
    auto& center = plat::NotificationCenter::defaultCenter();
    // A bounds change in any ancestor can rescale this view in the window without touching its own
    // frame. Only the ancestors of this moment are registered, so viewDidMoveToWindow has to
    // repeat the walk.
    for (plat::View* view = this; view; view = view->superview())
        center.addObserver(this, handler, plat::ViewBoundsDidChangeNotification, view);
}

void KXTransitionView::startObservingDeviceSize()
{
    if (observesDeviceSize_) return;
    observesDeviceSize_ = true;
    observeAncestorBounds();
    plat::WeakRef<KXTransitionView> weak(this);
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const plat::Notification&) {
            if (plat::Ref<KXTransitionView> view = weak.get()) view->deviceSizeDidChange();
        },
        plat::ViewFrameDidChangeNotification, this);
}

void KXTransitionView::stopObservingDeviceSize()
{
    if (!observesDeviceSize_) return;
    observesDeviceSize_ = false;
    auto& center = plat::NotificationCenter::defaultCenter();
    // No sender is named, so one call covers the view and all its ancestors, and the chain need
    // not be remembered.
    center.removeObserver(this, plat::ViewBoundsDidChangeNotification);
    center.removeObserver(this, plat::ViewFrameDidChangeNotification, this);
}

void KXTransitionView::viewDidMoveToWindow()
{
    NSEView::viewDidMoveToWindow();
    if (!observesDeviceSize_) return;
    // The old ancestors may no longer be above the view. Removing them before the new walk also
    // keeps a shared ancestor from being registered twice. The frame observer is on the view
    // itself and can stay.
    plat::NotificationCenter::defaultCenter().removeObserver(this, plat::ViewBoundsDidChangeNotification);
    if (needsDeviceSizeObserving()) {
        observeAncestorBounds();
        // The new window or ancestors may scale differently without posting any notification, so
        // the size is compared by hand.
        deviceSizeDidChange();
    } else {
        // The bounds observers are already gone, so only the frame observer is left to remove
        // before the flag is cleared.
        plat::NotificationCenter::defaultCenter().removeObserver(this, plat::ViewFrameDidChangeNotification, this);
        observesDeviceSize_ = false;
    }
}

void KXTransitionView::deviceSizeDidChange()
{
    const plat::Size size = computeDeviceSize();
    // One resize can post both a frame and a bounds notification; the second finds the size
    // unchanged and ends here.
    if (size.width == deviceSize_.width && size.height == deviceSize_.height) return;
    deviceSize_ = size;
    if (quartzRenderer_) quartzRenderer_->setRendererSize(size);
    checkScaledSides();
}

void KXTransitionView::checkScaledSides()
{
    if (!scalesImagesToFit_) return;
    for (Side* side : { &startSide_, &endSide_ }) {
        // With both marks set, the size check could change nothing.
        if (side->changedForOpenGL && side->changedForQuartz) continue;
        // At a device size of 800 by 600, an image of 800 by 600 pixels can be used as it is,
        // while one of 1024 by 768 is marked to be scaled and handed over again.
        if (KXTransitionImage::hasPixelSize(side->image.get(), deviceSize_)) continue;
        side->changedForOpenGL = side->changedForQuartz = true;
    }
}

// MARK: Surfaces

plat::Ref<NSEOpenGLContext> KXTransitionView::createDefaultOpenGLContext() const
{
    plat::Ref<NSEOpenGLContext> context = NSEView::createDefaultOpenGLContext();
    if (context) {
        // Zero opacity lets what lies behind the surface show through; a swap interval of 1 ties
        // buffer swaps to the display's refresh.
        const int32_t transparent = 0, everyFrame = 1;
        context->setValues(&transparent, plat::kOpenGLCPSurfaceOpacity);
        context->setValues(&everyFrame, plat::kOpenGLCPSwapInterval);
    }
    return context;
}

void KXTransitionView::getOpenGLSurfaceProjectionMatrix(float matrix[16], plat::Rect bounds, plat::Rect viewport) const
{
    std::fill(matrix, matrix + 16, 0.0f);
    matrix[0] = matrix[5] = matrix[10] = matrix[15] = 1;
    // The matrix is stored by columns, so 12 and 13 are the x and y shifts. Clip space is 2 units
    // wide: bounds starting 10 to the right in a viewport 200 wide shift by 2 * 10 / 200 = 0.1. An
    // empty viewport leaves the shift at 0 instead of dividing by zero.
    if (viewport.size.width != 0) matrix[12] = float(2 * (bounds.origin.x - viewport.origin.x) / viewport.size.width);
    if (viewport.size.height != 0) matrix[13] = float(2 * (bounds.origin.y - viewport.origin.y) / viewport.size.height);
}

bool KXTransitionView::shouldDisplayOpenGLSurface() const
{
    // A registered consumer turns the OpenGL surface down even for an effect that has an OpenGL
    // renderer.
    return effect_ && effect_->hasOpenGLRenderer() && !hasConsumers();
}

void KXTransitionView::changeOpenGLSurfaceViewport(const int32_t from[4], const int32_t to[4])
{
    // The renderer is dropped before the viewport changes, so none set up for the old one is used
    // with the new.
    dropOpenGLRenderer();
    synchronizeDeviceSizeObserving();
    NSEView::changeOpenGLSurfaceViewport(from, to);
}

void KXTransitionView::disassociateOpenGLContext()
{
    // The renderer goes while the context is still attached, since GL objects can be deleted only
    // through a context that owns them.
    dropOpenGLRenderer();
    synchronizeDeviceSizeObserving();
    NSEView::disassociateOpenGLContext();
}
