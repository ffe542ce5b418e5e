// KXBox: a box whose title is shown or hidden consistently with its look. Only "none" and "at
// top" are title positions here; an old-style box remembers that its title is to be shown
// without showing it, and shows it again when it gets another box type. The border type picks the
// box type that goes with it. Main thread only.
#pragma once

#include "platform/ui/Box.h"

class KXBox : public plat::Box {
    QUOR_OBJECT(KXBox, plat::Box)
public:
    static plat::Ref<KXBox> create(plat::Rect frame);

    // After the box is built with its title position: the title counts as visible when that is
    // "at top".
    void awakeFromNib();
    // A line border cannot show a title.
    bool canToggleTitleVisibility() const;
    bool isTitleVisible() const { return titleVisible_; }

    // The border, then the box type that goes with it: secondary for none and groove, old style
    // for line, primary for bezel.
    void setBorderType(int type) override;
    // Only none and at top; any other position is ignored.
    void setTitlePosition(int position) override;
    // The type, then the title shown or hidden by the remembered visibility (never for an old
    // style box).
    void setBoxType(int type) override;

    // The rules on their own, for controls that keep a box's values without a KXBox (the group
    // box object's control applies them before its widget sees the values).
    // The box type that goes with a border type; -1 for a border type out of range (ignored).
    static int boxTypeForBorderType(int borderType);
    // A line border (old-style box) cannot show a title.
    static bool canToggleTitleVisibilityForBorderType(int borderType);
    // The title position a box of `boxType` shows for the remembered visibility.
    static int shownTitlePosition(int boxType, bool titleVisible);
    // Whether `position` is one a box takes (none or at top).
    static bool isAcceptedTitlePosition(int position);

    KXBox() = default;

protected:
    ~KXBox() override = default;

private:
    bool titleVisible_ = false;
};
