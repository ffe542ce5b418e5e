// Unique identifiers of user objects, node data, node units, media items and actions: a
// 128-bit UUID compared by value, stored in property lists as its canonical text under
// "stringValue" with the class name "_KXCFUUID".
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/foundation/Coding.h"
#include "platform/foundation/UUID.h"

#include <optional>
#include <string>
#include <unordered_set>

class KXUID : public plat::Object, public EXKeyValueCoding, public plat::Coding {
    QUOR_OBJECT(KXUID, plat::Object)
public:
    // A new identifier; its UUID is generated when first needed.
    static plat::Ref<KXUID> UID();
    // An identifier parsed from the canonical text; null for text that is not a UUID.
    static plat::Ref<KXUID> UIDWithString(std::string_view text);

    virtual std::string stringValue() const = 0;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override;

    bool isEqual(const plat::Object* other) const override;
    plat::Ref<plat::Object> copyObject() const override;

    // Archived as the text form under "stringValue".
    void encodeWithCoder(plat::KeyedArchiver& coder) const override;

protected:
    KXUID() = default;
};

// Two identifiers that are both there and equal (a missing one equals nothing).
inline bool KXSameUID(const KXUID* a, const KXUID* b) { return a && b && a->isEqual(b); }

// The one concrete identifier class.
class KXCFUUID final : public KXUID {
    QUOR_OBJECT(KXCFUUID, KXUID)
public:
    KXCFUUID() = default;
    explicit KXCFUUID(const plat::UUID& uuid)
        : uuid_(uuid)
    {
    }

    std::string stringValue() const override { return UUID().string(); }
    // Parses the text; empty text clears the UUID so that a new one is generated on next use.
    // Text that is not a UUID is rejected (invalid-argument exception) and changes nothing.
    void setStringValue(const std::string& text);

    // The UUID, generated and kept on first need.
    const plat::UUID& UUID() const;
    void setUUID(std::optional<plat::UUID> uuid) { uuid_ = uuid; }

    bool initWithCoder(plat::KeyedUnarchiver& coder) override;
    const plat::Class* extraClassWithFixedStoringKeys() const override { return &classObject(); }

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override { return UUID().hash(); }
    std::string description() const override;
    plat::Ref<plat::Object> copyObject() const override { return plat::adopt(new KXCFUUID(UUID())); }

private:
    mutable std::optional<plat::UUID> uuid_;
};

// The text form of a newly generated UUID, without making an identifier.
std::string quorUIDString();

// Renews the identifiers inside stored property lists (a mutable dictionary or array Value),
// so that a copied tree shares no identity with its source while its internal references stay
// intact. `replacements` maps old texts to the new identifiers' stored dictionaries and is
// shared across the walk; identifiers whose text is in `keep` stay as they are.
void refreshQuorUIDsWithReplacedUIDs(
    plat::Value& collection, plat::Dictionary& replacements, const std::unordered_set<std::string>& keep);
void refreshQuorUIDsAndIgnoreUIDsFromSet(plat::Value& collection, const std::unordered_set<std::string>& keep);
