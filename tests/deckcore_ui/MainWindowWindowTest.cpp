// A stack window's own pieces with a real window: the toolbar shown and hidden by the menu
// command (whose item shows which), windows made transparent and back, the font trait items on
// the text being edited, and the image view that assistive technologies pass over, read through
// ATK.
#include "deckcore/player/KXImageViewIgnoredAccessibility.h"
#include "deckcore/player/KXMainWindowController.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/FontManager.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"

#include <atk/atk.h>
#include <gtest/gtest.h>

namespace {

// A controller whose window (built on request) carries a toolbar.
class ToolbarWindowController : public KXMainWindowController {
    QUOR_OBJECT(ToolbarWindowController, KXMainWindowController)
protected:
    void loadWindow() override
    {
        plat::Ref<plat::Window> built = plat::Window::create({ 100, 100, 300, 200 }, plat::WindowStyle::Titled);
        // With no window built, both the window and the toolbar stay null, and the test stops at
        // its check of the window.
        if (!built) return;
        // The window is held by references, so closing it must not give up one more: the test
        // closes it through a bare pointer.
        built->setReleasedWhenClosed(false);
        // Kept in a member so that a test can compare it with what the controller answers and ask
        // it for its visibility.
        toolbar = plat::make<plat::Toolbar>("QuorTestMainWindow");
        toolbar->attachToWindow(built.get());
        setWindow(built.get());
    }

public:
    plat::Ref<plat::Toolbar> toolbar;
};

// A view that assistive technologies see, its children found through ignored views.
class Panel : public plat::View, public plat::AccessibleElement {
    QUOR_OBJECT(Panel, plat::View)
public:
    std::string accessibilityTitle() const override { return title; }
    std::string accessibilityRole() const override { return role; }
    plat::AccessibleElement* accessibilityParent() const override
    {
        // The search begins at the superview, not at this view. For the button the superview is
        // the ignored image view, so the answer is the panel above it.
        return KXFirstUnignoredAccessibilityAncestor(superview());
    }
    std::vector<plat::AccessibleElement*> accessibilityChildren() const override
    {
        // An ignored subview is replaced by its own children: the panel holds just the image view,
        // yet its list holds the button.
        return KXUnignoredAccessibilityChildren(this);
    }
    std::string title, role = plat::AccessibilityGroupRole;
};

} // namespace

QUOR_DEFINE_CLASS(ToolbarWindowController, "QuorTestToolbarWindowController")
QUOR_DEFINE_CLASS(Panel, "QuorTestAccessibilityPanel")

TEST(MainWindow, TheToolbarCommandShowsAndHidesTheToolbarAndItsItemSaysWhich)
{
    auto controller = plat::make<ToolbarWindowController>();
    // Asking for the window runs loadWindow(), which also makes the toolbar. Before this call the
    // member is null, so the comparison below has to follow it.
    plat::Window* window = controller->window();
    ASSERT_TRUE(window);
    ASSERT_EQ(controller->windowToolbar(), controller->toolbar.get());
    auto item = plat::make<plat::MenuItem>("Toolbar", plat::Sel("hideShowToolbar:"), "");
    // Validation does two things: it answers whether the item is enabled, and it writes the item's
    // state. A visible toolbar gives OnState.
    EXPECT_TRUE(controller->validateMenuItem(item.get()));
    EXPECT_EQ(item->state(), plat::MenuItem::OnState);
    // The command has to work without a sender, as the null here shows.
    controller->hideShowToolbar(nullptr);
    EXPECT_FALSE(controller->toolbar->isVisible());
    // Validated again before the state is read, since the state is brought up to date by
    // validation. The item stays enabled while the toolbar is hidden, or the toolbar could not be
    // brought back from the menu.
    EXPECT_TRUE(controller->validateMenuItem(item.get()));
    EXPECT_EQ(item->state(), plat::MenuItem::OffState);
    controller->hideShowToolbar(nullptr);
    EXPECT_TRUE(controller->toolbar->isVisible());
    // No customization palette on GTK 3, with or without a toolbar.
    EXPECT_FALSE(controller->validateUserInterfaceItem("customizeToolbar:"));
    window->close();
}

TEST(MainWindow, AWindowTurnsTransparentAndBack)
{
    plat::Ref<plat::Window> window = plat::Window::create({ 100, 100, 200, 100 }, plat::WindowStyle::Titled);
    ASSERT_TRUE(window);
    quorMakeTransparent(window.get());
    EXPECT_EQ(window->alphaValue(), 0);
    quorMakeNonTransparent(window.get());
    EXPECT_EQ(window->alphaValue(), 1);
    // A null window must be accepted without effect; there is no result to compare, the call just
    // has to return.
    quorMakeTransparent(nullptr);
}

TEST(MainWindow, AssistiveTechnologiesSeeThroughTheIgnoredImageView)
{
    auto panel = plat::make<Panel>();
    panel->title = "Card";
    auto image = plat::make<KXImageViewIgnoredAccessibility>();
    auto button = plat::make<Panel>();
    button->title = "Next";
    button->role = plat::AccessibilityButtonRole;
    // Builds panel > image view > button. The middle view is the ignored one, so each check below
    // asks that a way up or down passes over it.
    panel->addSubview(image.get());
    image->addSubview(button.get());

    // Without an accessible object of its own the image view has no node in the ATK tree.
    EXPECT_EQ(image->accessibleObject(), nullptr);
    EXPECT_EQ(image->accessibilityParent(), panel.get());
    // A hit or a focus query that reaches the ignored view is handed to its nearest unignored
    // ancestor, not answered with the view itself.
    EXPECT_EQ(image->accessibilityHitTest(plat::Point(1, 1)), panel.get());
    EXPECT_EQ(image->accessibilityFocusedUIElement(), panel.get());
    EXPECT_EQ(image->accessibilityChildren(), std::vector<plat::AccessibleElement*> { button.get() });

    // Through ATK the button is the panel's child and the panel its parent.
    auto* atkPanel = static_cast<AtkObject*>(panel->accessibleObject());
    auto* atkButton = static_cast<AtkObject*>(button->accessibleObject());
    ASSERT_TRUE(atkPanel && atkButton);
    ASSERT_EQ(atk_object_get_n_accessible_children(atkPanel), 1);
    // This call returns a new reference, which the test gives back below; atk_object_get_parent()
    // lends its result, so nothing is released for it.
    AtkObject* child = atk_object_ref_accessible_child(atkPanel, 0);
    EXPECT_EQ(child, atkButton);
    EXPECT_EQ(atk_object_get_role(child), ATK_ROLE_PUSH_BUTTON);
    EXPECT_STREQ(atk_object_get_name(child), "Next");
    g_object_unref(child);
    EXPECT_EQ(atk_object_get_parent(atkButton), atkPanel);
    // Index 1 is past the single child and gives null, so there is no reference to give back.
    EXPECT_EQ(atk_object_ref_accessible_child(atkPanel, 1), nullptr);
}

TEST(MainWindow, AFontTraitItemGivesOrTakesTheTraitOfTheTextBeingEditedAndShowsIt)
{
    plat::Ref<plat::Window> window = plat::Window::create({ 100, 100, 300, 200 }, plat::WindowStyle::Titled);
    ASSERT_TRUE(window);
    auto text = plat::TextView::create({ 0, 0, 300, 200 });
    window->setContentView(text.get());
    plat::Ref<plat::Font> regular = plat::Font::createWithName("DejaVuSans", 12);
    ASSERT_TRUE(regular);
    // Sets a known start, a font without the bold trait. The view holds no text, so the trait can
    // be read from the typing attributes alone.
    text->setTypingAttributes(plat::Dictionary { { plat::FontAttributeName, plat::Value(regular) } });
    window->makeKeyAndOrderFront();
    // The controller below is given neither this window nor the text view, so the text must
    // already be the one being edited when the command is sent.
    ASSERT_TRUE(window->makeFirstResponder(text.get()));
    auto typingTraits = [&] {
        const plat::Value* font = text->typingAttributes().find(plat::FontAttributeName);
        plat::Font* f = font ? font->asObject<plat::Font>() : nullptr;
        // With no font the answer has all bits set, so the final check that bold is gone cannot
        // pass for want of a font.
        return f ? plat::FontManager::shared().traitsOfFont(*f) : ~0u;
    };

    auto controller = plat::make<KXPlayerWindowController>();
    auto bold = plat::make<plat::MenuItem>("Bold", plat::Sel("changeFontTrait:"), "b");
    // The tag says which trait the item stands for; the action's name is the same whatever the
    // trait.
    bold->setTag(plat::FontManager::BoldTrait);
    controller->validateMenuItem(bold.get());
    EXPECT_EQ(bold->state(), plat::MenuItem::OffState);
    controller->changeFontTrait(bold.get());
    EXPECT_TRUE(typingTraits() & plat::FontManager::BoldTrait);
    controller->validateMenuItem(bold.get());
    EXPECT_EQ(bold->state(), plat::MenuItem::OnState);
    // On: the trait goes again.
    controller->changeFontTrait(bold.get());
    EXPECT_FALSE(typingTraits() & plat::FontManager::BoldTrait);
    window->close();
}
