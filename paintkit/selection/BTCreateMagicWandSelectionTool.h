// The magic wand: one click selects the area around the clicked point whose colour lies within
// the tolerance of that point's colour (4-connected, holes kept). The lasso subtool
// (BTCreateLassoSelectionTool) runs it in the magic-wand mode, gives it the tolerance and, for a
// rebuild, the start point, and reads "selectionPath" and "selectionStartPoint" when the wand
// finalizes them; both are cleared again once the end of the click's stage is reported.
//
// The outline follows pixel edges exactly with Shift held at the click; otherwise (and for
// select-all and rebuilds) its staircase corners are cut. Each click, select-all and rebuild is
// one undo action: "Create Magic Wand Selection", "Create All Area Magic Wand Selection",
// "Change Magic Wand Selection".
#pragma once

#include "paintkit/core/BTTool.h"
#include "platform/graphics/Path.h"

class BTCreateMagicWandSelectionTool : public BTTool {
    QUOR_OBJECT(BTCreateMagicWandSelectionTool, BTTool)
public:
    BTCreateMagicWandSelectionTool();

    // MARK: Inputs
    plat::Cursor* willCreateSelectionCursor() const { return willCreateSelectionCursor_.get(); }
    void setWillCreateSelectionCursor(plat::Cursor* cursor);
    // 0 to 1 (values outside are the tracer's to clamp); 0 at creation.
    double tolerance() const { return tolerance_; }
    void setTolerance(double tolerance) { tolerance_ = tolerance; }
    // A point value, or null while no point is defined. Setting a point defines it; null or a
    // value that is not a point makes it undefined.
    plat::Value selectionStartPoint() const;
    void setSelectionStartPoint(const plat::Value& point);

    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;

    // MARK: Outputs: the last outline made (image coordinates), null between clicks.
    plat::Path* selectionPath() const { return selectionPath_.get(); }

    // MARK: Commands
    // The area of the top-left pixel's colour, smoothed.
    void selectAllArea(plat::Object* sender);
    // The area again at the stored start point with the present tolerance; nothing without one.
    void finalizeSelectionPath(plat::Object* sender);

    // MARK: Tool
    bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view) override;
    std::string currentStage() const override { return BTWaitingToolStage; }
    bool mouseDown(plat::Event* event) override;
    plat::Ref<plat::Cursor> cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags) override;
    std::vector<const plat::Protocol*> requiredImageProtocols() const override;
    std::vector<const plat::Protocol*> optionalImageProtocols() const override;

private:
    // Reports around making the outline at `point` (with the event's Shift, or smoothed).
    void BTCreateMagicWandSelectionTool_createSelectionPathForPointEvent(plat::Point point, plat::Event* event);
    // One undo action `name` around the outline at `point`, then the end of the stage.
    void selectAtPoint(plat::Point point, plat::Event* event, const char* undoName);
    void forgetSelection();
    void tellHost(void (BTToolDelegate::*notice)(BTTool*, const std::string&), const char* key);

    plat::Ref<plat::Cursor> willCreateSelectionCursor_;
    double tolerance_ = 0;
    plat::Point selectionStartPoint_;
    plat::Ref<plat::Path> selectionPath_;
    bool isSelectionStartPointDefined_ = false;
};
