// The comments of a user object. So far only what the node layer reads and writes: a card object
// added with library media takes over the media's comments and attributions. The object model
// adds the deep and children comments and appending.
#pragma once

#include "deckcore/node/KXAttributes.h"

#include <string>

class KXCommentsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual std::string quorComments() = 0;
};

class KXCommentsAttributes : public virtual KXAttributes, public virtual KXCommentsAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setQuorComments(const std::string& comments) = 0;
};
