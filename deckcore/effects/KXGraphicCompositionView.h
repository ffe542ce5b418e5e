// The view that shows one graphic composition (KXGraphicComposition.h) for a time. The player
// view shows full-window compositions with it between cards:
//
//   view->setGraphicComposition(stars);
//   view->setRenderingDuration(5);
//   view->setStopsOnMouseClick(true);
//   view->setDelegate(this);
//   if (!view->startRendering()) ...   // a duration of 0: one frame shows, nothing plays
//
// Timing lives in the view's KXGraphicCompositionPlayer, made on first use (the six timing
// operations forward to it); each new frame redraws the view. The player's end tells the
// delegate `graphicCompositionViewDidFinishRendering`, `stopRendering` tells it
// `graphicCompositionViewDidStopRendering`.
//
// Drawing: on the OpenGL surface through the composition's OpenGL renderer when it has one and no
// frame consumer is registered; otherwise on the Quartz surface through its Quartz renderer, at
// the device size (the bounds in window units, followed while the renderer lives), over the
// background colour. Renderers are made on first use and dropped when the composition changes
// or the OpenGL context moves. The view is opaque only with a background colour of alpha at least
// 509/510 that is no pattern.
//
// Inputs: values set by key are kept and handed to each renderer before it draws next; a key
// marked invalid is asked of the data source at the next draw.
//
// Frames: the view is a capturing data source. Consumers are held weakly with a registration
// count; one that registers while the view plays gets the current frame at once, and each Quartz
// drawing sends its frame (a pixel buffer of the device size) to every consumer still registered.
//
// Clicks: with stop-on-click every click is taken, and a click while rendering stops it.
// Main thread only.
#pragma once

#include "basekit/views/NSEView.h"
#include "deckcore/effects/KXGraphicCompositionPlayer.h"
#include "deckcore/media/KXCapturing.h"
#include "deckcore/model/KXGraphicComposition.h"
#include "platform/graphics/Color.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class CVEPixelBuffer;
class CVEPixelBufferPool;
class KXGraphicCompositionView;

class KXGraphicCompositionViewDataSource {
public:
    virtual plat::Value graphicCompositionViewGraphicCompositionInputValueForKey(
        KXGraphicCompositionView* view, const std::string& key)
        = 0;

protected:
    ~KXGraphicCompositionViewDataSource() = default;
};

class KXGraphicCompositionViewDelegate {
public:
    virtual void graphicCompositionViewDidFinishRendering(KXGraphicCompositionView*) { }
    virtual void graphicCompositionViewDidStopRendering(KXGraphicCompositionView*) { }

protected:
    ~KXGraphicCompositionViewDelegate() = default;
};

class KXGraphicCompositionView : public NSEView,
                                 public KXCapturingDataSource,
                                 public KXGraphicCompositionPlayerDelegate {
    QUOR_OBJECT(KXGraphicCompositionView, NSEView)
public:
    static plat::Ref<KXGraphicCompositionView> initWithFrame(plat::Rect frame);
    KXGraphicCompositionView() = default;

    // MARK: Set-up (delegate and data source are not retained)
    KXGraphicComposition* graphicComposition() const { return composition_.get(); }
    // Handed to the player; the renderers are made again.
    void setGraphicComposition(KXGraphicComposition* composition);
    // Null: no background fill.
    plat::Color* backgroundColor() const { return backgroundColor_.get(); }
    void setBackgroundColor(plat::Color* color);
    KXGraphicCompositionViewDataSource* dataSource() const { return dataSource_; }
    void setDataSource(KXGraphicCompositionViewDataSource* dataSource) { dataSource_ = dataSource; }
    KXGraphicCompositionViewDelegate* delegate() const { return delegate_; }
    void setDelegate(KXGraphicCompositionViewDelegate* delegate) { delegate_ = delegate; }
    bool stopsOnMouseClick() const { return stopsOnMouseClick_; }
    void setStopsOnMouseClick(bool flag) { stopsOnMouseClick_ = flag; }

    // MARK: Rendering (timing is the player's)
    // False when the player does not start (a duration of 0): the time goes to 0. Either way the
    // first frame is drawn.
    bool startRendering();
    void stopRendering();
    bool isRendering() const;
    double renderingTime() const;
    void setRenderingTime(double seconds);
    double renderingDuration() const;
    void setRenderingDuration(double seconds);
    double maxRenderingFrameRate() const;
    void setMaxRenderingFrameRate(double fps);
    KXGraphicCompositionPlayer* graphicCompositionPlayer();
    void graphicCompositionPlayerDidPlayNewFrame(KXGraphicCompositionPlayer* player) override;
    void graphicCompositionPlayerDidFinish(KXGraphicCompositionPlayer* player) override;

    // MARK: Inputs
    void setGraphicCompositionInputValueForKey(const plat::Value& value, const std::string& key);
    // Null when none was set.
    plat::Value graphicCompositionInputValueForKey(const std::string& key) const;
    // The data source is asked for the key at the next draw.
    void invalidateGraphicCompositionInputForKey(const std::string& key);

    // MARK: Frames (counted per consumer; consumers are held weakly)
    void startCapturingForConsumer(plat::Object* consumer) override;
    void stopCapturingForConsumer(plat::Object* consumer) override;
    bool hasConsumers() const;

    // The bounds in window units, as the Quartz renderer and frames are sized.
    plat::Size deviceSize() const { return deviceSize_; }
    KXQuartzGraphicCompositionRenderer* quartzRenderer() const { return quartzRenderer_.get(); }
    KXOpenGLGraphicCompositionRenderer* openGLRenderer() const { return openGLRenderer_.get(); }

    bool acceptsFirstResponder() const override { return true; }
    bool isOpaque() const override;
    void mouseDown(plat::Event* event) override;

    // MARK: Surfaces
    plat::Ref<NSEOpenGLContext> createDefaultOpenGLContext() const override;
    bool shouldDisplayOpenGLSurface() const override;
    void changeOpenGLSurfaceViewport(const int32_t from[4], const int32_t to[4]) override;
    void disassociateOpenGLContext() override;
    void viewDidMoveToWindow() override;
    bool drawOpenGLSurfaceRect(plat::Rect rect) override;
    void drawQuartzSurfaceRect(plat::Rect rect) override;
    // The parts of the drawing: the background fill, the Quartz frame (into the current context,
    // scaled from the device size to the bounds) and the OpenGL frame (identity matrices).
    virtual void drawBackgroundRect(plat::Rect rect);
    virtual void drawQuartzFrameRect(plat::Rect rect);
    virtual void drawOpenGLFrame();

protected:
    ~KXGraphicCompositionView() override;

private:
    struct Consumer {
        plat::WeakRef<plat::Object> object;
        unsigned count = 0;
    };

    // A renderer made anew is given every input kept so far.
    void dropOpenGLRenderer();
    void dropQuartzRenderer();
    KXQuartzGraphicCompositionRenderer* makeQuartzRenderer();
    void updateInputs(KXGraphicCompositionRenderer* renderer, std::set<std::string>& pending);
    void storeInput(const plat::Value& value, const std::string& key);
    CVEPixelBufferPool* pixelBufferPool(int width, int height);
    plat::Ref<CVEPixelBuffer> frameBuffer();
    void sendFrame(CVEPixelBuffer* frame, double time);

    // Device-size observing (while the Quartz renderer lives).
    void startObservingDeviceSize();
    void stopObservingDeviceSize();
    void observeAncestorBounds();
    plat::Size computeDeviceSize() const;
    void deviceSizeDidChange();

    plat::Ref<KXGraphicComposition> composition_;
    plat::Ref<plat::Color> backgroundColor_;
    plat::Ref<KXGraphicCompositionPlayer> player_;
    plat::Size deviceSize_ {};
    plat::Ref<KXOpenGLGraphicCompositionRenderer> openGLRenderer_;
    plat::Ref<KXQuartzGraphicCompositionRenderer> quartzRenderer_;
    std::map<std::string, plat::Value> inputs_;
    KXGraphicCompositionViewDataSource* dataSource_ = nullptr;
    std::set<std::string> invalidatedKeys_, pendingQuartzKeys_, pendingOpenGLKeys_;
    KXGraphicCompositionViewDelegate* delegate_ = nullptr;
    std::vector<Consumer> consumers_;
    plat::Ref<CVEPixelBufferPool> pool_;
    bool stopsOnMouseClick_ = false;
    bool observesDeviceSize_ = false;
};
