// Save-panel accessories: views built by name, and the default one's check box deciding whether
// the saved stack becomes the home stack.
#include "deckcore/app/KXSavePanelAccessoryViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

namespace {

TEST(SavePanelAccessory, CheckBoxStateIsTheHomeStackAnswer)
{
    auto controller = plat::make<KXDefaultSavePanelAccessoryViewController>();
    EXPECT_EQ(controller->nibName(), "DefaultSaveAccessoryView");
    // Nothing is built until asked: off.
    EXPECT_FALSE(controller->shouldChangeHomeStackURL());
    EXPECT_EQ(controller->changeHomeStackURLSwitch(), nullptr);

    plat::View* view = controller->accessoryView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(controller->accessoryView(), view);
    plat::Button* box = controller->changeHomeStackURLSwitch();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->superview(), view);
    EXPECT_EQ(box->buttonType(), plat::Button::Type::Switch);
    EXPECT_EQ(box->title(), "Use as Home Stack");

    // The user's click and the program's setting both reach the answer.
    box->performClick();
    EXPECT_TRUE(controller->shouldChangeHomeStackURL());
    box->performClick();
    EXPECT_FALSE(controller->shouldChangeHomeStackURL());
    controller->setShouldChangeHomeStackURL(true);
    EXPECT_EQ(box->state(), plat::Button::OnState);
    EXPECT_TRUE(controller->shouldChangeHomeStackURL());
}

TEST(SavePanelAccessory, SettingBuildsTheView)
{
    auto controller = plat::make<KXDefaultSavePanelAccessoryViewController>();
    controller->setShouldChangeHomeStackURL(true);
    ASSERT_NE(controller->changeHomeStackURLSwitch(), nullptr);
    EXPECT_TRUE(controller->shouldChangeHomeStackURL());
}

TEST(SavePanelAccessory, ViewsComeFromTheBuilderOfTheirName)
{
    auto unknown = KXSavePanelAccessoryViewController::initWithNibName("QuorTestNoSuchAccessory");
    EXPECT_EQ(unknown->accessoryView(), nullptr);

    // The table is the process's: the name leaves it whatever happens below.
    struct Unregister {
        ~Unregister() { KXSavePanelAccessoryViewController::registerViewBuilder("QuorTestNoSuchAccessory", nullptr); }
    } unregister;
    int built = 0;
    KXSavePanelAccessoryViewController* owner = nullptr;
    KXSavePanelAccessoryViewController::registerViewBuilder(
        "QuorTestNoSuchAccessory", [&](KXSavePanelAccessoryViewController& o) {
            ++built;
            owner = &o;
            return plat::View::create(plat::Rect(0, 0, 100, 20));
        });
    // Asked again once a builder knows the name, then kept.
    plat::View* view = unknown->accessoryView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(unknown->accessoryView(), view);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(owner, unknown.get());
    KXSavePanelAccessoryViewController::registerViewBuilder("QuorTestNoSuchAccessory", nullptr);
    EXPECT_EQ(KXSavePanelAccessoryViewController::initWithNibName("QuorTestNoSuchAccessory")->accessoryView(), nullptr);
}

} // namespace
