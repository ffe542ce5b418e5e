// The base of every painting and selection tool and of the shared subtools. A tool edits one work
// image for a host (BTToolDelegate.h): the host activates it in a view, hands it the view's
// events, asks it for the cursor, lets it draw its feedback over the image, gives it undo
// managers, and hears the notifications the tool sends while it works.
//
//   tool->activateWithDelegateInView(host, view);
//   tool->setWorkImage(image);
//   host: tool->sendEvent(event); tool->drawRect(dirty); tool->cursorForPointModifierFlags(p, flags);
//   tool->deactivate();
//
// A tool may run one subtool at a time (`currentSubtool`, owned by the subclass that made it).
// The base passes events, drawing, the cursor question, key bindings and messages sent by name
// that the tool lacks on to that subtool, and the tool is the subtool's host: it answers the
// subtool's host questions and passes its tracking calls on to its own host.
//
// Operations reached by name (bound commands, validators "validateAction_<action>", the drawing
// operations "draw_<layer>_Rect:") are entries of the class's method table: a key binding read
// from stored settings reaches only what a tool publishes there.
//
// The pieces live in BTTool.cpp (life cycle, events, drawing, coordinates), BTTool+Inputs.cpp
// (inputs, outputs, key bindings), BTTool+WorkImage.cpp (editing the work image and undo).
// Main thread only.
#pragma once

#include "paintkit/core/BTImageViewTransformer.h"
#include "paintkit/core/BTMouseTracker.h"
#include "paintkit/core/BTMutableCGImageUndoer.h"
#include "paintkit/core/BTToolDelegate.h"
#include "paintkit/core/BTToolGuiding.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Invocation.h"

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace plat {
class Cursor;
class Event;
class GraphicsContext;
class Pasteboard;
class UndoManager;
class View;
} // namespace plat

class NSEUndoProxy;

// MARK: Stages: what a tool is doing (currentStage).
inline constexpr const char* BTWaitingToolStage = "BTWaitingToolStage";
inline constexpr const char* BTCollectingPointsToolStage = "BTCollectingPointsToolStage";
inline constexpr const char* BTCreatingSelectionToolStage = "BTCreatingSelectionToolStage";
inline constexpr const char* BTDrawingToolStage = "BTDrawingToolStage";
inline constexpr const char* BTPickingColorToolStage = "BTPickingColorToolStage";
inline constexpr const char* BTModifyingSelectionToolStage = "BTModifyingSelectionToolStage";
inline constexpr const char* BTWaitingToModifySelectionToolStage = "BTWaitingToModifySelectionToolStage";
inline constexpr const char* BTWaitingToPositionSelectionPathToolStage = "BTWaitingToPositionSelectionPathToolStage";

// MARK: Feedback layers: overlays a tool draws over the image, each by "draw_<name>_Rect:".
inline constexpr const char* BTSelectionFeedbackLayer = "BTSelectionFeedbackLayer";
inline constexpr const char* BTDrawingFeedbackLayer = "BTDrawingFeedbackLayer";
inline constexpr const char* BTImageRegionFeedbackLayer = "BTImageRegionFeedbackLayer";

// MARK: Undo categories: each has its own undo target, so its actions can be removed alone.
inline constexpr const char* BTToolWorkImageUndoCategory = "BTToolWorkImageUndoCategory";
inline constexpr const char* BTSelectionUndoCategory = "BTSelectionUndoCategory";
inline constexpr const char* BTStrokeColorUndoCategory = "BTStrokeColorUndoCategory";

// Whether a modifier option (a tool setting whose key ends in "Option") holds for the modifier
// flags: bits 16 to 31 of the option must all be down, and the flags in bits 0 to 15, shifted
// down by 16, must all be up. BTUndefinedValue (all bits set) never holds.
bool BTModifierOptionIsActive(uint64_t option, uint64_t modifierFlags);

class BTTool : public plat::Object, public BTImageViewTransformer, public BTImageUndoerDelegate, public BTToolDelegate {
    QUOR_OBJECT(BTTool, plat::Object)
public:
    BTTool();

    // MARK: Life cycle
    // When inactive: keeps the host and the view (neither retained) and becomes active. An active
    // tool changes nothing and answers YES. Subclasses call the base first and answer NO when it
    // refuses, then prepare their state and activate their subtool.
    virtual bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view);
    // performDeactivate when active.
    void deactivate();
    bool isActive() const { return isActive_; }
    BTToolDelegate* delegate() const { return delegate_; }
    plat::View* view() const { return view_; }
    virtual std::string currentStage() const { return BTWaitingToolStage; }
    // The subtool that receives what the tool passes on, or null.
    BTTool* currentSubtool() const { return currentSubtool_; }
    // Whether `tool` is that subtool (a report from any other is not the tool's concern).
    bool isCurrentSubtool(BTTool* tool) const { return tool && tool == currentSubtool_; }

    // MARK: Events (each answers whether the event was handled)
    // By type: left down, up, drag, mouse moved, key down and up, flags changed, scroll wheel;
    // any other type answers NO.
    virtual bool sendEvent(plat::Event* event);
    virtual bool mouseDown(plat::Event* event);
    virtual bool mouseUp(plat::Event* event);
    virtual bool mouseDragged(plat::Event* event);
    virtual bool mouseMoved(plat::Event* event);
    virtual bool scrollWheel(plat::Event* event);
    virtual bool flagsChanged(plat::Event* event);
    // The key-binding pipeline: rawKeyDown, then the tool's bindings, then the standard
    // interpretation of the key (BTTool+Inputs.cpp).
    virtual bool keyDown(plat::Event* event);
    virtual bool keyUp(plat::Event* event);
    virtual bool rawKeyDown(plat::Event* event);
    virtual bool insertText(const std::string& text);
    // Performs the command (on the tool, or its subtool) with a null argument when either has it.
    virtual bool doCommandBySelector(const plat::Sel& selector);
    // The cursor for a point in view coordinates, or null (the host's own cursor).
    virtual plat::Ref<plat::Cursor> cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags);
    virtual bool isTracking();

    // MARK: Validation
    // Asks "validateAction_<name without its colon>"; YES without one.
    virtual bool validateAction(const plat::Sel& action);
    virtual bool performValidationSelector(const plat::Sel& selector);

    // MARK: Drawing (rectangles in view coordinates, into the current graphics context)
    virtual void drawRect(const plat::Rect& rect);
    virtual std::vector<std::string> activeFeedbackLayersForDrawing();
    virtual std::set<std::string> activeFeedbackLayers();
    virtual bool isFeedbackLayerActive(const std::string& layer);
    virtual void drawRectOfActiveFeedbackLayer(const plat::Rect& rect, const std::string& layer);
    virtual void drawRectOfActiveFeedbackLayers(const plat::Rect& rect, const std::set<std::string>& layers);
    virtual void drawRectOfActiveFeedbackLayersExcludingLayer(const plat::Rect& rect, const std::string& layer);
    virtual void drawRectOfActiveFeedbackLayersExcludingLayers(
        const plat::Rect& rect, const std::set<std::string>& layers);
    // Calls "draw_<layer>_Rect:" when the tool has it; a layer without one is skipped.
    virtual void performDrawRectOfActiveFeedbackLayer(const plat::Rect& rect, const std::string& layer);

    // MARK: Coordinates
    // The centre of the device pixel under the event's window location, in view coordinates.
    plat::Point eventLocationInView(plat::Event* event);
    plat::Point eventLocationInImage(plat::Event* event);
    // Through the host's converter; without one, points and rectangles pass unchanged.
    plat::Rect convertImageRectToViewRect(const plat::Rect& rect) override;
    plat::Point convertImagePointToViewPoint(const plat::Point& point) override;
    plat::AffineTransform imageToViewTransform() override;
    plat::Rect convertViewRectToImageRect(const plat::Rect& rect) override;
    plat::Point convertViewPointToImagePoint(const plat::Point& point) override;
    plat::AffineTransform viewToImageTransform() override;

    // MARK: Settings (each setter calls its change hook only for a different value)
    void setViewInvalidationEnabled(bool flag);
    bool isViewInvalidationEnabled() const { return isViewInvalidationEnabled_; }
    void setReferenceCGContext(plat::GraphicsContext* context);
    plat::GraphicsContext* referenceCGContext() const { return referenceCGContext_.get(); }
    // Marks the pasteboard as set even when unchanged (null included).
    void setWorkPasteboard(plat::Pasteboard* pasteboard);
    // The general pasteboard when none was set.
    plat::Pasteboard* workPasteboard();
    // An empty dictionary in the base.
    virtual plat::Value attributes() const;

    // MARK: Inputs and outputs (BTTool+Inputs.cpp)
    // Keys read and written through the class's key table; a tool answers the base's keys
    // followed by its own. The base's only input key is "generalKeyBindings".
    virtual std::vector<std::string> inputKeys() const;
    virtual std::vector<std::string> outputKeys() const;
    // Raise the key-value coding exception for a key without accessors.
    void setValueForInputKey(const plat::Value& value, const std::string& key);
    plat::Value valueForInputKey(const std::string& key) const;
    plat::Value valueForOutputKey(const std::string& key) const;
    // Each entry through setValueForInputKey; the null object stands for null.
    void setInputs(const plat::Value& inputs);
    // Every input key whose value is not null.
    plat::Value inputs() const;
    // The value of "default<Key>", or nothing (BTUndefinedValue) when the tool has no such key.
    std::optional<plat::Value> defaultValueForInputKey(const std::string& key) const;
    // Every input key that has a default gets it.
    void setDefaults();

    // MARK: Key bindings (BTTool+Inputs.cpp)
    // The bindings shared by all tools, loaded on first use from the resource
    // "DefaultKeyBindings/<class name>.dict" of the painting library.
    plat::Value generalKeyBindings();
    void setGeneralKeyBindings(const plat::Value& bindings);
    virtual plat::Value defaultGeneralKeyBindings() const;
    // The general bindings merged over the subtool's.
    virtual plat::Value keyBindings();
    // The dictionary of the resource "DefaultKeyBindings/<name>.dict" of the painting library;
    // null when it is missing or not a dictionary.
    static plat::Value keyBindingsResource(const std::string& name);

    // MARK: The work image (BTTool+WorkImage.cpp); rectangles in image coordinates
    plat::Object* workImage() const { return workImage_.get(); }
    // YES without change for the current image; NO for an image lacking a required interface.
    // Otherwise registers the undo of the replacement (when the host gives a manager) and installs
    // the image; the host is not told (it set the image itself).
    bool setWorkImage(plat::Object* image);
    bool setWorkImageWithEffectiveChangeInRect(plat::Object* image, const plat::Rect& rect);
    // Null passes; otherwise every interface of requiredImageProtocols must be adopted.
    bool verifyImage(plat::Object* image) const;
    // The interfaces a work image must adopt, and those used when present.
    virtual std::vector<const plat::Protocol*> requiredImageProtocols() const { return {}; }
    virtual std::vector<const plat::Protocol*> optionalImageProtocols() const { return {}; }

    // An edit: pre-edit with the work image (a pixel change) or another image (a replacement),
    // draw, post-edit with the changed rectangle. preEditWorkImage answers the rectangle that
    // will change (the whole image); an image failing verifyImage answers the zero rectangle.
    plat::Rect preEditWorkImage(plat::Object* image);
    void preEditWorkImageInRect(plat::Object* image, const plat::Rect& rect);
    void postEditWorkImageInRect(const plat::Rect& rect);

    // A run of pixel edits that undo in one step (a group opens at the next registration).
    void beginWorkImageUndoGrouping();
    void endWorkImageUndoGrouping();
    bool isGroupingWorkImageUndo() const { return isWorkImageUndoGroupingBegun_ || isWorkImageUndoGroupingScheduled_; }
    void registerWorkImageUndoInRect(const plat::Rect& rect);

    // MARK: Undo actions and categories (BTTool+WorkImage.cpp)
    // Localised from the painting library's "Undo" table and given to the manager the host
    // answers.
    void setUndoActionName(const std::string& name);
    virtual void beginUndoAction() { }
    // Names the action unless the name is absent.
    void endUndoActionWithName(const std::optional<std::string>& name);
    // The object to send the undo message to by name, registered with the category's undo target;
    // null without a manager.
    plat::Object* prepareUndoInManagerCategoryWithInvocationTarget(
        plat::UndoManager* undoManager, const std::string& category, plat::Object* target);
    void registerUndoInManagerCategoryWithTargetSelectorObject(plat::UndoManager* undoManager,
        const std::string& category, plat::Object* target, const plat::Sel& selector, const plat::Value& object);
    virtual std::set<std::string> allUndoCategories() const { return {}; }
    virtual void removeAllUndoActionsFromManager(plat::UndoManager* undoManager);
    virtual void removeAllUndoActionsFromManagerCategory(plat::UndoManager* undoManager, const std::string& category);

    // MARK: The undoer's delegate (answers only the tool's own undoer)
    plat::Object* prepareUndoForImageUndoerWithInvocationTarget(plat::Object* undoer, plat::Object* target) override;
    void imageUndoerWillChangeImageInRect(plat::Object* undoer, const plat::Rect& rect) override;
    void imageUndoerDidChangeImageInRect(plat::Object* undoer, const plat::Rect& rect) override;
    void registerUndoForImageUndoerWithTargetSelectorObject(
        plat::Object* undoer, plat::Object* target, plat::Sel selector, const plat::Value& object) override;

    // The undo action of a replacement: installs `image` with its `undoer`, registering the
    // opposite (reached by name: "BTTool_changeWorkImageTo:workImageUndoerTo:withEffectiveChangeFromRect:toRect:").
    void BTTool_changeWorkImageToWorkImageUndoerToWithEffectiveChangeFromRectToRect(
        plat::Object* image, plat::Object* undoer, const plat::Rect& from, const plat::Rect& to);

    // MARK: Hosting the subtool
    // The base answers its current subtool's questions by asking its own host about itself (it
    // is the subtool's converter), and passes the subtool's notifications on in its own name;
    // questions about any other tool answer null and notifications about it are dropped.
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
    bool canProvideSelectedShape() override;
    void provideSelectionPathWithOrientedRectTransform(
        plat::MutablePath* path, const plat::AffineTransform& transform) override;

    // MARK: Snapping and guided movement (BTTool+Snapping.cpp); points in view coordinates
    // The context with the view's window conversions, for the functions of BTToolGuiding.h.
    BTGuidingEnvironment guidingEnvironment();
    // snapPoint:asDevicePixelCenter:withinBoundsWithMinX:maxX:minY:maxY:alongTrajectoryLine:
    // withEvent:options:snappedPoint:snapDistance:appliedRules: — snaps one point without showing
    // the rules; the outputs that are not null are written only on a snap.
    bool snapPointAsDevicePixelCenterWithinBoundsAlongTrajectoryLine(plat::Point point, bool asDevicePixelCenter,
        double minX, double maxX, double minY, double maxY, CGELine line, plat::Event* event,
        const plat::Value& options, plat::Point* snappedPoint, double* snapDistance,
        plat::Ref<plat::Object>* appliedRules);
    // The same form without outputs: a snap replaces `*point` and shows the rules.
    bool snapPointAsDevicePixelCenterWithinBoundsAlongTrajectoryLine(plat::Point* point, bool asDevicePixelCenter,
        double minX, double maxX, double minY, double maxY, CGELine line, plat::Event* event,
        const plat::Value& options);
    // guidePoints:count:withReflectingTransforms:asDevicePixelCenters:forMovementFromPoint:toPoint:
    // centeringOnDevicePixel:inMode:withEvent: — the points (the first leads) moved from `from`
    // to `to`, snapped and held to the mode at `mode` (null: free; all bits set: chosen from
    // this movement and written back).
    plat::Point guidePointsForMovement(std::span<const plat::Point> points,
        std::span<const plat::AffineTransform> reflectingTransforms, bool asDevicePixelCenters, plat::Point from,
        plat::Point to, bool centeringOnDevicePixel, uint8_t* mode, plat::Event* event);
    // guideMovementFromPoint:toPoint:centeringOnDevicePixel:inMode:withEvent: — the one point
    // `to`, its centring taken as snapping to device pixel centres.
    plat::Point guideMovementFromPointToPoint(
        plat::Point from, plat::Point to, bool centeringOnDevicePixel, uint8_t* mode, plat::Event* event);

    // MARK: Messages by name: the tool's own, else its subtool's
    bool respondsToSelector(const plat::Sel& sel) const override;
    const plat::MethodSignature* methodSignatureForSelector(const plat::Sel& sel) const override;
    void forwardInvocation(plat::Invocation& invocation) override;

protected:
    ~BTTool() override;

    // Clears host, view and the active flag. Subclasses stop their tracking loop, mark their
    // feedback for redisplay, deactivate their subtool, then call the base.
    virtual void performDeactivate();
    void setCurrentSubtool(BTTool* subtool) { currentSubtool_ = subtool; }

    // Change hooks: the base stores the value; overrides call it, then pass the value on to
    // their subtools through the public setters.
    virtual void changeViewInvalidationEnabledTo(bool flag);
    virtual void changeReferenceCGContextTo(plat::GraphicsContext* context);
    virtual void changeWorkPasteboardTo(plat::Pasteboard* pasteboard);
    // Installs a work image (with the undoer waiting for it, else none until first needed).
    virtual void changeWorkImageTo(plat::Object* image);

    // For tracker operations: whether `view` is the tool's own view (calls for any other view do
    // nothing), and the host's tracking observer, which hears each call before the tool's work.
    bool isOwnTrackingView(plat::View* view) const { return view && view == view_; }
    BTMouseTracker* mouseTrackingDelegate();
    // The host's layout-guiding context, asked afresh before every snap or guided move; null
    // (no host, or the host's answer) turns snapping off.
    plat::Object* layoutGuidingContext();

private:
    // BTTool+Snapping.cpp: one source per point, each with its own reflecting transform.
    bool BTTool_snapPoints(std::span<const plat::Point> points, std::span<const plat::AffineTransform> transforms,
        bool asDevicePixelCenter, double minX, double maxX, double minY, double maxY, CGELine line, plat::Event* event,
        const plat::Value& options, bool showAppliedRules, plat::Point* snappedPoint, double* snapDistance,
        plat::Ref<plat::Object>* appliedRules);
    // BTTool+WorkImage.cpp
    plat::Rect BTTool_preEditWorkImageInRect(plat::Object* image, const plat::Rect* rect);
    BTImageUndoing* workImageUndoer();
    NSEUndoProxy* undoProxyForCategory(const std::string& category);
    plat::UndoManager* workImageUndoManager();
    void registerReplacementUndo(plat::UndoManager* undoManager, const plat::Rect& from, const plat::Rect& to);

    plat::Ref<plat::Object> workImage_;
    plat::Ref<plat::Object> workImageUndoer_; // conforms to BTImageUndoing
    std::map<std::string, plat::Ref<NSEUndoProxy>> undoProxies_;
    plat::Ref<plat::Pasteboard> workPasteboard_;
    plat::Ref<plat::GraphicsContext> referenceCGContext_;
    plat::Value generalKeyBindings_;
    // While a replacement is in progress: the replacement image; while an undo installs an
    // image: its undoer. Empty otherwise.
    plat::Ref<plat::Object> pointer_;
    bool isActive_ = false;
    bool isViewInvalidationEnabled_ = true;
    bool isWorkPasteboardInitialized_ = false;
    bool areGeneralKeyBindingsInitialized_ = false;
    bool isWorkImageUndoGroupingBegun_ = false;
    bool isWorkImageUndoGroupingScheduled_ = false;
    bool isWorkImageBeingChanged_ = false;
    bool isWorkImageBeingReplaced_ = false;
    BTToolDelegate* delegate_ = nullptr;
    plat::View* view_ = nullptr;
    BTTool* currentSubtool_ = nullptr;
};
