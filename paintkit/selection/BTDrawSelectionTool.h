// The draw-selection tool: fills an area of the work image with a colour. The user selects an
// area as with the selection tools (magic wand first), the area shows filled at once
// ("BTDrawingFeedbackLayer"), and the fill is stamped into the image ("Draw Selection") when the
// next selection starts, on finalize: or when the tool is left; delete: drops it. A press with
// the colour-picking chord (Command) picks the fill colour from the image; the alternate colour,
// when set, fills while its chord (Option) is held or the eraser end of a pen is used.
//
// It owns one create-selection tool as its current subtool and is its host.
#pragma once

#include "paintkit/selection/BTCreateSelectionTool.h"

class BTDrawSelectionTool : public BTTool, public BTMouseTracker {
    QUOR_OBJECT(BTDrawSelectionTool, BTTool)
public:
    BTDrawSelectionTool();

    BTCreateSelectionTool* createSelectionTool() const { return createSelectionTool_.get(); }

    // MARK: Inputs
    plat::Value modifySelectionKeyBindings();
    void setModifySelectionKeyBindings(const plat::Value& bindings);
    double selectionTolerance() const;
    // Within 1/512 nothing; else "Set Selection Tolerance" and the pending fill made again.
    void setSelectionTolerance(double tolerance);
    // The normal creation cursors (BTCreateSelectionTool::cursorKeys) and their alternates
    // ("alternate" and the key with a capital first letter).
    plat::Cursor* cursorForKey(const std::string& key);
    void setCursorForKey(plat::Cursor* cursor, const std::string& key);

    // MARK: Colours (a plat::Color, or a BTPointer holding a CGEColor; read back as a BTPointer)
    plat::Value fillColor();
    void setFillColor(const plat::Value& color);
    plat::Value alternateFillColor() const;
    void setAlternateFillColor(const plat::Value& color);
    uint64_t alternateColorOption() const { return alternateFillColorOption_; }
    void setAlternateColorOption(uint64_t option) { alternateFillColorOption_ = option; }
    uint64_t colorPickingOption() const { return colorPickingOption_; }
    void setColorPickingOption(uint64_t option) { colorPickingOption_ = option; }

    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;

    // MARK: Outputs
    plat::Ref<plat::Path> selectionPath();
    // The pending fill's area and colour; null when none is pending.
    plat::Path* drawingPath() const { return drawingPath_.get(); }
    plat::Value selectionFillColor() const;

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
    std::vector<const plat::Protocol*> requiredImageProtocols() const override;

    // MARK: BTMouseTracker (colour picking)
    void trackMouseDownInView(plat::Event* event, plat::View* view) override;
    void trackMouseDraggedInView(plat::Event* event, plat::View* view) override;
    void trackMouseUpInView(plat::Event* event, plat::View* view) override;
    void trackFlagsChangedInView(plat::Event* event, plat::View* view) override;
    void haltWithMouseUpInView(plat::Event* event, plat::View* view) override;
    bool trackingViewShouldAutoscrollWithMouseEvent(plat::View* view, plat::Event* event) override;
    void trackingViewDidAutoscrollWithMouseEvent(plat::View* view, bool scrolled, plat::Event* event) override;

protected:
    void performDeactivate() override;
    void changeWorkImageTo(plat::Object* image) override;
    void changeWorkPasteboardTo(plat::Pasteboard* pasteboard) override;
    void changeReferenceCGContextTo(plat::GraphicsContext* context) override;
    void changeViewInvalidationEnabledTo(bool flag) override;

private:
    plat::Ref<plat::Cursor> pickColorCursor_;
    plat::Ref<BTCreateSelectionTool> createSelectionTool_;
    plat::Value modifySelectionKeyBindings_;
    plat::Value selectionStartPoint_;
    plat::Ref<plat::Path> initialSelectionPath_;
    std::string finalizingCreateSelectionMode_;
    plat::Ref<plat::Path> drawingPath_;
    plat::Value fillColor_, alternateFillColor_, selectionFillColor_;
    uint64_t colorPickingOption_;
    uint64_t alternateFillColorOption_;
    std::map<std::string, plat::Ref<plat::Cursor>> cursors_; // normal and alternate, by key
    bool areModifySelectionKeyBindingsInitialized_ = false;
    [[maybe_unused]] bool isPickingFillColor_ = false;
    [[maybe_unused]] bool isUsingAlternateFillColor_ = false;
    [[maybe_unused]] bool isRecreatingSelectionPath_ = false;
};
