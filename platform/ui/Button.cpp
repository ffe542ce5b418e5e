/*
 * Measures, draws and clicks buttons with the GTK theme, and gives a window its default button.
 * The mouse, a key equivalent and the window's Return key all end in performClick, which flips the
 * state where the type has one and then sends the action. mouseDown does not return until the
 * press is over: it pulls events from the queue itself and redraws between them. fittingSize and
 * drawRect use the same theme nodes and title layout, so a button sized to fit has room for what
 * is drawn.
 */
#include "platform/ui/Button.h"

#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContextCairo.h"
#include "platform/text/Font.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/ThemeDrawing.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace plat {

QUOR_DEFINE_CLASS(Button, "NSButton")

namespace {

// The gap between a switch's check box and its title.
constexpr double kSwitchSpacing = 4;
// A check box's side when the theme gives none.
constexpr double kDefaultCheckSide = 14;

// Only these modifiers count when a key equivalent is compared; other flags on the event are
// masked out.
constexpr uint64_t kKeyModifiers
    = EventModifier::Shift | EventModifier::Control | EventModifier::Option | EventModifier::Command;

// The disclosure triangle's square.
constexpr double kDisclosureSide = 13;

// Owns one reference to a style context and drops it at the end of the scope, on early returns
// too. Null is allowed, and copying is barred because two holders would release the same reference
// twice.
struct ContextHolder {
    GtkStyleContext* context;
    explicit ContextHolder(GtkStyleContext* c)
        : context(c)
    {
    }
    ~ContextHolder()
    {
        if (context) g_object_unref(context);
    }
    ContextHolder(const ContextHolder&) = delete;
    ContextHolder& operator=(const ContextHolder&) = delete;
};

// Owns one reference to a layout and releases it without a null test, so it must be given a real
// layout.
struct LayoutHolder {
    PangoLayout* layout;
    ~LayoutHolder() { g_object_unref(layout); }
};

// The box is square, so the larger minimum wins: a theme asking for 16 by 14 gives 16, and one
// that sets neither gives the default 14.
double checkSide(GtkStyleContext* check)
{
    double side = std::max(ui::themeLength(check, "min-width"), ui::themeLength(check, "min-height"));
    return side > 0 ? side : kDefaultCheckSide;
}

} // namespace

Button::Button(Type type)
    : type_(type)
{
}

Button::~Button() = default;

void Button::setTitle(const std::string& title)
{
    // The frame stays as it was; a caller that wants the button to follow its title calls
    // sizeToFit after.
    title_ = title;
    setNeedsDisplay(true);
}

void Button::setState(int state)
{
    // Values are clamped, not refused: 5 becomes 1 and -7 becomes -1. The state -1 is the mixed
    // one, which a switch draws as inconsistent.
    state_ = std::clamp(state, -1, int(OnState));
    setNeedsDisplay(true);
}

void Button::setKeyEquivalent(const std::string& key)
{
    keyEquivalent_ = key;
    // The key can change the look, since "\r" on a push button selects the default button's theme
    // node.
    setNeedsDisplay(true);
}

// This decides the look only. The button that a window clicks on Return is set apart from it,
// through Window::setDefaultButton.
bool Button::isDefault() const { return type_ == Type::Push && keyEquivalent_ == "\r" && keyMask_ == 0; }

void Button::setHighlighted(bool highlighted)
{
    // mouseDown calls this for each drag event, so the test saves a redraw while the pointer stays
    // on one side of the edge.
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    setNeedsDisplay(true);
}

void Button::setFont(Font* font)
{
    font_ = font;
    setNeedsDisplay(true);
}

Rect Button::bezelRect() const
{
    Rect b = bounds();
    if (type_ != Type::Push) return b;
    // The view is flipped, so the top margin is added to y. Bounds of 100 by 32 give a bezel at 6,
    // 4 that is 88 by 22; a frame smaller than its margins gives size 0.
    return Rect(b.origin.x + BezelInsetLeft, b.origin.y + BezelInsetTop,
        std::max(0.0, b.size.width - BezelInsetLeft - BezelInsetRight),
        std::max(0.0, b.size.height - BezelInsetTop - BezelInsetBottom));
}

Size Button::fittingSize() const
{
    if (type_ == Type::Disclosure) return { kDisclosureSide, kDisclosureSide };
    if (type_ == Type::Switch) {
        ContextHolder label(ui::newThemeContext(ui::ThemeNode::CheckButton, GTK_STATE_FLAG_NORMAL));
        ContextHolder check(ui::newThemeContext(ui::ThemeNode::Check, GTK_STATE_FLAG_NORMAL));
        LayoutHolder layout { ui::newTitleLayout(title_, font_.get(), label.context) };
        Size text = ui::layoutSize(layout.layout);
        double side = checkSide(check.context);
        // A check box of 14 and a title of 40 by 17 need 14 + 4 + 40 = 58 by 17. No margin is
        // added, because bezelRect gives a switch its full bounds.
        return { side + (title_.empty() ? 0 : kSwitchSpacing + text.width), std::max(side, text.height) };
    }
    ContextHolder context(ui::newThemeContext(
        isDefault() ? ui::ThemeNode::DefaultPushButton : ui::ThemeNode::PushButton, GTK_STATE_FLAG_NORMAL));
    LayoutHolder layout { ui::newTitleLayout(title_, font_.get(), context.context) };
    Size text = ui::layoutSize(layout.layout);
    GtkBorder edge = ui::themePaddingAndBorder(context.context);
    // The theme's minimum applies to the bezel, before the margin: text 40 wide with edges of 10
    // makes 60, and the frame becomes 72 wide.
    double width = std::max(double(ui::themeLength(context.context, "min-width")), edge.left + text.width + edge.right);
    double height
        = std::max(double(ui::themeLength(context.context, "min-height")), edge.top + text.height + edge.bottom);
    return { width + BezelInsetLeft + BezelInsetRight, height + BezelInsetTop + BezelInsetBottom };
}

void Button::sizeToFit() { setFrameSize(fittingSize()); }

void Button::performClick()
{
    if (!isEnabled()) return;
    // The action may drop the last other reference to this button, so one is held until the call
    // ends.
    Ref<Button> keep(this);
    // The state flips before the action is sent, so the receiver reads the new one. A mixed state
    // goes to on, as does off.
    if (type_ != Type::Push) setState(state_ == OnState ? OffState : OnState);
    sendAction();
}

bool Button::performKeyEquivalent(Event* event)
{
    if (!event || event->type() != EventType::KeyDown || keyEquivalent_.empty() || !isEnabled()) return false;
    if (isHiddenOrHasHiddenAncestor()) return false;
    // The modifiers must match exactly: a mask of Command alone does not accept Command with
    // Shift.
    if ((event->modifierFlags() & kKeyModifiers) != (keyMask_ & kKeyModifiers)) return false;
    const std::string& characters = event->characters();
    // Return's equivalent is also the keypad's Enter.
    bool matches = characters == keyEquivalent_ || (keyEquivalent_ == "\r" && characters == "\x03");
    if (!matches) return false;
    performClick();
    return true;
}

void Button::drawRect(Rect)
{
    GraphicsContext* graphics = currentGraphicsContext();
    cairo_t* cr = graphics ? cairoContextOf(*graphics) : nullptr;
    if (!cr) return;
    int flags = GTK_STATE_FLAG_NORMAL;
    // Disabled takes precedence, so a disabled button is not drawn pressed even if its highlight
    // is still set.
    if (!isEnabled())
        flags |= GTK_STATE_FLAG_INSENSITIVE;
    else if (highlighted_)
        flags |= GTK_STATE_FLAG_ACTIVE;
    if (type_ == Type::Switch) {
        if (state_ == OnState)
            flags |= GTK_STATE_FLAG_CHECKED;
        else if (state_ != OffState)
            flags |= GTK_STATE_FLAG_INCONSISTENT;
    }
    const auto state = GtkStateFlags(flags);
    const Rect bezel = bezelRect();
    // This branch leaves before cairo_save, so it has nothing to restore.
    if (type_ == Type::Disclosure) {
        const Rect box(bezel.origin.x, bezel.origin.y + std::floor((bezel.size.height - kDisclosureSide) / 2),
            kDisclosureSide, kDisclosureSide);
        ui::renderTriangle(cr, ui::ThemeNode::Label, state, box, state_ == OnState ? 1 : 0, 9);
        return;
    }
    cairo_save(cr);
    if (type_ == Type::Switch) {
        ContextHolder label(ui::newThemeContext(ui::ThemeNode::CheckButton, state));
        ContextHolder check(ui::newThemeContext(ui::ThemeNode::Check, state));
        if (!label.context || !check.context) {
            cairo_restore(cr);
            return;
        }
        const double side = checkSide(check.context);
        // Rounding down keeps the box on whole units: a side of 14 in a height of 17 starts 1
        // below the top, not 1.5.
        const double top = bezel.origin.y + std::floor((bezel.size.height - side) / 2);
        gtk_render_background(check.context, cr, bezel.origin.x, top, side, side);
        gtk_render_frame(check.context, cr, bezel.origin.x, top, side, side);
        gtk_render_check(check.context, cr, bezel.origin.x, top, side, side);
        if (!title_.empty()) {
            LayoutHolder layout { ui::newTitleLayout(title_, font_.get(), label.context) };
            Size text = ui::layoutSize(layout.layout);
            gtk_render_layout(label.context, cr, bezel.origin.x + side + kSwitchSpacing,
                bezel.origin.y + std::floor((bezel.size.height - text.height) / 2), layout.layout);
        }
    } else {
        ContextHolder context(
            ui::newThemeContext(isDefault() ? ui::ThemeNode::DefaultPushButton : ui::ThemeNode::PushButton, state));
        // Without a theme context nothing is drawn, but the save above still has to be paired with
        // a restore.
        if (!context.context) {
            cairo_restore(cr);
            return;
        }
        gtk_render_background(context.context, cr, bezel.origin.x, bezel.origin.y, bezel.size.width, bezel.size.height);
        gtk_render_frame(context.context, cr, bezel.origin.x, bezel.origin.y, bezel.size.width, bezel.size.height);
        if (!title_.empty()) {
            LayoutHolder layout { ui::newTitleLayout(title_, font_.get(), context.context) };
            Size text = ui::layoutSize(layout.layout);
            // Centred in the bezel; a title wider than the bezel is cut at its edges.
            cairo_rectangle(cr, bezel.origin.x, bezel.origin.y, bezel.size.width, bezel.size.height);
            cairo_clip(cr);
            // A title 100 wide in a bezel of 88 starts 6 to the left of it, so both ends are cut
            // equally.
            gtk_render_layout(context.context, cr, bezel.origin.x + std::floor((bezel.size.width - text.width) / 2),
                bezel.origin.y + std::floor((bezel.size.height - text.height) / 2), layout.layout);
        }
    }
    cairo_restore(cr);
}

void Button::mouseDown(Event* event)
{
    if (!isEnabled() || !event) return;
    // Events handled during the press, or the action itself, may let go of the button or its
    // window; both are held until tracking ends.
    Ref<Button> keep(this);
    Ref<Window> window(this->window());
    if (!window) return;
    // The test uses the full bounds, so a push button's margin around the bezel counts as inside.
    auto inside = [&](Event* e) {
        Point p = convertPointFromView(e->locationInWindow(), nullptr);
        return rectContainsPoint(bounds(), p);
    };
    setHighlighted(inside(event));
    // Control does not go back to the main loop during the press, so the highlight is put on
    // screen here and after each change below.
    window->displayIfNeeded();
    const uint64_t mask = EventMask::of(EventType::LeftMouseUp) | EventMask::of(EventType::LeftMouseDragged)
        | EventMask::of(EventType::AppKitDefined);
    while (Ref<Event> next
        = EventQueue::nextEventMatchingMask(mask, RunLoop::distantFuture(), EventTrackingRunLoopMode, true)) {
        // Losing the keyboard to another client ends the press without a click.
        if (next->type() == EventType::AppKitDefined) {
            if (next->window() != window.get()) continue;
            break;
        }
        // An event of another window that was taken from the queue here is dropped, not passed on.
        if (next->window() != window.get()) continue;
        const bool in = inside(next.get());
        if (next->type() == EventType::LeftMouseUp) {
            // The highlight goes first, so the button is no longer marked as pressed while its
            // action runs.
            setHighlighted(false);
            if (in) performClick();
            return;
        }
        setHighlighted(in);
        window->displayIfNeeded();
    }
    // Reached when the press was broken off or the queue gave no event: the highlight is cleared
    // and no action is sent.
    setHighlighted(false);
}

// MARK: A window's default button

void Window::setDefaultButton(Button* button) { defaultButton_ = button; }

// The cast gives back the button type; callers must expect null when no default button is set.
Button* Window::defaultButton() const { return objectCast<Button>(defaultButton_.get()); }

void Window::keyDown(Event* event)
{
    const uint64_t flags = event ? event->modifierFlags() : 0;
    // Shift is not among the modifiers tested, so Shift with Return still clicks the default
    // button.
    const bool plain = !(flags & (EventModifier::Command | EventModifier::Control | EventModifier::Option));
    if (plain && event && (event->characters() == "\r" || event->characters() == "\x03")) {
        Button* button = defaultButton();
        // The button may have moved to another window, or been disabled or hidden, since it was
        // set. The key then goes on to Responder::keyDown as if there were no default button.
        if (button && button->window() == this && button->isEnabled() && !button->isHiddenOrHasHiddenAncestor()) {
            button->performClick();
            return;
        }
    }
    Responder::keyDown(event);
}

} // namespace plat
