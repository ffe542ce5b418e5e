/*
 * Backs a view with a GTK button, entry or frame, while the view's own fields stay the source from
 * which that widget can be dropped and built again. Setters store a value and bring an existing
 * widget up to date; measuring, drawing or entering a window makes the widget through
 * ensureWidget. The widget lives either in an off-screen window, where it is laid out by hand and
 * drawn into a bitmap, or in a window's control layer, where GTK draws it; updateEmbedding moves
 * it between the two. GTK signals carry typed text, end of editing and actions back to the view.
 */
#include "platform/ui/NativeControlView.h"

#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/BitmapInfo.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/text/AttributedString.h"
#include "platform/text/PangoText.h"
#include "platform/ui/NativeControlEmbedding.h"
#include "platform/ui/Toolkit.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace plat {

QUOR_DEFINE_CLASS(NativeControlView, "NativeControlView")

namespace {

// Sides past this many points are not allocated or drawn (the image surfaces' own limit).
constexpr double MaximumSide = 32767;

// Rounds a side up to a whole number: 20.2 gives 21 and 40000 gives 32767. Zero, negative,
// infinite and NaN sides give 0, which the drawing code takes as nothing to draw. The cap comes
// before the conversion, so the cast to int never sees a value outside its range.
int roundedUpSide(double side)
{
    if (!std::isfinite(side) || side <= 0) return 0;
    return int(std::min(std::ceil(side), MaximumSide));
}

// A copy of the picture as a Cairo image surface of its size rounded up, upright; null for a
// picture without an extent.
cairo_surface_t* surfaceOfImage(PlatformImage* image)
{
    if (!image) return nullptr;
    Size size = image->size();
    int width = roundedUpSide(size.width), height = roundedUpSide(size.height);
    if (!width || !height) return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Cairo wants a flush before its pixels are written directly and mark_dirty afterwards;
    // without the pair it could work from a stale state of the surface. The context draws straight
    // into the surface's memory, so nothing is copied.
    cairo_surface_flush(surface);
    auto context = BitmapContext::create(cairo_image_surface_get_data(surface), size_t(width), size_t(height), 8,
        size_t(cairo_image_surface_get_stride(surface)), ColorSpace::sRGB(), BitmapInfo::Native);
    // Without a context the surface is still returned, fully transparent as Cairo created it.
    if (context) {
        image->drawInRect(*context, Rect(0, 0, size.width, size.height));
        context->flush();
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// Channels are clamped to 0..1 and scaled to 0..255, so 0.5 becomes 128 and 1.7 becomes 255. An
// alpha that is not finite counts as opaque. The colour must not be null; the callers test it
// first.
std::string cssColor(Color* color)
{
    RGBA c = color->rgba();
    char text[96];
    std::snprintf(text, sizeof text, "rgba(%d, %d, %d, %.4f)", int(std::lround(std::clamp(c.red, 0.0, 1.0) * 255)),
        int(std::lround(std::clamp(c.green, 0.0, 1.0) * 255)), int(std::lround(std::clamp(c.blue, 0.0, 1.0) * 255)),
        std::isfinite(c.alpha) ? std::clamp(c.alpha, 0.0, 1.0) : 1.0);
    return text;
}

// A CSS string literal: quotes and backslashes escaped, control characters dropped.
std::string cssString(const std::string& text)
{
    // A family named My "Font" comes out as "My \"Font\"", so a quote in a name cannot end the
    // literal early and break the rest of the style sheet.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
        // negative there, and would be dropped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}

} // namespace

// The widget side: made on first need when the toolkit runs. Until it exists every property lives
// in the view alone.
struct NativeControlView::Widget {
    // A plain pointer, not a reference: the view owns this struct, and a counted reference back
    // would keep both alive for good.
    NativeControlView* view = nullptr;
    // It is kept while the widget is embedded too, so that the widget has a place to return to
    // when the view leaves its window.
    GtkWidget* offscreen = nullptr; // the GtkOffscreenWindow holding the widget while off screen
    GtkWidget* root = nullptr; // the button, entry or frame (owned through a reference of ours)
    GtkWidget* grid = nullptr; // button content
    GtkWidget* label = nullptr; // button label
    GtkWidget* image = nullptr; // button image
    GtkWidget* area = nullptr; // the image well's drawing area
    // One provider serves the root, the button's label and a box's title, so loading new rules
    // into it restyles them together.
    GtkCssProvider* css = nullptr;
    // True while root sits in a window's control layer, false while it sits in offscreen. Only
    // updateEmbedding changes it. It decides who lays the widget out: the layer when true,
    // allocateToFrame when false.
    bool embedded = false;
    // The CSS now loaded.
    std::string cssRules;
    // Set while the view itself changes the entry, so that only the user's edits are reported.
    bool settingText = false;

    // Handlers are disconnected first, because removing a focused entry can emit focus-out, which
    // would call into a view that may be on its way out. The root is then taken from whichever
    // parent holds it now. The off-screen window is destroyed separately, since it does not
    // contain the root while the widget is embedded.
    ~Widget()
    {
        if (area) g_signal_handlers_disconnect_by_data(area, this);
        if (root) {
            g_signal_handlers_disconnect_by_data(root, this);
            if (GtkWidget* parent = gtk_widget_get_parent(root)) gtk_container_remove(GTK_CONTAINER(parent), root);
            gtk_widget_destroy(root);
            g_object_unref(root);
        }
        if (offscreen) gtk_widget_destroy(offscreen);
        if (css) g_object_unref(css);
    }

    // A provider added to a style context affects that one widget and not its children, so each
    // widget to be styled has to be passed here itself.
    void addProvider(GtkWidget* widget)
    {
        gtk_style_context_add_provider(
            gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }

    static void clicked(GtkButton*, gpointer data)
    {
        // The action may let go of the view; it lives to the end of the call.
        Ref<NativeControlView> keep(static_cast<Widget*>(data)->view);
        keep->sendAction();
    }

    // Swaps in the alternate picture while the button is held down; released puts image_ back.
    // Only the GTK image changes, the view's fields do not. Without an alternate picture both
    // handlers leave the widget alone.
    static void pressed(GtkButton*, gpointer data)
    {
        Widget* w = static_cast<Widget*>(data);
        if (w->view->alternateImage_) w->showImage(w->view->alternateImage_.get());
    }

    static void released(GtkButton*, gpointer data)
    {
        Widget* w = static_cast<Widget*>(data);
        if (w->view->alternateImage_) w->showImage(w->view->image_.get());
    }

    // Runs at each change of the entry's text. The new text is stored before the delegate is told,
    // so a delegate that reads the view's value gets what was just typed. The reference keeps the
    // view alive if the delegate lets go of it.
    static void changed(GtkEditable* editable, gpointer data)
    {
        Widget* w = static_cast<Widget*>(data);
        if (w->settingText) return;
        Ref<NativeControlView> keep(w->view);
        w->view->stringValue_ = gtk_entry_get_text(GTK_ENTRY(editable));
        if (auto* delegate = w->view->delegate_) delegate->controlTextDidChange(w->view);
    }

    // Return in the entry ends editing: the delegate hears of it first, then the action is sent.
    // The reference spans both calls, since either may release the view.
    static void activated(GtkEntry*, gpointer data)
    {
        Widget* w = static_cast<Widget*>(data);
        Ref<NativeControlView> keep(w->view);
        if (auto* delegate = w->view->delegate_) delegate->controlTextDidEndEditing(w->view);
        w->view->sendAction();
    }

    // FALSE lets the entry's own focus-out handling run as well; stopping the event here would
    // leave GTK believing that the entry is still focused.
    static gboolean focusOut(GtkWidget*, GdkEvent*, gpointer data)
    {
        Widget* w = static_cast<Widget*>(data);
        Ref<NativeControlView> keep(w->view);
        if (auto* delegate = w->view->delegate_) delegate->controlTextDidEndEditing(w->view);
        return FALSE;
    }

    static gboolean drawWell(GtkWidget* widget, cairo_t* cr, gpointer data)
    {
        static_cast<Widget*>(data)->paintPicture(
            cr, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
        return FALSE;
    }

    // A null picture, or one without an extent, yields a null surface, which empties the GTK
    // image. GtkImage holds its own reference to the surface, so ours is dropped at once.
    void showImage(PlatformImage* picture)
    {
        if (!image) return;
        cairo_surface_t* surface = surfaceOfImage(picture);
        gtk_image_set_from_surface(GTK_IMAGE(image), surface);
        if (surface) cairo_surface_destroy(surface);
    }

    // The image well's picture in a box of width × height (toolkit coordinates, y down), placed
    // by the alignment and scaling.
    void paintPicture(cairo_t* cr, double width, double height)
    {
        // A null surface covers both a missing picture and one whose width or height is not
        // positive, so the divisions below never divide by zero.
        cairo_surface_t* surface = surfaceOfImage(view->image_.get());
        if (!surface) return;
        Size picture = view->image_->size();
        // In a box of 100 × 50, a picture of 200 × 50 becomes 100 × 50 in case 1 and 100 × 25 in
        // case 3 and the default. A picture of 20 × 10 grows to 100 × 50 in case 3, but keeps its
        // size in the default because the factor is held at 1.
        double sx = 1, sy = 1;
        switch (view->imageScaling_) {
        case 1: // to fit, either axis
            sx = width / picture.width;
            sy = height / picture.height;
            break;
        case 2: // none
            break;
        case 3: // up or down, proportionally
            sx = sy = std::min(width / picture.width, height / picture.height);
            break;
        default: // down only, proportionally
            sx = sy = std::min(1.0, std::min(width / picture.width, height / picture.height));
            break;
        }
        double w = picture.width * sx, h = picture.height * sy;
        // Alignment: 0 centre, 1 top, 2 top left, 3 top right, 4 left, 5 bottom, 6 bottom left,
        // 7 bottom right, 8 right.
        double x = (width - w) / 2, y = (height - h) / 2;
        // Starts from the centred position, and each case overrides only the axes it pins. y runs
        // down, so top is 0 and bottom is height - h. With a width of 100 and w of 40, x is 30
        // centred and 60 at the right; with w of 200 the centred x is -50.
        switch (view->imageAlignment_) {
        case 1:
            y = 0;
            break;
        case 2:
            x = 0, y = 0;
            break;
        case 3:
            x = width - w, y = 0;
            break;
        case 4:
            x = 0;
            break;
        case 5:
            y = height - h;
            break;
        case 6:
            x = 0, y = height - h;
            break;
        case 7:
            x = width - w, y = height - h;
            break;
        case 8:
            x = width - w;
            break;
        default:
            break;
        }
        cairo_save(cr);
        // An unscaled picture may be larger than the box, so the clip cuts what sticks out.
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        // The surface has whole pixels while the picture's size may be fractional, so the factor
        // comes from the surface's own size. A picture 10.5 wide has a surface of 11 columns, and
        // all 11 are mapped onto w.
        cairo_scale(cr, w / cairo_image_surface_get_width(surface), h / cairo_image_surface_get_height(surface));
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_surface_destroy(surface);
    }
};

NativeControlView::NativeControlView(NativeControlKind kind)
    : kind_(kind)
{
}

// Defined here because deleting widget_ needs the complete Widget type, which only this source
// has.
NativeControlView::~NativeControlView() = default;

Ref<NativeControlView> NativeControlView::create(NativeControlKind kind) { return make<NativeControlView>(kind); }

// The copy starts without a widget, so the setters only store their values; its own widget is
// built when first needed. The frame and the delegate are not carried over.
Ref<NativeControlView> NativeControlView::copy() const
{
    Ref<NativeControlView> view = create(kind_);
    view->setTitle(title_);
    view->setTitleAttributes(titleAttributes_);
    view->setFont(font_.get());
    view->setTextColor(textColor_.get());
    view->setBackgroundColor(backgroundColor_.get());
    view->setControlSize(controlSize_);
    // setFont clears this flag and setControlSize sets it, so it is copied after both; otherwise a
    // copy of a view whose font was set last would take its text size from the control size.
    view->fontSizeFromControlSize_ = fontSizeFromControlSize_;
    view->setEnabled(isEnabled());
    view->setTag(tag());
    view->setBordered(bordered_);
    view->setTransparent(transparent_);
    view->setState(state_);
    view->setHighlighted(highlighted_);
    view->setContinuous(continuous_);
    view->setImage(image_.get());
    view->setAlternateImage(alternateImage_.get());
    view->setImagePosition(imagePosition_);
    view->setBezelStyle(bezelStyle_);
    view->setStringValue(stringValue_);
    view->setPlaceholderString(placeholderString_);
    view->setEditable(editable_);
    view->setSelectable(selectable_);
    view->setBezeled(bezeled_);
    view->setTextAlignment(textAlignment_);
    view->setBoxTitle(boxTitle_);
    view->setTitlePosition(titlePosition_);
    view->setBoxType(boxType_);
    view->setBorderType(borderType_);
    view->setImageAlignment(imageAlignment_);
    view->setImageFrameStyle(imageFrameStyle_);
    view->setImageScaling(imageScaling_);
    return view;
}

// Answers the existing widget, or builds one from the view's fields. The answer is null while the
// toolkit is not running, so callers have to check it.
NativeControlView::Widget* NativeControlView::ensureWidget()
{
    if (widget_) return widget_.get();
    if (!toolkitIsRunning()) return nullptr;
    auto w = std::make_unique<Widget>();
    w->view = this;
    w->css = gtk_css_provider_new();
    switch (kind_) {
    case NativeControlKind::PushButton:
    case NativeControlKind::SquareButton:
        w->root = gtk_button_new();
        w->grid = gtk_grid_new();
        gtk_widget_set_halign(w->grid, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(w->grid, GTK_ALIGN_CENTER);
        // The label and the image are not put into the grid here; applyButtonContent attaches the
        // ones that the position, title and picture call for.
        w->label = gtk_label_new(nullptr);
        w->image = gtk_image_new();
        // Each keeps its own size in its cell, centred.
        for (GtkWidget* part : { w->label, w->image }) {
            gtk_widget_set_halign(part, GTK_ALIGN_CENTER);
            gtk_widget_set_valign(part, GTK_ALIGN_CENTER);
        }
        // Both stay referenced while they move between places of the grid.
        g_object_ref_sink(w->label);
        g_object_ref_sink(w->image);
        gtk_container_add(GTK_CONTAINER(w->root), w->grid);
        w->addProvider(w->label);
        // The raw pointer given to the signals stays valid after the move into widget_, because
        // only the ownership moves and not the object.
        g_signal_connect(w->root, "clicked", G_CALLBACK(Widget::clicked), w.get());
        g_signal_connect(w->root, "pressed", G_CALLBACK(Widget::pressed), w.get());
        g_signal_connect(w->root, "released", G_CALLBACK(Widget::released), w.get());
        break;
    case NativeControlKind::TextField:
        w->root = gtk_entry_new();
        g_signal_connect(w->root, "changed", G_CALLBACK(Widget::changed), w.get());
        g_signal_connect(w->root, "activate", G_CALLBACK(Widget::activated), w.get());
        g_signal_connect(w->root, "focus-out-event", G_CALLBACK(Widget::focusOut), w.get());
        break;
    case NativeControlKind::Box:
        w->root = gtk_frame_new(nullptr);
        break;
    case NativeControlKind::ImageWell:
        w->root = gtk_frame_new(nullptr);
        w->area = gtk_drawing_area_new();
        gtk_container_add(GTK_CONTAINER(w->root), w->area);
        g_signal_connect(w->area, "draw", G_CALLBACK(Widget::drawWell), w.get());
        break;
    }
    // Takes over the floating reference, so the root survives being removed from one parent before
    // it is added to the next.
    g_object_ref_sink(w->root);
    w->addProvider(w->root);
    // An off-screen window is a toplevel of its own, so the widget can be styled, measured and
    // drawn without anything appearing on the screen.
    w->offscreen = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(w->offscreen), w->root);
    // Stored before applyAll, because it and its helpers reach the widget through widget_ and
    // would do nothing while that is null.
    widget_ = std::move(w);
    applyAll();
    gtk_widget_show_all(widget_->offscreen);
    if (kind_ == NativeControlKind::PushButton || kind_ == NativeControlKind::SquareButton) applyButtonContent();
    allocateToFrame();
    return widget_.get();
}

// Composes the whole style sheet from the font, colours, control size and border type, and loads
// it only when its text differs from the rules in use. An off-screen widget with loaded rules is
// replaced instead, so a Widget pointer taken before this call may no longer be valid after it.
void NativeControlView::applyFont()
{
    Widget* w = widget_.get();
    if (!w) return;
    static const double sizes[] = { 13, 11, 9 };
    // The setter called last decides the size: setFont makes the font's own size count,
    // setControlSize the table's. A 24 point font followed by control size 1 gives 11 pixels in
    // that font's family. Control sizes above 2 read the last entry, 9.
    double size = font_ && !fontSizeFromControlSize_ ? font_->size() : sizes[std::min(controlSize_, 2u)];
    if (!std::isfinite(size) || size <= 0) size = 13;
    std::string rules = "* {";
    if (font_) {
        PangoFontDescription* description = pangoDescriptionOfFont(*font_);
        if (const char* family = pango_font_description_get_family(description))
            rules += " font-family: " + cssString(family) + ";";
        // Pango's weights use the same numeric scale as CSS, 400 for normal and 700 for bold, so
        // the number can go in unchanged.
        rules += " font-weight: " + std::to_string(int(pango_font_description_get_weight(description))) + ";";
        PangoStyle style = pango_font_description_get_style(description);
        rules += style == PANGO_STYLE_ITALIC ? " font-style: italic;"
            : style == PANGO_STYLE_OBLIQUE   ? " font-style: oblique;"
                                             : " font-style: normal;";
        pango_font_description_free(description);
    }
    char sizeText[48];
    std::snprintf(sizeText, sizeof sizeText, " font-size: %.3fpx;", std::min(size, 10000.0));
    rules += sizeText;
    if (textColor_) rules += " color: " + cssColor(textColor_.get()) + ";";
    // Themes may paint buttons with a background image, which would lie over the colour, so it is
    // switched off.
    if (backgroundColor_)
        rules += " background-image: none; background-color: " + cssColor(backgroundColor_.get()) + ";";
    rules += " }";
    // Smaller controls take less padding.
    const char* node = kind_ == NativeControlKind::TextField                       ? "entry"
        : kind_ == NativeControlKind::Box || kind_ == NativeControlKind::ImageWell ? "frame"
                                                                                   : "button";
    if (kind_ != NativeControlKind::Box && kind_ != NativeControlKind::ImageWell) {
        // Control size 0 keeps the theme's padding. The zero min-height lifts the theme's own
        // minimum, which could otherwise hold a small control taller than its text needs.
        if (controlSize_ == 1) rules += std::string(" ") + node + " { padding: 2px 6px; min-height: 0; }";
        if (controlSize_ >= 2) rules += std::string(" ") + node + " { padding: 0px 4px; min-height: 0; }";
    }
    // Border type 1, a plain line, has no matching shadow type in applyAll, so it is drawn by the
    // style sheet. This is why a change of the border type has to go through applyFont.
    if (kind_ == NativeControlKind::Box && borderType_ == 1) rules += " frame > border { border: 1px solid black; }";
    if (rules == w->cssRules) return;
    // The replacement starts with empty cssRules, so the applyFont call inside ensureWidget loads
    // its rules directly and the rebuild does not repeat. An embedded widget is kept, as replacing
    // it would lose its focus and its place in the layer.
    if (!w->cssRules.empty() && !w->embedded) {
        // The toolkit takes a changed style sheet in at its next frame; an off-screen widget is
        // measured and drawn now, so it is made again with the new one.
        widget_.reset();
        ensureWidget();
        return;
    }
    w->cssRules = rules;
    gtk_css_provider_load_from_data(w->css, rules.c_str(), -1, nullptr);
    // Font and padding change the size the widgets ask for. The label is null for kinds other than
    // buttons.
    for (GtkWidget* styled : { w->root, w->label })
        if (styled) gtk_widget_queue_resize(styled);
}

// Lays the button's grid out afresh: both parts are taken out, then only those with something to
// show are put back. With position 2 the image is in column 0 and the label in column 1; with
// position 5 the image is in row 0 and the label in row 1. Position 1 leaves the title out even
// when it is set.
void NativeControlView::applyButtonContent()
{
    Widget* w = widget_.get();
    if (!w || !w->grid) return;
    // Position: 0 no image, 1 image only, 2 image left, 3 right, 4 below, 5 above, 6 overlapping.
    unsigned position = imagePosition_ > 6 ? 0 : imagePosition_;
    bool hasImage = position != 0 && image_;
    bool hasTitle = position != 1 && !title_.empty();
    // Taking a part out does not destroy it, because ensureWidget took a reference to each.
    for (GtkWidget* part : { w->label, w->image })
        if (gtk_widget_get_parent(part)) gtk_container_remove(GTK_CONTAINER(w->grid), part);
    gtk_grid_set_column_spacing(GTK_GRID(w->grid), 4);
    gtk_grid_set_row_spacing(GTK_GRID(w->grid), 4);
    int imageColumn = 0, imageRow = 0, labelColumn = 0, labelRow = 0;
    switch (position) {
    case 2:
        labelColumn = 1;
        break;
    case 3:
        imageColumn = 1;
        break;
    case 4:
        imageRow = 1;
        break;
    case 5:
        labelRow = 1;
        break;
    default:
        break; // 0, 1 and 6 share one cell
    }
    if (hasImage) gtk_grid_attach(GTK_GRID(w->grid), w->image, imageColumn, imageRow, 1, 1);
    if (hasTitle) gtk_grid_attach(GTK_GRID(w->grid), w->label, labelColumn, labelRow, 1, 1);
    // A show_all on the button misses a part that is outside the grid at the time, so both are
    // marked visible here and appear as soon as they are attached.
    gtk_widget_show(w->image);
    gtk_widget_show(w->label);
}

// Brings the widget in line with the stored fields, whichever of them changed, so a setter need
// not know which GTK call its value ends in. Without a widget it does nothing, and the values wait
// for ensureWidget.
void NativeControlView::applyAll()
{
    Widget* w = widget_.get();
    if (!w) return;
    // The setters of fields that feed the style sheet run applyFont themselves, so the rules are
    // expected to be loaded already or to be the first ones. A new field of that sort needs the
    // same in its setter: a rebuild at this point would leave w pointing at the widget just
    // dropped.
    applyFont();
    gtk_widget_set_sensitive(w->root, isEnabled());
    switch (kind_) {
    case NativeControlKind::PushButton:
    case NativeControlKind::SquareButton:
        gtk_label_set_text(GTK_LABEL(w->label), title_.c_str());
        applyTitleAttributes();
        w->showImage(image_.get());
        gtk_button_set_relief(GTK_BUTTON(w->root), bordered_ ? GTK_RELIEF_NORMAL : GTK_RELIEF_NONE);
        // Opacity is used rather than hiding, so a transparent button keeps its place and still
        // takes clicks.
        gtk_widget_set_opacity(w->root, transparent_ ? 0 : 1);
        if (highlighted_)
            gtk_widget_set_state_flags(w->root, GTK_STATE_FLAG_ACTIVE, FALSE);
        else
            gtk_widget_unset_state_flags(w->root, GTK_STATE_FLAG_ACTIVE);
        applyButtonContent();
        break;
    case NativeControlKind::TextField: {
        GtkEntry* entry = GTK_ENTRY(w->root);
        // Setters of other fields come through here too. Text the user typed is already in
        // stringValue_, so it compares equal and the entry, with its cursor, is left alone.
        if (stringValue_ != gtk_entry_get_text(entry)) {
            w->settingText = true;
            gtk_entry_set_text(entry, stringValue_.c_str());
            w->settingText = false;
        }
        gtk_entry_set_placeholder_text(entry, placeholderString_.c_str());
        gtk_editable_set_editable(GTK_EDITABLE(entry), editable_);
        // A field that is selectable but not editable still needs the focus, for selecting and
        // copying from the keyboard.
        gtk_widget_set_can_focus(w->root, editable_ || selectable_);
        gtk_entry_set_has_frame(entry, bordered_ || bezeled_);
        // 1 puts the text at the end of the entry, 2 in the middle, and other values at the start.
        float alignment = textAlignment_ == 1 ? 1.0f : textAlignment_ == 2 ? 0.5f : 0.0f;
        gtk_entry_set_alignment(entry, alignment);
        break;
    }
    case NativeControlKind::Box: {
        GtkFrame* frame = GTK_FRAME(w->root);
        gtk_frame_set_label(frame, titlePosition_ == 0 || boxTitle_.empty() ? nullptr : boxTitle_.c_str());
        // Setting the frame's label makes a new label widget, so the provider has to be added
        // again each time for the title to follow the font and colour.
        if (GtkWidget* label = gtk_frame_get_label_widget(frame)) w->addProvider(label);
        GtkShadowType shadow = borderType_ == 2 ? GTK_SHADOW_IN
            : borderType_ == 3                  ? GTK_SHADOW_ETCHED_IN
                                                : GTK_SHADOW_NONE;
        gtk_frame_set_shadow_type(frame, shadow);
        break;
    }
    case NativeControlKind::ImageWell: {
        // 0 none, 1 photo, 2 grey bezel, 3 groove, 4 button.
        static const GtkShadowType shadows[]
            = { GTK_SHADOW_NONE, GTK_SHADOW_OUT, GTK_SHADOW_IN, GTK_SHADOW_ETCHED_IN, GTK_SHADOW_OUT };
        // A style past the table's end falls back to no shadow, which keeps the index within its
        // five entries.
        gtk_frame_set_shadow_type(GTK_FRAME(w->root), shadows[imageFrameStyle_ > 4 ? 0 : imageFrameStyle_]);
        // paintPicture reads the picture, scaling and alignment only when it draws, so asking for
        // a redraw is enough to show a change to them.
        gtk_widget_queue_draw(w->area);
        break;
    }
    }
}

// Gives the widget the size of the view's frame. In the control layer the size request is enough,
// since the layer's container does the allocation; off screen nothing else would allocate, so it
// is done here.
void NativeControlView::allocateToFrame()
{
    Widget* w = widget_.get();
    if (!w) return;
    int width = roundedUpSide(frame().size.width), height = roundedUpSide(frame().size.height);
    gtk_widget_set_size_request(w->root, width, height);
    if (w->embedded || !width || !height) return;
    // Exactly the frame, even below the widget's minimum (the widget then draws cut).
    GtkRequisition minimum {};
    // GTK expects a widget to be measured before it is allocated and warns otherwise; the measured
    // size itself is not used.
    gtk_widget_get_preferred_size(w->offscreen, &minimum, nullptr);
    GtkAllocation allocation { 0, 0, width, height };
    gtk_widget_size_allocate(w->offscreen, &allocation);
}

// MARK: Setters: each stores, then updates the widget when there is one.

void NativeControlView::setTitle(const std::string& title)
{
    title_ = title;
    // Only buttons have this label. The content is laid out again because a title that becomes
    // empty, or stops being so, takes the label out of the grid or puts it in.
    if (widget_ && widget_->label) {
        gtk_label_set_text(GTK_LABEL(widget_->label), title_.c_str());
        applyButtonContent();
    }
}

void NativeControlView::setTitleAttributes(const Dictionary& attributes)
{
    titleAttributes_ = attributes;
    applyTitleAttributes();
}

namespace {

// Takes the Pango constructor to call, so that text, background, underline and strikethrough
// colours share one conversion. Pango's channels run to 65535: 0.5 becomes 32768, and a value that
// is not finite becomes 0. The colour's alpha is not passed on.
PangoAttribute* pangoColorAttribute(PangoAttribute* (*make)(guint16, guint16, guint16), Color* color)
{
    RGBA c = color->rgba();
    auto channel
        = [](double v) { return guint16(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 65535)); };
    return make(channel(c.red), channel(c.green), channel(c.blue));
}

PangoUnderline pangoUnderlineOf(int64_t style)
{
    // Only the low byte selects the line; higher bits are ignored. A style other than none or
    // double is drawn as a single line.
    switch (style & 0xff) {
    case UnderlineStyleNone:
        return PANGO_UNDERLINE_NONE;
    case UnderlineStyleDouble:
        return PANGO_UNDERLINE_DOUBLE;
    default:
        return PANGO_UNDERLINE_SINGLE;
    }
}

} // namespace

void NativeControlView::applyTitleAttributes()
{
    Widget* w = widget_.get();
    if (!w || !w->label) return;
    // A null list removes the attributes of an earlier title, so clearing the dictionary returns
    // the label to the style sheet's look.
    if (titleAttributes_.empty()) {
        gtk_label_set_attributes(GTK_LABEL(w->label), nullptr);
        return;
    }
    // Each attribute covers the whole title, whatever its length later.
    PangoAttrList* list = pango_attr_list_new();
    // The list takes ownership of each attribute inserted, so only the list has to be released at
    // the end.
    auto add = [list](PangoAttribute* attribute) {
        attribute->start_index = 0;
        attribute->end_index = G_MAXUINT;
        pango_attr_list_insert(list, attribute);
    };
    const Dictionary& a = titleAttributes_;
    if (auto* color = a[ForegroundColorAttributeName].asObject<Color>())
        add(pangoColorAttribute(pango_attr_foreground_new, color));
    if (auto* color = a[BackgroundColorAttributeName].asObject<Color>())
        add(pangoColorAttribute(pango_attr_background_new, color));
    if (const Value& underline = a[UnderlineStyleAttributeName]; underline.isNumber())
        add(pango_attr_underline_new(pangoUnderlineOf(underline.asInt())));
    if (auto* color = a[UnderlineColorAttributeName].asObject<Color>())
        add(pangoColorAttribute(pango_attr_underline_color_new, color));
    // Pango's strikethrough is only on or off, so any style other than none turns it on.
    if (const Value& strike = a[StrikethroughStyleAttributeName]; strike.isNumber())
        add(pango_attr_strikethrough_new((strike.asInt() & 0xff) != UnderlineStyleNone));
    if (auto* color = a[StrikethroughColorAttributeName].asObject<Color>())
        add(pangoColorAttribute(pango_attr_strikethrough_color_new, color));
    // Pango counts spacing in 1/1024 of a unit, so a kern of 1.5 becomes 1536. The clamp keeps the
    // product well within an int.
    if (const Value& kern = a[KernAttributeName]; kern.isNumber() && std::isfinite(kern.asDouble()))
        add(pango_attr_letter_spacing_new(int(std::clamp(kern.asDouble(), -1000.0, 1000.0) * PANGO_SCALE)));
    // The attribute keeps its own copy of the description, so ours is freed straight away.
    if (auto* font = a[FontAttributeName].asObject<Font>()) {
        PangoFontDescription* description = pangoDescriptionOfFont(*font);
        add(pango_attr_font_desc_new(description));
        pango_font_description_free(description);
    }
    gtk_label_set_attributes(GTK_LABEL(w->label), list);
    pango_attr_list_unref(list);
}

void NativeControlView::setFont(Font* font)
{
    font_ = font;
    fontSizeFromControlSize_ = false;
    applyFont();
}

void NativeControlView::setTextColor(Color* color)
{
    textColor_ = color;
    applyFont();
}

void NativeControlView::setBackgroundColor(Color* color)
{
    backgroundColor_ = color;
    applyFont();
}

// Makes the text size follow the control size, even when a font with its own size was set before;
// the font's family, weight and style stay.
void NativeControlView::setControlSize(unsigned size)
{
    controlSize_ = size;
    fontSizeFromControlSize_ = true;
    applyFont();
}

void NativeControlView::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    if (widget_) gtk_widget_set_sensitive(widget_->root, enabled);
}

// For fields that only applyAll reads. A field that goes into the style sheet needs applyFont as
// well, and so has its setter written out.
#define QUOR_NATIVE_SETTER(Name, Type, field)                                                                          \
    void NativeControlView::Name(Type value)                                                                           \
    {                                                                                                                  \
        field = value;                                                                                                 \
        applyAll();                                                                                                    \
    }

QUOR_NATIVE_SETTER(setBordered, bool, bordered_)
QUOR_NATIVE_SETTER(setTransparent, bool, transparent_)
QUOR_NATIVE_SETTER(setImage, PlatformImage*, image_)
QUOR_NATIVE_SETTER(setImagePosition, unsigned, imagePosition_)
QUOR_NATIVE_SETTER(setStringValue, const std::string&, stringValue_)
QUOR_NATIVE_SETTER(setPlaceholderString, const std::string&, placeholderString_)
QUOR_NATIVE_SETTER(setEditable, bool, editable_)
QUOR_NATIVE_SETTER(setSelectable, bool, selectable_)
QUOR_NATIVE_SETTER(setBezeled, bool, bezeled_)
QUOR_NATIVE_SETTER(setTextAlignment, unsigned, textAlignment_)
QUOR_NATIVE_SETTER(setBoxTitle, const std::string&, boxTitle_)
QUOR_NATIVE_SETTER(setTitlePosition, unsigned, titlePosition_)
QUOR_NATIVE_SETTER(setImageAlignment, unsigned, imageAlignment_)
QUOR_NATIVE_SETTER(setImageFrameStyle, unsigned, imageFrameStyle_)
QUOR_NATIVE_SETTER(setImageScaling, unsigned, imageScaling_)
#undef QUOR_NATIVE_SETTER

void NativeControlView::setHighlighted(bool highlighted)
{
    // Compared before the field is overwritten; an unchanged value returns early and spares the
    // rebuild below.
    bool changed = highlighted != highlighted_;
    highlighted_ = highlighted;
    if (!changed || !widget_) return;
    // The toolkit takes a new state into the style at its next frame; an off-screen widget is
    // drawn now, so it is made again in that state.
    if (!widget_->embedded) {
        widget_.reset();
        ensureWidget();
    } else {
        applyAll();
    }
}

void NativeControlView::setBorderType(unsigned type)
{
    borderType_ = type;
    // applyFont may replace the widget, so it runs first; applyAll then fetches the widget that is
    // current.
    applyFont();
    applyAll();
}

// Kept for what reads them back; the widgets have no look of their own for them.
void NativeControlView::setState(int state) { state_ = state; }
void NativeControlView::setContinuous(bool continuous) { continuous_ = continuous; }
// Nothing to update here: pressed reads the field when the button next goes down.
void NativeControlView::setAlternateImage(PlatformImage* image) { alternateImage_ = image; }
void NativeControlView::setBezelStyle(unsigned style) { bezelStyle_ = style; }
void NativeControlView::setBoxType(unsigned type) { boxType_ = type; }

// MARK: Geometry

Size NativeControlView::cellSize()
{
    // Answers an empty size while the toolkit is not running.
    Widget* w = ensureWidget();
    if (!w) return {};
    // The natural size, free of the frame's size request.
    gtk_widget_set_size_request(w->root, -1, -1);
    GtkRequisition natural {};
    gtk_widget_get_preferred_size(w->root, nullptr, &natural);
    // Puts back the size request lifted above and, off screen, the allocation; otherwise the
    // widget would stay free of its frame.
    allocateToFrame();
    return Size(natural.width, natural.height);
}

namespace {

// A child's allocation in the view's coordinates (lower-left origin) for a widget allocated
// `bounds`; zero for a child that is not shown.
Rect childRectInBounds(GtkWidget* root, GtkWidget* child, Rect bounds)
{
    if (!child || !gtk_widget_get_parent(child) || !gtk_widget_get_visible(child)) return {};
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(child, root, 0, 0, &x, &y)) return {};
    GtkAllocation rootAllocation {}, allocation {};
    gtk_widget_get_allocation(root, &rootAllocation);
    gtk_widget_get_allocation(child, &allocation);
    // Flips y from the toolkit's top-left origin to the view's lower-left one. With bounds at 0, a
    // root 30 high and a child 10 high at y 5, the child's origin is 30 - 5 - 10 = 15. The root's
    // allocated height is used, which was rounded up from the bounds.
    double top = bounds.origin.y + rootAllocation.height;
    return Rect(bounds.origin.x + x, top - y - allocation.height, allocation.width, allocation.height);
}

} // namespace

// Finds the title's place by laying the off-screen widget out at the asked size, reading where GTK
// put the label, and then restoring the frame's layout. An embedded widget is not disturbed for
// this and answers a zero rectangle.
Rect NativeControlView::titleRectForBounds(Rect bounds)
{
    Widget* w = ensureWidget();
    if (!w || !rectIsFinite(bounds)) return {};
    Rect standard = rectStandardize(bounds);
    GtkWidget* label = w->label;
    // A box's title is a label that the frame makes for itself, and there is none while the title
    // is empty or its position is 0. Kinds without a label answer a zero rectangle.
    if (kind_ == NativeControlKind::Box) label = gtk_frame_get_label_widget(GTK_FRAME(w->root));
    if (!label || w->embedded) return {};
    int width = roundedUpSide(standard.size.width), height = roundedUpSide(standard.size.height);
    GtkRequisition minimum {};
    gtk_widget_get_preferred_size(w->offscreen, &minimum, nullptr);
    GtkAllocation allocation { 0, 0, width, height };
    gtk_widget_size_allocate(w->offscreen, &allocation);
    Rect rect = childRectInBounds(w->root, label, standard);
    allocateToFrame();
    return rect;
}

// Uses the same trial layout as titleRectForBounds. For an image well the answer is the whole
// drawing area inside the frame, not the part that the scaled and aligned picture covers.
Rect NativeControlView::imageRectForBounds(Rect bounds)
{
    Widget* w = ensureWidget();
    if (!w || !rectIsFinite(bounds) || w->embedded) return {};
    Rect standard = rectStandardize(bounds);
    GtkWidget* image = w->image ? w->image : w->area;
    if (!image) return {};
    int width = roundedUpSide(standard.size.width), height = roundedUpSide(standard.size.height);
    GtkRequisition minimum {};
    gtk_widget_get_preferred_size(w->offscreen, &minimum, nullptr);
    GtkAllocation allocation { 0, 0, width, height };
    gtk_widget_size_allocate(w->offscreen, &allocation);
    Rect rect = childRectInBounds(w->root, image, standard);
    allocateToFrame();
    return rect;
}

// MARK: Drawing

void NativeControlView::drawIntoContext(GraphicsContext* context, double scaleX, double scaleY)
{
    // Draws the widget through a bitmap of its own, with the scales setting how many pixels each
    // unit gets. Invalid scales, an empty frame or a toolkit that is not running leave the context
    // untouched.
    if (!context || !std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX <= 0 || scaleY <= 0) return;
    Size size = frame().size;
    int width = roundedUpSide(size.width), height = roundedUpSide(size.height);
    if (!width || !height) return;
    Widget* w = ensureWidget();
    if (!w) return;
    // A frame of 100.5 × 20 at scale 2 is rounded up to 101 × 20 and takes 202 × 40 pixels, which
    // are later drawn over 101 × 20 units.
    double pixelsWide = std::ceil(width * scaleX), pixelsHigh = std::ceil(height * scaleY);
    if (pixelsWide > MaximumSide || pixelsHigh > MaximumSide) return;
    auto bitmap = BitmapContext::create(
        nullptr, size_t(pixelsWide), size_t(pixelsHigh), 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    if (!bitmap) return;
    // The surface works directly in the bitmap's memory, so GTK's drawing lands there without a
    // copy. The bitmap therefore has to outlive the surface.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(static_cast<unsigned char*>(bitmap->data()),
        CAIRO_FORMAT_ARGB32, int(pixelsWide), int(pixelsHigh), int(bitmap->bytesPerRow()));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scaleX, scaleY);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    if (w->embedded) {
        // The widget is in the window; a picture of it is still drawn at its own size.
        gtk_widget_draw(w->root, cr);
    } else {
        // Repeated before drawing because the frame may have changed since the widget was last
        // laid out.
        allocateToFrame();
        gtk_widget_draw(w->root, cr);
    }
    cairo_destroy(cr);
    // Flushed before the picture is taken, so that pending Cairo drawing has reached the bitmap's
    // memory.
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    Ref<Image> picture = bitmap->createImage();
    // One device pixel per surface pixel: the picture covers the frame's size rounded up.
    if (picture) context->drawImage(Rect(0, 0, pixelsWide / scaleX, pixelsHigh / scaleY), *picture);
}

void NativeControlView::drawRect(Rect)
{
    // In a window the widget draws itself over the backing store; only its place may change.
    // Where the window has no control layer, its picture is drawn into the view instead.
    updateEmbedding();
    if (!isEmbedded())
        if (GraphicsContext* context = currentGraphicsContext()) drawIntoContext(context, 1, 1);
}

bool NativeControlView::hasWidget() const { return widget_ != nullptr; }
bool NativeControlView::isEmbedded() const { return widget_ && widget_->embedded; }

// Answers whether the toolkit window now has the widget as its focus widget, which can be true
// while the window itself is inactive; hasKeyboardFocus asks for the real focus. An entry is
// focused without selecting its text, so the user's cursor and selection stay.
bool NativeControlView::takeKeyboardFocus()
{
    if (!isEmbedded() || isHiddenOrHasHiddenAncestor()) return false;
    GtkWidget* root = widget_->root;
    // applyAll turns focusing off for a text field that is neither editable nor selectable, so
    // such a field is refused here.
    if (!gtk_widget_get_can_focus(root) || !gtk_widget_is_sensitive(root)) return false;
    // A widget just put into the layer is focused before its first frame: the toolkit window
    // remembers it as its focus widget and sends it the focus once the window has it.
    if (GTK_IS_ENTRY(root))
        gtk_entry_grab_focus_without_selecting(GTK_ENTRY(root));
    else
        gtk_widget_grab_focus(root);
    GtkWidget* top = gtk_widget_get_toplevel(root);
    return GTK_IS_WINDOW(top) && gtk_window_get_focus(GTK_WINDOW(top)) == root;
}

bool NativeControlView::hasKeyboardFocus() const { return widget_ && gtk_widget_has_focus(widget_->root); }

void NativeControlView::setHidden(bool hidden)
{
    // The base class goes first, because updateEmbedding asks for the hidden state that it stores.
    Control::setHidden(hidden);
    updateEmbedding();
}

void NativeControlView::viewDidMoveToWindow()
{
    Control::viewDidMoveToWindow();
    updateEmbedding();
}

// Brings the widget's parent, place, size and visibility in line with the view. It runs when the
// view changes window, is hidden or shown, or draws, and may be repeated freely: a widget already
// in the right layer is only moved.
void NativeControlView::updateEmbedding()
{
    Window* w = window();
    // A view that is in no window and has no widget yet stays without one; a widget that exists
    // may still have to come back from a layer.
    if (!w && !widget_) return;
    Widget* widget = ensureWidget();
    if (!widget) return;
    GtkWidget* layer = w ? ui::controlLayerOf(w) : nullptr;
    if (!layer) {
        if (!widget->embedded) return;
        // Back off screen.
        g_object_ref(widget->root);
        gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(widget->root)), widget->root);
        gtk_container_add(GTK_CONTAINER(widget->offscreen), widget->root);
        g_object_unref(widget->root);
        widget->embedded = false;
        // The widget may have been hidden in the layer along with its view, and has to be visible
        // again to be laid out and drawn off screen.
        gtk_widget_show_all(widget->offscreen);
        allocateToFrame();
        return;
    }
    // The frame in the window's content, then in the toolkit's coordinates (top-left, y down).
    Rect inWindow = convertRectToView(bounds(), nullptr);
    double contentHeight = w->contentView() ? w->contentView()->frame().size.height : 0;
    int x = int(std::lround(inWindow.origin.x));
    // With content 300 high and a view whose top edge is at 50 from the bottom, the widget goes to
    // y 250.
    int y = int(std::lround(contentHeight - inWindow.maxY()));
    // Compares the actual parent rather than the embedded flag, so a view that goes straight from
    // one window to another also has its widget moved to the new layer.
    if (gtk_widget_get_parent(widget->root) != layer) {
        g_object_ref(widget->root);
        if (GtkWidget* parent = gtk_widget_get_parent(widget->root))
            gtk_container_remove(GTK_CONTAINER(parent), widget->root);
        gtk_fixed_put(GTK_FIXED(layer), widget->root, x, y);
        g_object_unref(widget->root);
        widget->embedded = true;
    } else {
        gtk_fixed_move(GTK_FIXED(layer), widget->root, x, y);
    }
    gtk_widget_set_size_request(widget->root, roundedUpSide(frame().size.width), roundedUpSide(frame().size.height));
    if (isHiddenOrHasHiddenAncestor())
        gtk_widget_hide(widget->root);
    else
        gtk_widget_show_all(widget->root);
    if (kind_ == NativeControlKind::PushButton || kind_ == NativeControlKind::SquareButton) applyButtonContent();
}

} // namespace plat
