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
// Until the renderer-drawing view comes, the view shows the start image and, after the duration,
// the end image (no frames between); `shownImage` is the pixel buffer shown. Main thread only.
#pragma once

#include "deckcore/movie/KXCapturing.h"
#include "deckcore/transition/KXTransitionEffect.h"
#include "deckcore/transition/KXTransitionPlayer.h"
#include "platform/graphics/Color.h"
#include "platform/ui/View.h"

#include <string>
#include <vector>

class CVEPixelBuffer;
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

class KXTransitionView : public plat::View, public KXCapturingDataSource, public KXTransitionPlayerDelegate {
    QUOR_OBJECT(KXTransitionView, plat::View)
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

    // MARK: Images
    void setStartImage(plat::Object* image);
    void setEndImage(plat::Object* image);
    // The next draw asks the data source again.
    void invalidateStartImage() { startValid_ = false; }
    void invalidateEndImage() { endValid_ = false; }
    void swapStartImageAndEndImage();
    void setStartImageAsEndImage();
    void setEndImageAsStartImage();

    // MARK: Playing
    bool startTransition();
    void stopTransition();
    bool isTransitionPlaying() const { return playing_; }
    void transitionPlayerDidPlayNewFrame(KXTransitionPlayer* player) override;
    void transitionPlayerDidFinish(KXTransitionPlayer* player) override;

    // The picture shown (null before a start, or when the data source gave none).
    CVEPixelBuffer* shownImage() const { return shown_.get(); }
    plat::ColorSpace* colorSpace() const { return nullptr; }
    plat::ColorSpace* colorSyncProfile() const { return nullptr; }

    bool acceptsFirstResponder() const override { return true; }
    bool isFlipped() const override { return true; }
    bool isOpaque() const override;
    void drawRect(plat::Rect dirtyRect) override;

    // MARK: Frames (counted per consumer; consumers are held weakly)
    void startCapturingForConsumer(plat::Object* consumer) override;
    void stopCapturingForConsumer(plat::Object* consumer) override;

    // The end of the duration (a delayed perform).
    void KXTransitionView_durationDidElapse();

protected:
    ~KXTransitionView() override;

private:
    void show(CVEPixelBuffer* image);
    CVEPixelBuffer* startImage();
    CVEPixelBuffer* endImage();
    void sendFrame();

    struct Consumer {
        plat::WeakRef<plat::Object> object;
        unsigned count = 0;
    };
    KXTransitionViewDelegate* delegate_ = nullptr;
    KXTransitionViewDataSource* dataSource_ = nullptr;
    plat::Ref<plat::Color> backgroundColor_;
    plat::Ref<KXTransitionEffect> effect_;
    plat::Ref<KXTransitionPlayer> player_;
    plat::Ref<plat::Object> startImage_, endImage_;
    plat::Ref<CVEPixelBuffer> start_, end_, shown_;
    std::vector<Consumer> consumers_;
    bool startValid_ = false, endValid_ = false, playing_ = false, scalesImagesToFit_ = false;
};
