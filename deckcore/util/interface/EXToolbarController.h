// Gives a window the toolbar of a description (NSToolbar+EXToolbar.h) and serves as that
// toolbar's delegate: the description, named by the controller's identifier, is loaded into the
// controller on the first request for the toolbar; its arrays answer the identifier questions and
// its item descriptions make the items (EXToolbarDelegateDefaults). A description that cannot be
// read leaves the controller without a toolbar, and it tries again on the next request.
//
// Subclasses that name their description themselves answer initialToolbarIdentifier.
//
// Main thread only.
#pragma once

#include "deckcore/util/interface/EXToolbarDelegateImplementation.h"
#include "platform/runtime/Value.h"
#include "platform/ui/Toolbar.h"

#include <string>
#include <vector>

namespace plat {
class Window;
} // namespace plat

class EXToolbarController : public plat::Object, public EXToolbarDelegateDefaults {
    QUOR_OBJECT(EXToolbarController, plat::Object)
public:
    explicit EXToolbarController(std::string identifier = {});

    // The window that gets the toolbar (not retained).
    plat::Window* window() const { return window_; }
    void setWindow(plat::Window* window) { window_ = window; }

    // The name of the description: the one given, else the subclass's (initialToolbarIdentifier),
    // else the window's frame autosave name (its key-value "frameAutosaveName"), kept once found.
    const std::string& toolbarIdentifier();
    void setIdentifier(const std::string& identifier);

    // The toolbar, loading the description on first use; null when it cannot be loaded. A request
    // made while the load runs answers what has been loaded so far.
    plat::Toolbar* toolbar();
    // Gives the window the toolbar.
    void setupToolbar();

    // What the description loaded.
    const std::vector<std::string>& allowedItemIdentifiers() const { return allowed_; }
    const std::vector<std::string>& defaultItemIdentifiers() const { return defaults_; }
    const std::vector<std::string>& selectableItemIdentifiers() const { return selectable_; }
    const plat::Value& toolbarItemDescriptions() const { return itemDescriptions_; }
    const std::string& stringsTable() const { return stringsTable_; }

    // The loaded arrays for the controller's own toolbar; nothing for any other.
    std::vector<std::string> toolbarDefaultItemIdentifiers(plat::Toolbar* toolbar) override;
    std::vector<std::string> toolbarAllowedItemIdentifiers(plat::Toolbar* toolbar) override;
    std::vector<std::string> toolbarSelectableItemIdentifiers(plat::Toolbar* toolbar) override;

protected:
    ~EXToolbarController() override;
    // The description's name when none was given; empty for none (the window's name is used).
    virtual std::string initialToolbarIdentifier() const { return {}; }

private:
    // Loads one key of the description; keys of no meaning here are passed over.
    void loadDescriptionValue(const std::string& key, const plat::Value& value);

    plat::Window* window_ = nullptr;
    std::string identifier_;
    bool loaded_ = false;
    plat::Ref<plat::Toolbar> toolbar_;
    std::vector<std::string> allowed_, defaults_, selectable_;
    plat::Value itemDescriptions_;
    std::string stringsTable_;
};
