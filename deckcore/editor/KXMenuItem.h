// The edit menu's copy, paste, cut and delete items. While an item is disabled it shows a plain
// generic title ("Copy"); the responder that validates it may give it a specific one while it
// is enabled ("Copy Picture"). A responder that wants its specific titles back after the item
// was disabled adopts KXStoredMenuItemTitleValidationSupport and answers true: the item then
// keeps the specific title while disabled and puts it back when enabled again, unless the title
// was changed meanwhile. For every other responder the item always shows the generic title.
//
// The generic titles come from the program's "Editor" strings table (KXExecutableResourceProvider).
// Only the four subclasses are meant to be used: the base has no generic title of its own.
//
// Main thread only.
#pragma once

#include "platform/ui/Menu.h"

#include <optional>
#include <string>

// Adopted by a responder that sets specific titles on the items above during validation and
// wants them kept.
class KXStoredMenuItemTitleValidationSupport {
public:
    virtual bool supportMenuItemStoredTitleValidation() const = 0;

protected:
    ~KXStoredMenuItemTitleValidationSupport() = default;
};

class KXMenuItem : public plat::MenuItem {
    QUOR_OBJECT(KXMenuItem, plat::MenuItem)
public:
    KXMenuItem() = default;
    KXMenuItem(std::string title, plat::Sel action, std::string keyEquivalent);

    // The generic title (empty in the base).
    virtual std::string disabledTitle() const { return {}; }
    // The specific title kept while the item is disabled.
    const std::optional<std::string>& storedTitle() const { return storedTitle_; }

    // Sets the enabled state, choosing the title as described above. The responder asked is the
    // one that would receive the item's action now (Application::targetForAction from the item's
    // target); without an application the item behaves as for a responder without the interface.
    void setEnabled(bool enabled) override;

protected:
    ~KXMenuItem() override = default;

private:
    std::optional<std::string> storedTitle_;
};

// "KXCopyMenuTitle", "KXPasteMenuTitle", "KXCutMenuTitle" and "KXDeleteMenuTitle" of "Editor".
#define KX_EDIT_MENU_ITEM_CLASS(Type)                                                                                  \
    class Type : public KXMenuItem {                                                                                   \
        QUOR_OBJECT(Type, KXMenuItem)                                                                                  \
    public:                                                                                                            \
        using KXMenuItem::KXMenuItem;                                                                                  \
        std::string disabledTitle() const override;                                                                    \
                                                                                                                       \
    protected:                                                                                                         \
        ~Type() override = default;                                                                                    \
    };

KX_EDIT_MENU_ITEM_CLASS(KXCopyMenuItem)
KX_EDIT_MENU_ITEM_CLASS(KXPasteMenuItem)
KX_EDIT_MENU_ITEM_CLASS(KXCutMenuItem)
KX_EDIT_MENU_ITEM_CLASS(KXDeleteMenuItem)

#undef KX_EDIT_MENU_ITEM_CLASS
