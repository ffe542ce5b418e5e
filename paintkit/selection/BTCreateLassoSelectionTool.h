// The lasso subtool of the create-selection tool: the free-hand, magic-lasso and magic-wand create
// modes. It owns a free-hand subtool and a magic-wand subtool and makes one of them current by
// the initial mode and two modifier options held down:
//
//   initial mode   no key       magic only   lasso only   both
//   magic lasso    magic lasso  free hand    magic wand   magic wand
//   free hand      free hand    magic lasso  free hand    magic lasso
//   magic wand     magic wand   magic wand   magic lasso  free hand
//
// (magic switching option: Command; lasso switching option: Option). In the magic-lasso mode the
// drawn line only marks where to look: the image inside it is traced, leaving out the colour at
// the line's start within the tolerance (or, for a line started outside the image, everything
// transparent). Its host hears of an outline only when it is finished ("selectionPath" is
// finalized) and then of the end of the stage.
//
// A subtool once activated stays active (with this tool as its host) until this tool is
// deactivated. BTCreateLassoSelectionTool.cpp holds the modes, reports and commands,
// BTCreateLassoSelectionTool+Outline.cpp the magic-lasso outline.
#pragma once

#include "paintkit/selection/BTCreateFreeHandSelectionTool.h"
#include "paintkit/selection/BTCreateMagicWandSelectionTool.h"

class BTCreateLassoSelectionTool : public BTTool {
    QUOR_OBJECT(BTCreateLassoSelectionTool, BTTool)
public:
    BTCreateLassoSelectionTool();

    BTCreateFreeHandSelectionTool* createFreeHandSelectionTool() const { return freeHandTool_.get(); }
    BTCreateMagicWandSelectionTool* createMagicWandSelectionTool() const { return magicWandTool_.get(); }

    // MARK: Inputs
    // The free-hand pair takes the free-hand subtool's defaults until set; the magic-lasso pair
    // has none; the wand's cursor is the wand's own.
    plat::Cursor* willCreateFreeHandSelectionCursor();
    void setWillCreateFreeHandSelectionCursor(plat::Cursor* cursor);
    plat::Cursor* doCreateFreeHandSelectionCursor();
    void setDoCreateFreeHandSelectionCursor(plat::Cursor* cursor);
    plat::Cursor* willCreateMagicWandSelectionCursor() const;
    void setWillCreateMagicWandSelectionCursor(plat::Cursor* cursor);
    plat::Cursor* willCreateMagicLassoSelectionCursor() const { return willCreateMagicLassoSelectionCursor_.get(); }
    void setWillCreateMagicLassoSelectionCursor(plat::Cursor* cursor);
    plat::Cursor* doCreateMagicLassoSelectionCursor() const { return doCreateMagicLassoSelectionCursor_.get(); }
    void setDoCreateMagicLassoSelectionCursor(plat::Cursor* cursor);
    // The pending mode while a subtool tracks the mouse, else the initial mode.
    std::string initialCreateSelectionMode() const;
    void setInitialCreateSelectionMode(const std::string& mode);
    double tolerance() const { return tolerance_; }
    // Also given to the wand.
    void setTolerance(double tolerance);
    // A point value or null; also given to the wand.
    plat::Value selectionStartPoint() const { return selectionStartPointValue_; }
    void setSelectionStartPoint(const plat::Value& point);
    plat::Path* initialSelectionPath() const { return initialSelectionPath_.get(); }
    void setInitialSelectionPath(plat::Path* path);
    // Empty for none.
    const std::string& finalizingCreateSelectionMode() const { return finalizingCreateSelectionMode_; }
    void setFinalizingCreateSelectionMode(const std::string& mode);

    // Settings that are not input keys: Option and Command by default.
    uint64_t lassoSwitchingOption() const { return lassoSwitchingOption_; }
    void setLassoSwitchingOption(uint64_t option) { lassoSwitchingOption_ = option; }
    uint64_t magicSwitchingOption() const { return magicSwitchingOption_; }
    void setMagicSwitchingOption(uint64_t option) { magicSwitchingOption_ = option; }

    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;

    // MARK: Outputs
    std::string currentCreateSelectionMode() const;
    // The finished result, null between creations.
    plat::Path* selectionPath() const { return selectionPath_.get(); }

    // MARK: Commands
    void selectAllArea(plat::Object* sender);
    // Rebuilds a magic-wand or magic-lasso selection from the stored start point, starting outline
    // and finalizing mode with the present tolerance; other modes do nothing.
    void finalizeSelectionPath(plat::Object* sender);

    // MARK: Tool
    bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view) override;
    std::string currentStage() const override;
    bool mouseDown(plat::Event* event) override;
    bool flagsChanged(plat::Event* event) override;
    plat::Ref<plat::Cursor> cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags) override;
    std::vector<const plat::Protocol*> requiredImageProtocols() const override;

    // The magic-lasso outline in image coordinates for the starting outline `initialPath` and the
    // start point, or null (no work image, an empty result, a box beyond the size limits);
    // corners cut when `shouldSmooth` (BTCreateLassoSelectionTool+Outline.cpp).
    plat::Ref<plat::Path> BTCreateLassoSelectionTool_createLassoPathWithInitialPathStartPointToleranceShouldSmooth(
        plat::Path* initialPath, plat::Point startPoint, double tolerance, bool shouldSmooth);

    // MARK: Host of the subtools (the rest pass on as the base does)
    plat::Object* layoutGuidingContextForTool(BTTool* tool) override;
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

protected:
    void performDeactivate() override;
    void changeWorkImageTo(plat::Object* image) override;
    void changeWorkPasteboardTo(plat::Pasteboard* pasteboard) override;
    void changeReferenceCGContextTo(plat::GraphicsContext* context) override;
    void changeViewInvalidationEnabledTo(bool flag) override;

private:
    bool isSubtool(BTTool* tool) const;
    // Activates the subtool with this tool's settings unless it is active already.
    bool activateSubtool(BTTool* subtool);
    void tellHost(void (BTToolDelegate::*notice)(BTTool*, const std::string&), const char* key);
    // The subtool for a value of the lasso switch, activated first when needed; null when that
    // fails.
    BTTool* BTCreateLassoSelectionTool_activeSubtoolSwitchingMagicLassoAndMagicWandModes(bool switches);
    bool BTCreateLassoSelectionTool_isInFreeHandMode() const;
    void BTCreateLassoSelectionTool_synchronizeWithFreeHandMode();
    void BTCreateLassoSelectionTool_synchronizeSubtool(BTTool* subtool);
    void BTCreateLassoSelectionTool_flagsChanged(plat::Event* event);

    std::string initialCreateSelectionMode_;
    std::optional<std::string> pendingInitialCreateSelectionMode_;
    plat::Ref<BTCreateFreeHandSelectionTool> freeHandTool_;
    plat::Ref<BTCreateMagicWandSelectionTool> magicWandTool_;
    double tolerance_ = 0;
    plat::Value selectionStartPointValue_;
    plat::Ref<plat::Path> initialSelectionPath_;
    plat::Ref<plat::Path> selectionPath_;
    std::string finalizingCreateSelectionMode_;
    plat::Ref<plat::Cursor> willCreateFreeHandSelectionCursor_, doCreateFreeHandSelectionCursor_;
    plat::Ref<plat::Cursor> willCreateMagicLassoSelectionCursor_, doCreateMagicLassoSelectionCursor_;
    uint64_t magicSwitchingOption_;
    uint64_t lassoSwitchingOption_;
    bool isCreateFreeHandSelectionToolActivated_ = false;
    bool isCreateMagicWandSelectionToolActivated_ = false;
    bool switchesMagicLassoAndMagicWandModes_ = false;
    bool switchesFreeHandAndMagicLassoModes_ = false;
    bool shouldSmoothSelectionPath_ = true;
    bool isWillCreateFreeHandSelectionCursorInitialized_ = false;
    bool isDoCreateFreeHandSelectionCursorInitialized_ = false;
};
