// The edit menu's items that fall back to their generic title while disabled, and the menu
// operations of the editor.
#include "deckcore/editor/KXMenuItem.h"
#include "deckcore/editor/NSMenu+KXExtensions.h"
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

namespace {

// Takes the copy command; keeps the titles it gives when `keeps`.
class CopyResponder : public plat::Object, public KXStoredMenuItemTitleValidationSupport {
    QUOR_OBJECT(CopyResponder, plat::Object)
public:
    // Read on each call to supportMenuItemStoredTitleValidation, so a test can change it after the
    // object is made, as long as it does so before the item asks.
    bool keeps = true;
    void copy(plat::Object*) { }
    bool supportMenuItemStoredTitleValidation() const override { return keeps; }
};
// The selector registered here must match the "copy:" action that copyItemFor gives its items,
// because that name is what ties an item to this method.
QUOR_DEFINE_CLASS(
    CopyResponder, "QuorTestCopyResponder", [](plat::Class& c) { c.method("copy:", &CopyResponder::copy); })

// Takes the copy command and knows nothing of stored titles.
class PlainResponder : public plat::Object {
    QUOR_OBJECT(PlainResponder, plat::Object)
public:
    void copy(plat::Object*) { }
};
QUOR_DEFINE_CLASS(
    PlainResponder, "QuorTestPlainCopyResponder", [](plat::Class& c) { c.method("copy:", &PlainResponder::copy); })

plat::Ref<KXCopyMenuItem> copyItemFor(plat::Object* responder)
{
    // The result is dropped; the call is made so that the shared application exists before an item
    // is created.
    plat::Application::shared();
    auto item = plat::make<KXCopyMenuItem>("Copy", plat::Sel("copy:"), "c");
    // The target is set directly, so the item's answer depends on this object alone. Callers keep
    // their own reference to the responder while they use the item.
    item->setTarget(responder);
    return item;
}

} // namespace

TEST(MenuItem, AResponderThatKeepsTitlesGetsItsSpecificTitleBack)
{
    auto responder = plat::make<CopyResponder>();
    auto item = copyItemFor(responder.get());
    // The generic title is taken from the item rather than spelled out, so the test doesn't depend
    // on its wording. It must not be empty, or the comparison after disabling would prove little.
    const std::string generic = item->disabledTitle();
    ASSERT_FALSE(generic.empty());

    item->setTitle("Copy Picture");
    item->setEnabled(false);
    EXPECT_EQ(item->title(), generic);
    EXPECT_FALSE(item->isEnabled());
    item->setEnabled(true);
    EXPECT_EQ(item->title(), "Copy Picture");
    EXPECT_FALSE(item->storedTitle());

    // The same state again changes no title.
    item->setEnabled(true);
    EXPECT_EQ(item->title(), "Copy Picture");

    // A title given while disabled wins over the stored one.
    item->setEnabled(false);
    // At this point "Copy Picture" is stored and the generic title is showing. Enabling must keep
    // "Copy Text" and also drop the stored title, or a later enable could bring the old one back.
    item->setTitle("Copy Text");
    item->setEnabled(true);
    EXPECT_EQ(item->title(), "Copy Text");
    EXPECT_FALSE(item->storedTitle());
}

TEST(MenuItem, OtherRespondersAlwaysShowTheGenericTitle)
{
    auto plain = plat::make<PlainResponder>();
    auto declining = plat::make<CopyResponder>();
    // The two responders reach the same result by different ways: one lacks the support interface,
    // the other has it but answers false.
    declining->keeps = false;
    for (plat::Object* responder :
        { static_cast<plat::Object*>(plain.get()), static_cast<plat::Object*>(declining.get()) }) {
        SCOPED_TRACE(responder->className());
        auto item = copyItemFor(responder);
        item->setTitle("Copy Picture");
        // No disabling has come before this, so there is no stored title to lose: enabling by
        // itself already replaces "Copy Picture" with the generic title.
        item->setEnabled(true);
        EXPECT_EQ(item->title(), item->disabledTitle());
        item->setTitle("Copy Picture");
        item->setEnabled(false);
        item->setEnabled(true);
        EXPECT_EQ(item->title(), item->disabledTitle());
        EXPECT_TRUE(item->isEnabled());
    }
}

TEST(MenuItem, EachEditItemHasItsOwnGenericTitle)
{
    const std::string titles[]
        = { plat::make<KXCopyMenuItem>()->disabledTitle(), plat::make<KXPasteMenuItem>()->disabledTitle(),
              plat::make<KXCutMenuItem>()->disabledTitle(), plat::make<KXDeleteMenuItem>()->disabledTitle() };
    // Starting j at i + 1 compares each pair once and no title with itself: four titles give six
    // comparisons.
    for (size_t i = 0; i < std::size(titles); ++i)
        for (size_t j = i + 1; j < std::size(titles); ++j) EXPECT_NE(titles[i], titles[j]);
}

TEST(MenuItem, ItemsForAnActionAreFoundAtAnyDepthInMenuOrder)
{
    auto top = plat::make<plat::Menu>("Top");
    auto middle = plat::make<plat::Menu>("Middle");
    auto deep = plat::make<plat::Menu>("Deep");
    auto first = plat::make<plat::MenuItem>("First", plat::Sel("find:"), "");
    auto opener = plat::make<plat::MenuItem>("Opener", plat::Sel("find:"), "");
    auto other = plat::make<plat::MenuItem>("Other", plat::Sel("other:"), "");
    auto deepest = plat::make<plat::MenuItem>("Deepest", plat::Sel("find:"), "");
    // This item has an empty selector and a submenu. The search must go through it to reach
    // "Deepest" although it doesn't match itself, and a search for the empty selector must still
    // not return it.
    auto middleOpener = plat::make<plat::MenuItem>("Middle Opener", plat::Sel(), "");
    top->addItem(first.get());
    top->addItem(opener.get());
    // "Opener" matches and also has a submenu, so the expected order First, Opener, Deepest shows
    // that an item comes before the matches inside its submenu.
    opener->setSubmenu(middle.get());
    middle->addItem(other.get());
    middle->addItem(middleOpener.get());
    middleOpener->setSubmenu(deep.get());
    deep->addItem(deepest.get());

    std::vector<plat::Ref<plat::MenuItem>> found = menuItemsForAction(*top, plat::Sel("find:"));
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].get(), first.get());
    EXPECT_EQ(found[1].get(), opener.get());
    EXPECT_EQ(found[2].get(), deepest.get());
    EXPECT_TRUE(menuItemsForAction(*top, plat::Sel("missing:")).empty());
    EXPECT_TRUE(menuItemsForAction(*top, plat::Sel()).empty());
}

TEST(MenuItem, ATitledSeparatorIsADisabledItemAtTheEnd)
{
    auto menu = plat::make<plat::Menu>("Top");
    menu->addItem(plat::make<plat::MenuItem>("First", plat::Sel("first:"), "").get());
    plat::Ref<plat::MenuItem> separator = insertSeparatorWithTitle(*menu, "Effects");
    ASSERT_EQ(menu->numberOfItems(), 2u);
    // The returned reference is the very item in the menu, so a caller can go on changing the
    // separator through it.
    EXPECT_EQ(menu->itemAtIndex(1), separator.get());
    EXPECT_FALSE(separator->isEnabled());
    // The test program has no "AssistantPanes" table.
    EXPECT_EQ(separator->title(), "Effects");
}
