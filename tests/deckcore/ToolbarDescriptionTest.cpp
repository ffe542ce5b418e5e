// Toolbars from descriptions: the mode texts, items set up from their descriptions through the
// controller that serves as delegate, a description that is not there yet, and validation while
// the customization palette is shown.
#include "FolderFixture.h"
#include "deckcore/editor/KXToolbarController.h"
#include "deckcore/util/interface/EXToolbarController.h"
#include "deckcore/util/interface/KXCustomValidationToolbarItem.h"
#include "deckcore/util/interface/NSToolbar+EXToolbar.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

namespace {

// A bundle in a temporary folder made the main bundle for the test's scope; the descriptions read
// from it are forgotten afterwards.
struct DescriptionBundle {
    folder_fixture::TemporaryFolder folder;
    // Built from folder, so folder has to be declared first. Members go in reverse order after the
    // destructor body, which means the files still exist while that body runs.
    std::string resources = folder / "Test.app/Contents/Resources";

    DescriptionBundle()
    {
        // The two keys are the ones the "Play" item of description() gives as its label and tool
        // tip; the values are what the test expects to read back from the item.
        folder_fixture::writeFile(
            resources + "/ToolbarTexts.strings", R"("PlayLabel" = "Play Now"; "PlayTip" = "Plays the card";)");
        // Only the strings file exists at this point. Toolbar descriptions are added later with
        // write(), so a test can also ask for one before it is there.
        plat::Bundle::setMainBundle(plat::Bundle::bundleWithPath(folder / "Test.app"));
    }
    ~DescriptionBundle()
    {
        plat::Bundle::setMainBundle(nullptr);
        // A description that was found is kept by name even after its file is gone, so without
        // this a later test using the same name would be given the old content.
        extraForgetToolbarConfigurations();
    }
    // The ASSERT inside leaves only this function when it fails, not the test that called it: the
    // test then goes on without the file and fails at its own checks.
    void write(const std::string& name, const plat::Value& plist) const
    {
        std::string text;
        ASSERT_TRUE(plat::PropertyList::writeXML(plist, text));
        // The file name is how a description is found: "QuorTestWindow" becomes
        // QuorTestWindow.toolbar in the resources, and the controller must use the same name.
        folder_fixture::writeFile(resources + "/" + name + ".toolbar", text);
    }
};

// One description shared by two tests, with one item for each way of setting an item up. The
// default, allowed and selectable lists hold six, two and one identifiers, so an answer taken from
// the wrong list shows.
plat::Value description()
{
    using plat::Value;
    // "Search" and "Unanswered" name an access operation inside a "customView" dictionary, while
    // "Status" names a key directly. The maxHeight of "Status" stands beside "customView", not in
    // it, and so has no effect: the item keeps the height 30 of its view, not 40.
    const Value items = Value::dict({
        { "Search",
            Value::dict({ { "customView",
                Value::dict(
                    { { "customViewAccessSelector", "searchFieldForDescription:" }, { "minWidth", 50 } }) } }) },
        { "Status", Value::dict({ { "customView", "statusView" }, { "maxHeight", 40 } }) },
        { "Unanswered",
            Value::dict({ { "customView", Value::dict({ { "customViewAccessSelector", "noSuchAccessor:" } }) },
                { "label", "Quiet" } }) },
        { "Play",
            Value::dict({ { "label", "PlayLabel" }, { "toolTip", "PlayTip" }, { "action", "play:" }, { "tag", 7 },
                { "target", "nsapp" }, { "paletteLabel", "Palette Play" },
                { "menuRepresentation", Value::dict({ { "attributes", Value::dict({ { "tag", 3 } }) } }) } }) },
        { "Inspect",
            Value::dict(
                { { "target", "inspector" }, { "action", "inspect:" }, { "menuRepresentation", "inspectMenuItem" } }) },
        { "NSToolbarSeparatorItem", Value::dict({ { "label", "Between" } }) },
    });
    // The display mode is given by its name and the size mode as the number "2", so both accepted
    // forms of mode text pass through a real toolbar; "2" comes out as the small size.
    return Value::dict({
        { "toolbar",
            Value::dict({ { "displayModeAsString", "NSToolbarDisplayModeIconOnly" }, { "sizeModeAsString", "2" },
                { "allowsUserCustomization", true } }) },
        { "stringsTable", "ToolbarTexts" },
        { "defaultItemIdentifiers",
            Value::array({ "Search", "Status", "Unanswered", "Play", "Inspect", "NSToolbarSeparatorItem" }) },
        { "allowedItemIdentifiers", Value::array({ "Search", "Play" }) },
        { "selectableItemIdentifiers", Value::array({ "Play" }) },
        { "toolbarItemDescriptions", items },
    });
}

// The delegate of the test's toolbars: answers a custom view by its access operation and by key,
// a target and a menu item by key.
class TestToolbarController : public EXToolbarController {
    QUOR_OBJECT(TestToolbarController, EXToolbarController)
public:
    using EXToolbarController::EXToolbarController;
    // Kept by the controller so that the test can check that the item shows this very view. Its 80
    // by 30 frame is also where the item's size limits come from.
    plat::Ref<plat::View> status = plat::View::create({ 0, 0, 80, 30 });
    plat::Ref<plat::Object> inspectorObject = plat::make<plat::Object>();
    // Starts with a title but an empty action, which lets the test see what setting up fills in
    // and what it leaves alone.
    plat::Ref<plat::MenuItem> inspectItem = plat::make<plat::MenuItem>("Inspect It", plat::Sel(), "");
    // What the access operation was last given. The test reads minWidth from it, which shows that
    // the operation receives the "customView" dictionary itself and not the whole item
    // description.
    plat::Value lastDescription;

    plat::Value searchFieldForDescription(const plat::Value& description)
    {
        lastDescription = description;
        // The view is held here only by a temporary Ref that lives to the end of this statement,
        // so the Value has to be made within it. The controller keeps no reference of its own.
        return plat::Value(static_cast<const plat::Object*>(plat::View::create({ 0, 0, 100, 22 }).get()));
    }
    plat::Value statusView() const { return plat::Value(static_cast<const plat::Object*>(status.get())); }
    plat::Value inspector() const { return plat::Value(inspectorObject.get()); }
    plat::Value inspectMenuItem() const { return plat::Value(static_cast<const plat::Object*>(inspectItem.get())); }
};
// Descriptions reach these members by the texts registered here, so the texts must match those in
// description(), including the colon of the operation. No "noSuchAccessor:" is registered, which
// is what leaves "Unanswered" without a view.
QUOR_DEFINE_CLASS(TestToolbarController, "QuorTestToolbarController", [](plat::Class& c) {
    c.method("searchFieldForDescription:", &TestToolbarController::searchFieldForDescription);
    c.property("statusView", &TestToolbarController::statusView);
    c.property("inspector", &TestToolbarController::inspector);
    c.property("inspectMenuItem", &TestToolbarController::inspectMenuItem);
})

class PlayerToolbarController : public KXToolbarController {
    QUOR_OBJECT(PlayerToolbarController, KXToolbarController)
public:
    // Stands in for the name that TestToolbarController is given when it is made. It serves both
    // as the toolbar's identifier and as the name under which the description is looked up.
    std::string toolbarFilename() const override { return "QuorTestPlayerWindow"; }
};
QUOR_DEFINE_CLASS(PlayerToolbarController, "QuorTestPlayerToolbarController")

plat::ToolbarItem* itemNamed(plat::Toolbar& toolbar, const std::string& identifier)
{
    // Gives the first match as a plain pointer that owns nothing, good for as long as the toolbar
    // keeps the item, or null when there is none. Callers assert on it before reading from it.
    for (const plat::Ref<plat::ToolbarItem>& item : toolbar.items())
        if (item->itemIdentifier() == identifier) return item.get();
    return nullptr;
}

} // namespace

// Each text goes through both conversions, so a name of one kind must also give 0 for the other:
// "NSToolbarSizeModeSmall" is size 2 but display 0.
TEST(ToolbarDescription, ModeTexts)
{
    struct Case {
        const char* text;
        int display, size;
    };
    // 0 is the answer for whatever is not recognized. Names count only with their full prefix, "3"
    // is a display mode but no size mode, "9" is neither, and " 2" fails because a leading space
    // is not skipped.
    const Case cases[] = {
        { "IconOnly", 0, 0 },
        { "NSToolbarDisplayModeIconOnly", 2, 0 },
        { "NSToolbarDisplayModeLabelOnly", 3, 0 },
        { "NSToolbarSizeModeSmall", 0, 2 },
        { "NSToolbarSizeModeRegular", 0, 1 },
        { "0", 0, 0 },
        { "2", 2, 2 },
        { "3", 3, 0 },
        { "9", 0, 0 },
        { "", 0, 0 },
        { " 2", 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(EXToolbar_displayModeFromString(c.text), c.display);
        EXPECT_EQ(EXToolbar_sizeModeFromString(c.text), c.size);
    }
}

// Follows one description from its file to the finished toolbar. The controller reads it on the
// call to toolbar(), and the items are then made from the default identifiers with the controller
// as delegate.
TEST(ToolbarDescription, ItemsAreSetUpFromTheirDescriptions)
{
    plat::Application::shared();
    DescriptionBundle bundle;
    // Has to come before toolbar() is called, and under the name the controller is made with, or
    // there would be no toolbar to check.
    bundle.write("QuorTestWindow", description());
    auto controller = plat::make<TestToolbarController>("QuorTestWindow");
    plat::Toolbar* toolbar = controller->toolbar();
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(toolbar->identifier(), "QuorTestWindow");
    EXPECT_EQ(toolbar->delegate(), controller.get());
    EXPECT_EQ(toolbar->displayMode(), plat::ToolbarDisplayModeIconOnly);
    EXPECT_EQ(toolbar->sizeMode(), plat::ToolbarSizeModeSmall);
    EXPECT_TRUE(toolbar->allowsUserCustomization());
    EXPECT_EQ(controller->toolbarAllowedItemIdentifiers(toolbar), (std::vector<std::string> { "Search", "Play" }));
    EXPECT_EQ(controller->toolbarSelectableItemIdentifiers(toolbar), (std::vector<std::string> { "Play" }));
    // Has the same identifier but is not the controller's own toolbar, and gets no default items:
    // an equal identifier is not enough to be answered.
    auto other = plat::make<plat::Toolbar>("QuorTestWindow");
    EXPECT_TRUE(controller->toolbarDefaultItemIdentifiers(other.get()).empty());
    // Fatal on a mismatch, since the checks below go through these items one by one. All six
    // default identifiers must give an item, even the one whose view accessor is not answered.
    ASSERT_EQ(toolbar->items().size(), 6u);

    // A view by access operation, with the limits missing taken from its frame.
    plat::ToolbarItem* search = itemNamed(*toolbar, "Search");
    ASSERT_TRUE(search && search->view());
    // Only minWidth is described. The minimum is therefore 50 from the description by 22 from the
    // view's frame, and the maximum is the whole frame, 100 by 22.
    EXPECT_EQ(search->minSize(), plat::Size(50, 22));
    EXPECT_EQ(search->maxSize(), plat::Size(100, 22));
    EXPECT_EQ(controller->lastDescription["minWidth"], plat::Value(50));
    // Items made from descriptions are of this class, whose validation the last test of the file
    // checks.
    EXPECT_TRUE(plat::objectCast<KXCustomValidationToolbarItem>(search));
    // Labels fall back to the identifier, palette labels to the label.
    EXPECT_EQ(search->label(), "Search");
    EXPECT_EQ(search->paletteLabel(), "Search");

    // A view by key: limits beside "customView" are not read.
    plat::ToolbarItem* status = itemNamed(*toolbar, "Status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->view(), controller->status.get());
    EXPECT_EQ(status->maxSize(), plat::Size(80, 30));

    plat::ToolbarItem* unanswered = itemNamed(*toolbar, "Unanswered");
    ASSERT_TRUE(unanswered);
    // An access operation nobody answers costs the item only its view; the rest of its
    // description, such as the label, is still applied.
    EXPECT_FALSE(unanswered->view());
    EXPECT_EQ(unanswered->label(), "Quiet");

    // Texts through the strings table; the target "nsapp" is the application; the menu form
    // takes the label and the action.
    plat::ToolbarItem* play = itemNamed(*toolbar, "Play");
    ASSERT_TRUE(play);
    EXPECT_EQ(play->label(), "Play Now");
    // "Palette Play" is not a key of the strings table and comes through unchanged, whereas
    // "PlayLabel" and "PlayTip" are replaced by their entries.
    EXPECT_EQ(play->paletteLabel(), "Palette Play");
    EXPECT_EQ(play->toolTip(), "Plays the card");
    EXPECT_EQ(play->action(), plat::Sel("play:"));
    EXPECT_EQ(play->tag(), 7);
    EXPECT_EQ(play->target(), plat::Application::shared());
    ASSERT_TRUE(play->menuFormRepresentation());
    EXPECT_EQ(play->menuFormRepresentation()->title(), "Play Now");
    EXPECT_EQ(play->menuFormRepresentation()->action(), plat::Sel("play:"));
    // The menu form has a tag of its own, 3 from its "attributes", and does not take over the
    // item's 7.
    EXPECT_EQ(play->menuFormRepresentation()->tag(), 3);

    // Target and menu form by key.
    plat::ToolbarItem* inspect = itemNamed(*toolbar, "Inspect");
    ASSERT_TRUE(inspect);
    EXPECT_EQ(inspect->target(), controller->inspectorObject.get());
    EXPECT_EQ(inspect->menuFormRepresentation(), controller->inspectItem.get());
    // A menu item that comes ready made is used as it is: its title stays, and only the action is
    // filled in from the description of the toolbar item.
    EXPECT_EQ(controller->inspectItem->title(), "Inspect It");
    EXPECT_EQ(controller->inspectItem->action(), plat::Sel("inspect:"));

    // A standard item gets its label from its description as it joins.
    plat::ToolbarItem* separator = itemNamed(*toolbar, "NSToolbarSeparatorItem");
    ASSERT_TRUE(separator);
    EXPECT_EQ(separator->label(), "Between");

    // Not being inserted: no tool tip, action, tag, target or menu form.
    plat::Ref<plat::ToolbarItem> forPalette = extraToolbarItemForItemIdentifier(toolbar, "Play", false);
    ASSERT_TRUE(forPalette);
    EXPECT_EQ(forPalette->label(), "Play Now");
    EXPECT_TRUE(forPalette->toolTip().empty());
    EXPECT_TRUE(forPalette->action().isNull());
    EXPECT_FALSE(forPalette->menuFormRepresentation());
    // An identifier without a description gives no item, even when it is asked for as one being
    // inserted.
    EXPECT_FALSE(extraToolbarItemForItemIdentifier(toolbar, "Undescribed", true));
}

// Calls the set-up function directly with small descriptions. The toolbar has no delegate and no
// description file, so only the handling of the target is at work.
TEST(ToolbarDescription, TargetsNameTheApplicationOrTheChainWithoutRegardToCase)
{
    auto toolbar = plat::make<plat::Toolbar>("Loose");
    for (const char* text : { "NSApp", "nsapp", "NSAPP" }) {
        SCOPED_TRACE(text);
        // A new item for each spelling, so that a target left over from the one before cannot make
        // the check pass.
        auto item = plat::make<plat::ToolbarItem>("Item");
        extraSetupToolbarItem(toolbar.get(), *item, plat::Value::dict({ { "target", text } }), true);
        EXPECT_EQ(item->target(), plat::Application::shared());
    }
    auto item = plat::make<plat::ToolbarItem>("Item");
    // Gives the item a target first, so that the null found afterwards shows that "FirstResponder"
    // clears it. An item without a target sends its action along the responder chain.
    item->setTarget(plat::Application::shared());
    extraSetupToolbarItem(toolbar.get(), *item, plat::Value::dict({ { "target", "FirstResponder" } }), true);
    EXPECT_EQ(item->target(), nullptr);
    // Without a delegate a keyed target is left unset, and without a description nothing happens.
    extraSetupToolbarItem(toolbar.get(), *item, plat::Value::dict({ { "target", "somebody" } }), true);
    EXPECT_EQ(item->target(), nullptr);
    // A new item again, as its empty label is the proof: with a description, even one without a
    // label, the label would have fallen back to the identifier.
    auto untouched = plat::make<plat::ToolbarItem>("Untouched");
    extraSetupToolbarItem(toolbar.get(), *untouched, plat::Value(), true);
    EXPECT_TRUE(untouched->label().empty());
}

TEST(ToolbarDescription, AMissingDescriptionIsLookedForAgain)
{
    DescriptionBundle bundle;
    auto controller = plat::make<PlayerToolbarController>();
    // The identifier comes from toolbarFilename() and is there whether or not a description is
    // found.
    EXPECT_EQ(controller->toolbarIdentifier(), "QuorTestPlayerWindow");
    EXPECT_FALSE(controller->toolbar());
    EXPECT_FALSE(extraToolbarConfigurationNamed("QuorTestPlayerWindow"));

    // The same controller has already failed to find this file once. Were that failure remembered,
    // the toolbar below would still be null.
    bundle.write("QuorTestPlayerWindow", description());
    plat::Toolbar* toolbar = controller->toolbar();
    ASSERT_TRUE(toolbar);
    // The toolbar is made once and then handed out again, so pointers to it and its items stay
    // good between calls.
    EXPECT_EQ(controller->toolbar(), toolbar);
    // Found once, the description is kept even when the file goes.
    std::filesystem::remove(bundle.resources + "/QuorTestPlayerWindow.toolbar");
    EXPECT_TRUE(extraToolbarConfigurationNamed("QuorTestPlayerWindow"));
    // The base class names no file, which leaves its identifier empty.
    EXPECT_TRUE(plat::make<KXToolbarController>()->toolbarIdentifier().empty());
}

// Takes one item through three states: without a toolbar, in a toolbar whose palette is shown, and
// in the same toolbar with the palette closed.
TEST(ToolbarDescription, EverythingValidatesWhileThePaletteIsShown)
{
    auto toolbar = plat::make<plat::Toolbar>("Palette");
    auto item = plat::make<KXCustomValidationToolbarItem>("Orphan");
    // No object answers this action, so ordinary validation must fail and the item ends up
    // disabled.
    item->setAction(plat::Sel("quorTestNobodyAnswersThis:"));
    toolbar->setDelegate(nullptr);
    // Items join through the delegate; these are made here, so validate them directly.
    EXPECT_FALSE(extraValidateToolbarItem(item.get()));
    item->validate();
    EXPECT_FALSE(item->isEnabled());

    // Hands out the one item made beforehand, whatever identifier is asked for, so that the
    // toolbar takes in the very object the test holds.
    struct OneItem : plat::ToolbarDelegate {
        virtual ~OneItem() = default;
        plat::Ref<plat::ToolbarItem> item;
        plat::Ref<plat::ToolbarItem> toolbarItemForItemIdentifier(plat::Toolbar*, const std::string&, bool) override
        {
            return item;
        }
    } delegate;
    delegate.item = item;
    // Must be set before the insertion below, which gets its item by asking the delegate.
    toolbar->setDelegate(&delegate);
    toolbar->insertItemWithItemIdentifier("Orphan", 0);
    // Validation can learn of the palette only through the item's toolbar, so the item has to have
    // joined it for the rest to mean anything.
    ASSERT_EQ(item->toolbar(), toolbar.get());
    toolbar->setCustomizationPaletteRunningForTesting(true);
    EXPECT_TRUE(extraValidateToolbarItem(item.get()));
    // Enabled by hand because the earlier validation switched the item off. What is checked is
    // that validate() leaves it on while the palette is shown, though its action still has no
    // taker.
    item->setEnabled(true);
    item->validate();
    EXPECT_TRUE(item->isEnabled());
    toolbar->setCustomizationPaletteRunningForTesting(false);
    item->validate();
    EXPECT_FALSE(item->isEnabled());
    // The delegate is a local declared after the toolbar and is destroyed first; clearing it here
    // keeps the toolbar from being left with a pointer to a dead object.
    toolbar->setDelegate(nullptr);
}
