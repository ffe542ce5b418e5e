// The composition view: set-up, rendering control, inputs, clicks, device-size observing and the
// base view's surface operations. Drawing and frame consumers are
// KXGraphicCompositionView+Drawing.cpp.
#include "deckcore/effects/KXGraphicCompositionView.h"

#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelBufferPool.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gl/OpenGLContext.h"
#include "platform/graphics/Color.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXGraphicCompositionView, "KXGraphicCompositionView",
    [](plat::Class& c) { c.adopt(KXCapturingDataSource::protocol()); })

plat::Ref<KXGraphicCompositionView> KXGraphicCompositionView::initWithFrame(plat::Rect frame)
{
    auto view = plat::make<KXGraphicCompositionView>();
    view->setFrame(frame);
    return view;
}

// Calls the player's own stop() instead of stopRendering(), which would take a new reference to a
// view already being destroyed and call the delegate. graphicCompositionPlayer() hands the player
// out, so another owner may keep it longer than the view; clearing its delegate stops it from
// calling back here.
KXGraphicCompositionView::~KXGraphicCompositionView()
{
    stopObservingDeviceSize();
    if (player_) {
        if (player_->isPlaying()) player_->stop();
        player_->setDelegate(nullptr);
    }
}

void KXGraphicCompositionView::setGraphicComposition(KXGraphicComposition* composition)
{
    // Compared by identity: setting the same object again keeps the renderers and asks for no
    // redraw.
    if (composition == composition_.get()) return;
    composition_ = composition;
    graphicCompositionPlayer()->setGraphicComposition(composition);
    // Both renderers were made for the previous composition, so they go before the next drawing.
    // The values in inputs_ stay and carry over to the new composition.
    dropOpenGLRenderer();
    dropQuartzRenderer();
    setNeedsDisplay(true);
}

void KXGraphicCompositionView::setBackgroundColor(plat::Color* color)
{
    if (color == backgroundColor_.get()) return;
    backgroundColor_ = color;
    setNeedsDisplay(true);
}

// A missing colour or a pattern gives false before alpha is looked at. The threshold is a
// floating-point division, about 0.99804: an alpha of 0.998 still counts as see-through, 0.999 as
// opaque.
bool KXGraphicCompositionView::isOpaque() const
{
    if (!backgroundColor_ || backgroundColor_->pattern()) return false;
    return backgroundColor_->alpha() >= 509.0 / 510;
}

// MARK: Rendering

KXGraphicCompositionPlayer* KXGraphicCompositionView::graphicCompositionPlayer()
{
    if (!player_) {
        player_ = plat::make<KXGraphicCompositionPlayer>();
        player_->setDelegate(this);
        player_->setGraphicComposition(composition_.get());
    }
    return player_.get();
}

bool KXGraphicCompositionView::startRendering()
{
    // Drawing and delegate calls run outside code that may release the last other reference to the
    // view; this one keeps it alive until the method returns.
    plat::Ref<KXGraphicCompositionView> keep(this);
    KXGraphicCompositionPlayer* player = graphicCompositionPlayer();
    const bool started = player->start();
    if (!started) player->setPlayTime(0);
    // Draws the first frame at once by taking the same path as a frame from the player. The result
    // was stored before this, so it reports whether the player started even if drawing changes its
    // state.
    graphicCompositionPlayerDidPlayNewFrame(player);
    return started;
}

void KXGraphicCompositionView::stopRendering()
{
    plat::Ref<KXGraphicCompositionView> keep(this);
    if (player_) player_->stop();
    // The delegate is told even when no player exists or nothing was playing, so it must accept a
    // stop without a matching start.
    if (delegate_) delegate_->graphicCompositionViewDidStopRendering(this);
}

bool KXGraphicCompositionView::isRendering() const { return player_ && player_->isPlaying(); }

double KXGraphicCompositionView::renderingTime() const { return player_ ? player_->playTime() : 0; }

void KXGraphicCompositionView::setRenderingTime(double seconds) { graphicCompositionPlayer()->setPlayTime(seconds); }

double KXGraphicCompositionView::renderingDuration() const { return player_ ? player_->duration() : 0; }

void KXGraphicCompositionView::setRenderingDuration(double seconds)
{
    graphicCompositionPlayer()->setDuration(seconds);
}

double KXGraphicCompositionView::maxRenderingFrameRate() const { return player_ ? player_->maxFPS() : 0; }

void KXGraphicCompositionView::setMaxRenderingFrameRate(double fps) { graphicCompositionPlayer()->setMaxFPS(fps); }

void KXGraphicCompositionView::graphicCompositionPlayerDidPlayNewFrame(KXGraphicCompositionPlayer* player)
{
    // Callbacks from a player other than the view's own are ignored.
    if (player != player_.get()) return;
    // The OpenGL surface is tried first; when it reports that it did not display, the whole view
    // is drawn through display().
    if (!displayOpenGLSurface()) display();
}

void KXGraphicCompositionView::graphicCompositionPlayerDidFinish(KXGraphicCompositionPlayer* player)
{
    if (player != player_.get()) return;
    // The delegate may well drop the view when the composition ends, so the view holds itself
    // during the call.
    plat::Ref<KXGraphicCompositionView> keep(this);
    if (delegate_) delegate_->graphicCompositionViewDidFinishRendering(this);
}

void KXGraphicCompositionView::mouseDown(plat::Event* event)
{
    if (!stopsOnMouseClick_) {
        NSEView::mouseDown(event);
        return;
    }
    // The click belongs to the composition whether or not it still plays: it never reaches the
    // card below.
    if (isRendering()) stopRendering();
}

// MARK: Inputs

void KXGraphicCompositionView::storeInput(const plat::Value& value, const std::string& key)
{
    inputs_[key] = value;
    pendingQuartzKeys_.insert(key);
    pendingOpenGLKeys_.insert(key);
}

void KXGraphicCompositionView::setGraphicCompositionInputValueForKey(const plat::Value& value, const std::string& key)
{
    storeInput(value, key);
}

plat::Value KXGraphicCompositionView::graphicCompositionInputValueForKey(const std::string& key) const
{
    auto found = inputs_.find(key);
    return found == inputs_.end() ? plat::Value() : found->second;
}

// Marks the key without asking for a redraw. Marking it several times before the next update still
// leads to one question to the data source.
void KXGraphicCompositionView::invalidateGraphicCompositionInputForKey(const std::string& key)
{
    invalidatedKeys_.insert(key);
}

// Works in two steps whose order matters: answers for invalidated keys are stored first, which
// adds them to the pending sets, and then `pending`, one of those sets, is emptied into the
// renderer. For example, with "a" invalidated and the Quartz set passed in, "a" goes to the Quartz
// renderer now and stays in pendingOpenGLKeys_ until the OpenGL renderer updates.
void KXGraphicCompositionView::updateInputs(KXGraphicCompositionRenderer* renderer, std::set<std::string>& pending)
{
    if (!invalidatedKeys_.empty()) {
        // The data source may invalidate keys again while it answers: those wait for next time.
        std::set<std::string> keys;
        keys.swap(invalidatedKeys_);
        for (const std::string& key : keys)
            storeInput(dataSource_ ? dataSource_->graphicCompositionViewGraphicCompositionInputValueForKey(this, key)
                                   : plat::Value(),
                key);
    }
    // With no renderer the pending keys stay in their set for the one made later.
    if (!renderer) return;
    std::set<std::string> keys;
    // Swapped out before the loop so that a key stored while the renderer takes its values lands
    // in the emptied set and waits for the next update, instead of changing the set being walked.
    keys.swap(pending);
    for (const std::string& key : keys) {
        auto found = inputs_.find(key);
        if (found != inputs_.end()) renderer->setValueForInputKey(found->second, key);
    }
}

// MARK: Device size

plat::Size KXGraphicCompositionView::computeDeviceSize() const
{
    plat::Size size = convertSizeToView(bounds().size, nullptr);
    return { std::abs(size.width), std::abs(size.height) };
}

void KXGraphicCompositionView::observeAncestorBounds()
{
    // The centre keeps no reference to the view; the callbacks hold it weakly and the view takes
    // them away before it goes.
    plat::WeakRef<KXGraphicCompositionView> weak(this);
    auto handler = [weak](const plat::Notification&) {
        if (plat::Ref<KXGraphicCompositionView> view = weak.lock()) view->deviceSizeDidChange();
    };
    auto& center = plat::NotificationCenter::defaultCenter();
    // Begins with the view itself and climbs to the top, since a bounds change at any level can
    // alter the scale between this view and the window. The registrations match the chain as it is
    // now and must be made again when it changes.
    for (plat::View* view = this; view; view = view->superview())
        center.addObserver(this, handler, plat::ViewBoundsDidChangeNotification, view);
}

// The flag makes repeated calls harmless; a second set of registrations would run the handler
// twice per change. The frame is observed for this view alone, so that registration survives a
// move to another superview.
void KXGraphicCompositionView::startObservingDeviceSize()
{
    if (observesDeviceSize_) return;
    observesDeviceSize_ = true;
    observeAncestorBounds();
    plat::WeakRef<KXGraphicCompositionView> weak(this);
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak](const plat::Notification&) {
            if (plat::Ref<KXGraphicCompositionView> view = weak.lock()) view->deviceSizeDidChange();
        },
        plat::ViewFrameDidChangeNotification, this);
}

void KXGraphicCompositionView::stopObservingDeviceSize()
{
    if (!observesDeviceSize_) return;
    observesDeviceSize_ = false;
    auto& center = plat::NotificationCenter::defaultCenter();
    // Removed by name without a sender, because superviews registered earlier may no longer be in
    // the chain to be walked.
    center.removeObserver(this, plat::ViewBoundsDidChangeNotification);
    center.removeObserver(this, plat::ViewFrameDidChangeNotification, this);
}

void KXGraphicCompositionView::viewDidMoveToWindow()
{
    NSEView::viewDidMoveToWindow();
    // While nothing is observed there is no chain to renew; startObservingDeviceSize walks the
    // current one when it is called.
    if (!observesDeviceSize_) return;
    // The chain of superviews changed: observe the new one.
    plat::NotificationCenter::defaultCenter().removeObserver(this, plat::ViewBoundsDidChangeNotification);
    observeAncestorBounds();
    // The new superviews may scale differently without sending a notification, so the size is
    // measured again here.
    deviceSizeDidChange();
}

void KXGraphicCompositionView::deviceSizeDidChange()
{
    const plat::Size size = computeDeviceSize();
    // One layout change can arrive through several registrations; an unchanged size ends here and
    // leaves the renderer alone.
    if (size.width == deviceSize_.width && size.height == deviceSize_.height) return;
    deviceSize_ = size;
    if (quartzRenderer_) quartzRenderer_->setRendererSize(size);
}

// MARK: Surfaces

plat::Ref<NSEOpenGLContext> KXGraphicCompositionView::createDefaultOpenGLContext() const
{
    // The base class may give no context, and null is then passed on. Otherwise an opacity of 0
    // lets what lies behind the surface show through, and a swap interval of 1 ties buffer swaps
    // to the display's refresh.
    plat::Ref<NSEOpenGLContext> context = NSEView::createDefaultOpenGLContext();
    if (context) {
        const int32_t transparent = 0, everyFrame = 1;
        context->setValues(&transparent, plat::kOpenGLCPSurfaceOpacity);
        context->setValues(&everyFrame, plat::kOpenGLCPSwapInterval);
    }
    return context;
}

bool KXGraphicCompositionView::shouldDisplayOpenGLSurface() const
{
    // Evaluated at each call, so a consumer that registers moves the view to Quartz drawing, which
    // is what produces the frames sent to consumers.
    return composition_ && composition_->hasOpenGLRenderer() && !hasConsumers();
}

void KXGraphicCompositionView::changeOpenGLSurfaceViewport(const int32_t from[4], const int32_t to[4])
{
    // The renderer goes before the base class changes the viewport, so none made for the old one
    // is left to draw into the new one.
    dropOpenGLRenderer();
    NSEView::changeOpenGLSurfaceViewport(from, to);
}

void KXGraphicCompositionView::disassociateOpenGLContext()
{
    // Dropped first, while the context is still associated with the view; a renderer must not
    // outlast the context it was made for.
    dropOpenGLRenderer();
    NSEView::disassociateOpenGLContext();
}
