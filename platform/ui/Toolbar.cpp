/*
 * Keeps a window's toolbar: an ordered list of items, a strip view that draws them and tracks
 * clicks, and a table that ties each window to its toolbar. A change to an item or to the
 * toolbar's settings goes to itemChanged, which marks the layout dirty and then has either the
 * window or the strip laid out again. Layout turns the items into frames, and drawing, hit testing
 * and visibleItems read those frames, calling ensureLayout first. The delegate supplies items by
 * identifier and is told of additions and removals. The window table holds a strong reference to
 * the toolbar, while items, strip and window are linked back by plain pointers that must be
 * cleared or rebuilt when either side goes.
 */
#include "platform/ui/Toolbar.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContextCairo.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/ui/Application.h"
#include "platform/ui/Control.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Menu.h"
#include "platform/ui/ThemeDrawing.h"
#include "platform/ui/UIInternal.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <pango/pangocairo.h>

namespace plat {

QUOR_DEFINE_CLASS(ToolbarItem, "NSToolbarItem", [](Class& c) {
    // Lets an item be created by class name. The keys below go through the ordinary setters, so a
    // label set by key lays the toolbar out again just as a direct call does.
    c.setFactory([]() -> Object* { return new ToolbarItem(); });
    c.key<ToolbarItem>(
        "itemIdentifier", [](const ToolbarItem& item) { return item.itemIdentifier(); },
        [](ToolbarItem& item, const std::string& identifier) { item.setItemIdentifier(identifier); });
    c.key<ToolbarItem>(
        "label", [](const ToolbarItem& item) { return item.label(); },
        [](ToolbarItem& item, const std::string& label) { item.setLabel(label); });
    c.key<ToolbarItem>(
        "paletteLabel", [](const ToolbarItem& item) { return item.paletteLabel(); },
        [](ToolbarItem& item, const std::string& label) { item.setPaletteLabel(label); });
    c.key<ToolbarItem>(
        "toolTip", [](const ToolbarItem& item) { return item.toolTip(); },
        [](ToolbarItem& item, const std::string& tip) { item.setToolTip(tip); });
    c.property("tag", &ToolbarItem::tag, &ToolbarItem::setTag);
    c.property("enabled", &ToolbarItem::isEnabled, &ToolbarItem::setEnabled);
})
QUOR_DEFINE_CLASS(Toolbar, "NSToolbar", [](Class& c) {
    c.setFactory([]() -> Object* { return new Toolbar(); });
    c.key<Toolbar>(
        "identifier", [](const Toolbar& t) { return t.identifier(); },
        [](Toolbar& t, const std::string& identifier) { t.setIdentifier(identifier); });
    c.property("displayMode", &Toolbar::displayMode, &Toolbar::setDisplayMode);
    c.property("sizeMode", &Toolbar::sizeMode, &Toolbar::setSizeMode);
    c.property("visible", &Toolbar::isVisible, &Toolbar::setVisible);
    c.property("allowsUserCustomization", &Toolbar::allowsUserCustomization, &Toolbar::setAllowsUserCustomization);
    c.property("autosavesConfiguration", &Toolbar::autosavesConfiguration, &Toolbar::setAutosavesConfiguration);
})

namespace {

// The strip's measures, in points.
constexpr double StripPaddingY = 4; // above and below the items
constexpr double StripPaddingX = 4; // at the ends
constexpr double ItemPaddingX = 6; // on each side of an item's content
constexpr double LabelGap = 2; // between icon and label
constexpr double LabelFontSize = 11;
constexpr double SeparatorWidth = 12;
constexpr double SpaceWidth = 32;

Ref<Font> labelFont() { return FontManager::shared().systemFontOfSize(LabelFontSize); }

// Measures with the same font and layout function that drawRect uses, so the width reserved by
// layout is the width drawn. An empty label takes no room.
Size labelSize(const std::string& text)
{
    if (text.empty()) return {};
    Ref<Font> font = labelFont();
    PangoLayout* layout = ui::newTitleLayout(text, font.get(), nullptr);
    Size size = ui::layoutSize(layout);
    g_object_unref(layout);
    return size;
}

bool isFlexibleSpace(const ToolbarItem* item) { return item->itemIdentifier() == ToolbarFlexibleSpaceItemIdentifier; }

} // namespace

// MARK: Items

ToolbarItem::ToolbarItem(std::string identifier)
    : identifier_(std::move(identifier))
{
}

ToolbarItem::~ToolbarItem() = default;

// Looks for the text at any position, so a custom identifier that contains it counts as standard
// too. makeItem then builds a plain item for it when the delegate offers none.
bool ToolbarItem::isStandardItemIdentifier(const std::string& identifier)
{
    return identifier.find("NSToolbar") != std::string::npos;
}

// An item outside a toolbar has nothing to lay out, so its setters then just store the value.
void ToolbarItem::changed()
{
    if (toolbar_) toolbar_->itemChanged();
}

void ToolbarItem::setLabel(const std::string& label)
{
    label_ = label;
    changed();
}

void ToolbarItem::setImage(PlatformImage* image)
{
    image_ = image;
    changed();
}

void ToolbarItem::setView(View* view)
{
    // Without this check, setting the same view again would pull it out of the strip and lay
    // everything out for nothing.
    if (view_.get() == view) return;
    if (view_) view_->removeFromSuperview();
    // The new view is not added to the strip here; layout does that once it knows whether the item
    // fits.
    view_ = view;
    changed();
}

void ToolbarItem::setMinSize(Size size)
{
    minSize_ = size;
    changed();
}

void ToolbarItem::setMaxSize(Size size)
{
    maxSize_ = size;
    changed();
}

void ToolbarItem::setEnabled(bool enabled)
{
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // An item with a control as its view passes the state on, since drawRect does not dim such
    // items itself.
    if (Control* control = objectCast<Control>(view_.get())) control->setEnabled(enabled);
    // Only the look changes.
    if (toolbar_ && toolbar_->strip_) toolbar_->strip_->setNeedsDisplay(true);
}

void ToolbarItem::setMenuFormRepresentation(MenuItem* item) { menuForm_ = item; }

// Sets the enabled state from the action's target. With no target the item is disabled; a target
// that implements ToolbarItemValidation decides; any other target enables it. An item without an
// action keeps the state it was given.
void ToolbarItem::validate()
{
    if (!action_) return;
    Application* app = Application::shared();
    Object* target = app->targetForAction(action_, target_.get(), this);
    if (!target) {
        setEnabled(false);
        return;
    }
    // The validation interface is separate from Object, so whether the target implements it is
    // found out at run time.
    if (auto* validation = dynamic_cast<ToolbarItemValidation*>(target)) {
        setEnabled(validation->validateToolbarItem(this));
        return;
    }
    setEnabled(true);
}

bool ToolbarItem::sendAction()
{
    if (!enabled_ || !action_) return false;
    // The action may remove this item from its toolbar and so drop the last reference; this one
    // holds it until the call returns.
    Ref<ToolbarItem> keep(this);
    return Application::shared()->sendAction(action_, target_.get(), this);
}

// MARK: The strip

class Toolbar::Strip : public View {
public:
    explicit Strip(Toolbar* toolbar)
        : toolbar_(toolbar)
    {
    }

    // With y growing downward, frames start at the top edge and an item's label lies at a larger y
    // than its icon.
    bool isFlipped() const override { return true; }
    void drawRect(Rect dirtyRect) override;
    void mouseDown(Event* event) override;

    Toolbar* toolbar_; // the toolbar owns the strip
    // Items from left to right with their frames in strip coordinates, leaving out those that did
    // not fit. The pointers own nothing: they stay valid because the toolbar holds the items and
    // layout rebuilds this list after the item list changes.
    std::vector<std::pair<ToolbarItem*, Rect>> frames_;
    // The strip width the frames were computed for. It starts at -1, which no real width equals,
    // so the first ensureLayout lays out.
    double laidOutWidth_ = -1;
    // The item shown as held down while mouseDown tracks; null when the pointer has moved off it.
    ToolbarItem* pressed_ = nullptr;
};

// Paints the whole strip whatever part is dirty: background, bottom line, then each framed item.
// Spaces paint nothing, and items with a view are skipped because the view draws itself as a
// subview.
void Toolbar::Strip::drawRect(Rect)
{
    GraphicsContext* context = currentGraphicsContext();
    if (!context) return;
    toolbar_->ensureLayout();
    const Rect b = bounds();
    context->saveGState();
    context->setRGBFillColor(0.93, 0.93, 0.93, 1);
    context->fillRect(b);
    context->setRGBFillColor(0.7, 0.7, 0.7, 1);
    context->fillRect(Rect(b.origin.x, b.origin.y + b.size.height - 1, b.size.width, 1));
    context->restoreGState();

    const double side = toolbar_->sizeMode_ == ToolbarSizeModeSmall ? SmallIconSide : RegularIconSide;
    const bool showIcon = toolbar_->displayMode_ != ToolbarDisplayModeLabelOnly;
    const bool showLabel = toolbar_->displayMode_ != ToolbarDisplayModeIconOnly;
    cairo_t* cr = cairoContextOf(*context);
    for (auto& [item, frame] : frames_) {
        const std::string& id = item->itemIdentifier();
        if (id == ToolbarSeparatorItemIdentifier) {
            context->saveGState();
            context->setRGBFillColor(0.6, 0.6, 0.6, 1);
            context->fillRect(Rect(std::floor(frame.origin.x + frame.size.width / 2), frame.origin.y + 2, 1,
                std::max(0.0, frame.size.height - 4)));
            context->restoreGState();
            continue;
        }
        if (item->isStandardItem() || item->view()) continue;
        // A selected identifier is highlighted just when the delegate lists it as selectable. The
        // cheap tests come first, so the delegate is asked only about the item that matches.
        const bool selected = !toolbar_->selected_.empty() && toolbar_->selected_ == id && toolbar_->delegate_ && [&] {
            auto ids = toolbar_->delegate_->toolbarSelectableItemIdentifiers(toolbar_);
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        }();
        if (selected || pressed_ == item) {
            context->saveGState();
            // Pressed wins over selected: an item that is both gets the darker 0.25.
            context->setRGBFillColor(0, 0, 0, pressed_ == item ? 0.25 : 0.15);
            context->fillRect(frame);
            context->restoreGState();
        }
        const double alpha = item->isEnabled() ? 1 : 0.4;
        double y = frame.origin.y + StripPaddingY;
        if (showIcon) {
            if (PlatformImage* image = item->image()) {
                Rect icon(frame.origin.x + (frame.size.width - side) / 2, y, side, side);
                context->saveGState();
                context->setAlpha(alpha);
                // Images draw upright: turn the icon's rectangle over in the flipped strip.
                context->translateCTM(0, icon.origin.y * 2 + icon.size.height);
                // Together with the translation this maps y to 2 * origin + height - y. For an
                // icon at y 4 with side 32 that is 40 - y, so 4 and 36 change places and the icon
                // stays in its rectangle the right way up.
                context->scaleCTM(1, -1);
                image->drawInRect(*context, icon);
                context->restoreGState();
            }
            // Moves down even when the item has no image, so labels line up across the strip.
            y += side + LabelGap;
        }
        if (showLabel && cr && !item->label().empty()) {
            Ref<Font> font = labelFont();
            PangoLayout* layout = ui::newTitleLayout(item->label(), font.get(), nullptr);
            Size size = ui::layoutSize(layout);
            cairo_save(cr);
            // Pango draws from the layout's top left corner, so centring takes half of the width
            // left over.
            cairo_move_to(cr, frame.origin.x + (frame.size.width - size.width) / 2, y);
            cairo_set_source_rgba(cr, 0, 0, 0, alpha);
            pango_cairo_show_layout(cr, layout);
            cairo_restore(cr);
            g_object_unref(layout);
        }
    }
}

// Runs its own event loop from press to release, so the click is decided before this returns. The
// item appears pressed only while the pointer is over it, and its action is sent if the button
// comes up there.
void Toolbar::Strip::mouseDown(Event* event)
{
    if (!event) return;
    Ref<Window> window(this->window());
    if (!window) return;
    // Events handled during tracking could release the toolbar. It owns the strip, so holding it
    // also keeps this object alive.
    Ref<Toolbar> keepToolbar(toolbar_);
    toolbar_->ensureLayout();
    // Reads the frames afresh on each call, so a layout that happens during tracking is taken into
    // account.
    auto itemAt = [&](Event* e) -> ToolbarItem* {
        Point p = convertPointFromView(e->locationInWindow(), nullptr);
        for (auto& [item, frame] : frames_)
            if (!item->isStandardItem() && !item->view() && rectContainsPoint(frame, p)) return item;
        return nullptr;
    };
    Ref<ToolbarItem> item(itemAt(event));
    if (!item || !item->isEnabled()) return;
    pressed_ = item.get();
    setNeedsDisplay(true);
    window->displayIfNeeded();
    const uint64_t mask = EventMask::of(EventType::LeftMouseUp) | EventMask::of(EventType::LeftMouseDragged)
        | EventMask::of(EventType::AppKitDefined);
    bool click = false;
    while (Ref<Event> next
        = EventQueue::nextEventMatchingMask(mask, RunLoop::distantFuture(), EventTrackingRunLoopMode, true)) {
        if (next->window() != window.get()) continue;
        // An event of this type for the window ends tracking with no click, which is why the mask
        // includes it.
        if (next->type() == EventType::AppKitDefined) break;
        const bool in = itemAt(next.get()) == item.get();
        if (next->type() == EventType::LeftMouseUp) {
            click = in;
            break;
        }
        ToolbarItem* shown = in ? item.get() : nullptr;
        // Redraws just when the pointer crosses the item's edge, not on every drag event.
        if (shown != pressed_) {
            pressed_ = shown;
            setNeedsDisplay(true);
            window->displayIfNeeded();
        }
    }
    // The pressed look is cleared before the action is sent, because the action may take long or
    // change the items.
    pressed_ = nullptr;
    setNeedsDisplay(true);
    if (click) item->sendAction();
}

// MARK: The toolbar

Toolbar::Toolbar(std::string identifier)
    : identifier_(std::move(identifier))
{
}

Toolbar::~Toolbar()
{
    // Items can outlive the toolbar if someone else holds them; with the pointer cleared, their
    // setters no longer call into it.
    for (auto& item : items_) item->toolbar_ = nullptr;
    if (strip_) static_cast<Strip*>(strip_.get())->frames_.clear();
}

void Toolbar::setDelegate(ToolbarDelegate* delegate)
{
    delegate_ = delegate;
    // The default items are loaded for an empty toolbar. Changing the delegate later leaves
    // existing items in place.
    if (delegate_ && items_.empty()) reloadItems();
}

// The delegate is asked first, even for standard identifiers, so it can supply its own version of
// them. The result is null when neither source has an item, and insertion then does nothing.
Ref<ToolbarItem> Toolbar::makeItem(const std::string& identifier)
{
    Ref<ToolbarItem> item;
    if (delegate_) item = delegate_->toolbarItemForItemIdentifier(this, identifier, true);
    if (!item && ToolbarItem::isStandardItemIdentifier(identifier)) item = make<ToolbarItem>(identifier);
    return item;
}

// Tells the delegate first, then posts the same notification to observers. `add` picks the
// delegate method and has to agree with `name`.
void Toolbar::notify(const char* name, ToolbarItem* item, bool add)
{
    Value info = Value::dict({ { "item", Value(static_cast<const Object*>(item)) } });
    Notification note(name, this, info);
    if (delegate_) {
        if (add)
            delegate_->toolbarWillAddItem(note);
        else
            delegate_->toolbarDidRemoveItem(note);
    }
    NotificationCenter::defaultCenter().postNotification(note);
}

void Toolbar::insertItemWithItemIdentifier(const std::string& identifier, size_t index)
{
    Ref<Toolbar> keep(this);
    Ref<ToolbarItem> item = makeItem(identifier);
    if (!item) return;
    if (item->toolbar_ && item->toolbar_ != this) return; // an item shows in one toolbar only
    // Sent before the list changes, so listeners see the toolbar without the new item.
    notify(ToolbarWillAddItemNotification, item.get(), true);
    // Clamped after the notification, since a listener may have changed the number of items. With
    // 3 items an index of 10 appends at 3.
    index = std::min(index, items_.size());
    item->toolbar_ = this;
    items_.insert(items_.begin() + long(index), item);
    itemChanged();
}

void Toolbar::removeItemAtIndex(size_t index)
{
    if (index >= items_.size()) return;
    Ref<Toolbar> keep(this);
    // The strip's frames still point at this item until itemChanged rebuilds them, so it must be
    // held past the erase. The removal notice below needs it as well.
    Ref<ToolbarItem> item = items_[index];
    items_.erase(items_.begin() + long(index));
    item->toolbar_ = nullptr;
    if (item->view_) item->view_->removeFromSuperview();
    itemChanged();
    notify(ToolbarDidRemoveItemNotification, item.get(), false);
}

// Removes and inserts item by item through the public methods, so each step sends its
// notification. Without a delegate the toolbar ends up empty.
void Toolbar::reloadItems()
{
    while (!items_.empty()) removeItemAtIndex(items_.size() - 1);
    if (!delegate_) return;
    for (const std::string& id : delegate_->toolbarDefaultItemIdentifiers(this))
        insertItemWithItemIdentifier(id, items_.size());
}

// Once a strip exists, the result is what layout found room for. Before that no width is known, so
// it is the whole list.
std::vector<ToolbarItem*> Toolbar::visibleItems() const
{
    std::vector<ToolbarItem*> out;
    if (!visible_) return out;
    if (strip_) {
        // Layout is worked out on demand, so this const query may have to bring the frames up to
        // date.
        const_cast<Toolbar*>(this)->ensureLayout();
        for (auto& [item, frame] : static_cast<Strip*>(strip_.get())->frames_) out.push_back(item);
        return out;
    }
    for (auto& item : items_) out.push_back(item.get());
    return out;
}

void Toolbar::setDisplayMode(int mode)
{
    // A value outside 0 to 3 becomes the default mode: 7 is stored as ToolbarDisplayModeDefault.
    displayMode_ = mode >= 0 && mode <= 3 ? mode : ToolbarDisplayModeDefault;
    itemChanged();
}

void Toolbar::setSizeMode(int mode)
{
    sizeMode_ = mode >= 0 && mode <= 2 ? mode : ToolbarSizeModeDefault;
    itemChanged();
}

void Toolbar::setVisible(bool visible)
{
    if (visible_ == visible) return;
    visible_ = visible;
    // A hidden toolbar reports a strip height of 0, so the window has to be laid out again.
    itemChanged();
}

// The identifier is stored unchecked; drawRect decides whether it may be shown as selected.
void Toolbar::setSelectedItemIdentifier(const std::string& identifier)
{
    selected_ = identifier;
    if (strip_) strip_->setNeedsDisplay(true);
}

void Toolbar::validateVisibleItems()
{
    Ref<Toolbar> keep(this);
    // Validation calls out to targets, which may change the toolbar, so the items are copied and
    // held before the first call.
    std::vector<Ref<ToolbarItem>> items;
    for (ToolbarItem* item : visibleItems()) items.emplace_back(item);
    for (auto& item : items)
        if (!item->isStandardItem()) item->validate();
}

// Creates the strip on first use and returns the same view from then on.
View* Toolbar::stripView()
{
    if (!strip_) strip_ = make<Strip>(this);
    return strip_.get();
}

// The height comes from the modes and from the views, not from the label texts. With a 32-point
// icon and a 14-point label it is 32 + 2 + 14, plus 4 above and below, which makes 56. A taller
// view raises it for the whole strip.
double Toolbar::stripHeight()
{
    if (!visible_) return 0;
    const double side = sizeMode_ == ToolbarSizeModeSmall ? SmallIconSide : RegularIconSide;
    double content = 0;
    const bool showIcon = displayMode_ != ToolbarDisplayModeLabelOnly;
    const bool showLabel = displayMode_ != ToolbarDisplayModeIconOnly;
    if (showIcon) content = side;
    // The sample text has a capital and a descender, so the line height is the same whatever the
    // labels say.
    if (showLabel) content += (showIcon ? LabelGap : 0) + std::ceil(labelSize("Xg").height);
    for (auto& item : items_) {
        if (!item->view_) continue;
        Size size = item->view_->frame().size;
        if (item->minSize_.height > 0) size.height = std::max(size.height, item->minSize_.height);
        if (item->maxSize_.height > 0) size.height = std::min(size.height, item->maxSize_.height);
        content = std::max(content, size.height);
    }
    return std::ceil(content + 2 * StripPaddingY);
}

void Toolbar::ensureLayout()
{
    auto* strip = static_cast<Strip*>(stripView());
    // A resized strip marks nothing dirty, so the width is compared too.
    if (layoutDirty_ || strip->laidOutWidth_ != strip->frame().size.width) layout();
}

void Toolbar::layout()
{
    auto* strip = static_cast<Strip*>(stripView());
    strip->frames_.clear();
    // Width and flag are recorded before the work below, so an ensureLayout call made meanwhile
    // does not start another layout at the same width.
    strip->laidOutWidth_ = strip->frame().size.width;
    layoutDirty_ = false;
    const double height = stripHeight();
    const double width = strip->frame().size.width;
    const double side = sizeMode_ == ToolbarSizeModeSmall ? SmallIconSide : RegularIconSide;
    const bool showIcon = displayMode_ != ToolbarDisplayModeLabelOnly;
    const bool showLabel = displayMode_ != ToolbarDisplayModeIconOnly;
    // First the fixed widths; flexible spaces share what is left.
    std::vector<double> widths;
    // Starts with the padding at both ends, so what remains for flexible spaces already leaves it
    // free.
    double fixed = 2 * StripPaddingX;
    size_t flexible = 0;
    for (auto& item : items_) {
        double w = 0;
        const std::string& id = item->identifier_;
        if (id == ToolbarSeparatorItemIdentifier)
            w = SeparatorWidth;
        else if (id == ToolbarSpaceItemIdentifier)
            w = SpaceWidth;
        else if (isFlexibleSpace(item.get()))
            ++flexible;
        else if (item->view_) {
            w = item->view_->frame().size.width;
            // A limit of 0 means none. The maximum is applied last, so it wins if the two
            // conflict.
            if (item->minSize_.width > 0) w = std::max(w, item->minSize_.width);
            if (item->maxSize_.width > 0) w = std::min(w, item->maxSize_.width);
            w += 2 * ItemPaddingX;
        } else {
            double content = showIcon ? side : 0;
            // The wider of icon and label counts: with a 32-point icon and a label of 41 the item
            // is 41 + 12, or 53 wide.
            if (showLabel) content = std::max(content, std::ceil(labelSize(item->label_).width));
            w = content + 2 * ItemPaddingX;
        }
        widths.push_back(w);
        fixed += w;
    }
    // In a strip 400 wide with 300 taken, two flexible spaces get 50 each. When the items already
    // overfill the strip, they shrink to 0.
    const double flex = flexible ? std::max(0.0, width - fixed) / double(flexible) : 0;
    double x = StripPaddingX;
    for (size_t i = 0; i < items_.size(); ++i) {
        ToolbarItem* item = items_[i].get();
        const double w = isFlexibleSpace(item) ? flex : widths[i];
        // An item that does not fit is pushed out of the strip (a strip without a width yet shows
        // every item).
        if (width > 0 && x + w > width - StripPaddingX + 0.5) {
            // The view has to leave the strip too, or it would stay visible at its old place. The
            // half point allowed above absorbs rounding when flexible spaces fill the strip
            // exactly. `x` does not advance, so a narrower item further on can still be placed.
            if (item->view_) item->view_->removeFromSuperview();
            continue;
        }
        Rect frame(x, 0, w, height);
        strip->frames_.emplace_back(item, frame);
        if (View* view = item->view_.get()) {
            // Takes off the side padding that was added when the width was computed, so the view
            // gets its own limited width back.
            Size size(w - 2 * ItemPaddingX, view->frame().size.height);
            if (item->minSize_.height > 0) size.height = std::max(size.height, item->minSize_.height);
            if (item->maxSize_.height > 0) size.height = std::min(size.height, item->maxSize_.height);
            // Centred vertically on a whole point: a 23-point view in a 56-point strip starts at
            // 16, not 16.5.
            view->setFrame(Rect(x + ItemPaddingX, std::floor((height - size.height) / 2), size.width, size.height));
            if (view->superview() != strip) strip->addSubview(view);
        }
        x += w;
    }
}

// The frame is in strip coordinates. An item pushed out for lack of room, or one of another
// toolbar, gives an empty rectangle.
Rect Toolbar::frameOfItem(const ToolbarItem* item)
{
    ensureLayout();
    for (auto& [shown, frame] : static_cast<Strip*>(stripView())->frames_)
        if (shown == item) return frame;
    return {};
}

// The windows that show a toolbar: the toolbar (the window keeps it) and the strip's height the
// window was laid out for.
struct ToolbarWindows {
    // `toolbar` is a strong reference, so a window's toolbar lives at least as long as its entry.
    struct Entry {
        Ref<Toolbar> toolbar;
        double height = 0;
    };
    static std::map<const Window*, Entry>& table()
    {
        // Allocated once and not destroyed at exit, so no toolbar is released while other static
        // objects are being torn down.
        static auto* table = new std::map<const Window*, Entry>;
        return *table;
    }
    static Entry* find(const Window* window)
    {
        auto it = table().find(window);
        return it == table().end() ? nullptr : &it->second;
    }
    static void forget(Toolbar* toolbar) { toolbar->window_ = nullptr; }
    // The strip's view or height may have changed: the window lays out again.
    static void refresh(Window* window)
    {
        Entry* entry = find(window);
        if (!entry) return;
        // Laying out the window may detach the toolbar and erase the entry, so the toolbar is held
        // here and `entry` is not used after the call.
        Ref<Toolbar> toolbar = entry->toolbar;
        const double old = entry->height;
        // The new height is stored first, so toolbarStripOf already reports it while the window
        // lays out; the old one is passed along separately.
        entry->height = toolbar->stripHeight();
        ui::toolbarStripInstalled(window, toolbar->stripView(), old);
        toolbar->layout();
        toolbar->stripView()->setNeedsDisplay(true);
    }
};

// In a window, the strip's height may have changed and the window must make room, so refresh does
// the whole job. Outside one, it is enough to lay out an existing strip; without a strip the dirty
// flag waits for ensureLayout.
void Toolbar::itemChanged()
{
    layoutDirty_ = true;
    if (window_) {
        ToolbarWindows::refresh(window_);
        return;
    }
    if (strip_) {
        layout();
        strip_->setNeedsDisplay(true);
    }
}

// Moves the toolbar to `window`, or takes it off its window when null. It leaves the old window
// completely before joining the new one, so it is never listed under two windows.
void Toolbar::attachToWindow(Window* window)
{
    if (window == window_) return;
    // The table may hold the last reference, and erasing the entry below would then destroy the
    // toolbar in the middle of this method.
    Ref<Toolbar> keep(this);
    if (window_) {
        Window* old = window_;
        window_ = nullptr;
        const double height = ToolbarWindows::find(old)->height;
        // Erased before the old window lays out, so toolbarStripOf finds no strip for it; the
        // height was read beforehand because it goes with the entry.
        ToolbarWindows::table().erase(old);
        ui::toolbarStripInstalled(old, strip_.get(), height);
    }
    if (!window) return;
    // A window shows one toolbar, so the present one is detached first, with its own `window_`
    // cleared.
    if (Toolbar* other = toolbarOfWindow(window)) other->attachToWindow(nullptr);
    window_ = window;
    // The height starts at 0, so refresh reports that the window had no strip before.
    ToolbarWindows::table()[window] = { this, 0 };
    ToolbarWindows::refresh(window);
}

Toolbar* Toolbar::toolbarOfWindow(const Window* window)
{
    ToolbarWindows::Entry* entry = ToolbarWindows::find(window);
    return entry ? entry->toolbar.get() : nullptr;
}

namespace ui {

// `height` may be null. It gets the height last recorded for the window, or 0 when there is no
// toolbar.
View* toolbarStripOf(const Window* window, double* height)
{
    ToolbarWindows::Entry* entry = ToolbarWindows::find(window);
    if (height) *height = entry ? entry->height : 0;
    return entry ? entry->toolbar->stripView() : nullptr;
}

void toolbarWindowUpdate(Window* window)
{
    if (Toolbar* toolbar = Toolbar::toolbarOfWindow(window)) toolbar->validateVisibleItems();
}

// Drops the entry without asking the window to lay out, as it is going away. The reference is
// moved out first, so the toolbar is still alive when its window pointer is cleared and is
// released after the table has been changed.
void toolbarWindowFreed(Window* window)
{
    auto it = ToolbarWindows::table().find(window);
    if (it == ToolbarWindows::table().end()) return;
    Ref<Toolbar> toolbar = std::move(it->second.toolbar);
    ToolbarWindows::table().erase(it);
    ToolbarWindows::forget(toolbar.get());
}

} // namespace ui

} // namespace plat
