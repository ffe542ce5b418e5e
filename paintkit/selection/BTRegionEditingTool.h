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

    // MARK: Transform commands, passed to the selection tool unchanged
    void moveSelectionBy(plat::Size delta);
    void rotateSelectionAboutCenterBy(double radians);
    void scaleSelectionAboutCenterBy(plat::Size factors);
    void flipSelectionVertically();
    void flipSelectionHorizontally();
    void posttransformSelectionUsingAffineTransformFlippingHorizontally(
        const plat::AffineTransform& transform, bool flipping);
    void pretransformSelectionUsingAffineTransformFlippingHorizontally(
        const plat::AffineTransform& transform, bool flipping);
    void setSelectionAffineTransformFlippingHorizontally(const plat::AffineTransform& transform, bool flipping);
    void setSelectionAffineTransformFlippedHorizontally(const plat::AffineTransform& transform, bool flipped);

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

    // MARK: Host of the selection tool
    BTMouseTracker* mouseTrackingDelegateForTool(BTTool* tool) override;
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

    // The cursor keys and their "default…" keys, forwarded to the selection tool.
    plat::Value valueForUndefinedKey(const std::string& key) const override;
    void setValueForUndefinedKey(const plat::Value& value, const std::string& key) override;

    // Whether stamping puts the lifted pixels back instead of drawing (the region sits where it
    // was lifted, untransformed).
    bool shouldRestoreWorkImage() const { return shouldRestoreWorkImage_; }
    BTRegionEditingTool_BTImageRestorator* workImageRestorator() const { return workImageRestorator_.get(); }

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
    // BTRegionEditingTool.cpp
    std::string selectionStage() const { return selectionTool_->currentStage(); }
    // The selection tool waits to modify or modifies a selection.
    bool isModifyStage() const;
    // S: the selection tool's transform, the identity when it has none.
    plat::AffineTransform selectionTransform() const;
    void tellWill(const char* key);
    void tellDid(const char* key);
    void tellStageEnd(
        const std::string& stage, plat::Event* event, const std::string& nextStage, bool* answer = nullptr);
    // Registers `selector` with `arguments` on this tool in the selection category.
    void registerSelectionUndo(const char* selector, std::vector<plat::Value> arguments);
    void BTRegionEditingTool_invalidateImageSelection();
    void updateImageSelectionBoundsImageToPathTransform(
        plat::Object* image, const plat::Rect& bounds, const plat::AffineTransform& transform);
    void updateRestoreFlag();

    // BTRegionEditingTool+Pixels.cpp
    void BTRegionEditingTool_finalizeSelectionWithCopyingDeletion(bool copying, bool deletion);
    // The work image's pixels of `rect`, clipped by `clipPath` (outline coordinates) when given;
    // with `restorator` the tool's new restorator snapshots them.
    plat::Ref<plat::Object> BTRegionEditingTool_copyWithClipPathCreateWorkImageRestorator(
        const plat::Rect& rect, plat::Path* clipPath, bool restorator);
    plat::Ref<plat::Object> BTRegionEditingTool_backgroundColor();
    void BTRegionEditingTool_deleteInRectEnablingWorkImageRestoration(const plat::Rect& rect, bool enabling);
    // Stamps the floating region into the work image.
    void BTRegionEditingTool_paste();
    void BTRegionEditingTool_disableWorkImageRestoration();
    // Lifting, deleting and copying into the selection start with the stage report that the
    // outline is now positioned; false when that ended the tool's work.
    bool reportPositioning();

    // BTRegionEditingTool+Clipboard.cpp
    void BTRegionEditingTool_copyWithDeletion(bool deletion);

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
    bool isSelectionPathPositioned_ = false;
    bool isImageSelectionTransformCalculated_ = true;
    bool shouldRestoreWorkImage_ = false;
    bool areModifySelectionKeyBindingsInitialized_ = false;
};
