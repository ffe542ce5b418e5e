// The action a hypertext link runs to open a web page or compose a mail: a go-to-URL action
// holds the concrete action that opens its URL (`currentAction`, made on first use as an
// open-web-page action owned by it) and runs it.
//
// These two kinds open addresses and nothing else yet: the send-mail half of a go-to-URL action,
// the foreground setting and the web export of the library's versions are not built. What a
// stored action holds beside its URL is kept as read and written back.
//
// Opening goes through plat::openURL, which refuses every address but web and mail ones: the URL
// comes from a stored document, as every stored link's does.
//
// Stored keys: "currentAction" (the nested action) and "url" (the open-web-page action's URL).
#pragma once

#include "deckcore/actions/KXAction.h"

class KXURL;

class KXOpenWebPageAction : public KXToDoAction {
    QUOR_OBJECT(KXOpenWebPageAction, KXToDoAction)
public:
    KXOpenWebPageAction() = default;

    KXURL* URL() const { return URL_.get(); }
    void setURL(KXURL* url);
    // An address is set.
    bool isValid() const override;
    // Opens the address (a refused or failing one opens nothing) and finishes at once.
    void startInContext(KXActionExecutionContext* context) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // The events and "url"; other stored keys are kept as read (see KXActionPlaceholders.h).
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXOpenWebPageAction() override;

private:
    plat::Ref<KXURL> URL_;
};

class KXGoToURLAction : public KXToDoAction, public KXActionOwner {
    QUOR_OBJECT(KXGoToURLAction, KXToDoAction)
public:
    KXGoToURLAction() = default;

    // The action that opens the URL, made on first use (an open-web-page action).
    KXAction* currentAction();
    // The current open-web-page action (null when the current action is of another kind).
    KXOpenWebPageAction* openWebPageAction();
    // Replaces the current action (which becomes owned by this one); the same action changes nothing.
    void setCurrentAction(KXAction* action);
    // The current action's validity.
    bool isValid() const override;
    // Runs the current action and finishes with it (at once when there is none).
    void startInContext(KXActionExecutionContext* context) override;

    // The object of this action's owner.
    plat::Object* quorObjectForAction(KXAction* action) override;

    // The base's keys, and "currentAction" once there is one.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // The events and "currentAction"; other stored keys are kept as read.
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXGoToURLAction() override;

private:
    plat::Ref<KXAction> currentAction_;
};
