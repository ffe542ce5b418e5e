// The attribute pop-up button's mixed state: an empty title, programmatic selection marking the
// item instead of selecting it, the empty item hidden while the menu is open and back when it
// closes without a choice, and a choice leaving the mixed state with the chosen item selected.
#include "deckcore/app/KXAttributePopUpButton.h"
#include "platform/ui/Menu.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Answers the menu's tracking with a chosen item (or none) and records the items it saw.
class ChoosingPopUp : public KXAttributePopUpButton {
    QUOR_OBJECT(ChoosingPopUp, KXAttributePopUpButton)
public:
    ChoosingPopUp() = default;
    long choose = -1;
    long itemsWhileOpen = -1;

protected:
    plat::MenuItem* trackMenu() override
    {
        itemsWhileOpen = numberOfItems();
        return choose >= 0 ? itemAtIndex(choose) : nullptr;
    }
};

} // namespace

QUOR_DEFINE_CLASS(ChoosingPopUp, "AttributePopUpTestChoosingPopUp")

namespace {

std::vector<int> states(const plat::PopUpButton& button)
{
    std::vector<int> out;
    for (const auto& item : button.itemArray()) out.push_back(item->state());
    return out;
}

plat::Ref<ChoosingPopUp> makeButton()
{
    auto button = plat::make<ChoosingPopUp>();
    button->addItemsWithTitles({ "Left", "Center", "Right" });
    for (long i = 0; i < 3; ++i) button->itemAtIndex(i)->setTag(int(i) * 10);
    button->selectItemAtIndex(1);
    return button;
}

TEST(AttributePopUp, TheMixedStateShowsNoTitleAndMarksInsteadOfSelecting)
{
    auto button = makeButton();
    button->setHasMultipleValues(true);
    EXPECT_EQ(button->numberOfItems(), 4);
    EXPECT_EQ(button->title(), "");
    EXPECT_EQ(button->indexOfSelectedItem(), 3);
    EXPECT_EQ(states(*button)[0], plat::MenuItem::OffState); // the first item keeps its state

    button->selectItemAtIndex(2);
    EXPECT_EQ(button->itemAtIndex(2)->state(), plat::MenuItem::MixedState);
    EXPECT_TRUE(button->selectItemWithTag(0));
    EXPECT_EQ(button->itemAtIndex(0)->state(), plat::MenuItem::MixedState);
    EXPECT_FALSE(button->selectItemWithTag(99));
    button->selectItem(button->itemAtIndex(1));
    EXPECT_EQ(button->itemAtIndex(1)->state(), plat::MenuItem::MixedState);
    EXPECT_EQ(button->indexOfSelectedItem(), 3);
    EXPECT_EQ(button->title(), "");

    // Leaving the mixed state by hand: the empty item goes, one item on.
    button->setHasMultipleValues(false);
    EXPECT_EQ(button->numberOfItems(), 3);
    EXPECT_EQ(states(*button), (std::vector<int> { 1, 0, 0 }));
    EXPECT_EQ(button->title(), "Left");
    button->selectItemAtIndex(2);
    EXPECT_EQ(button->title(), "Right");
}

TEST(AttributePopUp, OpeningHidesTheEmptyItemAndAChoiceEndsTheMixedState)
{
    auto button = makeButton();
    auto other = makeButton();
    button->setHasMultipleValues(true);
    // Another button's menu does not reach this one.
    other->choose = 0;
    other->popUp();
    EXPECT_TRUE(button->hasMultipleValues());

    // Closed without a choice: the empty item is back.
    button->popUp();
    EXPECT_EQ(button->itemsWhileOpen, 3);
    EXPECT_TRUE(button->hasMultipleValues());
    EXPECT_EQ(button->numberOfItems(), 4);
    EXPECT_EQ(button->title(), "");

    // A choice: the plain state with that item selected.
    button->choose = 2;
    button->popUp();
    EXPECT_EQ(button->itemsWhileOpen, 3);
    EXPECT_FALSE(button->hasMultipleValues());
    EXPECT_EQ(button->numberOfItems(), 3);
    EXPECT_EQ(button->title(), "Right");
    EXPECT_EQ(states(*button), (std::vector<int> { 0, 0, 1 }));
    // Unchanged flag: nothing happens.
    button->setHasMultipleValues(false);
    EXPECT_EQ(button->numberOfItems(), 3);
}

} // namespace
