// The action a link runs: a go-to-URL action opens a web page in the browser or composes a mail,
// as its URL type says. It holds one inner action of each kind, an open-web-page action (below)
// and a send-mail action (KXSendMailAction.h), made on first request and owned by it; the one the
// type selects is its current action, whose URL, validity, run and web export are the go-to-URL
// action's. Switching the type keeps both, so switching back finds the earlier URL again.
//
// The inner actions work on behalf of the object that carries the go-to-URL action (its undo
// manager, document and card), and their validity is announced again by the go-to-URL action,
// so that whoever observes it sees the inner changes.
//
// While the restriction "KXOpenExternalLinksAndEMailDiasabled" holds (so spelt in stored
// settings), a go-to-URL action opens nothing and only finishes.
//
// Pages and mail open through plat::openURL, which takes web and mail addresses only: a URL comes
// from a stored document. A page that does not open gives the cannot-open alert.
//
// Stored keys: the go-to-URL action "currentAction" (the nested inner action); the open-web-page
// action "URL-EXMultiRepresentations" and "launchInForeground" (a stored action without it
// launches in front, a new one does not). Exchange element "actOpenWebPage" with "url"; web
// dictionary: the current action's ("href" and "inForeground" for a page).
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXURLActionAttributes.h"
#include "deckcore/util/system/KXURL.h"

class KXAttributeNotification;
class KXSendMailAction;

class KXOpenWebPageAction : public KXToDoAction, public KXOpenWebPageActionAttributes {
    QUOR_OBJECT(KXOpenWebPageAction, KXToDoAction)
public:
    KXOpenWebPageAction() = default;

    // Undoable ("Change URL") and announced with the validity; an equal URL changes nothing.
    KXURL* URL() const override { return URL_.get(); }
    void setURL(KXURL* url) override;
    // Whether the browser comes to the front (undoable: "Launch Browser In Foreground").
    bool launchInForeground() const override { return launchInForeground_; }
    void setLaunchInForeground(bool flag) override;

    // The URL's text is not empty.
    bool isValid() const override;
    // Opens the page; without a URL, or when it does not open, the cannot-open alert runs
    // modally. The run ends after that.
    void startInContext(KXActionExecutionContext* context) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // A stored action made from a dictionary without "launchInForeground" launches in front.
    void extraInit() override { launchInForeground_ = true; }
    bool canBeExportedToHTML5DocumentType(const std::string& documentType) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

protected:
    ~KXOpenWebPageAction() override;

private:
    friend struct KXOpenWebPageActionStoring;

    plat::Ref<KXURL> URL_;
    bool launchInForeground_ = false;
};

class KXGoToURLAction : public KXToDoAction, public KXActionOwner, public KXGoToURLActionAttributes {
    QUOR_OBJECT(KXGoToURLAction, KXToDoAction)
public:
    enum : int { WebPageURLType = 0, MailURLType = 1 };

    KXGoToURLAction() = default;

    // A new action for the URL: a mail action for a URL whose text begins with "mailto", a page
    // action otherwise, the URL given to it. Null: a new default (page) action.
    static plat::Ref<KXGoToURLAction> actionWithURL(KXURL* url);

    // The inner action the URL type selects (the page action until another is set).
    KXAction* currentAction() override;
    // Makes `action` current and its owner this action; an action of an inner kind replaces the
    // held inner action of that kind. The same action changes nothing.
    void setCurrentAction(KXAction* action);
    // 1 when the current action is a send-mail action, else 0.
    int URLType() const override;
    // Undoable ("Set URL Type"); selects the send-mail action for 1, the page action for 0; other
    // values and an equal type change nothing.
    void setURLType(int type) override;

    // The inner actions, made on first request.
    KXOpenWebPageAction* openWebPageAction();
    KXSendMailAction* sendMailAction();
    KXOpenWebPageActionAttributes* openWebPageActionAttributes() override;
    KXSendMailActionAttributes* sendMailActionAttributes() override;

    // The object that carries this action.
    plat::Object* quorObjectForAction(KXAction* action) override;

    // The current action's validity.
    bool isValid() const override;
    // Unless links and mail are restricted, starts the current action in the same context; this
    // action finishes after that in any case.
    void startInContext(KXActionExecutionContext* context) override;

    // MARK: Storing, exchange and web export
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    bool supportedInIPad() const override { return true; }
    const char* XMLElementName() const override { return "actOpenWebPage"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    // The "url" attribute selects the URL type ("mailto..." mail, else page) and is given to the
    // current action.
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string& documentType) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

    // Relays an inner action's validity change with this action as object (by name:
    // "KXGoToURLAction_innerValidationStatusChange:").
    void KXGoToURLAction_innerValidationStatusChange(KXAttributeNotification* notification);

protected:
    ~KXGoToURLAction() override;

private:
    friend struct KXGoToURLActionStoring;

    void setURLOfCurrentAction(KXURL* url);
    void replaceCurrentAction(KXAction* action);
    // Holds `action` as the inner action of its kind, observing its validity.
    void holdInnerAction(plat::Ref<KXAction>& slot, KXAction* action);

    plat::Ref<KXAction> currentAction_;
    plat::Ref<KXAction> openWebPageAction_;
    plat::Ref<KXAction> sendMailAction_;
};
