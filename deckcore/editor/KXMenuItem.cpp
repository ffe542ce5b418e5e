/*
 * Picks the title an edit menu item shows whenever its enabled state is set.
 * KXMenuItem::setEnabled asks the action's current responder whether specific titles are kept,
 * swaps titles accordingly and then passes the state to the platform item; the subclasses supply
 * just their generic title.
 */
#include "deckcore/editor/KXMenuItem.h"

#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/ui/Application.h"

QUOR_DEFINE_CLASS(KXMenuItem, "KXMenuItem")
QUOR_DEFINE_CLASS(KXCopyMenuItem, "KXCopyMenuItem")
QUOR_DEFINE_CLASS(KXPasteMenuItem, "KXPasteMenuItem")
QUOR_DEFINE_CLASS(KXCutMenuItem, "KXCutMenuItem")
QUOR_DEFINE_CLASS(KXDeleteMenuItem, "KXDeleteMenuItem")

namespace {

bool responderKeepsTitles(KXMenuItem& item)
{
    // Doesn't create an application merely to ask. A missing responder, or one without the
    // interface, makes the cast null and the answer false.
    plat::Application* app = plat::Application::sharedIfMade();
    if (!app) return false;
    plat::Object* responder = app->targetForAction(item.action(), item.target(), &item);
    auto* support = dynamic_cast<KXStoredMenuItemTitleValidationSupport*>(responder);
    return support && support->supportMenuItemStoredTitleValidation();
}

std::string editorTitle(const char* key)
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, "", "Editor");
}

} // namespace

KXMenuItem::KXMenuItem(std::string title, plat::Sel action, std::string keyEquivalent)
    : plat::MenuItem(std::move(title), std::move(action), std::move(keyEquivalent))
{
}

void KXMenuItem::setEnabled(bool enabled)
{
    plat::Ref<KXMenuItem> keep(this);
    if (!responderKeepsTitles(*this)) {
        // Only a real change of state swaps titles. Disabling "Copy Picture" stores it and shows
        // "Copy"; a second disable does nothing, as it would otherwise store "Copy" over the
        // specific title.
        setTitle(disabledTitle());
    } else if (isEnabled() != enabled) {
        if (enabled) {
            // A title set while the item was disabled wins over the stored one.
            if (storedTitle_ && title() == disabledTitle()) setTitle(*storedTitle_);
            storedTitle_.reset();
        } else {
            storedTitle_ = title();
            setTitle(disabledTitle());
        }
    }
    // Comes last because the comparison above needs the old state.
    plat::MenuItem::setEnabled(enabled);
}

std::string KXCopyMenuItem::disabledTitle() const { return editorTitle("KXCopyMenuTitle"); }
std::string KXPasteMenuItem::disabledTitle() const { return editorTitle("KXPasteMenuTitle"); }
std::string KXCutMenuItem::disabledTitle() const { return editorTitle("KXCutMenuTitle"); }
std::string KXDeleteMenuItem::disabledTitle() const { return editorTitle("KXDeleteMenuTitle"); }
