// The two change-card actions that may leave the stack: the open-stack action (another stack at
// its first card, or at the home stack's default card) and the other-card action (a card by UID,
// or by its old-format card id, in this stack or in another). Both accept a stack address that is
// not a file: the stack is downloaded to a temporary copy first, the operation goes to the copy,
// and the copy goes when the action ends. Only http, https and ftp are downloaded; a download
// that cannot start, fails or receives nothing for 60 seconds counts as a stack not found.
//
// A stored file link that no longer names a file is looked for beside the action's document
// (the player's stack search: a stack moved with the stacks it links to is found). A stack still
// not found shows the stack-not-found alert, whose first button offers an open panel: the file
// chosen there becomes the link of the running action and of the stored one, without undo.
//
// Exchange XML: "actAnotherStack" and "actOtherCard" with a "stackURL" child (and, for another
// card, "destinationCardId"). Web export: "goto" names the linked stack's exported file, or
// (another card) the card's index with "type" "KXGoToSpecificCardAction".
//
// Main thread only (the download's worker reports on the main run loop).
#pragma once

#include "deckcore/actions/KXChangeCardAction.h"
#include "deckcore/model/KXUserObjectInterfaces.h"

#include <functional>
#include <memory>
#include <string>

class KXStack;
class KXURL;
class KXUID;
namespace plat {
class OpenPanel;
}

// A remote stack downloaded to a new temporary file ("<uuid>.stack" in the process's temporary
// folder, registered with the temporary-files manager). The owner hears the end once, on the
// main run loop, whatever it was; `cleanup` gives the file back (the manager removes it).
class KXStackLinkDownload : public plat::Object {
    QUOR_OBJECT(KXStackLinkDownload, plat::Object)
public:
    // A download that receives nothing for this long fails.
    static constexpr double StallSeconds = 60;

    using Ended = std::function<void(KXStackLinkDownload*)>;
    // Started; null when it cannot start (an address not loadable, no temporary folder), and
    // then `ended` is never called.
    static plat::Ref<KXStackLinkDownload> startedDownload(const std::string& url, Ended ended);
    KXStackLinkDownload();

    bool isFinished() const;
    // The copy once every byte arrived (empty before, and after a failure or cleanup).
    std::string temporaryPath() const;
    // Stops the transfer; the owner hears nothing more.
    void cancel();
    // Cancels and gives the temporary file back.
    void cleanup();

    struct State;

protected:
    ~KXStackLinkDownload() override;

private:
    std::unique_ptr<State> state_;
};

// What both actions share: the stored URL, the copy downloaded from it, the stack-not-found
// alert, and the start's steps around the download.
class KXStackLinkSupport {
public:
    explicit KXStackLinkSupport(KXChangeCardAction* action)
        : action_(action)
    {
    }
    // The stored URL when it names an existing file; else the downloaded copy when it exists;
    // else, for a file link, the file the player's stack search finds beside the action's
    // document; else the stored URL itself. Null when nothing is stored.
    plat::Ref<KXURL> effectiveURL() const;
    // The folder of the action's document as a file URL (empty for a document never saved).
    std::string baseURL() const;
    std::string temporaryCopyPath() const;
    // "OtherStackMissingAlertMessage" with the effective URL's file name, made once.
    KXAlert* stackNotFoundAlert();
    // The stored URL's ".stk" path moved to an existing ".stack" file of the same name, or null.
    plat::Ref<KXURL> updatedURL() const;
    // Starts downloading a remote effective URL; `then` runs when it ended (or at once when there
    // is nothing to download). False when a download is already under way.
    void downloadIfNeededThen(KXAction* action, std::function<void()> then);
    // The stack is there to be opened: no URL (the current stack) or an existing file. Otherwise
    // the stack-not-found alert is shown: its first button asks the user to locate the stack,
    // the other ends the action.
    bool checkStackOrShowAlert(KXActionExecutionContext* context);
    // The open panel for the stack's file; cancelled, the action ends. A chosen file becomes the
    // link of the running action and of the stored action of its object (same kind, first
    // event), without undo, and the action starts again from there (`restart`).
    void askUserToLocateTheStackInContext(KXActionExecutionContext* context);
    void openPanelDidEnd(plat::OpenPanel* panel, int returnCode, KXActionExecutionContext* context);
    // The exchange XML's "stackURL" child: the effective URL's text.
    void addStackURLElement(KXXMLElement& element) const;
    // The URL of the first "stackURL" child, when it is a file URL.
    static plat::Ref<KXURL> importedStackURL(const KXXMLElement& element);
    // Gives the downloaded copy back.
    void cleanupDownloadedFile();
    // The open-stack action's link goes to a stack of the older format: the file type at the
    // path (its extension here, files having no type codes) is none, "stk" or the old types.
    bool hasLinkToOldFormatStack() const;
    // Whether `url` names a stack that a request shows to be there (an address answered with a
    // body named as the address's file); false without a URL or for a missing file.
    static bool isReachableStackURL(KXURL* url);

    KXChangeCardAction* action_;
    plat::Ref<KXURL> URL_;
    plat::Ref<KXStackLinkDownload> download_;
    plat::Ref<KXAlert> stackNotFoundAlert_;
    // The link set on the action (undoable or not, as the caller decided), and the start after
    // the stack was located: each kind's own.
    std::function<void(KXURL*)> setURL;
    std::function<void(KXActionExecutionContext*)> restart;
};

class KXOpenStackAction : public KXChangeCardAction {
    QUOR_OBJECT(KXOpenStackAction, KXChangeCardAction)
public:
    KXOpenStackAction();

    // The effective URL (see KXStackLinkSupport).
    plat::Ref<KXURL> URL() const { return link_.effectiveURL(); }
    KXURL* storedURL() const { return link_.URL_.get(); }
    // Undoable (no action name); equal URLs change nothing.
    void setURL(KXURL* url);
    // A stored ".stk" path next to an existing ".stack" file of the same name moves to that file.
    void updateURL();
    void validateURL();
    KXAlert* stackNotFoundAlert() { return link_.stackNotFoundAlert(); }

    bool isAbleToStartInInvalidState() const override { return true; }
    // Links to stacks of the older format neither play on the web nor in the standalone player.
    bool hasLinkToOFFStack() const { return link_.URL_ && link_.hasLinkToOldFormatStack(); }
    bool supportedInWebPlayer() const override { return !hasLinkToOFFStack(); }
    bool supportedInStackTakeaway() const override { return !hasLinkToOFFStack(); }
    bool isValid() const override;
    void startInContext(KXActionExecutionContext* context) override;
    // The copy goes with the end of the action.
    void finish() override;
    // The home stack opens at the card it opens at; any other stack at its first card.
    plat::Ref<KXNavigationOperation> createNavigationOperation() override;

    // The temporary copy being used (empty when none).
    std::string temporaryCopyPath() const { return link_.temporaryCopyPath(); }

    const char* XMLElementName() const override { return "actAnotherStack"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    bool supportedInIPad() const override { return true; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXOpenStackAction() override;

private:
    void continueStartInContext(KXActionExecutionContext* context);
    // The start after the user located the stack: the change-card start without the checks.
    void openStackFromNewLocationWithContext(KXActionExecutionContext* context);

    KXStackLinkSupport link_;
};

class KXOtherCardAction : public KXChangeCardAction, public KXActionCopySupport {
    QUOR_OBJECT(KXOtherCardAction, KXChangeCardAction)
public:
    static constexpr int32_t NoCardId = 2147483647;
    KXOtherCardAction();

    plat::Ref<KXURL> URL() const { return link_.effectiveURL(); }
    KXURL* storedURL() const { return link_.URL_.get(); }
    void setURL(KXURL* url);
    void updateURL();
    KXUID* destinationCardUID() const { return destinationCardUID_.get(); }
    // Undoable ("Set Destination Card"); the same UID changes nothing.
    void setDestinationCardUID(KXUID* uid);
    int32_t cardIdOldFileFormat() const { return cardIdOldFileFormat_; }
    void setCardIdOldFileFormat(int32_t id) { cardIdOldFileFormat_ = id; }
    KXAlert* stackNotFoundAlert() { return link_.stackNotFoundAlert(); }
    // A copy of the action keeps naming the same card when objects are copied with new UIDs.
    std::vector<plat::Ref<KXUID>> unrefreshingUIDs() override;
    // A URL is stored with an old card id.
    bool hasLinkToOFFStack() const;
    bool supportedInWebPlayer() const override { return !hasLinkToOFFStack(); }
    bool supportedInStackTakeaway() const override { return !hasLinkToOFFStack(); }

    // The destination card is in the action's document's stack, or a URL is stored.
    bool canGoToQuorDestinationCard() override;
    bool canRunInContext(KXActionExecutionContext* context) override;
    bool isValid() const override;
    void startInContext(KXActionExecutionContext* context) override;
    void finish() override;
    // Null when neither a usable UID nor an old card id says where to go: the action then ends
    // without navigating.
    plat::Ref<KXNavigationOperation> createNavigationOperation() override;

    std::string temporaryCopyPath() const { return link_.temporaryCopyPath(); }

    const char* XMLElementName() const override { return "actOtherCard"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    // "goto" the card's index and "type" "KXGoToSpecificCardAction", with "destinationStack" for a
    // card of another stack.
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    // The stack the action leads to, for the export: the exported document's own when the link
    // names none or names it, else the linked stack read without alerts (null when unreadable; a
    // reading the user cancelled ends the export).
    plat::Ref<KXStack> destinationStackForContext(plat::Object* context);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // Older documents stored the card id as "_cardIdOldFileFormat".
    bool setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key) override;

protected:
    ~KXOtherCardAction() override;

private:
    void continueStartInContext(KXActionExecutionContext* context);
    bool canGoToDestinationCardInStack() const;

    KXStackLinkSupport link_;
    plat::Ref<KXUID> destinationCardUID_;
    int32_t cardIdOldFileFormat_ = NoCardId;
};
