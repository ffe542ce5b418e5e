// The standard push button: a KXSystemButton whose height is always its cell's and whose width
// follows its control size. Node data KXSystemPushButtonData (template "VisualSystemPushButton").
//
// Control size: once its defaults are in, the button follows its own control size changes
// (around setControlSize, so the adjustments are part of the same undo group): before the change
// it keeps the old size; after it, the title font of the template's face at the new size
// (setTitleFont, "Title Font" in the same undo group), the height of the new cell, and the width
// old + adjustingWidthForControlSize(old size) − adjustingWidthForControlSize(new size), about
// the centre. So 100 wide at regular (0) becomes 90 at mini (2), and 100 again back at regular.
//
// Sizing to content: the cell's width + 12 − adjustingWidthForControlSize(current size) and the
// cell's height. Limits: the minimum a square of the cell's height, the maximum
// ("KXSystemObjectWidthMaxValue", the cell's height). Fixed answers: resizes horizontally only;
// default size 89 × 32.
#pragma once

#include "deckcore/buttons/KXSystemButton.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"

class KXSystemPushButton : public KXSystemButton,
                           public virtual KXSystemPushButtonAttributes,
                           public virtual KXResizingBehaviorSubattributes,
                           public virtual KXDefaultSizeSubattributes {
    QUOR_OBJECT(KXSystemPushButton, KXSystemButton)
public:
    KXSystemPushButton() = default;

    const plat::Class& nodeDataClass() const override;

    // Width points to take off for a control size: 2 for small (1), 10 for mini (2; our release
    // level counts as the later systems, which take 10 where the earlier took 12), 0 for any other
    // size (regular, and values out of range).
    virtual float adjustingWidthForControlSize(int64_t controlSize);
    // Links the title, border, transparency and continuity to KXSystemViewAttribute.
    void didCreateSystemView() override;
    void controlSizeWillChange() override;
    void controlSizeDidChange() override;
    // The control size, with the width and height kept in step (see above) once the defaults
    // are in.
    void setControlSize(int64_t size) override;
    // The control size before the change under way (kept by controlSizeWillChange).
    int64_t previousControlSize() const { return previousControlSize_; }

    // Size strings ("{w, h}") from the cell's height; registered as the class's operations
    // "quorSizeMinValue" and "quorSizeMaxValue".
    virtual std::string quorSizeMinValue();
    std::string quorSizeMaxValue() override;
    void quorSizeToFitContentHorizontallyVertically(bool horizontally, bool vertically) override;
    // The cell size of the live view's widget (zero without one).
    plat::Size liveCellSize();

    bool canBreakSizeAspectRatio() const override { return true; }
    bool canResizeHorizontally() const override { return true; }
    bool canResizeVertically() const override { return false; }
    plat::Size defaultSize() const override { return { 89, 32 }; }

    // The web export shows push and square buttons as a picture of the button as drawn: they have
    // no web form of their own, and their dictionary is the card object's with the picture's keys.
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    bool shouldBeExportedAsImage() override { return true; }

protected:
    ~KXSystemPushButton() override = default;
    // Follows its own control size once the defaults are in (they set it without adjusting).
    void didInitializeNode() override;
    int64_t previousControlSize_ = 0;
    bool followsControlSize_ = false;
};
