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

protected:
    void performDeactivate() override;
    void changeWorkImageTo(plat::Object* image) override;
    void changeWorkPasteboardTo(plat::Pasteboard* pasteboard) override;
    void changeReferenceCGContextTo(plat::GraphicsContext* context) override;
    void changeViewInvalidationEnabledTo(bool flag) override;

private:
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
