// The selection tool: the user makes a selection on the image and then changes it. It runs two
// subtools and is their host: the create subtool (BTCreateSelectionTool) makes an outline by
// shape, free hand, magic lasso or magic wand; the modify subtool (BTModifySelectionTool) shows an
// existing outline with handles and moves, scales, rotates and flips it. The tool moves the
// outline from the one to the other when a creation ends, drops the selection when the user
// presses beside it ("Remove Selection", and the same press starts a new creation unless the host
// claims it), keeps undo for all of this in "BTSelectionUndoCategory", and rebuilds a magic-lasso
// or magic-wand selection when the tolerance changes.
//
// Stages: "BTWaitingToolStage" and "BTCreatingSelectionToolStage" while creating,
// "BTWaitingToModifySelectionToolStage" and "BTModifyingSelectionToolStage" while modifying. The
// region-editing tool is its usual host.
#pragma once

#include "paintkit/selection/BTCreateSelectionTool.h"
#include "paintkit/selection/BTModifySelectionTool.h"

class BTSelectionTool : public BTTool {
    QUOR_OBJECT(BTSelectionTool, BTTool)
public:
    BTSelectionTool();

    BTCreateSelectionTool* createSelectionTool() const { return createSelectionTool_.get(); }
    BTModifySelectionTool* modifySelectionTool() const { return modifySelectionTool_.get(); }

    // The 41 cursor keys in input-key order: the create subtool's seven, then the modify
    // subtool's 34. Each is forwarded to the subtool that keeps it.
    static const std::vector<std::string>& cursorKeys();
    plat::Cursor* cursorForKey(const std::string& key);
    void setCursorForKey(plat::Cursor* cursor, const std::string& key);
    plat::Ref<plat::Cursor> defaultCursorForKey(const std::string& key) const;

    // MARK: Inputs
    // A mode name enables creation; empty disables it. Both answer empty while creation is off.
    std::string initialCreateSelectionMode() const;
    void setInitialCreateSelectionMode(const std::string& mode);
    bool isSelectionCreationEnabled() const { return isSelectionCreationEnabled_; }
    plat::Path* selectionShapePrototypePath() const;
    void setSelectionShapePrototypePath(plat::Path* path);
    double alternateProportion() const;
    void setAlternateProportion(double proportion);
    bool isProportionalModePrimaryForCreation() const;
    void setProportionalModePrimaryForCreation(bool flag);
    bool isProportionalModePrimaryForCorners() const;
    void setProportionalModePrimaryForCorners(bool flag);
    bool isProportionalModePrimaryForSides() const;
    void setProportionalModePrimaryForSides(bool flag);
    uint64_t lassoSwitchingOption() const;
    void setLassoSwitchingOption(uint64_t option);
    uint64_t magicSwitchingOption() const;
    void setMagicSwitchingOption(uint64_t option);
    double tolerance() const;
    // Ignored within 1/512 of the present value; a larger change rebuilds an idle, untransformed
    // magic-wand or magic-lasso selection, otherwise it is only stored.
    void setTolerance(double tolerance);
    // From outside: "Set Selection", or "Remove Selection" for null.
    void setSelectionPath(plat::Path* path);
    void setSelectionAffineTransform(const plat::Value& transform);
    void setSelectionFlippedHorizontally(bool flag);

    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;

    // MARK: Outputs
    std::string currentCreateSelectionMode() const;
    // A point value or null.
    plat::Value selectionStartPoint() const { return selectionStartPoint_; }
    plat::Ref<plat::Path> selectionPath();
    // Null (and NO) while the create subtool is current.
    plat::Value selectionAffineTransform() const;
    bool isSelectionFlippedHorizontally() const;

    // MARK: Commands
    void selectAllArea(plat::Object* sender);
    bool validateAction_selectAllArea();
    void finalize(plat::Object* sender);
    bool validateAction_finalize();
    // Passed to the modify subtool while it is current.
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

    // MARK: Tool
    bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view) override;
    std::string currentStage() const override;
    bool flagsChanged(plat::Event* event) override;
    plat::Ref<plat::Cursor> cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags) override;
    std::set<std::string> allUndoCategories() const override;
    void removeAllUndoActionsFromManager(plat::UndoManager* undoManager) override;
    void removeAllUndoActionsFromManagerCategory(plat::UndoManager* undoManager, const std::string& category) override;
    std::vector<const plat::Protocol*> requiredImageProtocols() const override;

    // MARK: Undo targets and the operations its host calls across (reached by name)
    void
    BTSelectionTool_setSelectionWithPathAffineTransformFlippedHorizontallyStartPointInitialPathFinalizingCreateSelectionMode(
        plat::Path* path, const plat::Value& transform, bool flipped, const plat::Value& startPoint,
        plat::Path* initialPath, const std::string& finalizingMode);
    void BTSelectionTool_clearSelection();
    // Gives the modify subtool the path between will- and did-update of "selectionPath", and
    // registers itself with the present outline for undo; the current subtool stays.
    void BTSelectionTool_setSelectionPath(plat::Path* path);
    bool BTSelectionTool_switchToCreateSelectionTool();
    void BTSelectionTool_resetCreateSelectionInfo();
    // The forms the undo manager calls (one argument each): a state dictionary of the above's
    // arguments, an ignored value, a path.
    void BTSelectionTool_restoreSelection(const plat::Value& state);
    void BTSelectionTool_clearSelectionForUndo(const plat::Value& ignored);

    // The cursor keys and their "default…" keys, forwarded to the subtool that keeps them.
    plat::Value valueForUndefinedKey(const std::string& key) const override;
    void setValueForUndefinedKey(const plat::Value& value, const std::string& key) override;

    // MARK: Host of the subtools (the rest pass on as the base does)
    BTImageViewTransformer* imageViewTransformerForTool(BTTool* tool) override;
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

protected:
    void performDeactivate() override;
    void changeWorkImageTo(plat::Object* image) override;
    void changeWorkPasteboardTo(plat::Pasteboard* pasteboard) override;
    void changeReferenceCGContextTo(plat::GraphicsContext* context) override;
    void changeViewInvalidationEnabledTo(bool flag) override;

private:
    bool isModifying() const { return currentSubtool() && currentSubtool() == modifySelectionTool_.get(); }
    bool isCreating() const { return currentSubtool() && currentSubtool() == createSelectionTool_.get(); }
    // Reports from the current subtool, and from the create subtool while creation is on.
    bool isHeard(BTTool* tool) const;
    // The create subtool's outputs stand for the selection (none is being put back).
    bool showsCreation() const { return isCreating() && !isExternalSelectionPath_; }
    // The subtool holding a cursor key or its "default…" key, with the key it answers.
    BTTool* cursorOwner(const std::string& key, std::string* name) const;
    void tellHost(void (BTToolDelegate::*notice)(BTTool*, const std::string&), const char* key);
    void passOnReport(
        void (BTToolDelegate::*notice)(BTTool*, const std::string&), BTTool* tool, const std::string& key);
    void updateCursor(plat::Event* event);
    bool activateSubtool(BTTool* subtool);
    plat::UndoManager* selectionUndoManager();
    void registerRestoringUndo();
    void registerClearingUndo();
    void resetCreateSelectionInfo(bool reporting);
    // Step A: the create subtool's stage ended.
    bool createStageEnded(const std::string& stage, plat::Event* event, const std::string& nextStage);
    // Step B: the modify subtool's stage ended.
    bool modifyStageEnded(const std::string& stage, plat::Event* event, const std::string& nextStage);
    // Handles the event again, as its own undo step, with the subtool now current.
    bool passEventOn(plat::Event* event);

    plat::Ref<BTCreateSelectionTool> createSelectionTool_;
    plat::Ref<BTModifySelectionTool> modifySelectionTool_;
    plat::Value selectionStartPoint_;
    plat::Ref<plat::Path> initialSelectionPath_;
    std::string finalizingCreateSelectionMode_;
    bool isSelectionCreationEnabled_ = true;
    bool isExternalSelectionPath_ = false;
    bool ignoresCurrentCreateSelectionModeUpdate_ = false;
    bool isSubtoolUndoDisabled_ = false;
    bool isRecreatingSelectionPath_ = false;
};
