// Double until issue 34 (Transitions and effects): the view that renders a graphic composition
// (the composition and star-field actions) over the card for a time. This system plays no
// compositions: the view keeps what it is given and refuses to start, so whoever shows one ends
// the show in the same call (and still announces its end). As a capturing data source it keeps
// its consumers and sends no frames. Main thread only.
#pragma once

#include "deckcore/media/KXCapturing.h"
#include "platform/ui/View.h"

#include <unordered_map>

class KXGraphicCompositionView;

class KXGraphicCompositionViewDelegate {
public:
    virtual void graphicCompositionViewDidFinishRendering(KXGraphicCompositionView*) { }
    virtual void graphicCompositionViewDidStopRendering(KXGraphicCompositionView*) { }

protected:
    ~KXGraphicCompositionViewDelegate() = default;
};

class KXGraphicCompositionView : public plat::View, public KXCapturingDataSource {
    QUOR_OBJECT(KXGraphicCompositionView, plat::View)
public:
    static plat::Ref<KXGraphicCompositionView> initWithFrame(plat::Rect frame)
    {
        auto view = plat::make<KXGraphicCompositionView>();
        view->setFrame(frame);
        return view;
    }
    KXGraphicCompositionView() = default;

    void setDelegate(KXGraphicCompositionViewDelegate* delegate) { delegate_ = delegate; } // not retained
    KXGraphicCompositionViewDelegate* delegate() const { return delegate_; }
    void setComposition(plat::Object* composition) { composition_ = composition; }
    plat::Object* composition() const { return composition_.get(); }
    void setRenderingDuration(double seconds) { duration_ = seconds; }
    double renderingDuration() const { return duration_; }
    void setStopsOnMouseClick(bool flag) { stopsOnMouseClick_ = flag; }
    bool stopsOnMouseClick() const { return stopsOnMouseClick_; }

    // No composition plays here: always false.
    bool startRendering() { return false; }
    bool isRendering() const { return false; }
    void stopRendering() { }
    bool acceptsFirstResponder() const override { return true; }

    void startCapturingForConsumer(plat::Object* consumer) override
    {
        if (consumer) ++consumers_[consumer];
    }
    void stopCapturingForConsumer(plat::Object* consumer) override
    {
        auto found = consumers_.find(consumer);
        if (found != consumers_.end() && --found->second == 0) consumers_.erase(found);
    }
    bool hasConsumers() const { return !consumers_.empty(); }

protected:
    ~KXGraphicCompositionView() override = default;

private:
    KXGraphicCompositionViewDelegate* delegate_ = nullptr;
    plat::Ref<plat::Object> composition_;
    std::unordered_map<plat::Object*, unsigned> consumers_;
    double duration_ = 0;
    bool stopsOnMouseClick_ = false;
};
