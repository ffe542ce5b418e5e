// The interfaces a user object offers besides its identity, support and comments (which the
// node layer declares, deckcore/node): access by identifier, selection, cursor, scripting,
// style copying, import scratch values, the identifiers copies must keep, and naming.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Value.h"

#include <string>
#include <vector>

class KXCursor;
class KXNode;
class KXUID;

class KXUserObjectUIDBasedAccess {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXUserObjectUIDBasedAccess() = default;
    // The first direct child with the identifier, or null.
    virtual KXNode* childWithUID(const KXUID* uid) = 0;
    // The object itself or the first object below it (depth first) with the identifier, or null.
    virtual KXNode* childInTreeWithUID(const KXUID* uid) = 0;
};

class KXSelectableObject {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXSelectableObject() = default;
    virtual std::string quorKindDisplayName() = 0;
};

class KXCursorAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Null when the object shows the default cursor.
    virtual KXCursor* quorCursor() = 0;
};

class KXCursorAttributes : public virtual KXAttributes, public virtual KXCursorAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Undoable ("Change Cursor"); the same cursor object changes nothing.
    virtual void setQuorCursor(KXCursor* cursor) = 0;
};

class KXScriptableEntity {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXScriptableEntity() = default;
    virtual size_t countOfQuorScriptableEntities() = 0;
    virtual plat::Object* objectInQuorScriptableEntitiesAtIndex(size_t index) = 0;
    virtual plat::Object* parentQuorScriptableEntity() = 0;
};

// "Paste Style".
class KXObjectStyleCopying {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXObjectStyleCopying() = default;
    virtual bool canLoadStyleFromDictionary(const plat::Dictionary& style) = 0;
    virtual plat::Value objectStyleDictionaryRepresentation() = 0;
    virtual void loadObjectStyleDictionaryRepresentation(const plat::Value& style) = 0;
};

// Values an importer parks on an object while an import runs.
class KXImportUserInfoContainer {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXImportUserInfoContainer() = default;
    // A null value removes the key.
    virtual void setUserInfoForKey(const plat::Value& value, const std::string& key) = 0;
    virtual plat::Value userInfoForKey(const std::string& key) = 0;
    virtual void cleanupUserInfo() = 0;
};

// The identifiers a copy must keep rather than renew (objects that actions name elsewhere).
class KXActionCopySupport {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXActionCopySupport() = default;
    virtual std::vector<plat::Ref<KXUID>> unrefreshingUIDs() = 0;
};

class KXObjectNaming {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXObjectNaming() = default;
    virtual std::string objectName() = 0;
    virtual void setObjectName(const std::string& name) = 0;
};
