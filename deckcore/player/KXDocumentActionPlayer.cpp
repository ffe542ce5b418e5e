// What the actions ask of the player that shows their document, installed when the library
// loads: the document's navigation controller, the process's history, the document's window
// and the program's application controller.
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionPlayer.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/player/KXApplicationServices.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXMainWindowController.h"
#include "deckcore/player/KXNavigationController.h"

namespace {

class KXDocumentActionPlayer final : public KXActionPlayer {
public:
    KXActionNavigator* navigatorOfContext(const KXActionExecutionContext* context) override
    {
        KXStackDocument* owner = context->document();
        return owner ? owner->navigationController() : nullptr;
    }

    KXNavigationHistory* navigationHistory() override { return KXHistoryStack::sharedHistoryStack(); }

    bool isSheetRunningForContext(const KXActionExecutionContext* context) override
    {
        KXStackDocument* owner = context->document();
        KXMainWindowController* controller = owner ? owner->mainWindowController() : nullptr;
        return controller && controller->isSheetRunning();
    }

    bool isStackTakeaway() override
    {
        KXApplicationServices* controller = KXApplicationServices::shared();
        return controller && controller->isStackTakeawayController();
    }

    std::optional<std::string> findFile(const std::string& path, const std::string& base) override
    {
        return KXNavigationController::findFile(path, base);
    }
};

[[maybe_unused]] const bool installed = [] {
    static KXDocumentActionPlayer player;
    KXSetActionPlayer(&player);
    return true;
}();

} // namespace
