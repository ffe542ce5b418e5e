// The document's windows: its window controllers and the card view and player view they hold.
#include "deckcore/app/KXApplicationController.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/player/KXMainWindowController.h"
#include "deckcore/player/KXPlayerWindowController.h"

namespace {

// The window controller a new document takes over while the application controller reuses
// the window of another document, else null.
KXMainWindowController* sharedMainWindowController()
{
    KXApplicationController* controller = KXApplicationController::shared();
    return controller ? controller->sharedMainWindowController() : nullptr;
}

} // namespace

void KXDocument::makeWindowControllers()
{
    loadPrintInfo();
    (void)stack();
    plat::Ref<KXMainWindowController> controller(sharedMainWindowController());
    if (!controller)
        if (const plat::Class* cls = mainWindowControllerClass())
            controller = plat::objectCast<KXMainWindowController>(cls->make().get());
    if (!controller) return;
    setMainWindowController(controller.get());
    addWindowController(controller.get());
}

void KXDocument::createWindowControllers()
{
    KXMainWindowController* controller = sharedMainWindowController();
    if (!controller) return;
    setMainWindowController(controller);
    addWindowController(controller);
}

void KXDocument::cleanupWindowControllers()
{
    KXMainWindowController* shared = sharedMainWindowController();
    if (shared && shared == mainWindowController()) removeWindowController(shared);
}

void KXDocument::removeWindowControllers()
{
    cleanupWindowControllers();
    const auto controllers = windowControllers();
    for (const auto& controller : controllers) removeWindowController(controller.get());
}

void KXDocument::loadWindows()
{
    const auto controllers = windowControllers();
    for (const auto& controller : controllers) (void)controller->window();
}

void KXDocument::showWindows()
{
    if (KXMainWindowController* controller = currentWindowController()) controller->showWindow(this);
}

KXCardView* KXDocument::cardView() const
{
    KXMainWindowController* controller = mainWindowController();
    return controller ? controller->cardView() : nullptr;
}

KXCardView* KXDocument::playerCardView()
{
    if (KXCardView* view = cardView()) return view;
    // No window shows the document: a card view of its own stands for the player's, so that
    // navigation and actions run over it.
    if (!playerCardView_) {
        playerCardView_ = KXCardView::create({ 0, 0, 640, 480 });
        playerCardView_->setCard(currentCard());
    }
    return playerCardView_.get();
}

KXPlayerView* KXDocument::playerView() const
{
    auto* controller = plat::objectCast<KXPlayerWindowController>(mainWindowController());
    return controller ? controller->playerView() : nullptr;
}

plat::Window* KXDocument::playerWindow() const
{
    auto* controller = plat::objectCast<KXPlayerWindowController>(mainWindowController());
    return controller && controller->isWindowLoaded() ? controller->window() : nullptr;
}

void KXDocument::setPrintInfo(const plat::Dictionary& settings)
{
    setPrintSettings(settings);
    updateChangeCount(ChangeDone);
}
