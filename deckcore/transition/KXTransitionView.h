// Double until issue 34 (Transitions and effects): the view that plays a transition between two
// pictures. It asks its data source for the start and end images, shows the start image, and
// after the transition's duration shows the end image and tells its delegate that it finished;
// the effect is only kept (no effect is drawn). Stopping shows the end image at once and tells
// the delegate that it stopped. A duration that is not positive refuses to start: the view then
// shows the end image and answers false, so its owner ends the transition in the same call.
//
//   view->setDataSource(this);
//   view->setDelegate(this);
//   view->setTransitionDuration(transition->duration());
//   if (!view->startTransition()) transitionDidEnd();
//
// It is a capturing data source: every picture it shows goes to its consumers. Main thread only.
#pragma once

#include "deckcore/movie/KXCapturing.h"
#include "platform/ui/View.h"

#include <string>
#include <vector>

class CVEPixelBuffer;
class KXTransitionView;

class KXTransitionViewDataSource {
public:
    virtual CVEPixelBuffer* startImageForTransitionView(KXTransitionView* view) = 0;
    virtual CVEPixelBuffer* endImageForTransitionView(KXTransitionView* view) = 0;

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

class KXTransitionView : public plat::View, public KXCapturingDataSource {
    QUOR_OBJECT(KXTransitionView, plat::View)
public:
    static plat::Ref<KXTransitionView> initWithFrame(plat::Rect frame);
    KXTransitionView() = default;

    // Neither is retained.
    void setDelegate(KXTransitionViewDelegate* delegate) { delegate_ = delegate; }
    KXTransitionViewDelegate* delegate() const { return delegate_; }
    void setDataSource(KXTransitionViewDataSource* dataSource) { dataSource_ = dataSource; }
    KXTransitionViewDataSource* dataSource() const { return dataSource_; }

    // The effect's name (empty: none).
    void setTransitionEffect(const std::string& effect) { effect_ = effect; }
    const std::string& transitionEffect() const { return effect_; }
    void setTransitionDuration(double seconds) { duration_ = seconds; }
    double transitionDuration() const { return duration_; }
    // The next start asks the data source again.
    void invalidateStartImage() { startValid_ = false; }
    void invalidateEndImage() { endValid_ = false; }

    bool startTransition();
    void stopTransition();
    bool isTransitionPlaying() const { return playing_; }
    // The picture shown (null before a start, or when the data source gave none).
    CVEPixelBuffer* shownImage() const { return shown_.get(); }
    plat::ColorSpace* colorSpace() const { return nullptr; }
    plat::ColorSpace* colorSyncProfile() const { return nullptr; }

    bool acceptsFirstResponder() const override { return true; }
    bool isFlipped() const override { return true; }
    void drawRect(plat::Rect dirtyRect) override;

    // MARK: Frames (counted per consumer; consumers are not retained)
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
    std::string effect_;
    double duration_ = 0;
    plat::Ref<CVEPixelBuffer> start_, end_, shown_;
    std::vector<Consumer> consumers_;
    bool startValid_ = false, endValid_ = false, playing_ = false;
};
