/*
 * Loads a toolbar description by name and answers the toolbar's questions from the loaded values.
 * The first request settles the name, stores the description's entries one by one and only then
 * makes the controller the delegate, so the arrays are filled before the toolbar asks for them. If
 * the window's autosave name is to serve as the identifier, the window must be set before that
 * request.
 */
#include "deckcore/util/interface/EXToolbarController.h"

#include "deckcore/util/interface/NSToolbar+EXToolbar.h"
#include "platform/runtime/Exception.h"
#include "platform/ui/Window.h"

QUOR_DEFINE_CLASS(EXToolbarController, "EXToolbarController")

namespace {

std::vector<std::string> stringsOf(const plat::Value& array)
{
    std::vector<std::string> list;
    if (!array.isArray()) return list;
    for (const plat::Value& each : array.asArray())
        if (each.isString()) list.push_back(each.asString());
    return list;
}

std::string frameAutosaveName(plat::Window* window)
{
    if (!window) return {};
    try {
        const plat::Value name = window->valueForKey("frameAutosaveName");
        return name.isString() ? name.asString() : std::string();
    } catch (const plat::Exception&) {
        // A window that throws for this key counts as one without a name.
        return {};
    }
}

} // namespace

EXToolbarController::EXToolbarController(std::string identifier)
    : identifier_(std::move(identifier))
{
}

EXToolbarController::~EXToolbarController()
{
    // Others may still hold the toolbar, which must not keep a pointer to a destroyed delegate. A
    // delegate set by someone else in the meantime stays.
    if (toolbar_ && toolbar_->delegate() == this) toolbar_->setDelegate(nullptr);
}

const std::string& EXToolbarController::toolbarIdentifier()
{
    // An empty outcome is not final: the sources are tried again on the next call, so a window set
    // later can still supply the name.
    if (identifier_.empty()) identifier_ = initialToolbarIdentifier();
    if (identifier_.empty()) identifier_ = frameAutosaveName(window_);
    return identifier_;
}

void EXToolbarController::setIdentifier(const std::string& identifier)
{
    // A toolbar already loaded stays as it is; the new name matters only to a later load.
    if (identifier != identifier_) identifier_ = identifier;
}

void EXToolbarController::loadDescriptionValue(const std::string& key, const plat::Value& value)
{
    // Entries arrive in the dictionary's order, so no branch may depend on another having run
    // before it.
    if (key == "toolbar" && value.isDictionary())
        toolbar_ = extraToolbarWithDictionary(value, toolbarIdentifier());
    else if (key == "toolbarItemDescriptions" && value.isDictionary())
        itemDescriptions_ = value;
    else if (key == "allowedItemIdentifiers")
        allowed_ = stringsOf(value);
    else if (key == "defaultItemIdentifiers")
        defaults_ = stringsOf(value);
    else if (key == "selectableItemIdentifiers")
        selectable_ = stringsOf(value);
    else if (key == "stringsTable" && value.isString())
        stringsTable_ = value.asString();
}

plat::Toolbar* EXToolbarController::toolbar()
{
    // The flag is set before the load starts, so a nested request returns here, possibly with
    // null, instead of loading again.
    if (toolbar_ || loaded_) return toolbar_.get();
    // Keeps the controller alive through the load, in case a call below releases the last other
    // reference.
    plat::Ref<EXToolbarController> keep(this);
    loaded_ = true;
    if (std::optional<plat::Dictionary> description = extraToolbarConfigurationNamed(toolbarIdentifier())) {
        for (const auto& [key, value] : *description) loadDescriptionValue(key, value);
        // Setting the delegate fills the toolbar with the default items, which asks the controller.
        if (toolbar_) toolbar_->setDelegate(this);
    }
    // A failed load is tried again on the next request.
    loaded_ = toolbar_ != nullptr;
    return toolbar_.get();
}

void EXToolbarController::setupToolbar()
{
    if (!window_) return;
    if (plat::Toolbar* own = toolbar()) own->attachToWindow(window_);
}

std::vector<std::string> EXToolbarController::toolbarDefaultItemIdentifiers(plat::Toolbar* toolbar)
{
    // Without the null test, a null argument would equal a toolbar_ that is not loaded yet.
    return toolbar && toolbar == toolbar_.get() ? defaults_ : std::vector<std::string>();
}

std::vector<std::string> EXToolbarController::toolbarAllowedItemIdentifiers(plat::Toolbar* toolbar)
{
    return toolbar && toolbar == toolbar_.get() ? allowed_ : std::vector<std::string>();
}

std::vector<std::string> EXToolbarController::toolbarSelectableItemIdentifiers(plat::Toolbar* toolbar)
{
    return toolbar && toolbar == toolbar_.get() ? selectable_ : std::vector<std::string>();
}
