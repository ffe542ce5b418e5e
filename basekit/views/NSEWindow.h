// NSEWindow: a window whose shadow is that of its whole frame, whatever its content leaves
// transparent. While the opaque-shape shadow is on, an ordinary window of the same frame (the
// shadow child) is kept right below it, takes no events, and follows every ordering, frame and
// style change of the window. Deckcore's windows are NSEWindows.
#pragma once

#include "platform/ui/Window.h"

#include <cstdint>

class NSEWindow : public plat::Window {
    QUOR_OBJECT(NSEWindow, plat::Window)
public:
    // Null when the toolkit is not running.
    static plat::Ref<NSEWindow> create(plat::Rect contentRect, uint64_t styleMask);

    void setHasOpaqueShapeShadow(bool flag);
    bool hasOpaqueShapeShadow() const { return shadowChild_ != nullptr; }
    plat::Window* shadowChild() const { return shadowChild_.get(); }
    // The shadow child's style for a window style: no close, minimise or resize controls, and a
    // title bar when the window had any of them.
    static uint64_t shadowChildStyle(uint64_t styleMask);

    void setParentWindow(plat::Window* parent) override;
    void becomeKeyWindow() override;
    void orderFrontRegardless() override;
    void orderWindow(plat::WindowOrderingMode place, long otherNumber) override;
    void setFrame(plat::Rect frame, bool display) override;
    void setStyleMask(uint64_t styleMask) override;

    NSEWindow() = default;

protected:
    ~NSEWindow() override;

private:
    void orderShadowChildBelow();

    plat::Ref<plat::Window> shadowChild_;
};
