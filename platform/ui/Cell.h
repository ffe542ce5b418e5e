// A cell: something that draws itself in a rectangle of a view without being a view (a control's
// face, a picture in a table). This is the small base that drawing cells outside their controls
// needs: a background, a one-point border and an image, drawn in a frame. The controls' own cells
// build on it.
//
//   auto cell = plat::Cell::create();
//   cell->setImage(picture);
//   cell->drawWithFrameInView({ 0, 0, 32, 32 }, view);   // into the current graphics context
//
// Drawing goes into the current graphics context (CurrentContext.h), in the view's coordinates;
// the image is drawn upright whether or not the view is flipped. Main thread only.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/PlatformImage.h"

namespace plat {

class View;

class Cell : public Object {
    QUOR_OBJECT(Cell, Object)
public:
    static Ref<Cell> create();

    PlatformImage* image() const { return image_.get(); }
    virtual void setImage(PlatformImage* image) { image_ = image; }
    // Null: no background.
    Color* backgroundColor() const { return backgroundColor_.get(); }
    void setBackgroundColor(Color* color) { backgroundColor_ = color; }
    // A black line one point wide inside the frame.
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered) { bordered_ = bordered; }

    // What a matrix of cells keeps per cell: the state (0 off, 1 on, -1 mixed), a tag, whether it
    // takes clicks, and whether it is drawn highlighted (selected or pressed).
    int state() const { return state_; }
    virtual void setState(int state) { state_ = state; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    const Value& representedObject() const { return represented_; }
    void setRepresentedObject(const Value& value) { represented_ = value; }
    // A new cell of the same class with the same settings (the base copies this class's).
    virtual Ref<Cell> copyBaseCell() const;

    // The part of `bounds` the content is drawn in: inside the border. Empty (or null) when the
    // bounds leave no room for it.
    virtual Rect drawingRectForBounds(Rect bounds) const;
    // The background, the border, then the interior. Nothing for an empty or non-finite frame.
    virtual void drawWithFrameInView(Rect cellFrame, View* controlView);
    // The image filling the drawing rectangle of the frame.
    virtual void drawInteriorWithFrameInView(Rect cellFrame, View* controlView);

    Cell() = default;

protected:
    ~Cell() override = default;

private:
    Ref<PlatformImage> image_;
    Ref<Color> backgroundColor_;
    bool bordered_ = false;
    int state_ = 0;
    int tag_ = 0;
    bool enabled_ = true;
    bool highlighted_ = false;
    Value represented_;

protected:
    // Copies the base settings into `cell`.
    void copyBaseSettingsTo(Cell& cell) const;
};

} // namespace plat
