// The smallest host of a tool: a view that shows an image, lets the current tool edit a copy of
// it, passes the view's events to the tool, draws the tool's feedback over the image, keeps the
// tool's cursor up while the pointer is over the visible part of the view in the key window, and
// answers the host questions (BTToolDelegate.h) with the plainest answers: no layout-guiding
// context and no tracking observer, the view itself as converter (a zoom factor, no offset), the
// view's undo manager, and a redisplay of every rectangle the tool changes.
//
//   auto view = plat::make<BTToolView>(plat::Rect(0, 0, 640, 480));
//   view->setImageImageProperties(picture, {});
//   view->setCurrentToolForceSwitch(tool, false);   // the tool edits a copy of the picture
//   ...
//   view->setCurrentToolForceSwitch(other, false);  // the view now shows what the tool made
//
// Every host answer concerns the current tool only: a notice from any other tool changes nothing.
// Main thread only.
#pragma once

#include "paintkit/core/BTTool.h"
#include "paintkit/core/BTTrackingView.h"
#include "paintkit/core/NSEvent+BTKeyBinding.h"
#include "platform/foundation/UndoManager.h"

#include <map>
#include <optional>

class BTToolView : public BTTrackingView,
                   public BTToolDelegate,
                   public BTImageViewTransformer,
                   public BTCurrentKeyEventInterpreting {
    QUOR_OBJECT(BTToolView, BTTrackingView)
public:
    BTToolView() = default;
    explicit BTToolView(plat::Rect frame);

    // MARK: Tools
    // The switch is made whatever `forceSwitch` says. A tool that refuses to activate stays
    // current, inactive, and the answer is NO.
    bool setCurrentToolForceSwitch(BTTool* tool, bool forceSwitch);
    bool setCurrentToolByNameForceSwitch(const std::string& name, bool forceSwitch);
    BTTool* currentTool() const { return currentTool_.get(); }
    BTTool* toolForName(const std::string& name);
    std::vector<std::string> availableToolNames();

    // MARK: The image
    void setImageImageProperties(plat::Object* image, const plat::Value& properties);
    plat::Object* image() const { return image_.get(); }
    const plat::Value& imageProperties() const { return imageProperties_; }
    plat::Size zoomFactor() const { return zoomFactor_; }
    void setZoomFactor(plat::Size zoom);

    // The undo manager the view answers its tools (one of its own unless a subclass has another).
    virtual plat::UndoManager* undoManager();

    // MARK: BTImageViewTransformer (the zoom factor)
    plat::Rect convertImageRectToViewRect(const plat::Rect& rect) override;
    plat::Point convertImagePointToViewPoint(const plat::Point& point) override;
    plat::AffineTransform imageToViewTransform() override;
    plat::Rect convertViewRectToImageRect(const plat::Rect& rect) override;
    plat::Point convertViewPointToImagePoint(const plat::Point& point) override;
    plat::AffineTransform viewToImageTransform() override;

    // MARK: BTToolDelegate
    plat::Object* layoutGuidingContextForTool(BTTool* tool) override;
    BTMouseTracker* mouseTrackingDelegateForTool(BTTool* tool) override;
    BTImageViewTransformer* imageViewTransformerForTool(BTTool* tool) override;
    plat::UndoManager* toolWillSetUndoActionName(BTTool* tool, const std::string& name) override;
    void toolWillRegisterUndoInManagerCategory(
        BTTool* tool, plat::UndoManager* undoManager, const std::string& category) override;
    plat::UndoManager* undoManagerForToolCategory(BTTool* tool, const std::string& category) override;
    bool toolDidFinalizeStageWithEventNextStage(
        BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage) override;
    void toolWillUpdateOutputForKey(BTTool* tool, const std::string& key) override;
    void toolDidUpdateOutputForKey(BTTool* tool, const std::string& key) override;
    void toolDidFinalizeOutputForKey(BTTool* tool, const std::string& key) override;
    void toolWillChangeImageInRect(BTTool* tool, const plat::Rect& rect) override;
    void toolDidChangeImageInRect(BTTool* tool, const plat::Rect& rect) override;
    void toolWillReplaceImageWithEffectiveChangeInRect(BTTool* tool, const plat::Rect& rect) override;
    void toolDidReplaceImageWithEffectiveChangeInRect(BTTool* tool, const plat::Rect& rect) override;
    void toolWillBeginChangingImageContinuously(BTTool* tool) override;
    void toolDidEndChangingImageContinuously(BTTool* tool) override;
    void toolDidUpdateCursorWithEvent(BTTool* tool, plat::Event* event) override;

    // MARK: Events
    void mouseDown(plat::Event* event) override;
    void mouseMoved(plat::Event* event) override;
    void mouseEntered(plat::Event* event) override;
    void mouseExited(plat::Event* event) override;
    void scrollWheel(plat::Event* event) override;
    void flagsChanged(plat::Event* event) override;
    void keyDown(plat::Event* event) override;
    void keyUp(plat::Event* event) override;
    bool acceptsFirstResponder() const override { return true; }
    // The key-down being handled, read with the standard key bindings; both outputs cleared when
    // none is.
    void interpretCurrentKeyEventAsCommandText(plat::Sel* command, std::optional<std::string>* text) override;
    // The window gained or lost key status.
    void becomeKeyWindow();
    void resignKeyWindow();

    // MARK: Drawing
    void drawRect(plat::Rect rect) override;
    void drawContentRect(const plat::Rect& rect);
    void drawToolRect(const plat::Rect& rect);

    // MARK: Menu actions: the view's own, else the current tool's
    bool validateUserInterfaceItem(const plat::Sel& action) override;
    bool respondsToSelector(const plat::Sel& sel) const override;
    const plat::MethodSignature* methodSignatureForSelector(const plat::Sel& sel) const override;
    void forwardInvocation(plat::Invocation& invocation) override;

    void viewDidMoveToWindow() override;
    void viewWillMoveToWindow(plat::Window* window) override;

    // What the view pushed on the cursor stack for the tool, or null; whether the pointer is in
    // the visible part of the view in the key window.
    plat::Cursor* currentToolCursor() const { return currentToolCursor_.get(); }
    bool isInVisibleZoneAndActive() const { return isInVisibleZoneAndActive_; }
    BTTrackingZone* trackingVisibleZone() const { return trackingVisibleZone_.get(); }

    // A new working bitmap holding the image (the tool always edits a copy), the image itself
    // when it is an editable one, or null.
    plat::Ref<plat::Object> BTToolView_mutableImage();
    void BTToolView_updateCursorWithEvent(plat::Event* event);
    void BTToolView_updateToolCursorWithEvent(plat::Event* event);
    void BTToolView_updateToolCursorWithPoint(plat::Point point, uint64_t modifierFlags);
    void BTToolView_popCursor();
    void BTToolView_getLocationModifierFlagsForEvent(plat::Point* location, uint64_t* flags, plat::Event* event);
    plat::Point convertMouseLocationFromWindow(plat::Point point) const;

protected:
    ~BTToolView() override;
    // The tools a subclass offers by name (none here).
    virtual std::map<std::string, plat::Ref<BTTool>>& BTToolView_availableTools();

private:
    bool isCurrent(BTTool* tool) const { return tool && tool == currentTool_.get(); }
    void BTToolView_setupTrackingZone();
    // The current tool gets a copy of the view's image, without an undo step.
    void handOverImage();
    void BTToolView_setNeedsDisplayImageInRect(const plat::Rect& rect);
    void observeKeyStatus(plat::Window* window);

    plat::Ref<plat::Object> image_;
    plat::Value imageProperties_;
    std::map<std::string, plat::Ref<BTTool>> availableTools_;
    plat::Ref<BTTool> currentTool_;
    plat::Ref<plat::Cursor> currentToolCursor_;
    plat::Ref<BTTrackingZone> trackingVisibleZone_;
    bool isInVisibleZoneAndActive_ = false;
    plat::Size zoomFactor_ { 1, 1 };
    plat::Event* currentKeyEvent_ = nullptr;
    plat::Ref<plat::UndoManager> undoManager_;
};
