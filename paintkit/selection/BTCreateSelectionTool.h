// The create-selection tool: makes a new outline in one of the four create modes
// (BTSelectionDefines.h). It draws and tracks nothing itself: the shape subtool
// (BTCreateShapeSelectionTool) serves "BTShapeCreateSelectionMode", the lasso subtool
// (BTCreateLassoSelectionTool) the three others, and it passes settings through to the subtool
// that keeps them and the subtools' reports on to its host under its own name. It registers no
// undo and gives its subtools no undo manager: the selection tool and the draw-selection tool,
// its hosts, register the undo of a creation.
#pragma once

#include "paintkit/core/BTCreateShapeSelectionTool.h"
#include "paintkit/selection/BTCreateLassoSelectionTool.h"

class BTCreateSelectionTool : public BTTool {
    QUOR_OBJECT(BTCreateSelectionTool, BTTool)
public:
    BTCreateSelectionTool();

    BTCreateShapeSelectionTool* createShapeSelectionTool() const { return shapeTool_.get(); }
    BTCreateLassoSelectionTool* createLassoSelectionTool() const { return lassoTool_.get(); }

    // The creation cursor keys, in input-key order: will/do free hand, will magic wand, will/do
    // magic lasso, will/do shape.
    static const std::vector<std::string>& cursorKeys();
    // Any of cursorKeys(), read from and given to the subtool that keeps it.
    plat::Cursor* cursorForKey(const std::string& key) const;
    void setCursorForKey(plat::Cursor* cursor, const std::string& key);
    plat::Ref<plat::Cursor> defaultCursorForKey(const std::string& key) const;

    // MARK: Inputs
    // "BTMagicLassoCreateSelectionMode" from creation.
    const std::string& initialCreateSelectionMode() const { return initialCreateSelectionMode_; }
    void setInitialCreateSelectionMode(const std::string& mode);
    double tolerance() const;
    void setTolerance(double tolerance);
    plat::Path* selectionShapePrototypePath() const;
    void setSelectionShapePrototypePath(plat::Path* path);
    double alternateProportion() const;
    void setAlternateProportion(double proportion);
    double defaultAlternateProportion() const;
    bool isProportionalModePrimary() const;
    void setProportionalModePrimary(bool flag);
    bool defaultProportionalModePrimary() const;
    std::string finalizingCreateSelectionMode() const;
    void setFinalizingCreateSelectionMode(const std::string& mode);
    // Pass-through settings of the lasso subtool (not input keys).
    uint64_t lassoSwitchingOption() const;
    void setLassoSwitchingOption(uint64_t option);
    uint64_t magicSwitchingOption() const;
    void setMagicSwitchingOption(uint64_t option);
    // For a rebuild after a tolerance change.
    void setInitialSelectionPath(plat::Path* path);
    void setSelectionStartPoint(const plat::Value& point);

    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;

    // MARK: Outputs
    std::string currentCreateSelectionMode() const;
    plat::Ref<plat::Path> selectionPath();
    // A point value or null.
    plat::Value selectionStartPoint() const;
    plat::Ref<plat::Path> initialSelectionPath();

    // MARK: Tool
    bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view) override;
    std::string currentStage() const override;
    std::set<std::string> activeFeedbackLayers() override;
    bool isFeedbackLayerActive(const std::string& layer) override;
    std::vector<const plat::Protocol*> requiredImageProtocols() const override;
    // The cursor keys and their "default…" keys.
    plat::Value valueForUndefinedKey(const std::string& key) const override;
    void setValueForUndefinedKey(const plat::Value& value, const std::string& key) override;

    // MARK: Host of the subtools (answers only the current subtool; the rest pass on as the base does)
    BTImageViewTransformer* imageViewTransformerForTool(BTTool* tool) override;
    void toolWillRegisterUndoInManagerCategory(
        BTTool* tool, plat::UndoManager* undoManager, const std::string& category) override;
    plat::UndoManager* undoManagerForToolCategory(BTTool* tool, const std::string& category) override;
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
    // The subtool the initial mode picks.
    BTTool* subtoolForMode(const std::string& mode) const;
    bool activateSubtool(BTTool* subtool);
    // The key passed to the host in this tool's name for `notice`.
    void passOn(void (BTToolDelegate::*notice)(BTTool*, const std::string&), BTTool* tool, const std::string& key,
        bool heldBack);

    std::string initialCreateSelectionMode_;
    plat::Ref<BTCreateShapeSelectionTool> shapeTool_;
    plat::Ref<BTCreateLassoSelectionTool> lassoTool_;
    bool ignoresCurrentCreateSelectionModeChange_ = false;
};
