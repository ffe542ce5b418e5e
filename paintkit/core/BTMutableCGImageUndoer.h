// Pixel undo without whole copies of the image per step: for each changed rectangle the undoer
// keeps a snapshot of the pixels that were there (a purgeable BTCGImageObject) and registers an
// action that puts them back, which registers the opposite step in turn.
//
//   undoer->registerUndoInRect(dab);        // before drawing into `dab`
//   draw...
//
//   undoer->beginUndoGrouping();            // a stroke of many dabs: one step
//   for (dab : stroke) { undoer->registerUndoInRect(dab); draw... }
//   undoer->endUndoGrouping();
//
// A step covers the smallest integral rectangle around what was registered; a group registers the
// union of its rectangles once, with the pixels as they were before the group. Over a working
// bitmap layer the group keeps the 256 × 256 tiles each registration touches, copied before their
// first change, and builds the step's snapshot from them and the untouched pixels at its end;
// other images are copied whole at the group's first change. A group with no registration
// registers nothing.
//
// The delegate supplies the recorder of each action (usually its undo manager's
// prepareWithInvocationTarget for the given target; null drops the action) and hears
// will-change and did-change around every change undo or redo makes, with the same rectangle.
// The action is the undoer's method "BTMutableCGImageUndoer_replaceRect:withImage:".
//
// A snapshot whose pixels cannot be read back (its file gone or cut) changes nothing: the
// image keeps its pixels, the step logs why, and no opposite step is registered.
#pragma once

#include "paintkit/core/BTCGImageObject.h"
#include "paintkit/core/BTImage.h"

#include <memory>
#include <vector>

class BTImageUndoerDelegate {
public:
    virtual ~BTImageUndoerDelegate() = default;
    // An object that records the next by-name message sent to it as an undo action of `target`,
    // or null to drop the action.
    virtual plat::Object* prepareUndoForImageUndoerWithInvocationTarget(plat::Object* undoer, plat::Object* target) = 0;
    virtual void imageUndoerWillChangeImageInRect(plat::Object* undoer, const plat::Rect& rect) { }
    virtual void imageUndoerDidChangeImageInRect(plat::Object* undoer, const plat::Rect& rect) { }
    // For undoers whose action is one message with one object: registers `selector` of `target`
    // with `object` (usually through BT_registerUndoWithTargetSelectorObject with the client's undo
    // manager, so a purgeable object is tracked). The default drops the action, as a null
    // recorder does. BTMutableCGImageUndoer records through the recorder above instead.
    virtual void registerUndoForImageUndoerWithTargetSelectorObject(
        plat::Object* undoer, plat::Object* target, plat::Sel selector, const plat::Value& object)
    {
    }
};

class BTImageUndoing {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~BTImageUndoing() = default;
    virtual plat::Object* image() const = 0;
    virtual BTImageUndoerDelegate* delegate() const = 0;
    virtual void registerUndoInRect(const plat::Rect& rect) = 0;
    virtual void beginUndoGrouping() = 0;
    virtual void endUndoGrouping() = 0;
};

class BTMutableCGImageUndoer : public plat::Object, public BTImageUndoing {
    QUOR_OBJECT(BTMutableCGImageUndoer, plat::Object)
public:
    // Null unless `image` conforms to BTCGImage and BTCGMutableImage. The image is held, the
    // delegate is not.
    static plat::Ref<BTMutableCGImageUndoer> undoerWithImageDelegate(
        plat::Object* image, BTImageUndoerDelegate* delegate);

    plat::Object* image() const override { return image_.get(); }
    BTImageUndoerDelegate* delegate() const override { return delegate_; }
    void registerUndoInRect(const plat::Rect& rect) override;
    void beginUndoGrouping() override;
    void endUndoGrouping() override;

    // The action: puts `snapshot` back into `rect` (cleared first), registering the opposite.
    void replaceRectWithImage(const plat::Rect& rect, plat::Ref<BTCGImageObject> snapshot);
    // The pixels of `image` in `rect` (integral) as a purgeable working-bitmap snapshot; null
    // for an empty rectangle or when memory cannot be had.
    static plat::Ref<BTCGImageObject> copyRectFromImage(const plat::Rect& rect, BTCGImage& image);

    BTMutableCGImageUndoer() = default;

    // The side of the square tiles a group keeps.
    static constexpr size_t kTileSide = 256;

private:
    void registerUndoInRectWithOriginalImage(const plat::Rect& rect, BTCGImage& original);
    void registerSnapshotInRect(const plat::Rect& integral, plat::Ref<BTCGImageObject> snapshot);
    bool keepTilesInRect(const plat::Rect& rect);
    plat::Ref<BTCGImageObject> snapshotFromTilesInRect(const plat::Rect& integral);

    plat::Ref<plat::Object> image_;
    BTCGImage* cgImage_ = nullptr;
    BTCGMutableImage* mutableImage_ = nullptr;
    BTImageUndoerDelegate* delegate_ = nullptr;
    plat::Ref<BTCGImageObject> originalImageCopy_;
    plat::Rect changedRect_;
    bool isGrouping_ = false;
    // The group's tiles over a working bitmap layer, row by row from the top of memory (a null
    // tile is untouched); `groupByTiles_` once the group's first registration chose them.
    std::vector<std::unique_ptr<uint8_t[]>> tiles_;
    size_t tileColumns_ = 0;
    bool groupByTiles_ = false;
    // A tile that could not be kept (no memory): the group registers nothing.
    bool tilesLost_ = false;
};
