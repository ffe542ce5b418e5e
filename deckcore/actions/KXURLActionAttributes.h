// The attribute interfaces of the actions that open a URL (a go-to-URL action and the
// open-web-page and send-mail actions it holds), one per setting, so that editors observe them
// one by one. An action that takes a URL adopts KXMutableURLAttributes: whoever makes such an
// action hands it its URL through that interface, whatever its kind.
#pragma once

#include "deckcore/model/KXPictureShowActionAttributes.h"
#include "deckcore/node/KXAttribute.h"
#include "platform/runtime/Protocol.h"

#include <string>
#include <vector>

class KXAction;
class KXError;
class KXURL;

class KXMutableURLAttributes : public virtual KXURLAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setURL(KXURL* url) = 0;
};

// MARK: Opening a web page

class KXOpenWebPageInForegroundAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool launchInForeground() const = 0;
};
class KXOpenWebPageActionAttributes : public virtual KXMutableURLAttributes,
                                      public virtual KXOpenWebPageInForegroundAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setLaunchInForeground(bool flag) = 0;
};

// MARK: Composing a mail

// Both mail attributes are read out of the URL: observers of the URL hear their changes too.
class KXEmailAddressesAttribute : public virtual KXURLAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual std::vector<std::string> quorEmailAddresses() const = 0;
    virtual std::string quorEmailAddress() const = 0;
};
class KXEmailSubjectAttribute : public virtual KXURLAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual std::string quorEmailSubject() const = 0;
};
class KXSendMailActionAttributes : public virtual KXEmailAddressesAttribute,
                                   public virtual KXEmailSubjectAttribute,
                                   public virtual KXMutableURLAttributes {
public:
    QUOR_PROTOCOL_DECL()
    // The error of the last address refused, until an address is set.
    virtual KXError* quorInvalidEmailAddressError() const = 0;
    virtual void setQuorEmailAddress(const std::string& address) = 0;
    virtual void setQuorEmailAddresses(const std::vector<std::string>& addresses) = 0;
    virtual void setQuorEmailSubject(const std::string& subject) = 0;
};

// MARK: Going to a URL

class KXGoToURLActionTypeAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // 0: open a web page, 1: compose a mail.
    virtual int URLType() const = 0;
};
class KXGoToURLActionAttributes : public virtual KXGoToURLActionTypeAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setURLType(int type) = 0;
    virtual KXAction* currentAction() = 0;
    virtual KXSendMailActionAttributes* sendMailActionAttributes() = 0;
    virtual KXOpenWebPageActionAttributes* openWebPageActionAttributes() = 0;
};
