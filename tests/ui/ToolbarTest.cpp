// Window toolbars: the strip above the content view, its items' layout in each mode, the
// selected item, validation on the window's update, and a real click sending an item's action.
#include "platform/ui/Toolbar.h"

#include "UITestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/ui/Application.h"

#include <gtest/gtest.h>
#include <string>

using namespace plat;
using namespace quortest;

namespace {

// Answers the identifiers it is given and makes labelled items whose action goes to its target.
class ItemMaker : public ToolbarDelegate {
public:
    // `defaults` answers both the default and the allowed identifiers. `selectable` starts empty,
    // so no item counts as selectable until a test fills it.
    std::vector<std::string> defaults, selectable;
    // Copied into each item when it is made, so it must be set before the toolbar asks for its
    // items. Fixture owns the object.
    Object* target = nullptr;
    std::vector<std::string> added, removed;

    std::vector<std::string> toolbarDefaultItemIdentifiers(Toolbar*) override { return defaults; }
    std::vector<std::string> toolbarAllowedItemIdentifiers(Toolbar*) override { return defaults; }
    std::vector<std::string> toolbarSelectableItemIdentifiers(Toolbar*) override { return selectable; }
    Ref<ToolbarItem> toolbarItemForItemIdentifier(Toolbar*, const std::string& identifier, bool) override
    {
        // Null for a standard identifier leaves the toolbar to supply that item itself; the first
        // test sees separators and spaces added all the same.
        if (ToolbarItem::isStandardItemIdentifier(identifier)) return nullptr;
        auto item = make<ToolbarItem>(identifier);
        item->setLabel("Item " + identifier);
        item->setAction(Sel("toolbarClicked:"));
        item->setTarget(target);
        // The tag is the identifier's first character, which lets ItemTarget recognise "B" by
        // comparing with 'B' and not look at the string.
        item->setTag(int(identifier[0]));
        return item;
    }
    void toolbarWillAddItem(const Notification& n) override
    {
        added.push_back(n.userInfo()["item"].asObject<ToolbarItem>()->itemIdentifier());
    }
    void toolbarDidRemoveItem(const Notification& n) override
    {
        removed.push_back(n.userInfo()["item"].asObject<ToolbarItem>()->itemIdentifier());
    }
};

// Performs the items' action and disables the item tagged 'B'.
class ItemTarget : public Object, public ToolbarItemValidation {
    QUOR_OBJECT(ItemTarget, Object)
public:
    std::vector<Object*> senders;
    void toolbarClicked(Object* sender) { senders.push_back(sender); }
    bool validateToolbarItem(ToolbarItem* item) override { return item->tag() != 'B'; }
};
// Items hold their action as a selector, so the method has to be registered under the very name
// ItemMaker gives them, "toolbarClicked:".
QUOR_DEFINE_CLASS(ItemTarget, "QuorTestToolbarItemTarget",
    [](plat::Class& c) { c.method("toolbarClicked:", &ItemTarget::toolbarClicked); })

// Performs the action without any validation interface.
class PlainTarget : public Object {
    QUOR_OBJECT(PlainTarget, Object)
public:
    void toolbarClicked(Object*) { }
};
QUOR_DEFINE_CLASS(PlainTarget, "QuorTestToolbarPlainTarget",
    [](plat::Class& c) { c.method("toolbarClicked:", &PlainTarget::toolbarClicked); })

Ref<PlatformImage> solidImage(double side)
{
    // Drawing goes to the image between lockFocus and unlockFocus, so the context is fetched
    // inside that pair. With no current context the image comes back unpainted.
    auto image = PlatformImage::create(Size(side, side));
    image->lockFocus();
    if (GraphicsContext* context = currentGraphicsContext()) {
        context->setRGBFillColor(0, 0, 1, 1);
        context->fillRect(Rect(0, 0, side, side));
    }
    image->unlockFocus();
    return image;
}

// Members are destroyed in reverse order, so `maker` goes before `toolbar`. The toolbar has a
// plain pointer to it as delegate, which is why the destructor clears the delegate first.
struct Fixture {
    Ref<plat::Window> window;
    Ref<Toolbar> toolbar;
    ItemMaker maker;
    Ref<ItemTarget> target = make<ItemTarget>();

    explicit Fixture(std::vector<std::string> identifiers)
    {
        window = plat::Window::create(Rect(100, 100, 400, 200), WindowStyle::Titled);
        // Without a window the toolbar stays null, and item() would dereference it. Each test
        // therefore asserts f.window before anything else.
        if (!window) return;
        window->setBackgroundColor(Color::createSRGB(1, 1, 1));
        // The identifiers and the target go in before setDelegate, because that call already makes
        // the items: the first test reads `added` straight after construction.
        maker.defaults = std::move(identifiers);
        maker.target = target.get();
        toolbar = make<Toolbar>("Test");
        toolbar->setDelegate(&maker);
    }
    ~Fixture()
    {
        if (toolbar) {
            toolbar->attachToWindow(nullptr);
            toolbar->setDelegate(nullptr);
        }
        if (window) window->close();
    }
    // Answers the first item with the identifier, or null when there is none, as for "A" once it
    // has been removed. The toolbar keeps the ownership.
    ToolbarItem* item(const std::string& identifier)
    {
        for (auto& item : toolbar->items())
            if (item->itemIdentifier() == identifier) return item.get();
        return nullptr;
    }
};

} // namespace

TEST(Toolbar, TheStripSitsAboveAContentViewThatKeepsItsSize)
{
    Fixture f({ "A", ToolbarSeparatorItemIdentifier, "B", ToolbarFlexibleSpaceItemIdentifier, "C" });
    ASSERT_TRUE(f.window);
    EXPECT_EQ(f.maker.added,
        (std::vector<std::string> {
            "A", ToolbarSeparatorItemIdentifier, "B", ToolbarFlexibleSpaceItemIdentifier, "C" }));
    const Rect frameBefore = f.window->frame();
    f.toolbar->attachToWindow(f.window.get());
    EXPECT_EQ(Toolbar::toolbarOfWindow(f.window.get()), f.toolbar.get());

    const double strip = f.toolbar->stripHeight();
    ASSERT_GT(strip, 0);
    // The window grew downwards by the strip: top edge kept, content view as before.
    EXPECT_EQ(f.window->frame().size.height, frameBefore.size.height + strip);
    EXPECT_EQ(f.window->frame().maxY(), frameBefore.maxY());
    EXPECT_EQ(f.window->contentView()->frame(), Rect(0, 0, 400, 200));
    // Window coordinates grow upwards, so a strip above a content view 200 high starts at y = 200.
    EXPECT_EQ(f.toolbar->stripView()->frame(), Rect(0, 200, 400, strip));

    // Items in order; the flexible space pushes C to the strip's right end.
    Rect a = f.toolbar->frameOfItem(f.item("A")), b = f.toolbar->frameOfItem(f.item("B"));
    Rect c = f.toolbar->frameOfItem(f.item("C"));
    // Strictly less, since the separator takes up room between A and B.
    EXPECT_LT(a.maxX(), b.origin.x);
    EXPECT_LT(b.maxX(), c.origin.x);
    EXPECT_DOUBLE_EQ(c.maxX(), 400 - 4);

    // A resize keeps the strip on top and the flexible space follows.
    f.window->setContentSize(Size(500, 300));
    // Unlike attaching, setContentSize counts the strip as part of the content: of the 300 asked
    // for, the content view gets 300 - strip.
    EXPECT_EQ(f.window->contentView()->frame(), Rect(0, 0, 500, 300 - strip));
    EXPECT_EQ(f.toolbar->stripView()->frame(), Rect(0, 300 - strip, 500, strip));
    // The right margin of 4 stays: C ended at 396 in a strip 400 wide and ends at 496 in one 500
    // wide.
    EXPECT_DOUBLE_EQ(f.toolbar->frameOfItem(f.item("C")).maxX(), 500 - 4);

    // Removing posts the notice; hiding gives the height back.
    f.toolbar->removeItemAtIndex(0);
    EXPECT_EQ(f.maker.removed, std::vector<std::string> { "A" });
    // Measured anew, because the resize above changed the frame since frameBefore was taken.
    const double height = f.window->frame().size.height;
    f.toolbar->setVisible(false);
    EXPECT_EQ(f.window->frame().size.height, height - strip);
    // The window alone shrinks when the strip is hidden; the content view keeps the height it had
    // under the visible strip.
    EXPECT_EQ(f.window->contentView()->frame().size.height, 300 - strip);

    // Detaching gives the window back its own height and its content view the whole content.
    f.toolbar->setVisible(true);
    // The strip is shown again first, so that detaching has a visible strip to take away.
    f.toolbar->attachToWindow(nullptr);
    EXPECT_EQ(Toolbar::toolbarOfWindow(f.window.get()), nullptr);
    EXPECT_EQ(f.window->contentView()->frame(), Rect(Point(), f.window->contentRectForFrame(f.window->frame()).size));
}

TEST(Toolbar, ModesSetTheStripHeightAndItemWidths)
{
    // This toolbar is never attached to a window: strip height and item layout are worked out
    // without one.
    Fixture f({ "A" });
    ASSERT_TRUE(f.window);
    f.item("A")->setImage(solidImage(32).get());
    struct Case {
        int display, size;
        int storedDisplay, storedSize;
    };
    // The last two columns are what the getters must answer. Values out of range fall back to 0,
    // so 7 and -1 are stored as 0 and 0.
    const Case cases[]
        = { { 0, 0, 0, 0 }, { 1, 1, 1, 1 }, { 2, 1, 2, 1 }, { 2, 2, 2, 2 }, { 3, 0, 3, 0 }, { 7, -1, 0, 0 } };
    // Keyed by the stored modes, so the 7/-1 case writes to { 0, 0 } again and the comparison
    // below uses its height. Looking up a pair that no case stored would quietly give 0.
    std::map<std::pair<int, int>, double> heights;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.display << "/" << c.size);
        f.toolbar->setDisplayMode(c.display);
        f.toolbar->setSizeMode(c.size);
        EXPECT_EQ(f.toolbar->displayMode(), c.storedDisplay);
        EXPECT_EQ(f.toolbar->sizeMode(), c.storedSize);
        heights[{ f.toolbar->displayMode(), f.toolbar->sizeMode() }] = f.toolbar->stripHeight();
    }
    // Icon only: the icon side plus 4 points above and below.
    EXPECT_EQ((heights[{ 2, 1 }]), Toolbar::RegularIconSide + 8);
    EXPECT_EQ((heights[{ 2, 2 }]), Toolbar::SmallIconSide + 8);
    // A label adds to the icon; a label alone is lower than either.
    EXPECT_GT((heights[{ 1, 1 }]), (heights[{ 2, 1 }]));
    // Mode 0 in both settings lays out like 1/1. The inner parentheses are needed because the
    // macro would otherwise split its arguments at the commas inside the braces.
    EXPECT_EQ((heights[{ 0, 0 }]), (heights[{ 1, 1 }]));
    EXPECT_LT((heights[{ 3, 0 }]), (heights[{ 2, 2 }]));

    // An item of its own view takes its width within the limits.
    auto view = View::create(Rect(0, 0, 100, 22));
    ToolbarItem* a = f.item("A");
    a->setView(view.get());
    a->setMinSize(Size(50, 22));
    a->setMaxSize(Size(80, 22));
    // Called for the layout it performs, not for its result. The view's width of 100 lies above
    // the minimum of 50 but is cut to the maximum of 80, and the view is put into the strip.
    f.toolbar->frameOfItem(a);
    EXPECT_EQ(view->frame().size, Size(80, 22));
    EXPECT_EQ(view->superview(), f.toolbar->stripView());
}

TEST(Toolbar, StandardIdentifiersAreThoseNamingTheToolbar)
{
    // The test is for "NSToolbar" anywhere in the string, with case significant:
    // "MyNSToolbarThing" passes, while "Toolbar" and the lower-case spelling do not.
    for (const char* id : { "NSToolbarSeparatorItem", "NSToolbarFlexibleSpaceItem", "MyNSToolbarThing" })
        EXPECT_TRUE(ToolbarItem::isStandardItemIdentifier(id)) << id;
    for (const char* id : { "", "Toolbar", "nstoolbarseparatoritem", "General" })
        EXPECT_FALSE(ToolbarItem::isStandardItemIdentifier(id)) << id;
    EXPECT_FALSE(make<Toolbar>()->isCustomizationPaletteRunning());
}

TEST(Toolbar, ItemsValidateOnTheWindowsUpdateAndTheSelectedItemDrawsPressed)
{
    Fixture f({ "A", "B", "C" });
    ASSERT_TRUE(f.window);
    auto plain = make<PlainTarget>();
    f.item("C")->setTarget(plain.get());
    f.toolbar->attachToWindow(f.window.get());
    // A: the target enables it; B: the target refuses it; C: a target without the interface.
    f.item("C")->setEnabled(false);
    // Displaying runs the validation. C was switched off by hand just before, so finding it
    // enabled shows that validation turned it on and did not merely leave it alone.
    f.window->displayIfNeeded();
    EXPECT_TRUE(f.item("A")->isEnabled());
    EXPECT_FALSE(f.item("B")->isEnabled());
    EXPECT_TRUE(f.item("C")->isEnabled());
    // No object performs the action: disabled.
    f.item("A")->setAction(Sel("noSuchAction:"));
    f.window->displayIfNeeded();
    EXPECT_FALSE(f.item("A")->isEnabled());
    EXPECT_FALSE(f.item("A")->sendAction());

    // The selected item is drawn pressed only when the delegate lists it as selectable.
    auto meanOf = [&](ToolbarItem* item) {
        // Brings the backing store up to date before it is read; otherwise a changed selection
        // might not be in the pixels yet.
        f.window->displayIfNeeded();
        Pixels all = pixelsOf(*f.window->backingStore());
        Rect r = f.toolbar->frameOfItem(item);
        // The bitmap's rows count from the top and the strip's frame from the bottom, so this is
        // the row where the strip begins: 0 when the strip reaches the bitmap's top edge.
        const int top = all.height - int(f.toolbar->stripView()->frame().maxY());
        // Sums the lowest byte, blue, leaving out one pixel at either side. An item from x = 10 to
        // 50 gives columns 11 to 48, which are 38, the width less 2 used as divisor.
        double sum = 0;
        // A band at the item's bottom, below the label.
        for (int x = int(r.origin.x) + 1; x < int(r.maxX()) - 1; ++x) sum += all.at(x, top + int(r.maxY()) - 2) & 0xFF;
        return sum / (r.size.width - 2);
    };
    // C is the one item still enabled here: A has lost its action and B is refused by its target.
    const double unselected = meanOf(f.item("C"));
    f.toolbar->setSelectedItemIdentifier("C");
    EXPECT_EQ(meanOf(f.item("C")), unselected);
    f.maker.selectable = { "C" };
    // Set again after the list changed, so the check does not depend on the toolbar noticing a new
    // list by itself.
    f.toolbar->setSelectedItemIdentifier("C");
    EXPECT_LT(meanOf(f.item("C")), unselected - 10);
    EXPECT_EQ(f.toolbar->selectedItemIdentifier(), "C");
}

TEST(Toolbar, AClickOnAnItemSendsItsAction)
{
    Fixture f({ "A", "B" });
    ASSERT_TRUE(f.window);
    f.toolbar->attachToWindow(f.window.get());
    // XTest clicks land on whatever is on the screen at that point, so the window has to be
    // showing before any is sent.
    ASSERT_TRUE(showAndWait(*f.window));
    f.window->displayIfNeeded();
    View* strip = f.toolbar->stripView();
    auto clickAt = [&](ToolbarItem* item) {
        Rect r = f.toolbar->frameOfItem(item);
        // The item's centre goes from strip to window to screen coordinates, and rootPoint then
        // flips y: on a screen 768 high, y = 300 becomes 768 - 300 - 1 = 467.
        Point base
            = strip->convertPointToView(Point(r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2), nullptr);
        int x, y;
        rootPoint(f.window->convertBaseToScreen(base), x, y);
        Display* d = xDisplay();
        // The pointer moves first because a button event carries no position of its own. Xlib
        // buffers these requests until the flush.
        XTestFakeMotionEvent(d, -1, x, y, 0);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
    };
    clickAt(f.item("A"));
    ASSERT_TRUE(runUntil([&] { return !f.target->senders.empty(); }));
    EXPECT_EQ(f.target->senders, std::vector<Object*> { f.item("A") });
    // B is disabled by its target: the click does nothing; A again goes through.
    clickAt(f.item("B"));
    // Events arrive in order, so once this click has been counted the one on B has been handled
    // too, and no timed wait is needed to show that B stayed silent.
    clickAt(f.item("A"));
    ASSERT_TRUE(runUntil([&] { return f.target->senders.size() >= 2; }));
    EXPECT_EQ(f.target->senders, (std::vector<Object*> { f.item("A"), f.item("A") }));
}

TEST(Toolbar, ToolbarsAndItemsAreMadeByClassNameAndSetThroughKeys)
{
    const plat::Class* toolbarClass = plat::Class::named("NSToolbar");
    const plat::Class* itemClass = plat::Class::named("NSToolbarItem");
    ASSERT_TRUE(toolbarClass && itemClass);
    // make() answers a general object; the cast gives null for another class, which the assertion
    // below catches before any use.
    Ref<Toolbar> toolbar = objectCast<Toolbar>(toolbarClass->make());
    Ref<ToolbarItem> item = objectCast<ToolbarItem>(itemClass->make());
    ASSERT_TRUE(toolbar && item);
    toolbar->setValueForKey(Value("Prefs"), "identifier");
    toolbar->setValueForKey(Value(2), "displayMode");
    // 9 is out of range and is read back as 0, so setting through a key applies the same limits as
    // setSizeMode.
    toolbar->setValueForKey(Value(9), "sizeMode");
    toolbar->setValueForKey(Value(true), "allowsUserCustomization");
    EXPECT_EQ(toolbar->identifier(), "Prefs");
    EXPECT_EQ(toolbar->displayMode(), 2);
    EXPECT_EQ(toolbar->sizeMode(), 0);
    EXPECT_TRUE(toolbar->allowsUserCustomization());
    item->setValueForKey(Value("General"), "itemIdentifier");
    item->setValueForKey(Value("General"), "label");
    item->setValueForKey(Value(3), "tag");
    EXPECT_EQ(item->itemIdentifier(), "General");
    EXPECT_EQ(item->valueForKey("label").asString(), "General");
    EXPECT_EQ(item->tag(), 3);
}
