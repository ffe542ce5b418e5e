// Buttons and labels drawn with the desktop theme, tracking a press, the default button, sizes.
#include "platform/ui/Button.h"

#include "UITestSupport.h"
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Label.h"
#include "platform/ui/ThemeDrawing.h"

#include <gtest/gtest.h>
#include <string>

using namespace plat;
using namespace quortest;

namespace {

// Returns null when the window can't be made, so each caller checks the result before using it.
// The white background is the backdrop that themeReference paints as well, and the value
// inkColumns skips as empty.
Ref<plat::Window> whiteWindow(Size size)
{
    Ref<plat::Window> window = plat::Window::create(Rect(100, 100, size.width, size.height), WindowStyle::Titled);
    if (window) window->setBackgroundColor(Color::createSRGB(1, 1, 1));
    return window;
}

// The backing store's pixels under a view's frame (the content view's coordinates, not flipped).
Pixels pixelsUnder(plat::Window& window, Rect frame)
{
    // Drawing has to come first. Without it the backing store would still hold the pixels from
    // before the caller's latest changes.
    window.displayIfNeeded();
    Pixels all = pixelsOf(*window.backingStore());
    Pixels out;
    out.width = int(frame.size.width);
    out.height = int(frame.size.height);
    // Frames measure upwards from the bottom, pixel rows downwards from the top. In a store 200
    // rows high the frame (20, 30, 100, 40) has maxY 70, so its top row is 130 and rows 130 to 169
    // are copied. The frame has to lie within the store, as nothing here clips it.
    int top = all.height - int(frame.maxY());
    // Rows go top first and left to right, the order themeReference uses too, so the two results
    // can be compared pixel by pixel.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.rgb.push_back(all.at(int(frame.origin.x) + x, top + y));
    return out;
}

// The theme's own drawing of a node, on white, as a window with those widgets would show it.
Pixels themeReference(Size size, bool check, const char* styleClass, GtkStateFlags state, Rect box)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size.width), int(size.height));
    cairo_t* cr = cairo_create(surface);
    // A new image surface is transparent. Filling it with opaque white makes translucent parts of
    // the theme blend as they do over the white window.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // A widget path describes a place in the widget tree without any widget being made. The names
    // given to its elements are what the theme's CSS selectors match.
    GtkWidgetPath* path = gtk_widget_path_new();
    gtk_widget_path_iter_set_object_name(path, gtk_widget_path_append_type(path, GTK_TYPE_WINDOW), "window");
    if (check) {
        // A check box takes two elements below the window: the outer checkbutton and the check
        // inside it. A context takes its style from the path's last element, so it is the inner
        // check that gets drawn.
        gtk_widget_path_iter_set_object_name(
            path, gtk_widget_path_append_type(path, GTK_TYPE_CHECK_BUTTON), "checkbutton");
        gtk_widget_path_iter_set_object_name(path, gtk_widget_path_append_type(path, GTK_TYPE_CHECK_BUTTON), "check");
    } else {
        // The append returns the new element's position, which the calls for its name and class
        // need. The window is at 0, so the button is at 1.
        int at = gtk_widget_path_append_type(path, GTK_TYPE_BUTTON);
        gtk_widget_path_iter_set_object_name(path, at, "button");
        if (styleClass) gtk_widget_path_iter_add_class(path, at, styleClass);
    }
    GtkStyleContext* context = gtk_style_context_new();
    gtk_style_context_set_path(context, path);
    // The context keeps its own hold on the path, so the local reference can go here.
    gtk_widget_path_unref(path);
    gtk_style_context_set_screen(context, gdk_screen_get_default());
    // The state picks the rules that apply, such as those for a pressed or disabled node. It has
    // to be set before the render calls, which read the style from the context.
    gtk_style_context_set_state(context, state);
    Rect b = box;
    // The order matters: background, then frame, then the check mark, each painted over the one
    // before.
    gtk_render_background(context, cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    gtk_render_frame(context, cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    if (check) gtk_render_check(context, cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
    g_object_unref(context);
    cairo_destroy(cr);
    // Cairo may still hold drawing back. The flush finishes it before the pixels are read straight
    // from memory.
    cairo_surface_flush(surface);
    Pixels out;
    out.width = int(size.width);
    out.height = int(size.height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // Each row starts at a multiple of the stride, which may be larger than four bytes per pixel.
    // A pixel is one 32-bit word with alpha in the top byte; the mask drops that byte and leaves
    // 0xRRGGBB.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.rgb.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF);
    // The data pointer belongs to the surface, so this has to wait until the pixels are copied.
    cairo_surface_destroy(surface);
    return out;
}

// Makes a single click's event for button 0. The type alone tells press, drag and release apart,
// and the location is in the window's coordinates, not the button's.
Ref<Event> mouseEvent(EventType type, plat::Window* window, Point location)
{
    Event::Fields f;
    f.type = type;
    f.window = window;
    f.locationInWindow = location;
    f.clickCount = 1;
    f.buttonNumber = 0;
    return Event::create(f);
}

// Makes a key-down carrying the characters the key produced, so Return is given as "\r". No key-up
// follows it in these tests.
Ref<Event> keyEvent(plat::Window* window, const std::string& characters, uint64_t flags)
{
    Event::Fields f;
    f.type = EventType::KeyDown;
    f.window = window;
    f.characters = characters;
    f.modifierFlags = flags;
    return Event::create(f);
}

// Counts the clicks it is sent.
class ClickTarget : public Object {
    QUOR_OBJECT(ClickTarget, Object)
public:
    int clicks = 0;
    // A plain pointer that keeps nothing alive; the test only compares it with the button's
    // address.
    Object* sender = nullptr;
    void clicked(Object* from)
    {
        ++clicks;
        sender = from;
    }
};
// The name registered here is the one a button's action is looked up by, so it has to match the
// text given to Sel in the test.
QUOR_DEFINE_CLASS(
    ClickTarget, "QuorTestClickTarget", [](plat::Class& c) { c.method("clicked:", &ClickTarget::clicked); })

} // namespace

// Puts one button at a time in a shared window and compares its pixels with the theme's own
// drawing of the same node. No difference at all is allowed, not even in rounding.
TEST(Button, PushAndSwitchAreTheThemesNodesInEachState)
{
    Ref<plat::Window> window = whiteWindow(Size(300, 200));
    ASSERT_TRUE(window);
    struct Case {
        const char* name;
        Button::Type type;
        bool isDefault, enabled, highlighted;
        int state;
        const char* styleClass;
        GtkStateFlags flags;
    };
    // The last two columns say how the theme should see the properties before them: highlighted
    // becomes ACTIVE, disabled INSENSITIVE, and the switch states 0, 1 and -1 become NORMAL,
    // CHECKED and INCONSISTENT.
    const Case cases[] = {
        { "push", Button::Type::Push, false, true, false, 0, nullptr, GTK_STATE_FLAG_NORMAL },
        { "default", Button::Type::Push, true, true, false, 0, "default", GTK_STATE_FLAG_NORMAL },
        { "pressed", Button::Type::Push, false, true, true, 0, nullptr, GTK_STATE_FLAG_ACTIVE },
        { "disabled", Button::Type::Push, false, false, false, 0, nullptr, GTK_STATE_FLAG_INSENSITIVE },
        { "switch off", Button::Type::Switch, false, true, false, 0, nullptr, GTK_STATE_FLAG_NORMAL },
        { "switch on", Button::Type::Switch, false, true, false, 1, nullptr, GTK_STATE_FLAG_CHECKED },
        { "switch mixed", Button::Type::Switch, false, true, false, -1, nullptr, GTK_STATE_FLAG_INCONSISTENT },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = make<Button>(c.type);
        // The frame's 100 by 40 has to agree with the size passed to themeReference below, or the
        // two pixel blocks would not match in shape.
        button->setFrame(Rect(20, 30, 100, 40));
        window->contentView()->addSubview(button.get());
        // Return as the key equivalent is what makes a push button draw as the default one,
        // matching the "default" style class in the table.
        if (c.isDefault) button->setKeyEquivalent("\r");
        button->setEnabled(c.enabled);
        button->setHighlighted(c.highlighted);
        button->setState(c.state);
        Pixels drawn = pixelsUnder(*window, button->frame());
        Rect box;
        // With those margins a frame of 100 by 40 leaves 100 - 6 - 6 = 88 across and 40 - 4 - 6 =
        // 30 down. The box is measured from the top left, as the reference surface is.
        if (c.type == Button::Type::Push) {
            // The bezel lies inside the frame: 6 left and right, 4 at the top, 6 at the bottom.
            box = Rect(6, 4, 88, 30);
        } else {
            // The check box: the theme's side, at the left, centred from top to bottom.
            Rect bezel = button->bezelRect();
            // The button was given no title, so its fitting size serves as the size of the check
            // box alone.
            Size fitted = button->fittingSize();
            // Rounding down keeps the box on whole pixels: a box 17 high in a bezel 40 high would
            // start at 11, not 11.5, where its edges would blur and differ from the button's.
            box = Rect(0, std::floor((bezel.size.height - fitted.height) / 2), fitted.width, fitted.height);
        }
        EXPECT_EQ(largestDifference(drawn,
                      themeReference(
                          Size(100, 40), c.type == Button::Type::Switch, c.styleClass, GtkStateFlags(c.flags), box)),
            0);
        // The next case uses the same frame, so this button has to leave, and the window redraw,
        // before another takes its place.
        button->removeFromSuperview();
        window->displayIfNeeded();
    }
}

TEST(Button, SizeToFitGrowsWithTheTitleAndKeepsTheBezelMargin)
{
    // A named font at a fixed size gives both buttons the same measure, so their titles alone
    // account for the difference in width.
    auto font = plat::Font::createWithName("DejaVu Sans", 13);
    auto shortOne = make<Button>();
    shortOne->setFont(font.get());
    shortOne->setTitle("OK");
    shortOne->sizeToFit();
    auto longOne = make<Button>();
    longOne->setFont(font.get());
    longOne->setTitle("Review Changes and Quit Anyway");
    longOne->sizeToFit();
    // The long title has 30 characters against 2. The 28 extra ones need to add little more than
    // 3.5 each to pass, which leaves plenty of room for differences in font rendering.
    EXPECT_GT(longOne->frame().size.width, shortOne->frame().size.width + 100);
    EXPECT_EQ(longOne->frame().size.height, shortOne->frame().size.height);
    // The title fits inside the bezel, which the margin keeps away from the frame.
    Rect bezel = longOne->bezelRect();
    // The bezel is given in the button's own coordinates, with y counted from the top: 4 above it
    // and 6 below. The right and bottom margins are what is left of the frame beyond maxX and
    // maxY.
    EXPECT_EQ(bezel.origin.x, 6);
    EXPECT_EQ(bezel.origin.y, 4);
    EXPECT_EQ(longOne->frame().size.width - bezel.maxX(), 6);
    EXPECT_EQ(longOne->frame().size.height - bezel.maxY(), 6);

    auto check = make<Button>(Button::Type::Switch);
    check->setFont(font.get());
    check->sizeToFit();
    // Measured before there is a title, this is the room the box needs by itself. The title then
    // has to widen it, while the height may stay or grow, depending on whether the box or the text
    // line is taller.
    Size box = check->frame().size;
    check->setTitle("Do not show this message again");
    check->sizeToFit();
    EXPECT_GT(check->frame().size.width, box.width + 100);
    EXPECT_GE(check->frame().size.height, box.height);
}

TEST(Button, APressTracksUntilTheReleaseAndClicksOnlyInside)
{
    Ref<plat::Window> window = whiteWindow(Size(300, 200));
    ASSERT_TRUE(window);
    // A switch flips its state once for each click, which shows what tracking decided.
    auto button = make<Button>(Button::Type::Switch);
    button->setTitle("Check");
    button->setFrame(Rect(20, 30, 120, 30));
    window->contentView()->addSubview(button.get());
    // The frame spans x 20 to 140 and y 30 to 60, so the first point is well inside it. The second
    // is outside the button but still within the window.
    const Point inside(40, 45), outside(250, 150);
    struct Case {
        const char* name;
        std::vector<Point> drags;
        Point release;
        int clicks;
    };
    const Case cases[] = {
        { "released inside", {}, inside, 1 },
        { "dragged out and released outside", { outside }, outside, 0 },
        { "dragged out and back", { outside, inside }, inside, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The switch carries its state from one case to the next, so each case compares with the
        // state it started from rather than with a fixed value.
        int before = button->state();
        std::vector<bool> highlighted;
        for (Point p : c.drags)
            EventQueue::postEvent(mouseEvent(EventType::LeftMouseDragged, window.get(), p).get(), false);
        EventQueue::postEvent(mouseEvent(EventType::LeftMouseUp, window.get(), c.release).get(), false);
        // The press goes last because the button tracks the mouse inside this call, taking the
        // drags and the release from the queue. With no release queued, nothing would end the
        // tracking.
        window->sendEvent(mouseEvent(EventType::LeftMouseDown, window.get(), inside).get());
        // A flip stands for one click and no flip for none. Two clicks would flip the state back
        // and look like none, so this check tells those two apart from one, not from each other.
        EXPECT_EQ(button->state() != before, c.clicks == 1);
        EXPECT_FALSE(button->isHighlighted());
        // Tracking has to use up what was queued; an event left over would be taken by the next
        // case's press.
        EXPECT_EQ(EventQueue::count(), 0u);
    }
    // A disabled button takes the press and does nothing with it.
    button->setEnabled(false);
    int before = button->state();
    // No release is queued this time, so the call returns only because a disabled button does not
    // start tracking.
    window->sendEvent(mouseEvent(EventType::LeftMouseDown, window.get(), inside).get());
    EXPECT_EQ(button->state(), before);
}

TEST(Button, TheDefaultButtonTakesReturnAndEnterNoViewTook)
{
    Ref<plat::Window> window = whiteWindow(Size(300, 200));
    ASSERT_TRUE(window);
    // A switch shows a press by its changed state, so no target or action is needed.
    auto button = make<Button>(Button::Type::Switch);
    button->setFrame(Rect(20, 30, 120, 30));
    window->contentView()->addSubview(button.get());
    window->setDefaultButton(button.get());
    EXPECT_EQ(window->defaultButton(), button.get());
    struct Case {
        const char* characters;
        uint64_t flags;
        bool presses;
    };
    // Shift does not stop Return from pressing the button, but Command and Option do. The keypad's
    // Enter arrives as a different character, so it has a row of its own.
    const Case cases[] = {
        { "\r", 0, true },
        { "\x03", EventModifier::NumericPad, true }, // the keypad's Enter
        { "\r", EventModifier::Shift, true },
        { "\r", EventModifier::Command, false },
        { "\r", EventModifier::Option, false },
        { "a", 0, false },
    };
    for (const Case& c : cases) {
        // The trace gives the character's code, since "\r" and "\x03" would not be readable in the
        // output.
        SCOPED_TRACE(testing::Message() << int(c.characters[0]) << " flags " << c.flags);
        int before = button->state();
        window->sendEvent(keyEvent(window.get(), c.characters, c.flags).get());
        EXPECT_EQ(button->state() != before, c.presses);
    }
    // Not while it is disabled, nor once it has gone.
    button->setEnabled(false);
    int before = button->state();
    window->sendEvent(keyEvent(window.get(), "\r", 0).get());
    EXPECT_EQ(button->state(), before);
    button->removeFromSuperview();
    // This drops the test's own reference after the view has left the window. The window must then
    // answer null rather than hand back a button that is gone.
    button = nullptr;
    EXPECT_EQ(window->defaultButton(), nullptr);
    // No result is checked here: the key simply has to pass through a window that has no default
    // button any more.
    window->sendEvent(keyEvent(window.get(), "\r", 0).get());
}

TEST(Label, WrapsAtItsWidthAlignsAndDrawsInItsColour)
{
    auto font = plat::Font::createWithName("DejaVu Sans", 13);
    auto label = make<Label>("The quick brown fox jumps over the lazy dog and keeps on running");
    label->setFont(font.get());
    // A width of 0 sets no limit, so this is the size of the text on a single line.
    Size oneLine = label->sizeForWidth(0);
    Size wrapped = label->sizeForWidth(120);
    EXPECT_LE(wrapped.width, 120);
    // More than twice the single line's height means that the text took at least three lines at
    // this width.
    EXPECT_GT(wrapped.height, 2 * oneLine.height);
    label->setWraps(false);
    EXPECT_EQ(label->sizeForWidth(120).height, oneLine.height);

    Ref<plat::Window> window = whiteWindow(Size(300, 100));
    ASSERT_TRUE(window);
    auto shortLabel = make<Label>("Red");
    shortLabel->setFont(font.get());
    shortLabel->setTextColor(Color::createSRGB(1, 0, 0).get());
    // The label is as wide as the window, so its last column is 299 and the alignment checks can
    // work with plain column numbers.
    shortLabel->setFrame(Rect(0, 20, 300, 40));
    window->contentView()->addSubview(shortLabel.get());
    // The columns holding ink, left and right ends.
    auto inkColumns = [&] {
        Pixels p = pixelsUnder(*window, shortLabel->frame());
        // These starting values lie past either end. A label that drew nothing would return 300
        // and -1 and fail the check on the left edge, instead of passing unnoticed.
        int first = p.width, last = -1;
        bool onlyRed = true;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                uint32_t c = p.at(x, y);
                // Every pixel that isn't pure white counts as ink. A half-covered one, 0xFF8080,
                // passes the test below, while 0xFF80A0, with green and blue apart, would fail it.
                if (c == 0xFFFFFF) continue;
                first = std::min(first, x);
                last = std::max(last, x);
                // Red ink over white: green and blue fall together, red stays full.
                onlyRed = onlyRed && (c >> 16) == 0xFF && ((c >> 8) & 0xFF) == (c & 0xFF);
            }
        EXPECT_TRUE(onlyRed);
        return std::pair(first, last);
    };
    auto [leftFirst, leftLast] = inkColumns();
    EXPECT_LT(leftFirst, 5);
    shortLabel->setAlignment(Label::Alignment::Right);
    auto [rightFirst, rightLast] = inkColumns();
    // The last column is 299, so the ink has to end within five columns of the right edge, as it
    // had to begin within five of the left.
    EXPECT_GT(rightLast, 294);
    // The same ink, one column either way for where it falls on the pixel grid.
    EXPECT_NEAR(rightLast - rightFirst, leftLast - leftFirst, 1);
}

TEST(Label, WithoutAColourOfItsOwnTakesTheTextColourOfTheToolkitsLabelInAWindow)
{
    // Labels and check-box titles take their colour from the window, as the toolkit's own do
    // (they were drawn in CSS's initial white, unreadable on a light theme).
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The widgets are packed into a window because text colour is inherited through the CSS tree;
    // on their own they would miss what the window node passes down.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* label = gtk_label_new("Text");
    GtkWidget* check = gtk_check_button_new_with_label("Check");
    gtk_container_add(GTK_CONTAINER(box), label);
    gtk_container_add(GTK_CONTAINER(box), check);
    gtk_container_add(GTK_CONTAINER(window), box);
    auto colourOf = [](GtkWidget* widget) {
        GdkRGBA c {};
        gtk_style_context_get_color(gtk_widget_get_style_context(widget), GTK_STATE_FLAG_NORMAL, &c);
        return c;
    };
    // The colours are copied out as values first, because destroying the window takes the box, the
    // label and the check button with it.
    const GdkRGBA toolkit = colourOf(label), toolkitCheck = colourOf(check);
    gtk_widget_destroy(window);

    // The tolerance is one step of an 8-bit channel, which allows for rounding on the way from the
    // theme to our colour type.
    auto expectSame = [](double r, double g, double b, double a, const GdkRGBA& expected) {
        EXPECT_NEAR(r, expected.red, 1.0 / 255);
        EXPECT_NEAR(g, expected.green, 1.0 / 255);
        EXPECT_NEAR(b, expected.blue, 1.0 / 255);
        EXPECT_NEAR(a, expected.alpha, 1.0 / 255);
    };
    // No text colour is set on this label, so the effective one is the fallback under test.
    const plat::RGBA ours = make<Label>("Text")->effectiveTextColor()->rgba();
    expectSame(ours.red, ours.green, ours.blue, ours.alpha, toolkit);

    GtkStyleContext* title = plat::ui::newThemeContext(plat::ui::ThemeNode::CheckButton, GTK_STATE_FLAG_NORMAL);
    ASSERT_TRUE(title);
    GdkRGBA titleColour {};
    gtk_style_context_get_color(title, GTK_STATE_FLAG_NORMAL, &titleColour);
    // The caller owns the context it was given. The colour has been copied by now, so the context
    // can go before the comparison.
    g_object_unref(title);
    expectSame(titleColour.red, titleColour.green, titleColour.blue, titleColour.alpha, toolkitCheck);
}

TEST(Button, APushButtonSendsItsActionOncePerClickInside)
{
    Ref<plat::Window> window = whiteWindow(Size(300, 200));
    ASSERT_TRUE(window);
    auto target = make<ClickTarget>();
    auto button = make<Button>();
    button->setTitle("Go");
    button->setFrame(Rect(20, 30, 100, 32));
    button->setTarget(target.get());
    button->setAction(Sel("clicked:"));
    window->contentView()->addSubview(button.get());
    const Point inside(60, 45), outside(250, 150);
    // The release is queued before the press is sent, since the press does its tracking inside
    // sendEvent and takes the release from there.
    EventQueue::postEvent(mouseEvent(EventType::LeftMouseUp, window.get(), inside).get(), false);
    window->sendEvent(mouseEvent(EventType::LeftMouseDown, window.get(), inside).get());
    EXPECT_EQ(target->clicks, 1);
    EXPECT_EQ(target->sender, button.get());
    EventQueue::postEvent(mouseEvent(EventType::LeftMouseUp, window.get(), outside).get(), false);
    window->sendEvent(mouseEvent(EventType::LeftMouseDown, window.get(), inside).get());
    // The count stays at 1: a press that ends outside the button sends no action.
    EXPECT_EQ(target->clicks, 1);
    // Return reaches it as the window's default button.
    window->setDefaultButton(button.get());
    // A key press needs no tracking, so nothing is queued for it, and the same action raises the
    // count to 2.
    window->sendEvent(keyEvent(window.get(), "\r", 0).get());
    EXPECT_EQ(target->clicks, 2);
}
