/*
 * Builds toolbars from named descriptions and fills in their items. A description is read once and
 * kept in a cache behind a lock; extraToolbarNamed makes the toolbar from its "toolbar" entry, and
 * extraSetupToolbarItem later finds a description again by the toolbar's identifier to learn which
 * strings table to use. Texts, views, targets and menu forms come either from the item's
 * description or, by key or selector, from the toolbar's delegate. A separate registry maps class
 * names to the functions that make items.
 */
#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "deckcore/util/interface/KXCustomValidationToolbarItem.h"
#include "deckcore/util/interface/NSMenu+EXMenu.h"
#include "deckcore/util/interface/NSToolbar+EXToolbar.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/ImageRep.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Exception.h"
#include "platform/ui/Application.h"
#include "platform/ui/Menu.h"

#include <cctype>
#include <map>
#include <mutex>
#include <unordered_map>

namespace {

// MARK: The description cache

std::mutex& cacheLock()
{
    static std::mutex lock;
    return lock;
}

// Access only with cacheLock() held. The map is allocated once and never freed, so no static
// destructor can take it away from code that still runs at exit.
std::map<std::string, plat::Dictionary>& cache()
{
    static auto* descriptions = new std::map<std::string, plat::Dictionary>();
    return *descriptions;
}

// MARK: Mode texts

const std::unordered_map<std::string, int>& displayModes()
{
    static const auto* table = new std::unordered_map<std::string, int> {
        { "NSToolbarDisplayModeDefault", plat::ToolbarDisplayModeDefault },
        { "NSToolbarDisplayModeIconAndLabel", plat::ToolbarDisplayModeIconAndLabel },
        { "NSToolbarDisplayModeIconOnly", plat::ToolbarDisplayModeIconOnly },
        { "NSToolbarDisplayModeLabelOnly", plat::ToolbarDisplayModeLabelOnly },
        { "0", 0 },
        { "1", 1 },
        { "2", 2 },
        { "3", 3 },
    };
    return *table;
}

const std::unordered_map<std::string, int>& sizeModes()
{
    static const auto* table = new std::unordered_map<std::string, int> {
        { "NSToolbarSizeModeDefault", plat::ToolbarSizeModeDefault },
        { "NSToolbarSizeModeRegular", plat::ToolbarSizeModeRegular },
        { "NSToolbarSizeModeSmall", plat::ToolbarSizeModeSmall },
        { "0", 0 },
        { "1", 1 },
        { "2", 2 },
    };
    return *table;
}

// Matches the whole text, case included, and answers 0 for anything else. The text "3" gives 3
// from the display modes but 0 from the size modes, whose table ends at "2".
int modeFromTable(const std::unordered_map<std::string, int>& table, const std::string& text)
{
    auto found = table.find(text);
    return found == table.end() ? 0 : found->second;
}

// MARK: Item classes

using ItemFactory = std::function<plat::Ref<plat::ToolbarItem>(const std::string&)>;

// The registry behind EXMakeToolbarItem, starting with two classes; EXRegisterToolbarItemClass
// adds to it or replaces entries.
std::map<std::string, ItemFactory>& itemClasses()
{
    static auto* classes = new std::map<std::string, ItemFactory> {
        { "NSToolbarItem", [](const std::string& identifier) { return plat::make<plat::ToolbarItem>(identifier); } },
        { "KXCustomValidationToolbarItem",
            [](const std::string& identifier) {
                return plat::Ref<plat::ToolbarItem>(plat::make<KXCustomValidationToolbarItem>(identifier));
            } },
    };
    return *classes;
}

// MARK: Setting an item up

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    // The casts matter: tolower is undefined for the negative values a plain char can hold.
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both texts must end together. "NSApplication" against "NSApp" leaves the loop at i = 5 with
    // b used up but a.size() at 13, so they differ.
    return i == a.size() && !b[i];
}

// The delegate's value for `key`; null when it has none or does not answer the key.
plat::Value delegateValueForKey(plat::Object* delegate, const std::string& key)
{
    if (!delegate || key.empty()) return {};
    try {
        return delegate->valueForKey(key);
    } catch (const plat::Exception&) {
        // A key the delegate does not know raises; here that counts as having no value, so one bad
        // name in a description does not stop the item's setup.
        return {};
    }
}

// A limit of the custom view: the whole number under `key`, else `fallback`.
double limit(const plat::Value& info, const char* key, double fallback)
{
    const plat::Value& value = info[key];
    return value.isNumber() ? double(value.asInt()) : fallback;
}

// A text names a key of the delegate whose value is the view; a dictionary names a one-argument
// accessor of the delegate. Whatever does not fit, or raises a platform exception, gives null, and
// the item then keeps the view it had.
plat::Ref<plat::View> customView(plat::Object* delegate, const plat::Value& description)
{
    if (description.isString())
        return plat::Ref<plat::View>(delegateValueForKey(delegate, description.asString()).asObject<plat::View>());
    if (!description.isDictionary() || !delegate) return {};
    const plat::Value& selectorName = description["customViewAccessSelector"];
    if (!selectorName.isString() || selectorName.asString().empty()) return {};
    const plat::Sel selector(selectorName.asString());
    // An operation of one argument that the delegate has: the description names the delegate's own
    // accessor, nothing else.
    if (selector.argumentCount() != 1 || !delegate->respondsToSelector(selector)) return {};
    try {
        // The accessor receives the whole "customView" dictionary, so it can read further entries
        // of its own from it.
        return plat::Ref<plat::View>(delegate->perform(selector, description).asObject<plat::View>());
    } catch (const plat::Exception&) {
        return {};
    }
}

void setUpCustomView(plat::Object* delegate, plat::ToolbarItem& item, const plat::Value& description)
{
    plat::Ref<plat::View> view = customView(delegate, description);
    if (!view) return;
    // Measured before the item takes the view, so the fallback limits are the size the view came
    // with. For a 200 by 30 view whose description holds only "minWidth" 120, the minimum is 120
    // by 30 and the maximum 200 by 30.
    const plat::Size frame = view->frame().size;
    item.setView(view.get());
    item.setMinSize({ limit(description, "minWidth", frame.width), limit(description, "minHeight", frame.height) });
    item.setMaxSize({ limit(description, "maxWidth", frame.width), limit(description, "maxHeight", frame.height) });
}

plat::Ref<plat::MenuItem> menuForm(plat::Object* delegate, const plat::Value& description)
{
    if (description.isDictionary()) return newExtraMenuItemWithDictionary(description);
    if (description.isString())
        return plat::Ref<plat::MenuItem>(
            delegateValueForKey(delegate, description.asString()).asObject<plat::MenuItem>());
    return {};
}

} // namespace

// Answers by value, so the result stays usable after the cache is cleared. A name without a
// description is not remembered: the next call looks for it again.
std::optional<plat::Dictionary> extraToolbarConfigurationNamed(const std::string& name)
{
    {
        std::lock_guard lock(cacheLock());
        auto found = cache().find(name);
        if (found != cache().end()) return found->second;
    }
    // Read without the lock, whose first scope has ended; std::mutex is not recursive, so the
    // second guard needs that too. Two threads may both read the same name; emplace then keeps the
    // first entry and both get that one.
    std::optional<plat::Dictionary> description = extraDictionaryNamed(name);
    if (!description) return std::nullopt;
    std::lock_guard lock(cacheLock());
    return cache().emplace(name, std::move(*description)).first->second;
}

// Later lookups read their descriptions afresh; toolbars already made keep their settings.
void extraForgetToolbarConfigurations()
{
    std::lock_guard lock(cacheLock());
    cache().clear();
}

// The description's own non-empty "identifier" wins over the argument. A value that is no
// dictionary still gives a toolbar, with nothing set on it.
plat::Ref<plat::Toolbar> extraToolbarWithDictionary(const plat::Value& stored, const std::string& identifier)
{
    const plat::Value& own = stored["identifier"];
    auto toolbar = plat::make<plat::Toolbar>(own.isString() && !own.asString().empty() ? own.asString() : identifier);
    if (!stored.isDictionary()) return toolbar;
    // Entries apply in the dictionary's order, so when both "displayMode" and
    // "displayModeAsString" are present the one visited later wins. An entry of the wrong kind is
    // skipped: the text "2" counts under "displayModeAsString" but not under "displayMode".
    for (const auto& [key, value] : stored.asDictionary()) {
        if (key == "displayMode" && value.isNumber())
            toolbar->setDisplayMode(int(value.asInt()));
        else if (key == "sizeMode" && value.isNumber())
            toolbar->setSizeMode(int(value.asInt()));
        else if (key == "displayModeAsString" && value.isString())
            setDisplayModeAsString(*toolbar, value.asString());
        else if (key == "sizeModeAsString" && value.isString())
            setSizeModeAsString(*toolbar, value.asString());
        else if (key == "allowsUserCustomization" && (value.isBool() || value.isNumber()))
            toolbar->setAllowsUserCustomization(value.asBool());
        else if (key == "autosavesConfiguration" && (value.isBool() || value.isNumber()))
            toolbar->setAutosavesConfiguration(value.asBool());
        else if (key == "visible" && (value.isBool() || value.isNumber()))
            toolbar->setVisible(value.asBool());
    }
    return toolbar;
}

plat::Ref<plat::Toolbar> extraToolbarNamed(const std::string& name, plat::ToolbarDelegate* delegate)
{
    std::optional<plat::Dictionary> description = extraToolbarConfigurationNamed(name);
    if (!description) return {};
    plat::Ref<plat::Toolbar> toolbar = extraToolbarWithDictionary((*description)["toolbar"], name);
    // Set last, so the delegate is not yet attached while the description's settings are applied.
    toolbar->setDelegate(delegate);
    return toolbar;
}

bool extraIsStandardToolbarItemIdentifier(const std::string& identifier)
{
    return plat::ToolbarItem::isStandardItemIdentifier(identifier);
}

int EXToolbar_displayModeFromString(const std::string& text) { return modeFromTable(displayModes(), text); }
int EXToolbar_sizeModeFromString(const std::string& text) { return modeFromTable(sizeModes(), text); }

// A text the table lacks sets mode 0; it does not leave the current mode in place.
void setDisplayModeAsString(plat::Toolbar& toolbar, const std::string& text)
{
    toolbar.setDisplayMode(EXToolbar_displayModeFromString(text));
}

void setSizeModeAsString(plat::Toolbar& toolbar, const std::string& text)
{
    toolbar.setSizeMode(EXToolbar_sizeModeFromString(text));
}

// The order of the steps counts: the palette label falls back on the label, and the menu form on
// the label and the action, so those must be set first.
void extraSetupToolbarItem(
    plat::Toolbar* toolbar, plat::ToolbarItem& item, const plat::Value& itemInfo, bool willBeInserted)
{
    if (!itemInfo.isDictionary()) return;
    // Keeps the item alive throughout, since the delegate's accessors called below may drop other
    // references to it.
    plat::Ref<plat::ToolbarItem> keep(&item);
    // A delegate that is no plat::Object becomes null here; every view, target or menu form that
    // would be asked of it is then left out.
    plat::Object* delegate = toolbar ? dynamic_cast<plat::Object*>(toolbar->delegate()) : nullptr;
    std::string table;
    if (toolbar) {
        // Looked up by the toolbar's identifier, which differs from the description's name when
        // the "toolbar" entry carries an "identifier" of its own.
        if (auto description = extraToolbarConfigurationNamed(toolbar->identifier())) {
            const plat::Value& name = (*description)["stringsTable"];
            if (name.isString()) table = name.asString();
        }
    }
    plat::Bundle* bundle = plat::Bundle::mainBundle();
    auto localized = [&](const plat::Value& key) {
        return bundle && key.isString() ? bundle->localizedStringForKey(key.asString(), {}, table)
            : key.isString()            ? key.asString()
                                        : std::string();
    };
    // Standard items get no custom view and keep their own labels unless the description gives
    // some; other items without a "label" use their identifier as the key to localize.
    const bool standard = item.isStandardItem();

    // 1. The custom view.
    if (!standard && itemInfo.asDictionary().contains("customView"))
        setUpCustomView(delegate, item, itemInfo["customView"]);

    // 2, 3. Label and palette label.
    if (itemInfo["label"].isString())
        item.setLabel(localized(itemInfo["label"]));
    else if (!standard)
        item.setLabel(localized(plat::Value(item.itemIdentifier())));
    // The fallback copies the finished label, so it is not localized a second time.
    if (itemInfo["paletteLabel"].isString())
        item.setPaletteLabel(localized(itemInfo["paletteLabel"]));
    else if (!standard)
        item.setPaletteLabel(item.label());

    // 4. The image, each representation at its pixel size.
    if (itemInfo["imageName"].isString()) {
        if (plat::Ref<plat::PlatformImage> image = plat::PlatformImage::imageNamed(itemInfo["imageName"].asString())) {
            // A representation of 64 by 64 pixels declared as 32 by 32 is set to 64 by 64. An
            // image that is not found leaves the item's image alone.
            for (const plat::Ref<plat::ImageRep>& rep : image->representations())
                rep->setSize({ double(rep->pixelsWide()), double(rep->pixelsHigh()) });
            item.setImage(image.get());
        }
    }

    if (!willBeInserted) return;
    // 5. What only an item of the toolbar itself gets.
    if (itemInfo["toolTip"].isString()) item.setToolTip(localized(itemInfo["toolTip"]));
    if (itemInfo["action"].isString() && !itemInfo["action"].asString().empty())
        item.setAction(plat::Sel(itemInfo["action"].asString()));
    if (itemInfo["tag"].isNumber()) item.setTag(int(itemInfo["tag"].asInt()));
    // The two reserved words, in any case, are tried before the delegate's keys, so a delegate key
    // spelled like one of them is not reached. "firstResponder" clears the target, while a key
    // without an object leaves it unchanged.
    if (itemInfo["target"].isString()) {
        const std::string& target = itemInfo["target"].asString();
        if (equalsIgnoringCase(target, "NSApp"))
            item.setTarget(plat::Application::shared());
        else if (equalsIgnoringCase(target, "firstResponder"))
            item.setTarget(nullptr);
        else if (plat::Object* answer = delegateValueForKey(delegate, target).asObject())
            item.setTarget(answer);
    }
    if (itemInfo.asDictionary().contains("menuRepresentation")) {
        // Only gaps are filled: a title or action the menu item already has stays. When the form
        // was named by a text, this changes the very object the delegate answered.
        if (plat::Ref<plat::MenuItem> menuItem = menuForm(delegate, itemInfo["menuRepresentation"])) {
            if (menuItem->title().empty()) menuItem->setTitle(item.label());
            if (menuItem->action().isNull()) menuItem->setAction(item.action());
            item.setMenuFormRepresentation(menuItem.get());
        }
    }
}

// Registering a name again replaces its function, the built-in names included. An empty function
// is turned away because calling it later would throw.
void EXRegisterToolbarItemClass(
    const std::string& className, std::function<plat::Ref<plat::ToolbarItem>(const std::string&)> make)
{
    if (className.empty() || !make) return;
    itemClasses()[className] = std::move(make);
}

plat::Ref<plat::ToolbarItem> EXMakeToolbarItem(const std::string& className, const std::string& identifier)
{
    auto found = itemClasses().find(className);
    // A maker that answers null is treated like an unknown class: both fall through to the default
    // item below, so the caller gets an item either way.
    if (found != itemClasses().end())
        if (plat::Ref<plat::ToolbarItem> item = found->second(identifier)) return item;
    return plat::make<KXCustomValidationToolbarItem>(identifier);
}
