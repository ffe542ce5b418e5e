// The control a system-control object shows (box, buttons, image well, text field): an object of
// ours that keeps the control's properties by name, as plain property-list values, so that the
// whole control archives and copies without knowing what each kind holds. Colours are held in
// their stored form (NSColor+EXColorValue.h) and fonts as font descriptions (NSFont+KXFont.h);
// the node data of the kinds convert.
//
// Controls are made from template property lists of the core's resources ("VisualSystemBox",
// "VisualSquareButton"...), each a dictionary of the control's properties. Drawing a control
// belongs to the rendering layer.
//
// A control that stands for several (`KXSystemControl::forwarding`) writes every value into each
// of them and reads from the first: what the view manager hands out for writing while duplicates
// of a control exist.
//
// The control is the model; the widget that shows it is its nativeView(), a
// plat::NativeControlView made on first need from the template's "controlKind" ("pushButton",
// "squareButton", "textField", "box", "imageWell"; a template without it has no widget) and the
// control's properties. Every setControlValue also sets the widget's property of that name (one
// table from property names to the view's setters); a duplicate (an archived copy) makes its own
// widget.
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <string>
#include <vector>

namespace plat {
class NativeControlView;
class View;
} // namespace plat

class KXSystemControl : public plat::Object, public plat::Coding {
    QUOR_OBJECT(KXSystemControl, plat::Object)
public:
    KXSystemControl();
    explicit KXSystemControl(plat::Dictionary properties);

    // One that writes into all of `controls` (at least one) and reads from the first.
    static plat::Ref<KXSystemControl> forwarding(std::vector<plat::Ref<KXSystemControl>> controls);

    // Null when the control has no such property.
    virtual plat::Value controlValue(const std::string& property) const;
    virtual void setControlValue(const std::string& property, const plat::Value& value);
    virtual plat::Dictionary properties() const { return properties_; }

    // The widget showing this control, made on first need (see above); null without a
    // "controlKind" in the properties. A forwarding control answers its first control's. The
    // widget exists (values kept, drawing nothing) even without a display.
    virtual plat::NativeControlView* nativeView();

    // The value of "controlKind" ("pushButton", "squareButton", ...); empty for none.
    std::string controlKind() const;

    // Archived as its properties under "properties" (pictures, which are objects, are not: the
    // owner of a duplicate puts them on again).
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;
    bool initWithCoder(plat::KeyedUnarchiver& coder) override;

protected:
    ~KXSystemControl() override;

private:
    // Applies the box's title rules (KXBox) to a box control's border type or title position.
    void setBoxValue(const std::string& property, const plat::Value& value);

    plat::Dictionary properties_;
    plat::Ref<plat::NativeControlView> widget_;
    bool triedWidget_ = false;
};

// The view the renderer draws for a system object's view: a plat::View as it is, a control's
// nativeView(); null for anything else (or a control without a widget).
plat::View* KXSystemViewDrawableView(plat::Object* systemView);

// Loads interface resources by name.
class KXVisualSystemViewLoader {
public:
    // A new control from the template of that name (the resource is read once); null when the
    // resource is missing or holds no dictionary.
    static plat::Ref<KXSystemControl> cocoaViewWithNibName(const std::string& name);
};
