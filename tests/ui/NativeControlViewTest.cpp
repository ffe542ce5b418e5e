// Controls drawn by GTK widgets: off screen into any context, and embedded in a window taking
// real input.
#include "platform/ui/NativeControlView.h"

#include "UITestSupport.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/text/AttributedString.h"
#include "platform/ui/ControlTint.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using namespace plat;
using namespace quortest;

namespace {

// Counts the actions it is sent.
class ControlActionTarget : public Object {
    QUOR_OBJECT(ControlActionTarget, Object)
public:
    int count = 0;
    void fired(Object*) { ++count; }
};
// Registers the selector that the embedding test gives the button as its action; without it a
// click would have no method to reach.
QUOR_DEFINE_CLASS(ControlActionTarget, "QuorTestControlActionTarget",
    [](plat::Class& c) { c.method("fired:", &ControlActionTarget::fired); })

class EditingRecorder : public NativeControlViewDelegate {
public:
    // Kept apart because typing must raise the first without the second, which moves only when
    // editing finishes.
    int changes = 0, ends = 0;
    void controlTextDidChange(NativeControlView*) override { ++changes; }
    void controlTextDidEndEditing(NativeControlView*) override { ++ends; }
};

// Pixels of a Cairo image surface, rows top first.
Pixels pixelsOfSurface(cairo_surface_t* surface)
{
    // Cairo may still hold back drawing; it has to be flushed before the memory is read directly.
    cairo_surface_flush(surface);
    Pixels out;
    out.width = cairo_image_surface_get_width(surface);
    out.height = cairo_image_surface_get_height(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // The stride is in bytes and can be larger than four times the width, so each row is found by
    // bytes and only then read as 32-bit pixels.
    int stride = cairo_image_surface_get_stride(surface);
    // The mask drops the alpha byte: an opaque red 0xFFFF0000 is stored as 0xFF0000, the form the
    // tests compare with.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.rgb.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
    return out;
}

// A widget made here as the control would make it, with the control's default CSS (13 px), in an
// offscreen window allocated `width` × `height`, drawn on white at `scale`.
Pixels directDrawing(GtkWidget* root, std::initializer_list<GtkWidget*> styled, int width, int height, int scale)
{
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "* { font-size: 13.000px; }", -1, nullptr);
    // A provider added to a style context works for that widget alone and not for its children, so
    // every widget that shows text has to be in the list.
    for (GtkWidget* w : styled)
        gtk_style_context_add_provider(
            gtk_widget_get_style_context(w), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The offscreen window gives the widget a toplevel, so that it can be realized and styled
    // without appearing on the display.
    GtkWidget* offscreen = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(offscreen), root);
    gtk_widget_set_size_request(root, width, height);
    gtk_widget_show_all(offscreen);
    GtkAllocation allocation { 0, 0, width, height };
    // Allocates at once instead of waiting for a layout pass from the main loop, so the drawing
    // below already has its final size.
    gtk_widget_size_allocate(offscreen, &allocation);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The widget is drawn into a transparent group that is then laid over the white in one go. The
    // scale is set inside the group, so popping it restores the unscaled state for the final
    // paint.
    cairo_push_group(cr);
    cairo_scale(cr, scale, scale);
    gtk_widget_draw(root, cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_destroy(cr);
    Pixels out = pixelsOfSurface(surface);
    cairo_surface_destroy(surface);
    // Destroys the root widget too, since it is a child of this window; callers must not use it
    // afterwards.
    gtk_widget_destroy(offscreen);
    g_object_unref(css);
    return out;
}

// The control drawn through drawIntoContext on white, `scale` pixels a point.
Pixels controlDrawing(NativeControlView& view, int scale)
{
    // Rounds up to whole points before scaling: a width of 89.4 becomes 90, then 180 pixels at
    // scale 2, where scaling first would give 179.
    int width = int(std::ceil(view.frame().size.width)) * scale;
    int height = int(std::ceil(view.frame().size.height)) * scale;
    auto bitmap
        = BitmapContext::create(nullptr, size_t(width), size_t(height), 8, 0, ColorSpace::sRGB(), BitmapInfo::Native);
    // The same white ground as in directDrawing, so that translucent edges blend to the same
    // colours in both pictures.
    bitmap->setRGBFillColor(1, 1, 1, 1);
    bitmap->fillRect(Rect(0, 0, width, height));
    bitmap->scaleCTM(scale, scale);
    view.drawIntoContext(bitmap.get(), scale, scale);
    return pixelsOf(*bitmap);
}

// Builds the label inside a centred grid, because the comparison is pixel by pixel and a plain
// labelled button could lay its text out differently. The widgets that need the font CSS are
// handed back through `styled`, replacing what it held.
GtkWidget* directButton(const char* title, std::vector<GtkWidget*>& styled)
{
    GtkWidget* button = gtk_button_new();
    GtkWidget* grid = gtk_grid_new();
    gtk_widget_set_halign(grid, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(grid, GTK_ALIGN_CENTER);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 4);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
    GtkWidget* label = gtk_label_new(title);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, 1, 1);
    gtk_container_add(GTK_CONTAINER(button), grid);
    styled = { button, label };
    return button;
}

} // namespace

// Each block sets up a control and the bare GTK widget it should look like, draws both at the same
// size and scale, and allows a difference of at most 1 for rounding.
TEST(NativeControlView, EachKindDrawsOffScreenAsItsWidgetDrawsItself)
{
    for (int scale : { 1, 2 }) {
        SCOPED_TRACE(scale);
        {
            auto view = NativeControlView::create(NativeControlKind::PushButton);
            view->setTitle("Play");
            view->setBordered(true);
            // The fractional width is deliberate: the control must fill the rounded-up 90 points
            // that the plain widget is given.
            view->setFrame(Rect(0, 0, 89.4, 32));
            std::vector<GtkWidget*> styled;
            GtkWidget* button = directButton("Play", styled);
            Pixels expected = directDrawing(button, { styled[0], styled[1] }, 90, 32, scale);
            Pixels actual = controlDrawing(*view, scale);
            ASSERT_EQ(actual.width, expected.width);
            EXPECT_LE(largestDifference(actual, expected), 1) << "push button";
            // The highlight is the pressed look: the drawing changes.
            view->setHighlighted(true);
            // Compared with the unpressed picture; the threshold of 8 lies well above the rounding
            // allowed before, so noise can't pass for a pressed look.
            EXPECT_GT(largestDifference(controlDrawing(*view, scale), expected), 8) << "pressed";
        }
        {
            auto view = NativeControlView::create(NativeControlKind::TextField);
            view->setStringValue("abc");
            view->setBezeled(true);
            view->setFrame(Rect(0, 0, 120, 30));
            GtkWidget* entry = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(entry), "abc");
            Pixels expected = directDrawing(entry, { entry }, 120, 30, scale);
            EXPECT_LE(largestDifference(controlDrawing(*view, scale), expected), 1) << "text field";
        }
        {
            auto view = NativeControlView::create(NativeControlKind::Box);
            view->setBoxTitle("Group");
            // Title position 2 with border type 3 has to match a frame that shows its label and
            // has an etched-in shadow, which is what is built below.
            view->setTitlePosition(2);
            view->setBorderType(3);
            view->setFrame(Rect(0, 0, 150, 80));
            GtkWidget* frame = gtk_frame_new("Group");
            gtk_frame_set_shadow_type(GTK_FRAME(frame), GTK_SHADOW_ETCHED_IN);
            // The frame makes its label as a widget of its own, so the label needs the font CSS
            // separately.
            Pixels expected
                = directDrawing(frame, { frame, gtk_frame_get_label_widget(GTK_FRAME(frame)) }, 150, 80, scale);
            EXPECT_LE(largestDifference(controlDrawing(*view, scale), expected), 1) << "box";
        }
    }
}

TEST(NativeControlView, TitleAttributesColourTheButtonsLabelAndGoWithACopy)
{
    // Counts clearly red pixels: (200, 60, 60) counts, while a grey such as (180, 180, 180) fails
    // on green and blue. Antialiased edges that are mostly background drop out as well, so the
    // tests ask for more than 10 pixels and not for an exact number.
    auto reddish = [](const Pixels& p) {
        int count = 0;
        for (uint32_t rgb : p.rgb) {
            int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
            if (r > 150 && g < 90 && b < 90) ++count;
        }
        return count;
    };
    auto view = NativeControlView::create(NativeControlKind::PushButton);
    view->setTitle("Play");
    view->setBordered(true);
    view->setFrame(Rect(0, 0, 89, 32));
    // Shows that the theme itself paints nothing reddish here, so that any count found later comes
    // from the attributes.
    Pixels plain = controlDrawing(*view, 1);
    EXPECT_EQ(reddish(plain), 0);

    view->setTitleAttributes(Dictionary { { ForegroundColorAttributeName, Value(Color::createSRGB(1, 0, 0)) },
        { UnderlineStyleAttributeName, Value(int64_t(UnderlineStyleSingle)) } });
    Pixels red = controlDrawing(*view, 1);
    EXPECT_GT(reddish(red), 10);
    // A new title keeps them; a copy shows them too.
    view->setTitle("Stop");
    EXPECT_GT(reddish(controlDrawing(*view, 1)), 10);
    Ref<NativeControlView> copy = view->copy();
    // A copy starts without a frame, and controlDrawing sizes its bitmap from the frame, so it has
    // to be set before drawing.
    copy->setFrame(view->frame());
    EXPECT_GT(reddish(controlDrawing(*copy, 1)), 10);

    // An empty dictionary takes the attributes away and the label returns to the theme's colour.
    view->setTitleAttributes({});
    EXPECT_EQ(reddish(controlDrawing(*view, 1)), 0);
}

TEST(NativeControlView, TheImageWellPaintsItsPictureByAlignmentAndScaling)
{
    // A 40 × 20 red picture in a 100 × 60 well without a frame.
    auto drawn = PlatformImage::create(Size(40, 20));
    // The focus context is only used between lockFocus and unlockFocus, so the picture is finished
    // before the view gets it.
    ASSERT_TRUE(drawn->lockFocus());
    drawn->focusContext()->setRGBFillColor(1, 0, 0, 1);
    drawn->focusContext()->fillRect(Rect(0, 0, 40, 20));
    drawn->unlockFocus();
    auto view = NativeControlView::create(NativeControlKind::ImageWell);
    view->setImage(drawn.get());
    view->setFrame(Rect(0, 0, 100, 60));
    struct Case {
        unsigned alignment, scaling;
        int redX, redY, whiteX, whiteY; // a pixel that is red and one that is not (top-left rows)
    };
    // For example, the centred picture starts at x (100 − 40) / 2 = 30 and y (60 − 20) / 2 = 20,
    // so (50, 30) is red and (20, 30) is not. Scaling up proportionally uses the smaller of 100 /
    // 40 and 60 / 20, which is 2.5, giving 100 × 50 and leaving 5 rows free at the top and bottom.
    const Case cases[] = {
        { 0, 2, 50, 30, 20, 30 }, // centred, unscaled: 30…70 × 20…40
        { 2, 2, 5, 5, 50, 30 }, // top left
        { 7, 2, 95, 55, 50, 30 }, // bottom right
        { 0, 1, 2, 2, 98, 58 }, // scaled to fit: everywhere (the white pixel check is skipped)
        { 0, 3, 2, 30, 50, 2 }, // up proportionally: 100 × 50 from y 5
    };
    // One view serves all the cases, so each also checks that changing the alignment or scaling
    // takes effect on a control that has already been drawn.
    for (const Case& c : cases) {
        view->setImageAlignment(c.alignment);
        view->setImageScaling(c.scaling);
        Pixels p = controlDrawing(*view, 1);
        EXPECT_EQ(p.at(c.redX, c.redY), 0xFF0000u) << c.alignment << "/" << c.scaling;
        // Scaling 1 stretches the picture over the whole well, so there is no pixel left that
        // could differ from red.
        if (c.scaling != 1) {
            EXPECT_NE(p.at(c.whiteX, c.whiteY), 0xFF0000u) << c.alignment << "/" << c.scaling;
        }
    }
}

TEST(NativeControlView, SizesAndRectanglesComeFromTheWidget)
{
    auto view = NativeControlView::create(NativeControlKind::PushButton);
    view->setTitle("Play");
    view->setBordered(true);
    // The exact size depends on the theme and font, so only loose lower bounds and the order
    // between sizes are checked.
    Size regular = view->cellSize();
    EXPECT_GT(regular.width, 20);
    EXPECT_GT(regular.height, 15);
    view->setControlSize(2);
    Size mini = view->cellSize();
    EXPECT_LT(mini.width, regular.width);
    EXPECT_LT(mini.height, regular.height);
    // Out of range: kept and read back, drawn as mini.
    view->setControlSize(7);
    EXPECT_EQ(view->controlSize(), 7u);
    EXPECT_EQ(view->cellSize().width, mini.width);

    // The label's rectangle, centred in the bounds (lower-left coordinates).
    view->setControlSize(0);
    // The bounds' centre is x 10 + 200 / 2 = 110 and y 20 + 40 / 2 = 40. The tolerance of 1.5
    // leaves room for the label being placed on whole pixels.
    Rect title = view->titleRectForBounds(Rect(10, 20, 200, 40));
    EXPECT_GT(title.size.width, 10);
    EXPECT_NEAR(title.origin.x + title.size.width / 2, 110, 1.5);
    EXPECT_NEAR(title.origin.y + title.size.height / 2, 40, 1.5);
    EXPECT_EQ(view->imageRectForBounds(Rect(10, 20, 200, 40)).size.width, 0) << "no image shown";

    // A copy has the properties, not the frame.
    view->setFrame(Rect(5, 5, 90, 30));
    auto copy = view->copy();
    EXPECT_EQ(copy->title(), "Play");
    EXPECT_TRUE(copy->isBordered());
    EXPECT_EQ(copy->frame().size.width, 0);
}

// Drives the embedded widgets with synthetic X input, so a click or key takes the whole way from
// the server through GTK to the control's action, value and delegate. The steps build on each
// other: the typing needs the focus won by the click before it, and the end of editing needs the
// typing.
TEST(NativeControlView, EmbeddedItTakesClicksAndTypingAndLeavesWithItsWindow)
{
    Ref<plat::Window> window = plat::Window::create(Rect(120, 140, 300, 200), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    auto target = make<ControlActionTarget>();
    auto button = NativeControlView::create(NativeControlKind::PushButton);
    button->setTitle("Go");
    button->setBordered(true);
    button->setFrame(Rect(20, 120, 100, 32));
    button->setTarget(target.get());
    button->setAction(Sel("fired:"));
    auto field = NativeControlView::create(NativeControlKind::TextField);
    field->setBezeled(true);
    field->setFrame(Rect(20, 20, 160, 30));
    // Declared after the field, so it is destroyed before it; that is why the delegate is cleared
    // at the end of the test.
    EditingRecorder recorder;
    field->setDelegate(&recorder);
    window->contentView()->addSubview(button.get());
    window->contentView()->addSubview(field.get());
    EXPECT_TRUE(button->isEmbedded());
    ASSERT_TRUE(showAndWait(*window));

    // A click at the button's middle reaches the widget: the action is sent once.
    Display* d = xDisplay();
    int x, y;
    // The button's frame starts at (20, 120) and is 100 × 32, so its middle is (70, 136) in the
    // window's lower-left coordinates. The X server wants root coordinates, which rootPoint works
    // out from the screen point.
    rootPoint(window->convertBaseToScreen(Point(70, 136)), x, y);
    // The pointer must be moved first, because a button event goes to whatever lies under it. A
    // screen number of -1 means the screen the pointer is on.
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    // Xlib buffers requests; without the flush the events might not leave before the wait begins.
    XFlush(d);
    // Waits for at least one action and then checks for exactly one, so an action sent twice for
    // the same click is noticed.
    ASSERT_TRUE(runUntil([&] { return target->count >= 1; }));
    EXPECT_EQ(target->count, 1);

    // Typing into the entry after a click in it, with the keyboard at the window.
    window->makeKeyWindow();
    gdk_window_focus(gdkWindowOf(*window), GDK_CURRENT_TIME);
    // Sets the server's input focus directly, so that the key events reach this window and not
    // whichever one had the keyboard before.
    XSetInputFocus(d, window->windowSystemID(), RevertToParent, CurrentTime);
    // The middle of the text field: 20 + 160 / 2 = 100 and 20 + 30 / 2 = 35.
    rootPoint(window->convertBaseToScreen(Point(100, 35)), x, y);
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    gpointer toplevel = nullptr;
    // GTK stores the widget that owns a GDK window as its user data, which gives the toplevel
    // without asking the platform window for it.
    gdk_window_get_user_data(gdkWindowOf(*window), &toplevel);
    ASSERT_TRUE(toplevel);
    // Being the window's focus widget is not enough, as that holds even while the window lacks the
    // keyboard. gtk_widget_has_focus adds that condition, and keys sent any earlier could be lost.
    ASSERT_TRUE(runUntil([&] {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
        return focus && GTK_IS_ENTRY(focus) && gtk_widget_has_focus(focus);
    }));
    for (KeySym key : { XK_a, XK_b, XK_c }) {
        KeyCode code = XKeysymToKeycode(d, key);
        XTestFakeKeyEvent(d, code, True, 0);
        XTestFakeKeyEvent(d, code, False, 0);
    }
    XFlush(d);
    ASSERT_TRUE(runUntil([&] { return field->stringValue() == "abc"; }));
    // One change for each of the three keys, and no end of editing while the entry keeps the
    // focus.
    EXPECT_EQ(recorder.changes, 3);
    EXPECT_EQ(recorder.ends, 0);
    // A press elsewhere in the window ends the editing; keys go to the window again.
    rootPoint(window->convertBaseToScreen(Point(250, 100)), x, y);
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    ASSERT_TRUE(runUntil([&] { return recorder.ends == 1; }));
    EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(toplevel)), nullptr);
    // Setting the value is not the user's change.
    field->setStringValue("xyz");
    EXPECT_EQ(recorder.changes, 3);

    // Out of the window the widget goes back off screen and still draws.
    button->removeFromSuperview();
    EXPECT_FALSE(button->isEmbedded());
    EXPECT_TRUE(button->hasWidget());
    // The field outlives the recorder, so it must let go of it before the test returns.
    field->setDelegate(nullptr);
}

TEST(NativeControlView, EachTintNumberHasTheThemesColour)
{
    // Read the way a style context of a window on the screen reads them.
    GtkStyleContext* context = gtk_style_context_new();
    // A style context without a widget has no place in a widget tree, so a path with a lone window
    // is given for the theme's selectors to match.
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
    gtk_style_context_set_path(context, path);
    gtk_widget_path_unref(path);
    // The theme's style providers belong to the screen, so the named colours can't be found until
    // this is set.
    gtk_style_context_set_screen(context, gdk_screen_get_default());
    struct Case {
        ControlTint tint;
        const char* name;
    };
    for (Case c : { Case { ControlTintBlue, "theme_selected_bg_color" },
             Case { ControlTintGraphite, "theme_unfocused_selected_bg_color" } }) {
        GdkRGBA expected {};
        ASSERT_TRUE(gtk_style_context_lookup_color(context, c.name, &expected)) << c.name;
        RGBA actual = colorForControlTint(c.tint)->rgba();
        // The tolerance is far finer than one step of an 8-bit channel, about 0.0039, so a colour
        // rounded to bytes on its way would generally be caught.
        EXPECT_NEAR(actual.red, expected.red, 1e-6) << c.name;
        EXPECT_NEAR(actual.green, expected.green, 1e-6) << c.name;
        EXPECT_NEAR(actual.blue, expected.blue, 1e-6) << c.name;
    }
    g_object_unref(context);
}

// An entry put into a window that is already shown takes the keys when asked, before its first
// frame, without selecting its text; an entry off screen, hidden or taking no text refuses.
TEST(NativeControlView, AnEntryJustEmbeddedTakesTheKeyboardFocusWhenAsked)
{
    Ref<plat::Window> window = plat::Window::create(Rect(160, 180, 300, 200), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    // The window has to be on the screen before the field exists: the case tested is an entry
    // added late, which has had no frame yet.
    ASSERT_TRUE(showAndWait(*window));
    window->makeKeyWindow();
    Display* d = xDisplay();
    gdk_window_focus(gdkWindowOf(*window), GDK_CURRENT_TIME);
    XSetInputFocus(d, window->windowSystemID(), RevertToParent, CurrentTime);

    auto field = NativeControlView::create(NativeControlKind::TextField);
    field->setBezeled(true);
    field->setStringValue("hello");
    field->setFrame(Rect(20, 20, 160, 30));
    EXPECT_FALSE(field->takeKeyboardFocus()); // not in a window
    auto inert = field->copy();
    // Both are turned off, since a field that can't be edited but can be selected might still have
    // a use for the focus.
    inert->setEditable(false);
    inert->setSelectable(false);
    inert->setFrame(Rect(20, 100, 160, 30));
    auto hidden = field->copy();
    hidden->setFrame(Rect(20, 140, 160, 30));
    hidden->setHidden(true);
    // The test doesn't run the main loop between adding the views and asking for the focus, so the
    // requests come before it has waited for any frame.
    for (NativeControlView* view : { field.get(), inert.get(), hidden.get() }) window->contentView()->addSubview(view);
    EXPECT_FALSE(inert->takeKeyboardFocus());
    EXPECT_FALSE(hidden->takeKeyboardFocus());

    ASSERT_TRUE(field->takeKeyboardFocus());
    // The request being accepted and the focus arriving are separate events; the second needs the
    // main loop to run.
    ASSERT_TRUE(runUntil([&] { return field->hasKeyboardFocus(); }));
    gpointer toplevel = nullptr;
    gdk_window_get_user_data(gdkWindowOf(*window), &toplevel);
    ASSERT_TRUE(toplevel);
    GtkWidget* entry = gtk_window_get_focus(GTK_WINDOW(toplevel));
    ASSERT_TRUE(entry && GTK_IS_ENTRY(entry));
    // With the text selected, the typed key would replace it and leave just \"x\".
    EXPECT_FALSE(gtk_editable_get_selection_bounds(GTK_EDITABLE(entry), nullptr, nullptr));
    // A position of -1 means the end of the text, so the key is appended and the value becomes
    // \"hellox\".
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
    KeyCode code = XKeysymToKeycode(d, XK_x);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XFlush(d);
    ASSERT_TRUE(runUntil([&] { return field->stringValue() == "hellox"; })) << field->stringValue();
    window->orderOut();
}

TEST(NativeControlView, AnEmbeddedWidgetFollowsTheViewsFrameAndHiding)
{
    Ref<plat::Window> window = plat::Window::create(Rect(140, 160, 240, 160), WindowStyle::Borderless);
    ASSERT_TRUE(window);
    auto button = NativeControlView::create(NativeControlKind::PushButton);
    button->setTitle("Go");
    button->setBordered(true);
    button->setFrame(Rect(10, 100, 80, 32));
    window->contentView()->addSubview(button.get());
    ASSERT_TRUE(showAndWait(*window));
    ASSERT_TRUE(button->isEmbedded());
    gpointer toplevel = nullptr;
    gdk_window_get_user_data(gdkWindowOf(*window), &toplevel);
    ASSERT_TRUE(toplevel);
    // The widget under a point of the window's content (lower-left coordinates), if any.
    auto buttonAt = [&](Point p) {
        int x = 0, y = 0;
        GtkWidget* found = nullptr;
        // A std::function, because the walk calls itself and because GTK's C callback can't
        // capture; it gets the function's address as its user data instead.
        std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
            if (GTK_IS_BUTTON(w) && gtk_widget_is_visible(w)) {
                // Flips y with the content height of 160: (50, 116) becomes 44 from the top. That
                // is then made relative to the widget, so a hit lies between zero and its
                // allocated size.
                gtk_widget_translate_coordinates(GTK_WIDGET(toplevel), w, int(p.x), int(160 - p.y), &x, &y);
                if (x >= 0 && y >= 0 && x < gtk_widget_get_allocated_width(w) && y < gtk_widget_get_allocated_height(w))
                    found = w;
            }
            // gtk_container_forall also visits a container's internal children, which
            // gtk_container_foreach would pass over.
            if (GTK_IS_CONTAINER(w))
                gtk_container_forall(
                    GTK_CONTAINER(w),
                    [](GtkWidget* c, gpointer f) { (*static_cast<std::function<void(GtkWidget*)>*>(f))(c); }, &walk);
        };
        walk(GTK_WIDGET(toplevel));
        return found != nullptr;
    };
    // The widget gets its place as the main loop runs, so a position expected to appear is waited
    // for. Once it has, the empty spot can be checked at once.
    ASSERT_TRUE(runUntil([&] { return buttonAt(Point(50, 116)); }));
    EXPECT_FALSE(buttonAt(Point(150, 40)));

    button->setFrame(Rect(120, 20, 80, 32));
    window->displayIfNeeded();
    ASSERT_TRUE(runUntil([&] { return buttonAt(Point(150, 36)); }));
    EXPECT_FALSE(buttonAt(Point(50, 116)));

    // The walk skips widgets that are not visible, so hiding counts whether the widget itself or a
    // container around it is hidden.
    button->setHidden(true);
    ASSERT_TRUE(runUntil([&] { return !buttonAt(Point(150, 36)); }));
    button->setHidden(false);
    ASSERT_TRUE(runUntil([&] { return buttonAt(Point(150, 36)); }));
}

TEST(NativeControlView, ASquareButtonPlacesItsIconByTheImagePosition)
{
    auto icon = PlatformImage::create(Size(16, 16));
    ASSERT_TRUE(icon->lockFocus());
    icon->focusContext()->setRGBFillColor(0, 0, 1, 1);
    icon->focusContext()->fillRect(Rect(0, 0, 16, 16));
    icon->unlockFocus();
    auto view = NativeControlView::create(NativeControlKind::SquareButton);
    view->setTitle("Icon");
    view->setImage(icon.get());
    view->setBordered(true);
    const Rect bounds(0, 0, 160, 60);
    struct Case {
        unsigned position;
        bool imageShown, titleShown;
        int imageSide; // -1 left of / below the title, 1 right of / above it, 0 not compared
        bool horizontal;
    };
    // Positions 2 and 3 put the parts side by side, 4 and 5 one above the other. The rectangles
    // have a lower-left origin, so in position 4 the image's top edge must come 4 points under the
    // title's bottom edge.
    const Case cases[] = {
        { 0, false, true, 0, true }, { 1, true, false, 0, true }, { 2, true, true, -1, true },
        { 3, true, true, 1, true }, { 4, true, true, -1, false }, { 5, true, true, 1, false },
        { 9, false, true, 0, true }, // out of range: no image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        view->setImagePosition(c.position);
        Rect image = view->imageRectForBounds(bounds);
        Rect title = view->titleRectForBounds(bounds);
        // A part that isn't shown is reported as a rectangle of no width, so a positive width
        // tells whether it is there.
        EXPECT_EQ(image.size.width > 0, c.imageShown);
        EXPECT_EQ(title.size.width > 0, c.titleShown);
        if (c.imageShown) {
            // The icon keeps its own width of 16, although the bounds would leave room for a
            // larger one.
            EXPECT_EQ(image.size.width, 16);
        }
        // With only one part shown there is no gap to measure.
        if (!c.imageSide) continue;
        if (c.horizontal) {
            double gap = c.imageSide < 0 ? title.origin.x - image.maxX() : image.origin.x - title.maxX();
            EXPECT_NEAR(gap, 4, 0.5);
        } else {
            double gap = c.imageSide < 0 ? title.origin.y - image.maxY() : image.origin.y - title.maxY();
            EXPECT_NEAR(gap, 4, 0.5);
        }
    }
}
