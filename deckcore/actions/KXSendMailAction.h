// The send-mail action: composes a new mail in the user's mail program by handing it a "mailto:"
// URL with the recipients and the subject. Nothing is sent by this system. It is the mail half of
// a go-to-URL action (KXGoToURLAction.h), which checks the restriction on links and mail before
// it starts it; it is not offered as an action type of its own.
//
// The URL is the action's only state: recipients and subject are read out of it and written back
// into it (KXMailURL.h). Stored keys after the base's: "URL-EXMultiRepresentations". No exchange
// element of its own; web dictionary "subject" and "addresses" ({"email": ...} per recipient).
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXURLActionAttributes.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/KXURL.h"

#include <string>
#include <vector>

class KXSendMailAction : public KXToDoAction, public KXSendMailActionAttributes {
    QUOR_OBJECT(KXSendMailAction, KXToDoAction)
public:
    KXSendMailAction() = default;

    KXURL* URL() const override { return URL_.get(); }
    // Undoable ("Change Action URL") and announced; an equal URL changes nothing.
    void setURL(KXURL* url) override;

    // MARK: Recipients and subject, read out of the URL
    // Without a URL none; a URL without "mailto:" gives one empty recipient.
    std::vector<std::string> emailAddresses() const;
    // The first recipient, or the empty string.
    std::string emailAddress() const;
    std::string emailSubject() const;
    // These rewrite the URL without undo or announcement; equal values change nothing. The
    // recipients keep the subject, the subject keeps the recipients.
    void setEmailAddresses(const std::vector<std::string>& addresses);
    void setEmailAddress(const std::string& address) { setEmailAddresses({ address }); }
    void setEmailSubject(const std::string& subject);

    std::vector<std::string> quorEmailAddresses() const override { return emailAddresses(); }
    std::string quorEmailAddress() const override { return emailAddress(); }
    std::string quorEmailSubject() const override { return emailSubject(); }

    // MARK: Editing (undoable and announced, even when the value does not change)
    // An address that fails `isEmailAddressValid` changes nothing and is kept in an error
    // (KXSpecificErrorDomain 20004, the address under KXAdditionalInfo1ErrorKey); a valid one
    // clears the error.
    void setQuorEmailAddress(const std::string& address) override;
    // No check; clears the error.
    void setQuorEmailAddresses(const std::vector<std::string>& addresses) override;
    void setQuorEmailSubject(const std::string& subject) override;
    KXError* quorInvalidEmailAddressError() const override { return error_.get(); }
    KXError* error() const { return error_.get(); }

    // Whether a mail URL for the address alone can be made: the address is UTF-8 without control
    // characters and the URL's text parses as a URL.
    bool isEmailAddressValid(const std::string& address) const;
    // "mailto:" and the addresses joined with ", ", not escaped.
    std::string URLAddressStringForEmailAddresses(const std::vector<std::string>& addresses) const;
    // The escaped URL text of the addresses with the current subject (empty for text that is not
    // UTF-8).
    std::string URLStringForEmailAddresses(const std::vector<std::string>& addresses) const;

    // MARK: Running
    // The first recipient is not empty.
    bool isValid() const override;
    // Hands the URL to the mail program (what comes of it is not reported) and finishes at once.
    void startInContext(KXActionExecutionContext* context) override;

    // MARK: Storing and web export
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    bool canBeExportedToHTML5DocumentType(const std::string& documentType) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

protected:
    ~KXSendMailAction() override;

private:
    friend struct KXSendMailActionStoring;

    void replaceURLWithString(const std::string& text);
    void changeAddressesUndoably(const char* undoName, const std::vector<std::string>& addresses);

    plat::Ref<KXURL> URL_;
    plat::Ref<KXError> error_;
};
