// The attribute interfaces of the two actions that hand a file or an application to the desktop:
// the open-location action (a document, an application, or a document with an application) and
// the map placemark action (a place file shown in the globe application through an open-location
// action of its own). Both kinds live in the action library; the engine knows them by these
// interfaces: a kind that closes the player after its launch runs as the queue's last group.
//
// One interface per setting, so that editors observe them one by one.
#pragma once

#include "deckcore/model/KXPictureShowActionAttributes.h"
#include "deckcore/node/KXAttribute.h"
#include "deckcore/node/KXMediaUIDAttribute.h"
#include "platform/runtime/Protocol.h"

#include <optional>
#include <string>

class KXUID;
class KXURL;

class KXOpenLocationApplicationNameAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual const std::string& applicationName() const = 0;
};
class KXOpenLocationOpensDocumentAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool opensDocument() const = 0;
};
class KXOpenLocationOpensApplicationAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool opensApplication() const = 0;
};
class KXOpenLocationQuitAfterLaunchAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool quitAfterLaunch() const = 0;
};
class KXOpenLocationLaunchInForegroundAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool launchInForeground() const = 0;
};

class KXOpenLocationActionAttributes : public virtual KXURLAttribute,
                                       public virtual KXOpenLocationApplicationNameAttribute,
                                       public virtual KXOpenLocationOpensDocumentAttribute,
                                       public virtual KXOpenLocationOpensApplicationAttribute,
                                       public virtual KXOpenLocationQuitAfterLaunchAttribute,
                                       public virtual KXOpenLocationLaunchInForegroundAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setURL(KXURL* url) = 0;
    virtual void setApplicationName(const std::optional<std::string>& name) = 0;
    virtual void setQuitAfterLaunch(bool flag) = 0;
    virtual void setLaunchInForeground(bool flag) = 0;
    virtual void setOpensDocument(bool flag) = 0;
    virtual void setOpensApplication(bool flag) = 0;
};

class KXGoogleEarthActionAttributes : public virtual KXMediaUIDAttribute,
                                      public virtual KXOpenLocationQuitAfterLaunchAttribute,
                                      public virtual KXOpenLocationLaunchInForegroundAttribute,
                                      public virtual KXURLAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setQuitAfterLaunch(bool flag) = 0;
    virtual void setLaunchInForeground(bool flag) = 0;
    virtual void setURL(KXURL* url) = 0;
    virtual void setMediaUID(KXUID* uid) = 0;
};
