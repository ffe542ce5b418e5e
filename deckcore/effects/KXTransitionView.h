// The view that plays one transition between a start image and an end image. The player's card
// view and the slide show host one: they supply the two images through a data source, set the
// effect and duration, start it, and learn of its end through a delegate.
//
//   view->setDataSource(this);
//   view->setDelegate(this);
//   view->setTransitionEffect(transition->effect());
//   view->setTransitionDuration(transition->duration());
//   if (!view->startTransition()) transitionDidEnd();
//
// Images are any of the three kinds of KXTransitionImage.h, kept as given; a side marked invalid
// asks the data source again at the next draw. Timing lives in the view's KXTransitionPlayer (the
// timing operations forward to it). `startTransition` answers whether the player started; when it
// cannot (a duration of 0), the time goes to the end of the play range, that frame shows, and no
// finish is told. `stopTransition` tells the delegate it stopped.
//
// Drawing: through the effect's Quartz renderer when it has one, else the start image until the
// time is exactly 1, then the end image; with `scalesImagesToFit` images are drawn at the device
// size (a pixel buffer already of that size reaches the renderer as it is). The view is opaque only
// with a background colour of alpha at least 254.5/255 that is no pattern.
//
// Frames: the view is a capturing data source; consumers are held weakly with a registration
// count, and one that registers while the view plays gets the current frame at once.
//
// Device size: the bounds in window units, followed while any image or renderer exists (bounds of
// the view and its ancestors, the view's frame). Renderers are made on first use and dropped when
// the effect changes. The Quartz pass stops only while the OpenGL surface shows a frame; no
// effect of this system has an OpenGL renderer, so frames are drawn by Quartz. Main thread only.
#pragma once

#include "basekit/views/NSEView.h"
#include "deckcore/effects/KXTransitionPlayer.h"
#include "deckcore/media/KXCapturing.h"
#include "deckcore/model/KXTransitionEffect.h"
#include "deckcore/model/KXTransitionRenderer.h"
#include "platform/graphics/Color.h"
#include "platform/ui/Accessibility.h"

#include <string>
#include <vector>

class CVEPixelBuffer;
class CVEPixelBufferPool;
class KXTransitionView;

class KXTransitionViewDataSource {
public:
    // An image of the three kinds (KXTransitionImage.h), or null (that side draws nothing).
    virtual plat::Object* startImageForTransitionView(KXTransitionView* view) = 0;
    virtual plat::Object* endImageForTransitionView(KXTransitionView* view) = 0;

protected:
    ~KXTransitionViewDataSource() = default;
};

class KXTransitionViewDelegate {
public:
    virtual void transitionViewDidFinishTransition(KXTransitionView*) { }
    virtual void transitionViewDidStopTransition(KXTransitionView*) { }

protected:
    ~KXTransitionViewDelegate() = default;
};

class KXTransitionView : public NSEView,
                         public KXCapturingDataSource,
                         public KXTransitionPlayerDelegate,
                         public plat::AccessibleElement {
    QUOR_OBJECT(KXTransitionView, NSEView)
public:
    static plat::Ref<KXTransitionView> initWithFrame(plat::Rect frame);
    KXTransitionView() = default;

    // MARK: Set-up (delegate and data source are not retained)
    void setDelegate(KXTransitionViewDelegate* delegate) { delegate_ = delegate; }
    KXTransitionViewDelegate* delegate() const { return delegate_; }
    void setDataSource(KXTransitionViewDataSource* dataSource) { dataSource_ = dataSource; }
    KXTransitionViewDataSource* dataSource() const { return dataSource_; }
    // Null: no background fill.
    plat::Color* backgroundColor() const { return backgroundColor_.get(); }
    void setBackgroundColor(plat::Color* color);
    KXTransitionEffect* transitionEffect() const { return effect_.get(); }
    // Handed to the player; the renderers are made again.
    void setTransitionEffect(KXTransitionEffect* effect);
    bool scalesImagesToFit() const { return scalesImagesToFit_; }
    void setScalesImagesToFit(bool flag);

    // MARK: Timing (the player's)
    void setTransitionDuration(double seconds);
    double transitionDuration() const;
    void setTransitionPlayRangeStartTimeDuration(double start, double duration);
    double transitionPlayRangeStartTime() const;
    double transitionPlayRangeDuration() const;
    void setMaxRenderingFrameRate(double fps);
    double maxRenderingFrameRate() const;
    void setTransitionTime(double time);
    double transitionTime() const;
    KXTransitionPlayer* transitionPlayer();

    // MARK: Images (kept as given; see KXTransitionImage.h)
    void setStartImage(plat::Object* image);
    void setEndImage(plat::Object* image);
    plat::Object* startImage() const { return startSide_.image.get(); }
    plat::Object* endImage() const { return endSide_.image.get(); }
    // The next draw asks the data source again.
    void invalidateStartImage() { startSide_.invalid = true; }
    void invalidateEndImage() { endSide_.invalid = true; }
    void swapStartImageAndEndImage();
    void setStartImageAsEndImage();
    void setEndImageAsStartImage();

    // MARK: Playing
    bool startTransition();
    void stopTransition();
    bool isTransitionPlaying() const;
    void transitionPlayerDidPlayNewFrame(KXTransitionPlayer* player) override;
    void transitionPlayerDidFinish(KXTransitionPlayer* player) override;

    // The bounds in window units, as the renderers and frames are sized.
    plat::Size deviceSize() const { return deviceSize_; }
    KXQuartzTransitionRenderer* quartzTransitionRenderer() const { return quartzRenderer_.get(); }

    bool acceptsFirstResponder() const override { return true; }
    bool isOpaque() const override;

    // MARK: Accessibility
    // A window to assistive technologies, described by the main bundle's "Transtition View Role"
    // and titled "Transition View"; its press action starts the transition.
    std::string accessibilityRole() const override { return plat::AccessibilityWindowRole; }
    std::string accessibilityRoleDescription() const override;
    std::string accessibilityTitle() const override;
    std::string accessibilityHelp() const override { return accessibilityTitle(); }
    std::vector<std::string> accessibilityActionNames() const override { return { plat::AccessibilityPressAction }; }
    std::string accessibilityActionDescription(const std::string& action) const override;
    void accessibilityPerformAction(const std::string& action) override;

    // MARK: Surfaces
    plat::Ref<NSEOpenGLContext> createDefaultOpenGLContext() const override;
    void getOpenGLSurfaceProjectionMatrix(float matrix[16], plat::Rect bounds, plat::Rect viewportRect) const override;
    bool shouldDisplayOpenGLSurface() const override;
    void changeOpenGLSurfaceViewport(const int32_t from[4], const int32_t to[4]) override;
    void disassociateOpenGLContext() override;
    void viewDidMoveToWindow() override;
    bool drawOpenGLSurfaceRect(plat::Rect rect) override;
    void drawQuartzSurfaceRect(plat::Rect rect) override;

    // MARK: Frames (counted per consumer; consumers are held weakly)
    void startCapturingForConsumer(plat::Object* consumer) override;
    void stopCapturingForConsumer(plat::Object* consumer) override;
    bool hasConsumers() const;

protected:
    ~KXTransitionView() override;

private:
    // One image side: the image as given, its remembered device-size pixel buffer, and whether the
    // data source is asked again and each renderer must be given it again.
    struct Side {
        plat::Ref<plat::Object> image;
        plat::Ref<CVEPixelBuffer> pixelBuffer;
        bool invalid = false;
        bool changedForOpenGL = false;
        bool changedForQuartz = false;
    };
    struct Consumer {
        plat::WeakRef<plat::Object> object;
        unsigned count = 0;
    };

    void setImage(Side& side, plat::Object* image);
    void markChanged(Side& side);
    void dropOpenGLRenderer();
    void dropQuartzRenderer();
    void synchronizeRenderer(KXTransitionRenderer* renderer, bool openGL);
    plat::Ref<plat::Object> imageToUse(Side& side);
    plat::Ref<plat::Object> scaledImage(plat::Object* image);
    CVEPixelBufferPool* pixelBufferPool(int width, int height);
    KXQuartzTransitionRenderer* makeQuartzRenderer();
    void drawFrameInContext(plat::GraphicsContext* context);
    void drawQuartzFrame();
    plat::Ref<CVEPixelBuffer> frameBuffer();
    void sendFrame(CVEPixelBuffer* frame, double time);

    // Device-size observing.
    bool needsDeviceSizeObserving() const;
    void synchronizeDeviceSizeObserving();
    void startObservingDeviceSize();
    void stopObservingDeviceSize();
    void observeAncestorBounds();
    plat::Size computeDeviceSize() const;
    void deviceSizeDidChange();
    void checkScaledSides();

    KXTransitionViewDelegate* delegate_ = nullptr;
    KXTransitionViewDataSource* dataSource_ = nullptr;
    plat::Ref<plat::Color> backgroundColor_;
    plat::Ref<KXTransitionEffect> effect_;
    plat::Ref<KXTransitionPlayer> player_;
    plat::Size deviceSize_ {};
    plat::Ref<KXOpenGLTransitionRenderer> openGLRenderer_;
    plat::Ref<KXQuartzTransitionRenderer> quartzRenderer_;
    Side startSide_, endSide_;
    plat::Ref<CVEPixelBufferPool> pool_;
    std::vector<Consumer> consumers_;
    bool observesDeviceSize_ = false;
    bool scalesImagesToFit_ = false;
};
