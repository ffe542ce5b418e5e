// What the exchange XML of card objects asks of the system controls: the title of objects that
// have one, and the enabled flag. Installed in the model's exchange hooks when the library loads.
#include "deckcore/controls/KXSystemControlAttributes.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectExchange.h"

namespace {

[[maybe_unused]] const bool installed = [] {
    KXUserObjectExchangeHooks& hooks = KXSharedUserObjectExchangeHooks();
    hooks.title = [](KXUserObject* object) -> std::optional<std::string> {
        if (auto* title = plat::query<KXTitleAttributes>(object)) return title->title();
        return std::nullopt;
    };
    hooks.setTitle = [](KXUserObject* object, const std::string& text) {
        auto* title = plat::query<KXTitleMutableAttributes>(object);
        if (title) title->setTitle(text);
        return title != nullptr;
    };
    hooks.enabled = [](KXUserObject* object) -> std::optional<bool> {
        if (auto* enabled = plat::query<KXSystemEnabledAttribute>(object)) return enabled->isEnabled();
        return std::nullopt;
    };
    // Image views here; buttons add theirs in front of this one.
    static bool (*const previous)(KXUserObject*, bool) = hooks.setEnabled;
    hooks.setEnabled = [](KXUserObject* object, bool flag) {
        if (auto* view = plat::query<KXSystemImageViewAttributes>(object)) {
            view->setEnabled(flag);
            return true;
        }
        return previous ? previous(object, flag) : false;
    };
    return true;
}();

} // namespace
