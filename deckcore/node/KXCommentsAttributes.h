// The comments of a user object: free text the author keeps with it. A card object added with
// library media takes over the media's comments and attributions (the node layer's use); cards
// and stacks also gather the comments of what they hold.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Value.h"

#include <string>

class KXCommentsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Never absent: empty text when there are none.
    virtual std::string quorComments() = 0;
    // The object's comments with those of what it holds (its own alone for a card object).
    virtual std::string deepComments() = 0;
    // The comments of what it holds; empty where it holds nothing that has comments.
    virtual std::string childrenComments() = 0;
};

class KXCommentsAttributes : public virtual KXAttributes, public virtual KXCommentsAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Undoable ("Change Comments"); the same text changes nothing.
    virtual void setQuorComments(const std::string& comments) = 0;
    // The current comments, a line feed between non-empty comments and the text, then the text.
    virtual void appendQuorComments(const std::string& comments) = 0;
    // The comments of every object of the list that has comments, in list order.
    virtual void appendQuorCommentsFromObjects(const plat::Array& objects) = 0;
};
