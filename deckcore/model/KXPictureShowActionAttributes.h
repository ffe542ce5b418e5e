// The settings of a picture-show action (deckcore/library/KXPictureShowAction.h), one attribute
// interface each, so that editors observe them one by one. The player knows a picture show by
// this interface: its slideshow does not follow the cards, and it may start while a card
// slideshow runs.
#pragma once

#include "deckcore/node/KXAttribute.h"
#include "platform/runtime/Protocol.h"

class KXURL;

class KXLoopPictureShowAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool loopPictureShow() const = 0;
};
class KXLeavesLastPictureOnExitAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool leavesLastPictureOnExit() const = 0;
};
class KXShowsFilenameOnPictureAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool showsFilenameOnPicture() const = 0;
};
class KXTimeDelayAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual double timeDelay() const = 0;
};
class KXURLAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual KXURL* URL() const = 0;
};

class KXPictureShowActionAttributes : public virtual KXLoopPictureShowAttribute,
                                      public virtual KXLeavesLastPictureOnExitAttribute,
                                      public virtual KXShowsFilenameOnPictureAttribute,
                                      public virtual KXTimeDelayAttribute,
                                      public virtual KXURLAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setLoopPictureShow(bool flag) = 0;
    virtual void setLeavesLastPictureOnExit(bool flag) = 0;
    virtual void setShowsFilenameOnPicture(bool flag) = 0;
    virtual void setTimeDelay(double seconds) = 0;
    virtual void setURL(KXURL* url) = 0;
};
