// Other programs move a playing stack to the card at an index through its navigation controller.
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/scripting/KXApplicationNavigation.h"

namespace {

[[maybe_unused]] const bool cardIndexNavigationInstalled = [] {
    KXApplicationNavigation::setCardIndexNavigation(
        [](KXNavigationController* controller, int64_t index) { controller->goToCardAtIndex(index); });
    return true;
}();

} // namespace
