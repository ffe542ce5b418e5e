// The region-editing tool: the user selects part of the work image and then moves, scales,
// rotates and flips it as a floating region, stamps copies of it, deletes it, and cuts, copies
// and pastes regions. It works through one subtool, a selection tool (BTSelectionTool), and turns
// the selection's changes into pixel work:
//   - the first drag on a new selection lifts the pixels under the outline into a floating
//     region ("Cut and Move Image Selection"; with Option "Copy and …", the pixels stay) and
//     fills the hole with the background;
//   - from then on the region follows the selection's transform and is drawn in
//     "BTImageRegionFeedbackLayer", under the outline and handles;
//   - ending the selection or deactivating the tool flattens the region into the image; stamp:
//     draws a copy and lets it float on.
//
// Transforms: S is the selection tool's transform, P the image-to-path transform; the region's
// pixels are placed by P then S (the image-selection transform). While an outline exists but no
// pixels are lifted, the stage "BTWaitingToModifySelectionToolStage" reads
// "BTWaitingToPositionSelectionPathToolStage".
//
// BTRegionEditingTool.cpp holds the life cycle, inputs, outputs and the subtool's reports,
// +Pixels.cpp lifting, stamping and deleting, +Clipboard.cpp cut, copy and paste.
#pragma once

#include "paintkit/selection/BTRegionEditingTool_BTImageRestorator.h"
#include "paintkit/selection/BTSelectionTool.h"

class BTCGBitmapLayer;

class BTRegionEditingTool : public BTTool {
    QUOR_OBJECT(BTRegionEditingTool, BTTool)
public:
    BTRegionEditingTool();

    BTSelectionTool* selectionTool() const { return selectionTool_.get(); }

    // A transparent working bitmap of the size rounded up; null for sizes that are not finite,
    // empty, or beyond the pixel limit.
    static plat::Ref<BTCGBitmapLayer> BTRegionEditingTool_mutableImageOfSize(plat::Size size);

    // MARK: Inputs
    plat::Value modifySelectionKeyBindings();
    void setModifySelectionKeyBindings(const plat::Value& bindings);
    plat::Value defaultModifySelectionKeyBindings() const;
    const std::string& backgroundMode() const { return backgroundMode_; }
    void setBackgroundMode(const std::string& mode);
    plat::Object* backgroundColor() const { return backgroundColor_.get(); }
    void setBackgroundColor(plat::Object* color);
    double selectionTolerance() const;
    void setSelectionTolerance(double tolerance);
    // The floating region's pixels (conforming to BTCGImage), untransformed; null while nothing
    // floats.
    plat::Object* imageSelection() const { return imageSelection_.get(); }
    void setImageSelection(plat::Object* image);
    const plat::Rect& imageSelectionBounds() const { return imageSelectionBounds_; }
    void setImageSelectionBounds(const plat::Value& bounds);
    // P then S, cached.
    plat::AffineTransform imageSelectionTransform();
    void setImageSelectionTransform(const plat::Value& transform);
    plat::Ref<plat::Path> selectionPath();
    void setSelectionPath(plat::Path* path);
    // S as a value, null when the selection tool has none.
    plat::Value selectionPathTransform() const;
    void setSelectionPathTransform(const plat::Value& transform);
    bool isSelectionPathFlippedHorizontally() const;
    void setSelectionPathFlippedHorizontally(bool flag);
    std::string currentCreateSelectionMode() const;

    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;

    // MARK: Actions (each with its validateAction_<name>)
    void finalizeSelection(plat::Object* sender);
    void copyIntoSelection(plat::Object* sender);
    void stamp(plat::Object* sender);
    void deleteSelection(plat::Object* sender); // "delete:"
    void cut(plat::Object* sender);
    void copy(plat::Object* sender);
    void paste(plat::Object* sender);
    bool validateAction_finalizeSelection();
    bool validateAction_copyIntoSelection();
    bool validateAction_stamp();
    bool validateAction_delete();
    bool validateAction_cut();
    bool validateAction_copy();
    bool validateAction_paste();

    // MARK: Tool
    bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view) override;
    std::string currentStage() const override;
    plat::Value keyBindings() override;
    std::vector<std::string> activeFeedbackLayersForDrawing() override;
    std::set<std::string> activeFeedbackLayers() override;
    bool isFeedbackLayerActive(const std::string& layer) override;
    // "draw_BTImageRegionFeedbackLayer_Rect:".
    void draw_BTImageRegionFeedbackLayer_Rect(const plat::Rect& rect);
    std::set<std::string> allUndoCategories() const override;
    void removeAllUndoActionsFromManager(plat::UndoManager* undoManager) override;
    void removeAllUndoActionsFromManagerCategory(plat::UndoManager* undoManager, const std::string& category) override;
    std::vector<const plat::Protocol*> requiredImageProtocols() const override;

    // MARK: Undo targets (reached by name)
    void BTRegionEditingTool_setImageSelection(plat::Object* image);
    void BTRegionEditingTool_setImageSelectionBounds(const plat::Rect& bounds);
    void BTRegionEditingTool_setImageToPathTransform(const plat::AffineTransform& transform);
    void BTRegionEditingTool_changeImageSelectionBoundsImageToPathTransform(
        plat::Object* image, const plat::Rect& bounds, const plat::AffineTransform& transform);
    void BTRegionEditingTool_setImageSelectionBoundsImageToPathTransform(
        plat::Object* image, const plat::Rect& bounds, const plat::AffineTransform& transform);
    void BTRegionEditingTool_clearImageSelection();
    void BTRegionEditingTool_restoreImageWithRestorator(BTRegionEditingTool_BTImageRestorator* restorator);
    void BTRegionEditingTool_unrestoreImageWithRestorator(BTRegionEditingTool_BTImageRestorator* restorator);

    // Reads the pasteboard into the out-parameters (each may be null): the per-process region,
    // else the archive, else a plain image centred on the visible rectangle. False, nothing
    // written, when nothing can be read.
    bool BTRegionEditingTool_pasteboardImageImageBoundsImageTransformPathPathTransformFlippedHorizontally(
        plat::Ref<plat::Object>* image, plat::Rect* imageBounds, plat::AffineTransform* imageTransform,
        plat::Ref<plat::Path>* path, plat::AffineTransform* pathTransform, bool* flippedHorizontally);

protected:
    void performDeactivate() override;
    void changeWorkImageTo(plat::Object* image) override;
    void changeWorkPasteboardTo(plat::Pasteboard* pasteboard) override;
    void changeReferenceCGContextTo(plat::GraphicsContext* context) override;
    void changeViewInvalidationEnabledTo(bool flag) override;

private:
    plat::Ref<BTSelectionTool> selectionTool_;
    std::string backgroundMode_;
    plat::Ref<plat::Object> backgroundColor_;
    plat::Ref<plat::Object> imageSelection_;
    plat::Rect imageSelectionBounds_;
    plat::AffineTransform imageSelectionTransform_;
    plat::AffineTransform selectionImageToPathTransform_;
    plat::Value modifySelectionKeyBindings_;
    plat::Ref<BTRegionEditingTool_BTImageRestorator> workImageRestorator_;
    std::string selectionPathPositioningUndoActionNamePrefix_;
    [[maybe_unused]] bool isSelectionPathPositioned_ = false;
    [[maybe_unused]] bool isImageSelectionTransformCalculated_ = true;
    [[maybe_unused]] bool shouldRestoreWorkImage_ = false;
    bool areModifySelectionKeyBindingsInitialized_ = false;
};
