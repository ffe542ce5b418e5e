/*
 * Adds the key during static initialization; the lambda returns a value only so that a constant
 * can hold it.
 */
#include "deckcore/util/interface/NSMenuItem+SelectedTag.h"

namespace {

[[maybe_unused]] const bool registered = [] {
    plat::Class::extend(plat::MenuItem::classObject(), [](plat::Class& c) {
        c.key<plat::MenuItem>("selectedTag", [](const plat::MenuItem& item) { return selectedTag(item); });
    });
    return true;
}();

} // namespace
