// The draw-selection tool: fills an area of the work image with a colour. The user selects an
// area as with the selection tools (magic wand first), the area shows filled at once
// ("BTDrawingFeedbackLayer"), and the fill is stamped into the image ("Draw Selection") when the
// next selection starts, on finalize: or when the tool is left; delete: drops it. A press with
// the colour-picking chord (Command) picks the fill colour from the image; the alternate colour,
// when set, fills while its chord (Option) is held or the eraser end of a pen is used.
//
// It owns one create-selection tool as its current subtool and is its host.
#pragma once

#include "paintkit/paint/BTPaintToolSupport.h"
#include "paintkit/selection/BTCreateSelectionTool.h"

class BTDrawSelectionTool : public BTTool, public BTMouseTracker {
    QUOR_OBJECT(BTDrawSelectionTool, BTTool)
public:
    BTDrawSelectionTool();

    BTCreateSelectionTool* createSelectionTool() const { return createSelectionTool_.get(); }

    // MARK: Inputs
    // Read from "DefaultKeyBindings/BTDrawSelectionTool.MS.dict" until set.
    plat::Value modifySelectionKeyBindings();
    void setModifySelectionKeyBindings(const plat::Value& bindings);
    plat::Value defaultModifySelectionKeyBindings() const;
    double selectionTolerance() const;
    // Within 1/512 nothing; else stored in the subtool, and a pending magic-wand or magic-lasso
    // fill is made again from its start point ("Set Selection Tolerance").
    void setSelectionTolerance(double tolerance);
    // The normal creation cursors (BTCreateSelectionTool::cursorKeys), taken from the subtool's
    // defaults until set, and their alternates ("alternate" and the key with a capital first
    // letter), none until set.
    plat::Cursor* cursorForKey(const std::string& key);
    void setCursorForKey(plat::Cursor* cursor, const std::string& key);
    // The crosshair until set.
    plat::Cursor* pickColorCursor();
    void setPickColorCursor(plat::Cursor* cursor);

    // MARK: Colours (as values: a plat::Color, or a BTPointer holding a CGEColor; read back as a
    // BTPointer). Setting replaces the colour without repainting; the pending fill keeps its own.
    CGEColorRef fillColor();
    void setFillColor(CGEColorRef color);
    CGEColorRef alternateFillColor() const { return alternateFillColor_.get(); }
    void setAlternateFillColor(CGEColorRef color);
    uint64_t alternateColorOption() const { return alternateFillColorOption_; }
    void setAlternateColorOption(uint64_t option) { alternateFillColorOption_ = option; }
    uint64_t colorPickingOption() const { return colorPickingOption_; }
    void setColorPickingOption(uint64_t option) { colorPickingOption_ = option; }

    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;
    // The normal and alternate cursor keys, and "default" + a normal cursor key.
    plat::Value valueForUndefinedKey(const std::string& key) const override;
    void setValueForUndefinedKey(const plat::Value& value, const std::string& key) override;

    // MARK: Outputs
    plat::Ref<plat::Path> selectionPath();
    // The pending fill's area and colour; null when none is pending.
    plat::Path* drawingPath() const { return drawingPath_.get(); }
    CGEColorRef selectionFillColor() const { return selectionFillColor_.get(); }
    bool isUsingAlternateFillColor() const { return isUsingAlternateFillColor_; }

    // MARK: Commands
    void finalize(plat::Object* sender);
    void deleteSelection(plat::Object* sender); // "delete:"
    bool validateAction_finalize();
    bool validateAction_delete();

    // MARK: Tool
    bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view) override;
    std::string currentStage() const override;
    bool mouseDown(plat::Event* event) override;
    bool flagsChanged(plat::Event* event) override;
    plat::Ref<plat::Cursor> cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags) override;
    plat::Value keyBindings() override;
    std::vector<std::string> activeFeedbackLayersForDrawing() override;
    std::set<std::string> activeFeedbackLayers() override;
    bool isFeedbackLayerActive(const std::string& layer) override;
    // "draw_BTDrawingFeedbackLayer_Rect:".
    void draw_BTDrawingFeedbackLayer_Rect(const plat::Rect& rect);
    std::set<std::string> allUndoCategories() const override;
    void removeAllUndoActionsFromManager(plat::UndoManager* undoManager) override;
    void removeAllUndoActionsFromManagerCategory(plat::UndoManager* undoManager, const std::string& category) override;
    std::vector<const plat::Protocol*> requiredImageProtocols() const override;

    // MARK: The pending fill (undo targets, reached by name)
    // Each registers its own undo with the old value in the "BTSelectionUndoCategory" manager.
    void BTDrawSelectionTool_setSelectionPath(plat::Path* path);
    void BTDrawSelectionTool_setSelectionFillColorAsAlternate(CGEColorRef color, bool alternate);
    // The undo form: { "colors": [a BTPointer] or [], "alternate": bool }.
    void BTDrawSelectionTool_setSelectionFillColorAsArray(const plat::Value& state);
    void BTDrawSelectionTool_setStartPointInitialPathFinalizingCreateSelectionMode(
        const plat::Value& startPoint, plat::Path* initialPath, const std::string& mode);
    // The undo form: { "start", "initial", "mode" }.
    void BTDrawSelectionTool_restoreCreationRecord(const plat::Value& state);
    // Start point, initial path and mode, colour, then path to none.
    void BTDrawSelectionTool_resetSelection();
    // Draws the pending fill into the bitmap work image (replacing a work image that is not an
    // editable bitmap); nothing without a target, a path, or an area inside the image.
    void BTDrawSelectionTool_stampSelection();

    // MARK: Host of the subtool (answers only its current subtool; the rest pass on as the base does)
    BTMouseTracker* mouseTrackingDelegateForTool(BTTool* tool) override;
    BTImageViewTransformer* imageViewTransformerForTool(BTTool* tool) override;
    plat::UndoManager* toolWillSetUndoActionName(BTTool* tool, const std::string& name) override;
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

    // MARK: BTMouseTracker (colour picking)
    void trackMouseDownInView(plat::Event* event, plat::View* view) override;
    void trackMouseDraggedInView(plat::Event* event, plat::View* view) override;
    void trackMouseUpInView(plat::Event* event, plat::View* view) override;
    void trackFlagsChangedInView(plat::Event* event, plat::View* view) override;
    void haltWithMouseUpInView(plat::Event* event, plat::View* view) override;
    bool trackingViewShouldAutoscrollWithMouseEvent(plat::View* view, plat::Event* event) override;
    void trackingViewDidAutoscrollWithMouseEvent(plat::View* view, bool scrolled, plat::Event* event) override;

protected:
    ~BTDrawSelectionTool() override;
    void performDeactivate() override;
    void changeWorkImageTo(plat::Object* image) override;
    void changeWorkPasteboardTo(plat::Pasteboard* pasteboard) override;
    void changeReferenceCGContextTo(plat::GraphicsContext* context) override;
    void changeViewInvalidationEnabledTo(bool flag) override;

private:
    std::string subtoolStage() const;
    void tellHost(void (BTToolDelegate::*notice)(BTTool*, const std::string&), const char* key);
    plat::UndoManager* selectionUndoManager();
    bool usesAlternateColor(plat::Event* event, uint64_t flags) const;
    // The subtool's will-cursors (or do-cursors) for the modifier flags.
    void setSubtoolCursors(bool will, uint64_t flags);
    bool isAlternateFlagsNow() const;
    void setNeedsDisplayDrawingPath();
    void drawPathInContext(plat::Path* path, plat::GraphicsContext* context);
    // In one undo action named "Draw Selection": stamp, then clear.
    void stampAndClear();
    void pickColorWithEvent(plat::Event* event);
    void updateCursor(plat::Event* event);

    plat::Ref<plat::Cursor> pickColorCursor_;
    plat::Ref<BTCreateSelectionTool> createSelectionTool_;
    plat::Value modifySelectionKeyBindings_;
    plat::Value selectionStartPoint_;
    plat::Ref<plat::Path> initialSelectionPath_;
    std::string finalizingCreateSelectionMode_;
    plat::Ref<plat::Path> drawingPath_;
    BTOwnedColor fillColor_, alternateFillColor_, selectionFillColor_;
    uint64_t colorPickingOption_;
    uint64_t alternateFillColorOption_;
    std::map<std::string, plat::Ref<plat::Cursor>> cursors_; // normal (once read or set) and alternate
    bool areModifySelectionKeyBindingsInitialized_ = false;
    bool isFillColorInitialized_ = false;
    bool isPickColorCursorInitialized_ = false;
    bool isPickingFillColor_ = false;
    bool isUsingAlternateFillColor_ = false;
    bool isRecreatingSelectionPath_ = false;
};
