// The standalone player's application controller: it opens the stack its bundle carries (the
// first entry with the extension "stack" of "Contents/Stack", by name) when launched without a
// file, plays it, and quits when its last window closes. Documents never check their format
// versions here, new and open commands are refused, and stacks save in place.
//
// A launch that opens no stack says why and quits with status 1: a player whose stack is missing
// or damaged must not look like one that played and was closed.
#pragma once

#include "deckcore/app/KXApplicationController.h"

#include <memory>
#include <string>

struct QFInfo;
namespace plat {
class ApplicationActionsService;
}

// The folder of the program bundle that holds the stack to play.
inline constexpr const char* KXStackTakeawayStackFolder = "Contents/Stack";

class KXStackTakeawayController : public KXApplicationController {
    QUOR_OBJECT(KXStackTakeawayController, KXApplicationController)
public:
    // Declares "stack" files as "KXDocumentType", read as player documents.
    KXStackTakeawayController();

    bool isStackTakeawayController() const override { return true; }
    bool ignoreVersioning() const override { return true; }
    bool allowNewDocument() const override { return false; }
    bool allowOpenDocument() const override { return false; }
    std::optional<std::string> productName() const override { return std::nullopt; }
    bool shouldCopyHomeStackFile() const { return false; }
    bool applicationShouldTerminateAfterLastWindowClosed() override { return true; }
    const plat::Class* documentClassForType(const std::string& type) const override;

    // The stack of the bundle's stack folder: its entries sorted by the bytes of their names, no
    // descent, the first whose extension is "stack". Empty when there is none (`error` tells).
    static std::string bundledStackPath(const std::string& bundlePath, plat::Error* error);

    void applicationWillFinishLaunching() override;
    // Opens the bundle's stack and brings the program to the front; when it cannot, presents
    // why and quits with status 1. Always NO: the player never makes an untitled document.
    bool applicationShouldOpenUntitledFile() override;
    // Quits with status 1 when the launch left no document open (the failure was presented);
    // otherwise offers the card navigation to other programs on the session bus, under the
    // bundle's identifier, until quit.
    void applicationDidFinishLaunching() override;
    // Puts QuickTime's Flash preference back when this process changed it.
    void applicationWillTerminate() override;

    // The Go menu's commands, passed to the front document (the documents keep their commands in
    // a table that the search by name does not see); enabled as that document enables them. Back
    // and forward come the same way from other programs (the session bus's card navigation).
    void goToFirstCard(plat::Object* sender);
    void goToPreviousCard(plat::Object* sender);
    void goToNextCard(plat::Object* sender);
    void goToLastCard(plat::Object* sender);
    // The Go menu's Home item: the home stack.
    void goToHome(plat::Object* sender);
    void goBack(plat::Object* sender);
    void goForward(plat::Object* sender);
    bool validateUserInterfaceItem(const plat::Sel& action) override;

    // The preference handle that main received when it changed the preference (kept until quit).
    static void setQuickTimeFlashHandle(QFInfo* handle);
    static QFInfo* quickTimeFlashHandle();

protected:
    ~KXStackTakeawayController() override;

private:
    void quitWithFailure();

    std::unique_ptr<plat::ApplicationActionsService> navigationService_;
};
