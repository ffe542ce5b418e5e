// What the actions ask of the player that shows their document, installed when the library
// loads: the document's navigation controller, the process's history, the document's window
// and the program's application controller.
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionPlayer.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/player/KXApplicationServices.h"
#include "deckcore/player/KXHistoryStack.h"
#include "deckcore/player/KXMainWindowController.h"
#include "deckcore/player/KXNavigationController.h"
#include "deckcore/util/errors/KXError.h"

#include <cctype>
#include <filesystem>
#include <sys/stat.h>

namespace {

// Answers the actions' questions by forwarding them to the player's objects. It holds no state, so
// one instance serves every document.
class KXDocumentActionPlayer final : public KXActionPlayer {
public:
    // The context must not be null; one without a document has no navigator.
    KXActionNavigator* navigatorOfContext(const KXActionExecutionContext* context) override
    {
        KXStackDocument* owner = context->document();
        return owner ? owner->navigationController() : nullptr;
    }

    KXNavigationHistory* navigationHistory() override { return KXHistoryStack::sharedHistoryStack(); }

    // Without a document or a main window controller there is no sheet, so the answer is false.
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

    std::string findURLUsingActionURLBaseURL(const std::string& actionURL, const std::string& baseURL) override
    {
        return KXNavigationController::findURLUsingActionURLBaseURL(actionURL, baseURL);
    }

    // A KXDocument is a KXStackDocument, so the conversion needs no check and null stays null.
    KXStackDocument* stackDocumentOfDocument(KXDocument* document) override { return document; }

    // Loads a stack through a temporary document, without a window. Null means it could not be
    // read; cancelled tells a user's cancel from the other failures.
    plat::Ref<KXStack> readStackAtURL(const std::string& url, bool* cancelled) override
    {
        // Cleared before the first return, so that a missing file does not leave the caller's old
        // value standing.
        if (cancelled) *cancelled = false;
        const std::string path = KXPathOfFileURL(url);
        struct stat info { };
        // The check takes directories as well as plain files, so a package passes it.
        if (path.empty() || ::stat(path.c_str(), &info) != 0) return nullptr;
        // Stacks of the older format are read as such; anything else as a stack package.
        std::string extension = std::filesystem::path(path).extension().string();
        // Lower case makes ".STK" count as ".stk". The cast is needed because tolower is undefined
        // for negative char values.
        for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
        const std::string type = extension == ".stk" ? KXNativeDocumentType : KXDocumentType;
        auto document = plat::make<KXDocumentStoring>();
        // Set before the read, which is where alerts could come up.
        document->setSuppressAlerts(true);
        document->setFilePath(path);
        document->setFileType(type);
        plat::Error error;
        if (!document->readFromURL(path, type, &error)) {
            const plat::Value* userCancelled = error.userInfo.find(KXUserCancelledImportKey);
            if (cancelled && userCancelled && userCancelled->asBool()) *cancelled = true;
            return nullptr;
        }
        // The reference returned holds the stack when the local document goes at the end of this
        // method.
        return plat::Ref<KXStack>(document->stack());
    }
};

// Initialising this constant runs the lambda; its value is not needed. The player is a function
// static, so the pointer handed over stays good after the lambda returns.
[[maybe_unused]] const bool installed = [] {
    static KXDocumentActionPlayer player;
    KXSetActionPlayer(&player);
    return true;
}();

} // namespace
