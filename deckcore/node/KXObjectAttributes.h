// The attribute group of a user object's identity: its name, identifier, kind and the names
// scripts know it by. The node layer reads the identifier (copies keep the identifiers of the
// cards and objects of their stack); the object model (deckcore/model) implements the group.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "deckcore/util/objects/KXUID.h"

#include <string>

// The object's user-visible name: the attribute announced when a name changes.
class KXObjectNameAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The name; empty when the object has none.
    virtual std::string quorName() = 0;
};

class KXObjectUIDAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The object's identifier, or null.
    virtual KXUID* quorUID() = 0;
};

class KXObjectAttributes : public virtual KXAttributes,
                           public virtual KXObjectNameAttribute,
                           public virtual KXObjectUIDAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The key that names the object's kind (the class's, or one drawn from the object's content);
    // empty for the class's own.
    virtual std::string nonLocalizedObjectKindKey() = 0;
    // The kind's name as the user reads it ("Button", "Card").
    virtual std::string quorKindDisplayName() = 0;
    // The global variable under which scripts reach the object ("$_" and its identifier).
    virtual std::string quorScriptName() = 0;
    // A word for the object's kind in the script editor; empty when there is none.
    virtual std::string quorScriptKind() = 0;
    // The object's name as scripts write it ("$" and the name).
    virtual std::string quorScriptDisplayName() = 0;
};

class KXMutableObjectAttributes : public virtual KXObjectAttributes {
public:
    QUOR_PROTOCOL_DECL()
    // Undoable; the name is corrected and made unique first, an empty one gives the template.
    virtual void setQuorName(const std::string& name) = 0;
};
