// A control drawn by one GTK 3 widget: the standard controls that card objects show (push and
// square buttons, a text field, a group box, an image well). The view keeps every property itself
// and puts it into its widget, so a view without a widget (no display) still answers what was set.
//
//   auto button = plat::NativeControlView::create(plat::NativeControlKind::PushButton);
//   button->setTitle("OK");
//   button->setFrame({ 0, 0, 89, 32 });
//   button->drawIntoContext(context, 1, 1);   // off screen: into any graphics context
//
// Widgets by kind: PushButton and SquareButton a GtkButton holding a GtkImage and a label in a
// GtkBox laid out by the image position; TextField a GtkEntry; Box a GtkFrame with a title label;
// ImageWell a GtkFrame over a drawing area that paints the picture by alignment and scaling with
// the core's image-drawing rules.
//
// Properties: every setter stores the value and, when a widget exists, updates it. Values out of
// their range are kept and read back as stored; the widget gets the nearest meaning (a control
// size over 2 draws as mini, an image position over 6 as no image). Fonts and colours reach the
// widget through one CSS provider of its own ("font-family", "font-size: Npx", "color",
// "background-color") at application priority; one pixel per point.
//
// Off screen (the view is not in a window's view tree) the widget lives in an offscreen window of
// its own, allocated to the frame size rounded up. Embedded (the view is in a window's tree) the
// widget moves into a fixed container that the window keeps over its drawing area, placed at the
// view's frame, drawn by GTK and taking real input; it moves back off screen when the view leaves
// the window. Frame changes and hiding follow the view.
//
// Without a running toolkit (toolkitIsRunning() false) no widget is ever made: values are kept,
// cellSize and the rectangles are zero and drawing draws nothing.
//
// Main thread only. This header includes no GTK: the widget is behind a private implementation.
#pragma once

#include "platform/graphics/Color.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Geometry.h"
#include "platform/text/Font.h"
#include "platform/ui/Control.h"

#include <memory>
#include <string>

namespace plat {

class GraphicsContext;
class NativeControlView;

enum class NativeControlKind { PushButton, SquareButton, TextField, Box, ImageWell };

// Told about the editing of a text field's entry. Not retained by the view.
class NativeControlViewDelegate {
public:
    virtual ~NativeControlViewDelegate() = default;
    // After every change of the entry's text made by the user (not by setStringValue).
    virtual void controlTextDidChange(NativeControlView*) { }
    // When the entry loses the focus or the user presses Return in it, after the last change.
    virtual void controlTextDidEndEditing(NativeControlView*) { }
};

class NativeControlView : public Control {
    QUOR_OBJECT(NativeControlView, Control)
public:
    // A view of that kind with the frame (0, 0, 0, 0) and every property at its default (empty
    // strings, null font, colours and images, numbers 0, flags false but enabled, editable and
    // selectable true).
    static Ref<NativeControlView> create(NativeControlKind kind);

    NativeControlKind kind() const { return kind_; }

    // A new view of the same kind with every property of this one (not its target, delegate,
    // frame or superview): what a duplicate control makes.
    virtual Ref<NativeControlView> copy() const;

    // MARK: Properties shared by the kinds
    // A button's title (Box: see boxTitle).
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    // Character attributes over the whole of a button's title (names and values of attributed
    // strings): foreground and background colour, underline and strikethrough, kern, and a font,
    // which then stands in for font(). Empty: the title in the view's font and text colour.
    const Dictionary& titleAttributes() const { return titleAttributes_; }
    void setTitleAttributes(const Dictionary& attributes);
    // Family and face of the font; its point size is the CSS pixel size. Null: the theme's.
    Font* font() const { return font_.get(); }
    void setFont(Font* font);
    // Null: the theme's.
    Color* textColor() const { return textColor_.get(); }
    void setTextColor(Color* color);
    Color* backgroundColor() const { return backgroundColor_.get(); }
    void setBackgroundColor(Color* color);
    // 0 regular, 1 small, 2 mini: the font 13, 11 or 9 px from the font's face and the theme's
    // padding classes. Larger values draw as mini.
    unsigned controlSize() const { return controlSize_; }
    void setControlSize(unsigned size);
    void setEnabled(bool enabled) override;

    // MARK: Buttons
    bool isBordered() const { return bordered_; }
    void setBordered(bool bordered);
    // A transparent button draws nothing but still takes clicks.
    bool isTransparent() const { return transparent_; }
    void setTransparent(bool transparent);
    // 0 off, 1 on, -1 mixed.
    int state() const { return state_; }
    void setState(int state);
    // Pressed look (the widget's ACTIVE state flag).
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous);
    PlatformImage* image() const { return image_.get(); }
    void setImage(PlatformImage* image);
    // Shown instead of the image while the button is pressed.
    PlatformImage* alternateImage() const { return alternateImage_.get(); }
    void setAlternateImage(PlatformImage* image);
    // 0 no image, 1 image only, 2 image left, 3 right, 4 below, 5 above the title, 6 overlapping.
    unsigned imagePosition() const { return imagePosition_; }
    void setImagePosition(unsigned position);
    unsigned bezelStyle() const { return bezelStyle_; }
    void setBezelStyle(unsigned style);

    // MARK: Text field
    const std::string& stringValue() const { return stringValue_; }
    void setStringValue(const std::string& value);
    // Shown greyed while the string value is empty.
    const std::string& placeholderString() const { return placeholderString_; }
    void setPlaceholderString(const std::string& placeholder);
    bool isEditable() const { return editable_; }
    void setEditable(bool editable);
    bool isSelectable() const { return selectable_; }
    void setSelectable(bool selectable);
    bool isBezeled() const { return bezeled_; }
    void setBezeled(bool bezeled);
    // 0 left, 1 right, 2 centre, 3 justified, 4 natural.
    unsigned textAlignment() const { return textAlignment_; }
    void setTextAlignment(unsigned alignment);
    NativeControlViewDelegate* delegate() const { return delegate_; }
    void setDelegate(NativeControlViewDelegate* delegate) { delegate_ = delegate; }

    // MARK: Box
    const std::string& boxTitle() const { return boxTitle_; }
    void setBoxTitle(const std::string& title);
    // 0 no title, 2 at the top (the only two used).
    unsigned titlePosition() const { return titlePosition_; }
    void setTitlePosition(unsigned position);
    unsigned boxType() const { return boxType_; }
    void setBoxType(unsigned type);
    // 0 none: no frame; 1 line: a 1 px solid border; 2 bezel: an inset shadow; 3 groove: an
    // etched one.
    unsigned borderType() const { return borderType_; }
    void setBorderType(unsigned type);

    // MARK: Image well
    // 0 centre, 1 top, 2 top left, 3 top right, 4 left, 5 bottom, 6 bottom left, 7 bottom right,
    // 8 right.
    unsigned imageAlignment() const { return imageAlignment_; }
    void setImageAlignment(unsigned alignment);
    // 0 none, 1 photo, 2 grey bezel, 3 groove, 4 button.
    unsigned imageFrameStyle() const { return imageFrameStyle_; }
    void setImageFrameStyle(unsigned style);
    // 0 scale down proportionally, 1 scale to fit, 2 none, 3 scale up or down proportionally.
    unsigned imageScaling() const { return imageScaling_; }
    void setImageScaling(unsigned scaling);

    // MARK: Geometry from the widget (all zero without one)
    // The widget's preferred size, in points.
    virtual Size cellSize();
    // Where the label and the image are when the widget is allocated `bounds` (view coordinates,
    // lower-left origin).
    virtual Rect titleRectForBounds(Rect bounds);
    virtual Rect imageRectForBounds(Rect bounds);

    // MARK: Drawing
    // Draws the widget, allocated to the frame size rounded up, into `context` at its current
    // origin (the frame's size in points), rendered at `scaleX` × `scaleY` pixels a point (whole
    // factors from the caller: a surface of ceil(w · sx) × ceil(h · sy) pixels). Nothing without
    // a widget or for an empty frame.
    virtual void drawIntoContext(GraphicsContext* context, double scaleX, double scaleY);
    // Whether a widget exists (a display is there and the view has been shown or drawn).
    bool hasWidget() const;
    // Whether the widget is now embedded in the window's control layer.
    bool isEmbedded() const;
    // Gives the embedded widget the window's keyboard focus, so that the keys go to it (a text
    // field's text is not selected for it). False when the widget is not embedded or cannot take
    // the focus (hidden, disabled, or a text field neither editable nor selectable).
    bool takeKeyboardFocus();
    // Whether the widget has the window's keyboard focus.
    bool hasKeyboardFocus() const;

    explicit NativeControlView(NativeControlKind kind);

    void setHidden(bool hidden) override;
    void viewDidMoveToWindow() override;
    void drawRect(Rect dirtyRect) override;

    // The widget side (NativeControlView.cpp); public for the toolkit's callbacks there.
    struct Widget;

protected:
    ~NativeControlView() override;

private:
    // Makes the widget when the toolkit runs and there is none yet; answers it (null without).
    Widget* ensureWidget();
    // Puts every property into the widget.
    void applyAll();
    void applyFont();
    void applyButtonContent();
    void applyTitleAttributes();
    // Allocates the widget to the frame size rounded up, even below its minimum.
    void allocateToFrame();
    // Embeds the widget in the window's control layer at the frame, or takes it back off screen.
    void updateEmbedding();

    std::unique_ptr<Widget> widget_;
    // Whether the control size (not the font) decides the font size: the later of the two setters.
    bool fontSizeFromControlSize_ = false;

    NativeControlKind kind_;
    NativeControlViewDelegate* delegate_ = nullptr;
    std::string title_;
    Dictionary titleAttributes_;
    Ref<Font> font_;
    Ref<Color> textColor_;
    Ref<Color> backgroundColor_;
    unsigned controlSize_ = 0;
    bool bordered_ = false;
    bool transparent_ = false;
    int state_ = 0;
    bool highlighted_ = false;
    bool continuous_ = false;
    Ref<PlatformImage> image_;
    Ref<PlatformImage> alternateImage_;
    unsigned imagePosition_ = 0;
    unsigned bezelStyle_ = 0;
    std::string stringValue_;
    std::string placeholderString_;
    bool editable_ = true;
    bool selectable_ = true;
    bool bezeled_ = false;
    unsigned textAlignment_ = 0;
    std::string boxTitle_;
    unsigned titlePosition_ = 0;
    unsigned boxType_ = 0;
    unsigned borderType_ = 0;
    unsigned imageAlignment_ = 0;
    unsigned imageFrameStyle_ = 0;
    unsigned imageScaling_ = 0;
};

} // namespace plat
