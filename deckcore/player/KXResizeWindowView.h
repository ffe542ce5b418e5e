// A transparent view over the bottom-right corner of a window's content that draws a resize grip
// and resizes the window as the user drags it, for windows without a resize control of their
// own. While the user drags, the window's top-left corner stays put and the size stays between
// the window's minimum and maximum sizes (a zero maximum: no maximum).
//
// The drag is a modal loop inside mouseDown: it takes the window's drags and its release from
// the event queue until the release, or until the window loses the keyboard (another client took
// the input, so the release may never come). The begin notification comes with the first
// movement, the end notification when the loop ends (object: the window, no user info).
//
// Main thread only.
#pragma once

#include "platform/graphics/PlatformImage.h"
#include "platform/ui/View.h"

inline constexpr const char* KXResizeWindowViewBeginResizeNotification = "KXResizeWindowViewBeginResizeNotification";
inline constexpr const char* KXResizeWindowViewEndResizeNotification = "KXResizeWindowViewEndResizeNotification";

class KXResizeWindowView : public plat::View {
    QUOR_OBJECT(KXResizeWindowView, plat::View)
public:
    // A view with the core's grip image ("ResizeGrip.png") and no margins.
    KXResizeWindowView();

    plat::PlatformImage* image() const { return image_.get(); }
    void setImage(plat::PlatformImage* image);
    float resizeRightMargin() const { return resizeRightMargin_; }
    void setResizeRightMargin(float margin);
    float resizeBottomMargin() const { return resizeBottomMargin_; }
    void setResizeBottomMargin(float margin);

    // Where the grip is drawn and clicked, in the view's coordinates.
    plat::Rect gripRect() const;

    bool isOpaque() const override { return false; }
    void drawRect(plat::Rect dirtyRect) override;
    // Inside the grip the resize loop runs; any other click is swallowed.
    void mouseDown(plat::Event* event) override;
    void resizeWindowWithEvent(plat::Event* event);

protected:
    ~KXResizeWindowView() override;

private:
    plat::Ref<plat::PlatformImage> image_;
    float resizeRightMargin_ = 0;
    float resizeBottomMargin_ = 0;
};
