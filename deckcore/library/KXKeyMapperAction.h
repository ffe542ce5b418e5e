// The key-mapper action: lets keys of the keyboard press objects of the stack. Its run installs
// in the run context a table from keys (KXKeyMapping) to objects, replacing any table installed
// before, and finishes at once; from then on a key-down that matches an entry runs that object's
// actions as a click would (KXActionExecutionContext::runActionsForKeyEvent).
//
// Its one setting is an ordered list of mapping records, dictionaries with these keys, any of
// them possibly missing:
//   "KXKeyMapperActionObjectUIDKey"       the UID text of the object to press
//   "KXKeyMapperActionObjectTitleKey"     the object's name, used to find a missing UID
//   "KXKeyMapperActionCharacterKey"       the key's character (its first UTF-16 unit counts)
//   "KXKeyMapperActionCharacterCodeKey"   the character's code (0 to 0xFFFF), used when the
//                                         character is missing or empty, and for key names
//   "KXKeyMapperActionUseCommandKeyKey"   the Command key must be held
// A later record for the same key replaces an earlier one; a record whose object is not in the
// stack installs nothing. Records that name only a title (the older stack format) get the UID of
// the first object of the stack so named at each start, without an undo step.
//
// Stored keys: the base's, then "keyMappings" (the records, unchanged). No exchange element. The
// web form: "mappings", each record's keys as texts with the character replaced by the key's
// name ("Up", "F1"...) when its code has one; not for the electronic-book document type.
// Synchronous, always. Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXMergeableActions.h"

#include <optional>
#include <string>

inline constexpr const char* KXKeyMapperActionObjectUIDKey = "KXKeyMapperActionObjectUIDKey";
inline constexpr const char* KXKeyMapperActionObjectTitleKey = "KXKeyMapperActionObjectTitleKey";
inline constexpr const char* KXKeyMapperActionCharacterKey = "KXKeyMapperActionCharacterKey";
inline constexpr const char* KXKeyMapperActionCharacterCodeKey = "KXKeyMapperActionCharacterCodeKey";
inline constexpr const char* KXKeyMapperActionUseCommandKeyKey = "KXKeyMapperActionUseCommandKeyKey";

class KXKeyMappingsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual const plat::Array& keyMappings() const = 0;
};
class KXKeyMapperActionAttributes : public virtual KXKeyMappingsAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual void setKeyMappings(plat::Array mappings) = 0;
};

class KXKeyMapperAction : public KXNBAAction, public KXKeyMapperActionAttributes, public KXMergeableAction {
    QUOR_OBJECT(KXKeyMapperAction, KXNBAAction)
public:
    KXKeyMapperAction() = default;

    const plat::Array& keyMappings() const override { return keyMappings_; }
    // Undoable ("Set Key Mappings"), announced inside the validation status; nothing when equal.
    void setKeyMappings(plat::Array mappings) override;

    // The 19 shifted symbols (not the letters).
    static bool isUsedShiftForKey(uint16_t character);
    // The web form's name of a function or control key ("Return", "Up", "F1"...); none for others.
    static std::optional<std::string> specialStringKeyFromCode(uint16_t code);
    // The first object of the action's stack (all cards, tree order) with that UID, or null.
    plat::Object* buttonWithUID(const KXUID* uid);

    // Records without UID: whether there are any, and their repair (not undoable).
    bool isKeyMappingsWithoutUIDKey() const;
    void addUIDKeyToKeyMappings();
    void checkKeyMappingsForUIDKey();

    bool isSynchronous() const override { return true; }
    bool canChangeSynchronousFlag() const override { return false; }
    void startInContext(KXActionExecutionContext* context) override;

    bool canBeExportedToHTML5DocumentType(const std::string& documentType) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

    // Flattening: the merged objects' records leave, and the record of the first of them (in
    // priority order) comes back at the end, for the image object.
    plat::Ref<KXAction> copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) const override;
    // Folds another key mapper in: unless the receiver maps the image object already, the other's
    // record of the first merged object it maps comes in for the image object; then every record
    // of the other whose object is neither mapped by the receiver nor merged.
    void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXAction* other,
        const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXKeyMapperAction() override = default;

private:
    friend struct KXKeyMapperActionStoring;
    void loadKeyMappings(const plat::Value& value);

    plat::Array keyMappings_;
};
