// A snapshot of a rectangle of the work image that puts back exactly the pixels it saw: the
// region-editing tool stamps an untransformed region by restoring instead of resampling. Restore
// and un-restore alternate between two snapshots (the second taken at the first restore), each
// registered for undo in "BTToolWorkImageUndoCategory".
#pragma once

#include "paintkit/core/BTImage.h"

class BTRegionEditingTool;

class BTRegionEditingTool_BTImageRestorator : public plat::Object {
    QUOR_OBJECT(BTRegionEditingTool_BTImageRestorator, plat::Object)
public:
    // Null without a work image conforming to BTCGImage or when the snapshot cannot be made.
    static plat::Ref<BTRegionEditingTool_BTImageRestorator> create(const plat::Rect& rect, plat::Object* workImage);

    const plat::Rect& restorationRect() const { return restorationRect_; }
    plat::Object* restorationImage() const { return restorationImage_.get(); }

    // Clears the rectangle of the tool's work image and draws the snapshot into it, telling the
    // tool's host before and after.
    void restoreWorkImageForTool(BTRegionEditingTool* tool);
    void unrestoreWorkImageForTool(BTRegionEditingTool* tool);

    BTRegionEditingTool_BTImageRestorator() = default;

private:
    plat::Ref<plat::Object> restorationImage_;
    plat::Ref<plat::Object> unrestorationImage_;
    plat::Rect restorationRect_;
};
